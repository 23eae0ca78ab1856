#pragma once

#include "core/analysis/BandBurstDetector.h"
#include "core/analysis/StereoBandBurstsParams.h"

#include <array>
#include <cstdint>
#include <vector>

namespace korvane::analysis {

/** The other band's energy and baseline at an event's peak hop. */
struct BandBurstCompanion
{
    double energyPerSample = 0;
    double baselinePerSample = 0;
    bool compared = false;
    std::int64_t hopStart = -1;
};

/** The stereo band-bursts analyser: bursts of one frequency band of the mid signal (band 0) and
    of the side signal (band 1), each event paired with what the other band did at its peak hop.
    Allocation-free after prepare. */
class StereoBandBursts
{
public:
    StereoBandBurstsParams params;

    /** True when the analyser accepts these parameters for `channels` channels at `rate` Hz:
        channels 1..16, rate 8,000..768,000 Hz, an event capacity of at most 2^24 (as unsigned),
        a hop of 1..1000 ms of at least one sample, a baseline of hop..65,536,000 ms holding
        1..65,536 hops, 0 < enter <= 200 dB, 0 <= exit <= enter, and a band edge pair
        1 <= low < high that holds in single precision too, with the high edge (single
        precision) at most 0.49 times the rate. */
    static bool parametersAccepted(const StereoBandBurstsParams& params, std::int32_t channels, double rate);

    /** Prepares both bands and the companion lists, computes the dome; false for a refusal. */
    bool prepare(std::int32_t channels, double rate);
    void reset();
    /** Mid = (L + R) / 2 and side = (L - R) / 2 in single precision (one channel: mid = L, side
        = 0), sample by sample into the two bands. False, changing nothing, when not ready,
        finished, or the channels differ from the prepared or the first feed's count. */
    bool feed(const float* const* channels, std::int32_t channelCount, std::int32_t frames);
    /** Finishes the mid band, then the side band. */
    void finish();

    bool ready() const { return ready_; }
    bool finished() const { return finished_; }
    double sampleRate() const { return rate_; }
    double domeShare() const { return domeShare_; }
    double domeHz() const { return domeHz_; }
    /** True when the first feed had one channel. */
    bool sideAbsent() const { return firstChannels_ == 1; }
    const BandBurstDetector& band(int b) const { return b == 0 ? mid_ : side_; }
    const std::vector<BandBurstCompanion>& companions(int b) const { return companions_[static_cast<std::size_t>(b)]; }

private:
    static void trampoline(void* user, const BandBurstsHopTrace& trace);
    void hop(const BandBurstsHopTrace& trace);

    bool ready_ = false, finished_ = false;
    double rate_ = 48000;
    double domeShare_ = 0, domeHz_ = 0;
    std::int32_t channels_ = 0;
    std::int32_t firstChannels_ = 0;
    std::int32_t reporting_ = 0;
    std::int64_t framesFed_ = 0;
    BandBurstDetector mid_, side_;
    std::array<std::vector<BandBurstCompanion>, 2> companions_;
    std::array<BandBurstCompanion, 2> pending_{};
    std::array<BandBurstCompanion, 2> lastHop_{};
    std::array<std::int64_t, 2> peakStart_{-1, -1};
    std::array<std::int64_t, 2> stored_{};
};

} // namespace korvane::analysis
