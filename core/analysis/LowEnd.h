#pragma once

#include "core/analysis/LowEndParams.h"
#include "core/dsp/SlidingWindowPower.h"
#include "core/mastering/stereo/Crossover.h"

#include <array>
#include <cstdint>
#include <vector>

namespace korvane::analysis {

struct LowEndPlan;

/**
    The low-end analyser: each frame is turned into mid and side, both are split by a
    fourth-order crossover, and the energies of the low, high and unsplit signals are summed.
    The low part is also summed in 10 ms blocks whose side share of the low energy goes into a
    100-bin histogram. A spectral instance also runs a long sliding spectrum of the low mid and
    low side and maps it onto semitone bands centred on MIDI notes, with per band the mean mid
    and side power, a power-weighted centroid and a duty: the share of spectrum frames in which
    the band came within dutyThresholdDb of the frame's loudest band. Non-spectral instances
    adopt the spectral findings of a finished spectral one.

    The plan (static) checks a parameter set and sizes everything before anything is allocated;
    nothing is allocated after `prepare`. The note grid uses the core's own logarithm and
    exponential, so it is the same on every machine.
*/
class LowEnd
{
public:
    /** Status codes of the crossover and spectrum findings. */
    enum Status : std::uint8_t
    {
        done = 0,
        pending = 1,
        noFiniteSample = 2,
        noSignal = 3,
        noSpectrumFrame = 4,
        noUsableFrame = 5,
        nonFiniteSpectrum = 6,
    };

    /** One 10 ms block of the low part. */
    struct Block
    {
        /** Sums of squares of the low mid and low side. */
        double lowMid = 0.0;
        double lowSide = 0.0;
        std::int32_t frames = 0;
        /** Frames of the block that were not holes. */
        std::int32_t finite = 0;
    };

    /** One semitone band, centred on a MIDI note. */
    struct Band
    {
        std::int32_t note = 0;
        double centreHz = 0.0;
        /** The width between the quarter tones below and above the centre. */
        double widthHz = 0.0;
        double widthBins = 0.0;
        double meanMid = 0.0;
        double meanSide = 0.0;
        double meanPower = 0.0;
        /** meanPower per Hz of width. */
        double density = 0.0;
        double centroidHz = 0.0;
        /** Cents from the centre to the centroid. */
        double centsOffset = 0.0;
    };

    /** The share of one spectrum bin that a band owns. */
    struct BinWeight
    {
        double weight = 0.0;
        /** The centre of the overlap of band and bin, 0 when they do not overlap. */
        double overlapCentreHz = 0.0;
        std::int32_t bin = 0;
    };

    /** A compensated (Neumaier) running sum. */
    struct Energy
    {
        double value = 0.0;
        double compensation = 0.0;

        void add(double x);
        double total() const { return value + compensation; }
    };

    /** The buffers of the short-time transforms of `signals` signals. */
    struct FftPlan
    {
        /** Whether the transform settings are accepted. */
        bool ok = false;
        /** signals x size. */
        std::uint64_t frames = 0;
        /** The same count, for a second buffer of that size. */
        std::uint64_t framesAgain = 0;
        /** 2^fftOrder. */
        std::uint64_t size = 0;
        /** The same size again. */
        std::uint64_t sizeAgain = 0;
        /** signals x (size / 2 + 1). */
        std::uint64_t bins = 0;
    };

    /** The MIDI note numbers of the grid. */
    struct NoteRange
    {
        bool ok = false;
        std::int32_t lowNote = 0;
        std::int32_t highNote = 0;
    };

    /** The transform bins of one quarter-tone band. */
    struct BinRange
    {
        std::int32_t first = 0;
        std::int32_t count = 0;
    };

    /** Checks `params` for `channels` input channels (1..16) at `rate` (8,000..768,000 Hz) and
        returns the sizes; a refusal has ok false and every field 0. The analyser always
        transforms two signals, whatever the input's channel count, and needs at least two
        notes. */
    static LowEndPlan plan(std::uint32_t channels, const LowEndParams& params, double rate);

    /** The transform buffers for `signals` (1..16) signals of 2^fftOrder (4..22) frames with
        `fftHop` frames between transforms (0 for half the size, at most the size) at a positive
        finite `rate`. The hop itself is not part of the result. */
    static FftPlan fftPlan(std::uint32_t signals, std::int32_t fftOrder, std::int32_t fftHop,
                           double rate);

    /** The notes whose frequencies lie within lowNoteHz..highNoteHz, with referenceHz as note
        69; not ok when none does or the limits are far outside the MIDI range. */
    static NoteRange noteRange(const LowEndParams& params);

    /** The bins of `bins` that lie within a quarter tone of `frequency` Hz, bins being
        `binWidth` Hz apart; (0, 0) when none does or the width or bin count is not positive. */
    static BinRange binRange(std::int32_t bins, double frequency, double binWidth);

    /** Prepares for `channelCount` (1 or 2) source channels at `rate` from `parameters`, which
        the owner sets beforehand; `spectralInstance` runs the spectrum. False, leaving the
        analyser not ready, when the plan or the spectrum refuses. */
    bool prepare(std::int32_t channelCount, bool spectralInstance, double rate);

    /** Back to the state right after `prepare`, keeping every allocation. */
    void reset();

    /** Takes `frames` frames of planar samples, of which `inputChannels` channels are given;
        `toSpectrum` sends them to the spectrum as well. False, changing nothing, when a count is
        negative, the channel array is missing, the analyser is not ready or already finished,
        the spectrum is asked of a non-spectral instance or more channels are given than
        prepared. */
    bool feed(const float* const* channelData, std::int32_t inputChannels, std::int32_t frames,
              bool toSpectrum);

    /** Ends the source on the spectral instance: closes the last partial block, finishes the
        spectrum findings and sets both statuses. Does nothing unless ready and not finished. */
    void finish();

    /** Ends the source on a non-spectral instance by taking the band findings of the finished
        spectral instance `from`, whose geometry must equal this one's; its own energies, blocks
        and histogram stay its own. False, changing nothing, otherwise. */
    bool adoptSpectrum(const LowEnd& from);

    /** The hop the parameters ask for: fftHop, or half the window when it is 0. */
    std::int64_t plannedHop() const;

    LowEndParams parameters;
    bool ready = false;
    bool spectral = false;
    bool finished = false;
    double sampleRate = 0.0;
    /** sampleRate / 2^fftOrder, also when not spectral. */
    double binHz = 0.0;
    std::int32_t channels = 0;
    std::int32_t bandCount = 0;
    /** The MIDI note of band 0. */
    std::int32_t firstNote = 0;
    /** The first band whose centre is above noteTopHz; bandCount when none or no limit. */
    std::int32_t noteRangeEnd = 0;
    /** The first band whose centre is at least lowestNoteFromHz; 0 when that is 0. */
    std::int32_t lowestFromBand = 0;
    /** Frames of a 10 ms block. */
    std::int64_t blockSamples = 0;
    /** Channel 0 the low mid, channel 1 the low side; prepared only when spectral. */
    dsp::SlidingSpectrum spectrum;
    /** Channel 0 mid, channel 1 side. */
    mastering::Crossover crossover;
    std::int32_t flushCounter = 0;
    std::int64_t samplesProcessed = 0;
    std::int64_t nextBlockEnd = 0;
    std::int64_t blockIndex = 0;
    std::int64_t blockCount = 0;
    double blockLowMid = 0.0;
    double blockLowSide = 0.0;
    std::int64_t blockFinite = 0;
    std::int64_t blockHoles = 0;
    Energy lowMid;
    Energy lowSide;
    Energy highMid;
    Energy highSide;
    Energy rawMid;
    Energy rawSide;
    std::int64_t finiteSamples = 0;
    std::int64_t holeSamples = 0;
    std::int64_t nonFiniteSamples = 0;
    std::int64_t filterNonFiniteSamples = 0;
    std::int64_t absentSamples = 0;
    /** -1 when there was no hole. */
    std::int64_t firstHoleSample = -1;
    std::int64_t lastHoleSample = -1;
    /** Finite samples of the blocks per percent of low-band side share. */
    std::array<std::int64_t, 100> sideHistogram{};
    std::int64_t skippedBlocks = 0;
    std::int64_t histogramWeight = 0;
    double peakLowSideAmplitude = 0.0;
    std::int64_t peakLowSideSample = -1;
    std::int64_t usedFrames = 0;
    std::int64_t rejectedFrames = 0;
    double totalFramePower = 0.0;
    double frameEnergy = 0.0;
    double bandRangeShare = 0.0;
    /** -1 when none. */
    std::int32_t peakBand = -1;
    std::int32_t peakDensityBand = -1;
    std::int32_t secondBand = -1;
    double backgroundDensity = 0.0;
    double peakShare = 0.0;
    double totalBandEnergy = 0.0;
    std::uint8_t crossoverStatus = pending;
    std::uint8_t spectrumStatus = pending;
    /** blockCapacity entries; the first min(blockCount, capacity) are stored. */
    std::vector<Block> blocks;
    std::vector<Band> bands;
    /** The bands' bin weights in band order; only when spectral. */
    std::vector<BinWeight> binWeights;
    /** How many weights each band owns. */
    std::vector<std::int32_t> binCounts;
    /** Per band, only when spectral. */
    std::vector<double> sumMid;
    std::vector<double> sumSide;
    std::vector<double> sumWeightedHz;
    std::vector<double> frameMid;
    std::vector<double> frameSide;
    std::vector<double> scratch;
    /** Per band, always, so that adopters can receive them. */
    std::vector<std::int64_t> onFrames;
    std::vector<double> onLevelSum;
    /** 10^(-dutyThresholdDb / 10). */
    double dutyFactor = 0.0;
    std::int64_t dutyFrames = 0;
    /** -1 until adopted. */
    std::int64_t tailUncoveredSamples = -1;

private:
    void buildBands(const LowEndPlan& plan);
    void frameAnalysis();
    void closeBlock(std::int64_t length);
    void closeLastBlock();
    void finishSpectrum();
    std::uint8_t crossoverVerdict() const;
};

/** What LowEnd::plan returns: the sizes of the analyser's buffers and tables. */
struct LowEndPlan
{
    /** Whether the parameter set is accepted. */
    bool ok = false;
    /** The transform buffers for two signals. */
    LowEnd::FftPlan fft;
    /** The parameters' hop capacity. */
    std::int64_t hopCapacity = 0;
    /** Notes of the grid. */
    std::uint64_t notes = 0;
    /** The sum over the notes of their bin counts. */
    std::uint64_t totalBins = 0;
    /** The sizes of the six per-note tables: notes, 3 x notes, 2 x notes, notes, notes, notes. */
    std::array<std::uint64_t, 6> noteTables{};
    /** Frames per 10 ms hop. */
    std::int64_t hopFrames = 0;
    /** The note count again. */
    std::int32_t noteCount = 0;
};

} // namespace korvane::analysis
