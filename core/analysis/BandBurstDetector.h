#pragma once

#include "core/analysis/StereoBandBurstsParams.h"
#include "core/mastering/stereo/Crossover.h"

#include <array>
#include <cstdint>
#include <vector>

namespace korvane::analysis {

/** One burst of band energy. */
struct BandBurstEvent
{
    std::int64_t startSample = 0;
    std::int64_t lengthSamples = 0;
    std::int64_t peakHopStart = 0;
    double peakEnergyPerSample = 0;
    double peakBaselinePerSample = 0;
    double peakProminenceDb = 0;
    double peakInputEnergyPerSample = 0;
    double eventEnergy = 0;
    std::int64_t eventHops = 0;
    bool damaged = false;
    bool baselineDamaged = false;
    bool truncated = false;
};

/** What a detector tells its owner after every hop. */
struct BandBurstsHopTrace
{
    std::int64_t hopIndex = 0;
    std::int64_t startSample = 0;
    std::int64_t endSample = 0;
    double bandEnergy = 0;
    double inputEnergy = 0;
    double baseline = 0;
    bool complete = false;
    bool compared = false;
    bool damaged = false;
    bool above = false;
    bool inEvent = false;
    std::int64_t openEventStart = -1;
    std::int64_t openEventPeakStart = -1;
};

/**
    Bursts of energy in one band of one signal: the band energy of every hop against the running
    median of the hops before it, an event opened above the enter ratio and closed below the exit
    ratio; onset intervals and lags histogrammed. Allocation-free after prepare.
*/
class BandBurstDetector
{
public:
    using Trace = void (*)(void* user, const BandBurstsHopTrace& trace);

    /** Checks the parameters, designs the band and sizes the rings and the event list. */
    bool prepare(const StereoBandBurstsParams& params, std::int32_t channels, double rate);
    /** Back to the just-prepared state. */
    void reset();
    /** Where each hop is reported. */
    void setTrace(Trace trace, void* user);
    /** One sample of the signal. */
    void push(float sample);
    /** Closes the tail and an open event; once. */
    void finish();

    bool ready() const { return ready_; }
    bool finished() const { return finished_; }
    std::int32_t hopSamples() const { return hopSamples_; }
    std::int32_t baselineHops() const { return baselineHops_; }
    float lowEdge() const { return low_.frequency; }
    float highEdge() const { return high_.frequency; }
    std::int64_t samplesConsumed() const { return consumed_; }
    std::int64_t hopCount() const { return hopIndex_; }
    std::int64_t eligibleHops() const { return eligible_; }
    std::int64_t zeroBaselineHops() const { return zeroBaseline_; }
    std::int64_t burstHops() const { return burstHops_; }
    std::int64_t damagedHops() const { return damagedHops_; }
    std::int64_t tailPartialSamples() const { return tailSamples_; }
    double tailPartialEnergy() const { return tailEnergy_; }
    std::int64_t eventCount() const { return closedEvents_; }
    std::int64_t capacity() const { return static_cast<std::int64_t>(events_.size()); }
    const std::vector<BandBurstEvent>& events() const { return events_; }
    std::int64_t overflowSamples() const { return overflow_; }
    std::int64_t firstNonFiniteAt() const { return firstNonFinite_; }
    std::int64_t onsetCount() const { return onsets_; }
    std::int64_t intervalCount() const { return intervals_; }
    std::int64_t intervalOverflow() const { return intervalOverflow_; }
    const std::array<std::int64_t, 512>& intervalHistogram() const { return intervalHistogram_; }
    const std::array<std::int64_t, 512>& lagHistogram() const { return lagHistogram_; }
    /** The compensated band energy of the whole stream. */
    double bandEnergy() const { return energySum_ + energyCompensation_; }
    std::int64_t nonFiniteSamples() const { return nonFinite_; }

private:
    void closeHop(std::int64_t samples, bool complete);
    void closeEvent(std::int64_t at, std::int64_t length, bool truncated);

    StereoBandBurstsParams params_;
    Trace trace_ = nullptr;
    void* user_ = nullptr;
    mastering::Crossover low_, high_;
    std::int32_t denormalCounter_ = 0;
    double rate_ = 48000;
    std::int32_t hopSamples_ = 0;
    std::int32_t baselineHops_ = 0;
    double enterRatio_ = 0, exitRatio_ = 0;
    bool ready_ = false, finished_ = false;
    std::vector<double> ring_, scratch_;
    std::vector<std::uint8_t> damagedFlags_;
    std::vector<BandBurstEvent> events_;
    double energySum_ = 0, energyCompensation_ = 0;
    std::int64_t nonFinite_ = 0;
    std::int64_t consumed_ = 0, nextBoundary_ = 0, hopIndex_ = 0;
    double hopEnergy_ = 0, hopInput_ = 0;
    bool hopDamaged_ = false;
    std::int64_t eligible_ = 0, zeroBaseline_ = 0, burstHops_ = 0, damagedHops_ = 0;
    std::int32_t ringDamaged_ = 0;
    std::int64_t overflow_ = 0, firstNonFinite_ = -1;
    std::int64_t tailSamples_ = 0;
    double tailEnergy_ = 0;
    bool inEvent_ = false;
    std::int64_t eventStart_ = 0, eventHops_ = 0, peakStart_ = 0, closedEvents_ = 0;
    double eventEnergy_ = 0, peakEnergy_ = 0, peakBaseline_ = 0, peakInput_ = 0;
    bool eventDamaged_ = false, eventBaselineDamaged_ = false;
    std::array<std::uint64_t, 8> onsetBits_{};
    std::array<std::int64_t, 512> intervalHistogram_{};
    std::array<std::int64_t, 512> lagHistogram_{};
    std::int64_t onsets_ = 0, intervals_ = 0, intervalOverflow_ = 0, previousOnset_ = 0;
    bool havePrevious_ = false;
};

} // namespace korvane::analysis
