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

    /** `feed` in two parts, for owners that run each channel's interpolator and filter bank
        apart from the sums over the channels: for every feed, in feed order, `bankFeed` of each
        prepared channel (0 .. channels - 1) and then `sumFeed`, with the same arguments. The
        parts touch disjoint state: the banks of different channels, and the sums of one feed
        with the banks of a later one, may run on different threads at once (each call of a
        part on one thread at a time, the buffers of a feed not reused before its sums are
        done). The same results, bit for bit, as `feed`; `finish` as after `feed`. */

    /** Whether `feed` would accept the arguments (and do something: frames > 0). */
    bool feedable(const float* const* channels, std::int32_t channelCount, std::int32_t frames) const;

    /** Channel `channel`'s part of a feed that `feedable` accepted, `firstFrame` the frames fed
        before it: its oversampled samples, non-finite ones as 0, into `samples` (4 x frames
        floats) and its four band values per oversampled position into `bands` (16 x frames
        floats, bands[p * 4 + b]). A channel the feed leaves out (channel >= channelCount) has
        its states cleared, as `feed` clears it, and writes nothing. */
    void bankFeed(std::int32_t channel, const float* const* channels, std::int32_t channelCount,
                  std::int32_t frames, std::uint64_t firstFrame, float* samples, float* bands);

    /** The rest of the feed, once `bankFeed` of every channel has written `samples[c]` and
        `bands[c]` for c < channelCount: the plain hops, the hop records and the counters. */
    void sumFeed(const float* const* channels, std::int32_t channelCount, std::int32_t frames,
                 const float* const* samples, const float* const* bands);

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

    /** One channel's interpolator and filter bank; a cache line of its own, so that the banks
        of different channels may run on different threads at once. */
    struct alignas(64) ChannelBank
    {
        /** The 4x interpolator (32 taps per phase). */
        korvane::dsp::PolyphaseOversampler oversampler;
        /** The twelve sections, per edge: low, low, high, high; channel 0 of each. */
        std::array<korvane::mastering::Crossover, 3> edges{};
        /** Whether the latest non-empty feed had this channel. */
        bool live = false;
    };
    /** One bank per prepared channel. */
    std::vector<ChannelBank> banks;

private:
    /** Channel `channel`'s interpolation of `frames` frames of `in` into `samples`, or, for a
        channel left out (`in` null), the clearing of its states once it stops. */
    void bankUp(std::int32_t channel, const float* in, std::int32_t frames, float* samples);
    /** `count` oversampled `samples` of one channel, from position `first` since prepare, non-finite
        ones set to 0, through its bank into `bands`, its states flushed every 64 positions. */
    void bankPositions(std::int32_t channel, float* samples, std::int32_t count, std::uint64_t first, float* bands);
    /** The channel count of a non-empty feed of `frames` frames, for the counters. */
    void noteChannels(std::int32_t channelCount, std::int32_t frames);
    /** The plain hops of `frames` frames of `in`, from frame `offset` on. */
    void plainFrames(const float* const* in, std::int32_t channelCount, std::int32_t offset, std::int32_t frames);
    /** The scratch's `count` oversampled positions of the first `channelCount` channels through
        their banks and into the sums, at most `limit` counted (-1: all). */
    void bankAndSum(std::int32_t count, std::int32_t channelCount, std::int64_t limit);
    /** Adds `count` positions of every channel's samples and band values to the hop records,
        position after position and channel after channel; at most `limit` counted (-1: all),
        `countedHere` counting those. */
    void sumPositions(const float* const* samples, const float* const* bands, std::int32_t channelCount,
                      std::int32_t count, std::int64_t limit, std::int64_t& countedHere);
    /** Adds one channel's four band values and its full-band value `x` to the sums. */
    void accumulateBands(const float* bands, float x);
    void closeRecord();
    void closePlainHop();
    void clearAccumulators();
};

} // namespace korvane::analysis
