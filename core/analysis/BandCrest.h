#pragma once

#include "core/analysis/BandCrestParams.h"
#include "core/analysis/BandCrestPlan.h"
#include "core/dsp/PolyphaseOversampler.h"
#include "core/mastering/stereo/Crossover.h"

#include <array>
#include <cstdint>
#include <vector>

namespace korvane::analysis {

/** Measures, hop by hop, how peaky a programme is in four frequency bands and over the whole
    band, on the signal oversampled four times, beside the plain sample peak and mean square of
    each hop.

    Owners fill `params`, call `plan` to reserve storage, then `prepare`, `feed` and `finish`,
    and read the arrays and counters. Band boundaries are fourth-order Linkwitz-Riley slopes
    designed with the core's own tangent, so results are the same bits on every machine. Only
    `prepare` allocates; the arrays survive between runs and are reused when large enough. */
class BandCrest
{
public:
    /** Values of one hop record: peak and sum of squares of bands 1 to 4, then of the
        broadband signal. */
    static constexpr int kRecordValues = 10;

    /** Checks the settings for `channels` (1..16) channels of `frames` frames at `rate`
        (8,000..768,000 Hz) and returns the sizes the analysis needs, without allocating. Every
        edge must be finite, strictly increasing, the first above 0 and all at most 0.49 times
        four times the rate (edges above the base rate's Nyquist are allowed). The hop is a whole
        number of 10 ms units of whole frames; at most 268,435,455 whole hops are planned. */
    static BandCrestPlan plan(std::uint32_t channels, std::uint64_t frames,
                              const BandCrestParams& params, double rate);

    /** Takes a copy of `params`, sizes the storage for `frames` frames of `channels` channels
        at `rate`, designs the filters and clears every state and counter. Returns false, leaving
        the analyser unprepared, when the plan refuses. */
    bool prepare(std::int32_t channels, std::uint64_t frames, double rate);

    /** Adds `frames` frames of the first `channelCount` channel pointers. Channels dropped since
        the previous feed have their states cleared without draining. Returns false, changing
        nothing, when unprepared or finished, for negative counts, more channels than prepared or
        (with frames > 0) a null pointer; frames = 0 returns true at once. */
    bool feed(const float* const* channels, std::int32_t channelCount, std::int32_t frames);

    /** Drains the interpolators and closes the open hop record and plain hop; once. Nothing
        happens when unprepared or already finished. */
    void finish();

    /** The settings the owner fills before `prepare`. */
    BandCrestParams params;
    /** The copy `prepare` took: the grid of the result. */
    BandCrestParams configured;
    bool prepared = false;
    bool finished = false;
    double rate = 0.0;
    /** Input frames per hop. */
    std::int32_t hopFrames = 0;
    /** Prepared channels, 1..16. */
    std::int32_t channels = 0;
    /** The channel count of the latest non-empty feed. */
    std::int32_t activeChannels = 0;
    /** Hop records (and plain hops) that fit. */
    std::uint64_t capacity = 0;
    std::uint64_t recordsStored = 0;
    /** Hop records that closed when the arrays were full. */
    std::uint64_t recordsDropped = 0;
    std::uint64_t framesFed = 0;
    /** Non-finite input samples; stops at its maximum. */
    std::uint64_t nonFiniteSamples = 0;
    /** Non-finite band outputs, skipped; stops at its maximum. */
    std::uint64_t nonFiniteBandValues = 0;
    /** The frame of the first non-finite sample, -1 while none was seen. */
    std::int64_t firstNonFiniteFrame = -1;
    /** Oversampled positions processed since prepare, up to 63, before the hop grid starts. */
    std::int32_t warmUp = 0;
    /** Counted oversampled positions in the current hop. */
    std::int64_t bankHopFill = 0;
    /** Counted oversampled positions since prepare. */
    std::int64_t bankCounted = 0;
    /** Channel samples accumulated into the current hop record. */
    std::int64_t bankSamples = 0;
    /** Plain hops closed, stored or not; the plain arrays hold min(this, capacity). */
    std::uint64_t plainHopsStored = 0;
    /** Frames in the current plain hop. */
    std::int64_t plainHopFill = 0;
    /** Frames fed with fewer channels than the most seen. */
    std::uint64_t partialChannelFrames = 0;
    /** The most channels any feed had. */
    std::int32_t maxChannels = 0;
    /** The current plain hop: largest magnitude, sum of squares and finite sample count. */
    double plainPeak = 0.0;
    double plainSum = 0.0;
    std::int64_t plainCount = 0;
    /** The current hop record: bands 1 to 4, then broadband. */
    std::array<double, 5> bandPeaks{};
    std::array<double, 5> bandSums{};
    /** The programme floor and band-share floor as powers, for the result writers. */
    double floorPower = 0.0;
    double bandSharePower = 0.0;
    /** Hop records, kRecordValues doubles each. */
    std::vector<double> records;
    /** Per plain hop: the largest sample magnitude. */
    std::vector<double> plainPeaks;
    /** Per plain hop: the mean square of its finite samples. */
    std::vector<double> plainMeanSquares;
    /** Per hop record: the channel samples summed into it. */
    std::vector<std::int64_t> recordCounts;
    /** 4,096 oversampled values per channel. */
    std::vector<float> scratch;
    /** One 4x interpolator (32 taps per phase) per channel. */
    std::vector<korvane::dsp::PolyphaseOversampler> oversamplers;
    /** The twelve sections, per edge: low, low, high, high. */
    std::array<korvane::mastering::Crossover, 3> sections{};
    /** Oversampled positions since the last state flush, 0..63. */
    std::int32_t bankPhase = 0;

private:
    void filterBank(std::int32_t count, std::int32_t channelCount, std::int64_t limit);
    /** Adds one channel's four band values and its full-band value `x` to the sums. */
    void accumulateBands(const float* bands, float x);
    void closeRecord();
    void closePlainHop();
    void clearAccumulators();
};

} // namespace korvane::analysis
