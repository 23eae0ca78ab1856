#pragma once

#include "core/analysis/KWeighting.h"
#include "core/analysis/LoudnessMeasurementParameters.h"
#include "core/analysis/LoudnessMeter.h"
#include "core/analysis/TruePeakMeter.h"
#include "core/mastering/stereo/Crossover.h"

#include <array>
#include <cstdint>
#include <vector>

namespace korvane::analysis {

/** Why a reading is missing; 0 when it is present. */
enum class ReadingCode : std::uint8_t {
    ok = 0,
    monoSource = 1,
    noStereoFrames = 2,
    noSignal = 3,
    noFiniteSamples = 4,
    spanShorterThanWindow = 5,
    tooFewObservations = 6,
    tooFewGatedObservations = 7,
    listFull = 8,
    nonFiniteInput = 9,
    nonFiniteIntermediate = 10,
    noProgrammeEnergy = 11,
};

/** One optional reading. */
struct ReadingValue {
    double value = 0;
    bool present = false;
    ReadingCode code = ReadingCode::noSignal;

    static ReadingValue of(double v) { return {v, true, ReadingCode::ok}; }
    static ReadingValue absent(ReadingCode why) { return {0.0, false, why}; }
};

/** The readings of one channel. */
struct ChannelReadings {
    ReadingValue dcOffset, samplePeak, rms, crestFactorDb, infraLowFraction, lastSample, lastSignalSample;
    std::uint64_t finiteSamples = 0;
    std::uint64_t nonFiniteSamples = 0;
    std::uint64_t absentSamples = 0;
};

/** A silence edge: its length in frames, whether it can be trusted and why not. */
struct SilenceEdge {
    std::uint64_t samples = 0;
    bool valid = true;
    ReadingCode code = ReadingCode::ok;
};

/** Everything the loudness measurement of a source found. */
struct LoudnessReadings {
    std::int32_t channels = 0;
    std::uint64_t framesFed = 0;
    double rate = 0;
    std::array<ChannelReadings, 16> channel{};
    ReadingValue samplePeak, rms, crestFactorDb, infraLowFraction, programmeMeanSquare;
    std::uint64_t programmeSpanSamples = 0;
    std::uint64_t programmeSpanFinite = 0;
    SilenceEdge leadingSilence, trailingSilence;
    std::uint64_t leadingDigitalSilence = 0;
    std::uint64_t trailingDigitalSilence = 0;
    std::uint64_t silenceEdges = 0;
    ReadingValue tailEnergyRatio;
    std::uint64_t tailWindowSamples = 0;
    std::uint64_t tailWindowFinite = 0;
    std::uint64_t stereoFrames = 0;
    std::uint64_t stereoBitIdenticalFrames = 0;
    std::uint64_t stereoValueEqualFrames = 0;
    ReadingValue stereoBalanceDb, stereoCorrelation, stereoSideToMidRatio;
    ReadingValue integratedLufs, truePeakDbtp, plrDb, lraLu, shortTermP10, shortTermP50, shortTermP95,
        shortTermSpreadLu;
    std::uint64_t shortTermObservations = 0;
    std::uint64_t shortTermGatedObservations = 0;
    std::uint64_t uncoveredSubHopSamples = 0;
    std::uint64_t nonFiniteInputSamples = 0;
    std::uint64_t nonFiniteIntermediates = 0;
    std::uint64_t loudnessDroppedBlocks = 0;
    std::uint64_t loudnessNonFiniteSubHops = 0;
    std::uint64_t shortTermDroppedObservations = 0;
};

/**
    The level readings of a source read once, frame by frame: per channel and for the programme
    the sample peak, DC, RMS, crest and infra-low share; the silence edges; the tail's energy
    against the programme's; the stereo readings; integrated loudness, true peak, PLR, loudness
    range and the short-term distribution, each with the code of why it may be missing.

    prepare sizes everything; feed and finishStep allocate nothing. Single-threaded and
    deterministic: every logarithm and power is the core's own.
*/
class LoudnessMeasurement
{
public:
    LoudnessMeasurementParameters parameters;

    LoudnessMeasurement();

    /** Sizes the rings, the block and the observation list and prepares the member meters; false
        when the plan or a member refuses. */
    bool prepare(std::int32_t blockFrames, std::int32_t channels, double rate);
    /** Clears every accumulator, ring and filter state. */
    void reset();
    /** Processes `frames` frames of `channelCount` channels; false, changing nothing, for negative
        counts, an unprepared or finishing object, too many channels or a null pointer. */
    bool feed(const float* const* channelData, std::int32_t channelCount, std::int32_t frames);
    /** At most `budget` steps of the finish; true once the readings are complete (and for an
        object that was never prepared). */
    bool finishStep(std::int32_t budget);
    const LoudnessReadings& readings() const { return readings_; }

private:
    struct Kahan {
        double sum = 0, correction = 0;
        void add(double v);
        double total() const { return sum + correction; }
    };
    struct Channel {
        Kahan sumX, sumX2, sumLow2;
        double pendingX = 0, pendingX2 = 0, pendingLow2 = 0;
        double subX2 = 0, subLow2 = 0, subK2 = 0;
        double peak = 0;
        float lastRaw = 0;
        bool lastRawFinite = false;
        float lastSignal = 0;
        bool lastSignalFinite = false, lastSignalSet = false;
        bool infraIntact = true;
        std::uint64_t finite = 0, nonFinite = 0, absent = 0, leadingFinite = 0, pendingFinite = 0;
        double s1 = 0, s2 = 0, h1 = 0, h2 = 0; ///< K-weighting states
    };
    struct RingEntry {
        double energy = 0;
        std::uint32_t finite = 0;
    };

    void processChunk(const float* const* channelData, std::int32_t channelCount, std::int32_t offset,
                      std::int32_t n);
    void closeSubHop();
    void appendMain(RingEntry entry);
    std::int32_t percentileBin(std::uint64_t n, double p) const;
    void computeReadings();

    std::int32_t blockFrames_ = 0;
    std::int32_t channels_ = 0;
    double rate_ = 48000;
    double floorAmplitude_ = 0;
    std::int64_t g_ = 0;
    std::int64_t h_ = 1;
    bool prepared_ = false;
    bool finishing_ = false;
    bool finished_ = false;

    std::array<Channel, 16> ch_{};
    std::uint64_t framesFed_ = 0;
    std::int64_t firstSignal_ = -1, lastSignal_ = -1, firstNonZero_ = -1, lastNonZero_ = -1;
    bool inSignal_ = false, nonZero_ = false;
    std::uint64_t edges_ = 0;
    std::uint64_t leadingNonFiniteFrames_ = 0, trailingNonFiniteFrames_ = 0;
    double sumL2_ = 0, sumR2_ = 0, sumLR_ = 0, sumM2_ = 0, sumS2_ = 0;
    std::uint64_t stereoFrames_ = 0, bitIdentical_ = 0, valueEqual_ = 0;
    std::uint64_t nonFiniteInput_ = 0, nonFiniteIntermediate_ = 0, loudnessNonFinite_ = 0;
    std::uint64_t nextSubHopEnd_ = 0, subHopsClosed_ = 0, nextObservation_ = 300, observationsDropped_ = 0;
    std::array<double, 300> subHopRing_{};
    std::vector<RingEntry> mainRing_, pendingRing_;
    std::uint64_t mainCount_ = 0, pendingCount_ = 0;
    std::vector<double> observations_;
    std::uint64_t observationCount_ = 0;
    std::vector<float> scratch_;
    std::vector<const float*> scratchPointers_;
    std::int32_t flushCounter_ = 0;

    mastering::Crossover crossover_;
    KWeighting weighting_;
    LoudnessMeter meter_;
    TruePeakMeter truePeak_;

    std::int32_t phase_ = 0;
    std::uint64_t cursor_ = 0;
    double runningSum_ = 0;
    std::uint64_t runningCount_ = 0;
    Kahan tailEnergy_;
    std::uint64_t tailFinite_ = 0;
    double integrated_ = -120;
    double gateLevel_ = 0;
    double drainMax_ = 0;
    double p10_ = 0, p50_ = 0, p95_ = 0, lra_ = 0;
    std::uint64_t gatedCount_ = 0, relativeCount_ = 0;
    bool haveLra_ = false;
    std::array<std::uint32_t, 1000> histogram_{};

    LoudnessReadings readings_;
};

} // namespace korvane::analysis
