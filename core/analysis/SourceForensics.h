#pragma once

#include "core/analysis/ForensicsParameters.h"
#include "core/analysis/ForensicsPlan.h"
#include "core/dsp/SlidingWindowPower.h"

#include <array>
#include <cstdint>
#include <vector>

namespace korvane::analysis {

/** Why a forensics finding is missing, or 0 when it was found. */
enum class ForensicsReason : std::uint8_t
{
    ok = 0,
    pending = 1,
    notMeasured = 2,
    /** No spectrum frame was completed: the source is shorter than the window. */
    noFrames = 3,
    noUsableFrames = 4,
    noSignal = 5,
    /** The search would start at or above the last cell. */
    searchRangeEmpty = 6,
    /** No cell has a plateau louder than everything above it. */
    noCandidate = 7,
    dropTooSmall = 8,
    noNonZeroSample = 9,
    /** Some sample needs 24 or more fractional binary digits. */
    offPcmGrid = 10,
    /** Some sample lies outside [-1, 1). */
    outsidePcmRange = 11,
    nothingEmptyAbove = 12,
};

/**
    Evidence of how a source was made. Per channel: on which binary grid each sample lies (how
    many fractional binary digits it needs), the sample range, the distinct values up to a limit
    and the zero, non-zero, non-finite and absent samples. In the same pass the mean power
    spectrum of each channel is summed; at the end each channel's and the channels' average
    spectrum is searched for a wall, a low-pass edge such as lossy coding leaves, and for an
    empty band reaching up to the top.

    `parameters` is set by the owner before `prepare`; nothing is allocated after it.
*/
class SourceForensics
{
public:
    /** The samples of one channel. */
    struct Channel
    {
        std::int64_t validFrames = 0;
        std::int64_t invalidFrames = 0;
        bool lastFrameValid = false;
        /** The finest grid seen; -1 before a non-zero sample. */
        std::int32_t maxGridExponent = -1;
        std::int64_t firstMaxGridSample = -1;
        /** Non-zero samples by grid exponent: 0..24, then 25..31 and 32 up. */
        std::array<std::int64_t, 27> gridHistogram{};
        double absPeak = 0.0;
        double sampleMin = 0.0;
        double sampleMax = 0.0;
        /** Whether a finite sample was seen. */
        bool seen = false;
        std::int64_t nonZeroSamples = 0;
        std::int64_t zeroSamples = 0;
        std::int64_t nonFiniteSamples = 0;
        std::int64_t absentSamples = 0;
        /** Samples needing 24 or more fractional binary digits. */
        std::int64_t offGridSamples = 0;
        std::int64_t firstOffGridSample = -1;
        /** A lower bound once tracking stopped. */
        std::int64_t distinctValues = 0;
        bool distinctTracking = true;
    };

    /** The verdict on one channel's sample values: whether they are exact PCM, and of how many
        bits. */
    struct GridVerdict
    {
        /** The channel had a non-zero finite sample. */
        bool valid = false;
        ForensicsReason reason = ForensicsReason::noNonZeroSample;
        std::int32_t gridExponent = -1;
        /** gridExponent + 1 when PCM compatible, else 0. */
        std::int32_t minExactPcmBits = 0;
        bool pcmCompatible = false;
        /** A sample below -1 or at or above 1. */
        bool outsidePcmRange = false;
        double absPeak = 0.0;
        double sampleMin = 0.0;
        double sampleMax = 0.0;
        std::int64_t nonZeroSamples = 0;
        std::int64_t zeroSamples = 0;
        std::int64_t nonFiniteSamples = 0;
        std::int64_t absentSamples = 0;
        std::int64_t offGridSamples = 0;
        std::int64_t firstOffGridSample = -1;
        std::int64_t firstMaxGridSample = -1;
        /** The finest grid that more than the robust share of the non-zero samples need. */
        std::int32_t robustGridExponent = 0;
        std::int32_t robustPcmBits = 0;
        std::int64_t distinctValues = 0;
        bool distinctComplete = true;
    };

    /** A wall in one mean spectrum, and the empty band above. */
    struct Wall
    {
        bool valid = false;
        ForensicsReason reason = ForensicsReason::pending;
        bool sharp = false;
        bool nearNyquist = false;
        /** The start of the transition: the wall frequency. */
        double cutoffHz = 0.0;
        double cutoffFractionOfNyquist = 0.0;
        /** The candidate cell's frequency. */
        double steepestHz = 0.0;
        double transitionEndHz = 0.0;
        double transitionHz = 0.0;
        bool transitionClipped = false;
        bool truncatedAtNyquist = false;
        double plateauPower = 0.0;
        double floorLocalPower = 0.0;
        /** The robust maximum above the candidate. */
        double maxAbovePower = 0.0;
        /** The plain maximum above the transition's end. */
        double sufMaxPower = 0.0;
        std::int32_t exemptedCells = 0;
        double dropDb = 0.0;
        double strictDropDb = 0.0;
        double localDropDb = 0.0;
        double recoveryDb = 0.0;
        double plateauSpreadDb = 0.0;
        double steepnessDbPerOctave = 0.0;
        bool secondValid = false;
        bool secondSharp = false;
        bool secondTransitionClipped = false;
        bool secondTruncatedAtNyquist = false;
        ForensicsReason secondReason = ForensicsReason::pending;
        double secondCutoffHz = 0.0;
        double secondDropDb = 0.0;
        double secondTransitionHz = 0.0;
        bool emptyAboveValid = false;
        ForensicsReason emptyAboveReason = ForensicsReason::pending;
        double emptyAboveHz = 0.0;
        double emptyAboveFractionOfNyquist = 0.0;
        double emptyThresholdPower = 0.0;
        double peakCellPower = 0.0;
        double binHz = 0.0;
        double cellHz = 0.0;
        double nyquistHz = 0.0;
        double searchFromHz = 0.0;
        double searchToHz = 0.0;
        std::int64_t framesUsed = 0;
        std::int64_t framesHoled = 0;
    };

    /** The best wall cell of a cell range, with what delimits it. */
    struct WallCandidate
    {
        bool found = false;
        ForensicsReason reason = ForensicsReason::noCandidate;
        /** The candidate cell. */
        std::int32_t g = 0;
        /** The transition's start and end cells. */
        std::int32_t w = 0;
        std::int32_t a = 0;
        double plateau = 0.0;
        double floor = 0.0;
        double maxAbove = 0.0;
        double sufMax = 0.0;
        double p10 = 0.0;
        double p90 = 0.0;
        std::int32_t exempted = 0;
        bool transitionClipped = false;
        bool truncatedAtNyquist = false;
    };

    /** The grid exponent of a non-zero finite sample: the fractional binary digits it needs. */
    static std::int32_t gridExponent(float x);

    /** Prepares for `channelCount` (1..16) channels at `rate`; false, leaving it not ready,
        when the plan or the spectrum refuses. */
    bool prepare(std::int32_t channelCount, double rate);

    /** Back to the just-prepared state. */
    void reset();

    /** Takes `frames` frames of planar samples of which `inputChannels` channels are given; the
        others count as absent. False, changing nothing, when a count is negative, the channel
        array is missing, the analyser is not ready or finished, or more channels are given than
        prepared. */
    bool feed(const float* const* channelData, std::int32_t inputChannels, std::int32_t frames);

    /** The per-sample statistics of one sample of channel `c`. */
    void observeSample(std::int32_t c, bool present, float x);

    /** Adds the spectrum frame just taken to the power sums of the channels it is valid for. */
    void addFrame();

    /** Ends the source: the mean spectra and their walls, per channel and averaged. Only when
        ready and not yet finished. */
    void finish();

    /** Fills `wall` from a mean spectrum of `bins` values. */
    void buildWall(Wall& wall, const double* meanPower, std::int64_t framesUsed, std::int64_t framesHoled);

    /** The best wall cell in [firstCell, endCell) of the cells built last. */
    WallCandidate findWall(std::int32_t firstCell, std::int32_t endCell);

    /** The derived fields of `wall` from `candidate`. */
    void describeWall(Wall& wall, const WallCandidate& candidate) const;

    /** Channel `c`'s mean power in `bin`: its compensated sum over its valid frames. */
    double meanPower(std::int32_t c, std::int32_t bin) const;

    ForensicsParameters parameters;
    /** The copy the last prepare used. */
    ForensicsParameters active;
    ForensicsPlan plan;
    /** One channel per source channel. */
    dsp::SlidingSpectrum spectrum;
    bool ready = false;
    bool finished = false;
    double sampleRate = 0.0;
    std::int32_t channels = 0;
    std::int32_t bins = 0;
    std::int64_t samplesProcessed = 0;
    std::int64_t framesUsedTotal = 0;
    std::int64_t framesHoledTotal = 0;
    std::int64_t hashMask = 0;
    std::array<Channel, 16> channelRecords{};
    /** One per channel, then the channels' average at index `channels`. */
    std::array<Wall, 17> walls{};
    /** channels x bins. */
    std::vector<double> powerSum;
    std::vector<double> powerCompensation;
    /** Scratch of the wall search, bins values. */
    std::vector<double> meanSpectrum;
    std::vector<double> cellPower;
    std::vector<double> medianCells;
    std::vector<double> robustAbove;
    std::vector<double> suffixMax;
    std::vector<double> sortScratch;
    /** channels x hash size; an empty slot holds all ones. */
    std::vector<std::uint32_t> distinctTable;

private:
    double lowerMedian(std::int32_t from, std::int32_t to);
};

} // namespace korvane::analysis
