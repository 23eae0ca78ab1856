#pragma once

#include "core/dsp/WaveColumnMeter.h"
#include "core/session/records/measurement/MeasurementNumber.h"

#include <array>
#include <cstdint>
#include <memory>

namespace korvane::session::detail {

/** The summary of a span of frames in four lanes (left, right, mid, side): per lane the
    extremes, the energy, the envelope peak, the three band energies and the count. */
struct EnvelopeBox
{
    std::array<dsp::WaveColumnMeter::Stats, dsp::WaveColumnMeter::signalCount> lanes{};

    /** Merges `from` into `into`, lane by lane: an empty lane adds nothing, into an empty lane
        it is copied; otherwise the smaller minimum, the larger maximum and envelope peak (the
        `into` value on equality or NaN) and the sums and counts added. */
    static void merge(EnvelopeBox& into, const EnvelopeBox& from);
};

/** Folds a meter's open envelope window into its lane maxima and starts the next window. */
void foldEnvelopeWindow(dsp::WaveColumnMeter& meter);

/** The band-split filter state at one point: the 250 Hz low-pass state of the four lanes, then
    their 2500 Hz state. */
struct WaveFilterState
{
    std::array<double, 4> low{};
    std::array<double, 4> high{};
};

/**
    The loaded source's multi-resolution waveform summary: the source cut into leaves of
    `leafFrames` frames, each summarised in an EnvelopeBox, and above them a binary tree of merged
    boxes, level 0 first. The filter state at the start of each leaf is kept so that a partial
    leaf can be recomputed from the samples.

    `prepare` allocates the tree once; `push` then accumulates the source in order, closing a
    leaf and its completed parents as each leaf ends.
*/
struct WaveformIndex
{
    static constexpr std::uint32_t kMostLevels = 64;

    /** The tree's shape for a source, without allocating. */
    struct Geometry
    {
        bool supported = false;
        std::uint32_t envelopeBoxFrames = 0;
        std::uint32_t leafFrames = 0;
        std::uint64_t leafCount = 0;
        std::uint64_t nodeCount = 0;
        std::uint32_t levels = 0;
        /** nodeCount x 256 + leafCount x 64 + 256. */
        std::uint64_t bytes = 0;
    };

    /** The shape for `frames` frames of `channels` channels at `sampleRate`; not supported for a
        rate outside 8,000..768,000 Hz, other than 1 or 2 channels, no frames or 2^53 or more,
        or a tree too large to count. */
    static Geometry geometry(std::uint32_t sampleRate, std::uint32_t channels, std::uint64_t frames);

    /** Allocates the tree and filter states, replacing earlier ones, and zeroes the running
        state. False, changing nothing, for an unsupported source. */
    bool prepare(std::uint32_t sampleRate, std::uint32_t channels, std::uint64_t frames);

    /** Accumulates the next `count` frames, the pointers positioned at frame framesDone. False,
        changing nothing, when not ready, for a null pointer list or channel, another channel
        count, or more frames than are left. */
    bool push(const float* const* channels, std::uint32_t channelCount, std::uint64_t count);

    /** The summary of frames [first, end) of the source, which must lie below framesDone;
        `source` points at frame 0 of each channel. Whole closed leaves come from the largest
        aligned node that starts at them and ends inside the range; a partial leaf is recomputed
        from the samples from its stored filter state, counting only the frames inside the range
        and folding envelope boxes every envelopeBoxFrames frames and at the range end. The frames
        read again are added to `framesRead` when it is given. */
    EnvelopeBox range(const float* const* source, std::uint64_t first, std::uint64_t end,
                      std::uint64_t* framesRead = nullptr) const;

    /** Whether this is a finished index of a source of `channels` channels and `frames` frames
        at `sampleRate`, one that range() can read: the source's shape, both arrays present, the
        divisors, the leaf and node counts and every level's start and length those of
        geometry(), every frame and leaf done, the meter prepared for the source, and every box
        and filter state finite with counts that fit its span. An index read from outside is
        drawn only after this check. */
    bool fits(std::uint32_t sampleRate, std::uint32_t channels, std::uint64_t frames) const;

    /** Back to a fresh, not started index with no storage. */
    void reset();

    std::unique_ptr<EnvelopeBox[]> nodes;
    std::unique_ptr<WaveFilterState[]> leafStates;
    bool ready = false;
    std::uint64_t leafCount = 0;
    std::uint64_t nodeCount = 0;
    std::uint32_t envelopeBoxFrames = 0;
    std::uint32_t leafFrames = 0;
    std::uint64_t frames = 0;
    std::uint64_t framesDone = 0;
    std::uint64_t leavesDone = 0;
    std::array<std::uint64_t, kMostLevels> levelStart{};
    std::array<std::uint64_t, kMostLevels> levelCount{};
    std::uint32_t channels = 0;
    std::uint32_t levels = 0;
    /** The running filters, the leaf under construction and the current envelope box's sums,
        accumulated frame by frame. */
    dsp::WaveColumnMeter meter;
    /** The slot's result numbers: absent with reason pending until the index is finished. */
    std::array<MeasurementNumber, 4> numbers{};
    std::uint64_t bytesHeld = 0;
    bool started = false;
    bool finished = false;

    WaveformIndex();

private:
    void foldEnvelope();
    void closeLeaf();
};

} // namespace korvane::session::detail
