#pragma once

#include "core/analysis/KWeighting.h"
#include "core/analysis/LoudnessMeterPlan.h"

#include <cstdint>
#include <memory>

namespace korvane::analysis {

/**
    The core's ITU-R BS.1770 loudness meter for 1 to 16 channels of planar
    float audio.

    It K-weights the input, sums the weighted mean-square power of every 10 ms
    hop into a ring of the last 300 hops, and every 100 ms stores a momentary
    block power (the last 400 ms) and, once 3 s exist, a short-term block power
    (the last 3 s). The gated integrated loudness and the loudness range are
    computed from these series in budgeted steps.

    Every quantity is a double, every transcendental function is the core's own
    and every sum runs in a fixed order, so the results are bit-identical on
    every machine and for every chunking of the input. Only prepare allocates;
    nothing throws. Owners read the counters and series directly.
*/
class LoudnessMeter
{
public:
    /** Hops in the ring: 3 s of 10 ms hops. */
    static constexpr int ringHops = 300;
    /** Hops in a momentary block (400 ms). */
    static constexpr int momentaryHops = 40;
    /** Hops between two stored blocks (100 ms). */
    static constexpr int blockStepHops = 10;
    /** Bins of the loudness-range histogram, 0.1 LU each from -70 LUFS. */
    static constexpr int rangeBins = 1000;
    /** The most channels a meter takes. */
    static constexpr int maxChannels = 16;

    LoudnessMeter();
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    /** Sizes a meter for a rate in Hz (not positive means 48 kHz) and the most
        frames that will be fed. Returns false, leaving out untouched, when
        0 < rate < 8000, frames is negative or NaN, or the sizes do not fit. */
    static bool plan(double rate, double frames, LoudnessMeterPlan& out);

    /** Prepares the meter for 1..16 channels at a rate (not positive means
        48 kHz) with room for the blocks of the given frames: designs the
        K-weighting, sizes the block buffers (reusing large enough ones) and
        clears the running state. The integration state is left alone. On a
        refusal the running state is still cleared and the meter is left
        unprepared. */
    bool prepare(std::uint32_t channelCount, double sampleRate, double frames);

    /** Feeds frames of channelCount planar channels (at most the prepared
        count). Returns false without any effect for negative arguments, an
        unprepared meter, too many channels or a missing channel pointer. With
        no channels the hops still advance, as silence. */
    bool feed(const float* const* channelData, std::int32_t channelCount, std::int32_t frames);

    /** Closes the current hop over its first n channels; called by feed only. */
    void endHop(std::int32_t n);

    /** Loudness in LUFS of the last 400 ms (fewer hops before 400 ms have
        been seen); -120 without any hop or for silence. */
    double momentaryLufs() const;

    /** Loudness in LUFS of the last 3 s (fewer hops before 3 s have been
        seen); -120 without any hop or for silence. */
    double shortTermLufs() const;

    /** Clears the integration state (cursor, pass, gatedCount, gatedSum,
        relativeGate), as an owner must before a fresh integrated or range. */
    void resetIntegration();

    /** Continues the gated integrated loudness (absolute gate -70 LUFS,
        relative gate -10 LU) over the stored momentary blocks, examining at
        most budget blocks. Returns true and writes out (LUFS, -120 when no
        block passes) on completion; steps receives the blocks examined in
        this call. Once finished, later calls answer the same at once. */
    bool integrated(std::int32_t budget, double& out, std::int32_t& steps);

    /** Continues the loudness range over the stored short-term blocks, with
        the absolute gate at -70 LUFS and the relative gate at -20 LU, spending
        at most budget units (one per block examined or histogram bin cleared).
        Returns true and writes out (LU) on completion; steps receives the
        units spent. Starts afresh when cursor is -1 or the integration state
        is cleared; run it after integrated, never interleaved with it. */
    bool range(std::int32_t budget, double& out, std::int32_t& steps);

    /** Prepared rate in Hz. */
    double rate = 48000.0;
    /** Prepared channel count, 1..16. */
    std::int32_t channels = 2;
    /** Frames per 10 ms hop. */
    std::int32_t hopFrames = 480;
    /** Channel count of the most recent non-empty feed. */
    std::int32_t activeChannels = 0;
    /** True after a successful prepare. */
    bool prepared = false;
    /** The K-weighting of the prepared rate. */
    KWeighting weighting;
    /** Shelf state 1, per channel (transposed direct form II). */
    double shelfState1[maxChannels] = {};
    /** Shelf state 2, per channel. */
    double shelfState2[maxChannels] = {};
    /** High-pass state 1, per channel. */
    double highPassState1[maxChannels] = {};
    /** High-pass state 2, per channel. */
    double highPassState2[maxChannels] = {};
    /** Channel weights of the power sum; prepare sets them to 1. */
    double weights[maxChannels] = {};
    /** Per channel, the sum of squares of the weighted signal over the current hop. */
    double hopSums[maxChannels] = {};
    /** Frames fed into the current hop. */
    std::int32_t hopFill = 0;
    /** Weighted mean-square power of the last 300 hops. */
    double hopRing[ringHops] = {};
    /** Next ring slot, 0..299. */
    std::int32_t ringWrite = 0;
    /** Ring slots in use, 0..300. */
    std::int32_t ringFilled = 0;
    /** Hops since the last block boundary, 0..9. */
    std::int32_t hopsInBlock = 0;
    /** Momentary block powers, owned, momentaryAllocated long. */
    std::unique_ptr<double[]> momentaryBlocks;
    /** Allocated size of momentaryBlocks. */
    std::uint64_t momentaryAllocated = 0;
    /** Momentary block values that may be stored. */
    std::uint64_t momentaryLimit = 0;
    /** Momentary block values stored. */
    std::int32_t momentaryCount = 0;
    /** Momentary block values that found no room. */
    std::int32_t momentaryDropped = 0;
    /** Short-term block values that found no room. */
    std::int32_t shortTermDropped = 0;
    /** Hops whose power was not finite; stops at its maximum. */
    std::uint64_t nonFiniteHops = 0;
    /** Short-term block powers, owned, shortTermAllocated long. */
    std::unique_ptr<double[]> shortTermBlocks;
    /** Allocated size of shortTermBlocks. */
    std::uint64_t shortTermAllocated = 0;
    /** Short-term block values that may be stored. */
    std::uint64_t shortTermLimit = 0;
    /** Short-term block values stored. */
    std::int32_t shortTermCount = 0;

    /** Integration state: the next block to examine (-1 asks range to start afresh). */
    std::int32_t cursor = 0;
    /** Integration state: 0 for the absolute-gate pass, 1 for the relative-gate pass
        (range uses 0..3 for its own stages). */
    std::int32_t pass = 0;
    /** Integration state: blocks that passed the gates so far. */
    std::int32_t gatedCount = 0;
    /** Integration state: sum of the powers that passed the gates so far. */
    double gatedSum = 0.0;
    /** Integration state: the relative gate as a power. */
    double relativeGate = 0.0;

    /** Loudness-range histogram of the gated short-term blocks. */
    std::int32_t rangeHistogram[rangeBins] = {};
    /** Short-term blocks counted into the histogram. */
    std::int32_t rangeCount = 0;
    /** Rank of the 10th percentile among the counted blocks. */
    std::int32_t rangeLowRank = 0;
    /** Rank of the 95th percentile among the counted blocks; -1 until computed. */
    std::int32_t rangeHighRank = -1;

private:
    void clearRunningState();
    void storeBlock(std::unique_ptr<double[]>& buffer, std::uint64_t limit, std::int32_t& count,
                    std::int32_t& dropped, int hops);
    double newestMean(int hops) const;
    double rangeResult();
};

} // namespace korvane::analysis
