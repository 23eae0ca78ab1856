#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace korvane::analysis {

/** One accepted clip run: a flat stretch of a channel cut off at a local extreme. */
struct ClipRun
{
    /** Frame of the run's first sample. */
    std::int64_t start = 0;
    /** Samples in the run. */
    std::int64_t length = 0;
    /** The run's mean sample value. */
    double level = 0.0;
    std::int32_t channel = 0;
    /** +1 a top, -1 a bottom. */
    std::int32_t polarity = 1;
    /** 1 certain, 2 matched to an earlier certain level of the same polarity. */
    std::uint8_t kind = 1;
};

/**
    Finds clip runs in planar float audio: two or more consecutive samples that stay flat within
    the channel's own quantisation tolerance at a level that is a local extreme of the surrounding
    20 ms, approached and left by slopes too steep for a natural top. On the side it keeps, per
    channel, the sample peak, the sum for the DC offset and the finite and non-finite counts.

    A run is judged once the 20 ms after it have been read (earlier when its channel's queue of
    runs waiting to be judged is full), so accepted runs appear while the source is still fed.
    Only prepare allocates; the sliding extremes come from monotonic queues, so the work per
    sample is constant apart from amortised pops.
*/
class ClipRunDetector
{
public:
    /** The most channels a detector takes. */
    static constexpr std::int32_t kMostChannels = 16;
    /** The largest run-list capacity. */
    static constexpr std::int64_t kMostRuns = 16777216;
    /** Samples kept before and after a run to judge its slopes. */
    static constexpr std::int32_t kEdgeSamples = 9;

    /** A flat run waiting to be judged. */
    struct PendingRun
    {
        std::int64_t start = 0;
        /** The frame of the first sample after the run. */
        std::int64_t end = 0;
        double low = 0.0;
        double high = 0.0;
        double sum = 0.0;
        double windowMaxAtStart = 0.0;
        double windowMinAtStart = 0.0;
        /** The channel's tolerance once three samples followed the run. */
        double toleranceAfterThree = 0.0;
        /** The channel's tolerance when the source ended. */
        double toleranceAtFinish = 0.0;
        bool toleranceCaptured = false;
        /** Samples after the run stored so far, 0..9. */
        std::int32_t following = 0;
        /** The nine samples before the run, nearest first. */
        std::array<float, kEdgeSamples> before{};
        /** The samples after the run, first after it first. */
        std::array<float, kEdgeSamples> after{};
    };

    /** What the detector knows of one channel. */
    struct Channel
    {
        double tolerance = 0.0;
        double smallestStep = 0.0;
        std::int32_t bits = 0;
        double quantum = 1.0;
        float previous = 0.0f;
        /** The last nine samples, newest first; NaN for gaps. */
        std::array<float, kEdgeSamples> history{};
        bool historyReady = false;
        bool inRun = false;
        std::int64_t runStart = 0;
        double runLow = 0.0;
        double runHigh = 0.0;
        double runSum = 0.0;
        double windowMaxAtStart = 0.0;
        double windowMinAtStart = 0.0;
        std::array<float, kEdgeSamples> samplesBefore{};
        std::int32_t maxHead = 0;
        std::int32_t maxCount = 0;
        std::int32_t minHead = 0;
        std::int32_t minCount = 0;
        std::int32_t ringHead = 0;
        std::int32_t ringCount = 0;
        /** Level of the last certain run, top [0] and bottom [1]. */
        std::array<double, 2> certainLevel{};
        std::array<bool, 2> hasCertainLevel{};
        /** Largest |x| of the finite samples. */
        double peak = 0.0;
        /** Compensated sum of the finite samples. */
        double dcSum = 0.0;
        double dcCorrection = 0.0;
        std::int64_t finiteSamples = 0;
        std::int64_t nonFiniteSamples = 0;
        /** Accepted runs, their total length and the longest. */
        std::int64_t runs = 0;
        std::int64_t clippedSamples = 0;
        std::int64_t longestRun = 0;
    };

    /** The run-list capacity; set before prepare. */
    std::int64_t capacity = 0;

    /** Sizes the detector for 1..16 channels at 8,000..768,000 Hz with room for `capacity`
        runs (at most 16,777,216) and clears it. False, leaving it unprepared, otherwise. */
    bool prepare(std::int32_t channels, double rate);

    /** Reads `frames` frames of `channelCount` planar channels; prepared channels from
        `channelCount` on count as absent. False, changing nothing, for negative arguments, an
        unprepared or finished detector, more channels than prepared, or a missing channel array
        or pointer. */
    bool feed(const float* const* channelData, std::int32_t channelCount, std::int64_t frames);

    /** Closes the open runs and judges every waiting one; once, later calls do nothing. */
    void finish();

    bool prepared() const { return prepared_; }
    bool finished() const { return finished_; }
    std::int32_t channels() const { return channels_; }
    /** trunc(20 ms x rate) frames. */
    std::int64_t window() const { return window_; }
    /** The frame that the next fed sample is. */
    std::int64_t frame() const { return frame_; }
    /** Runs accepted so far; may exceed the stored ones. */
    std::int64_t acceptedRuns() const { return accepted_; }
    /** The stored runs, in the order they were accepted. */
    std::span<const ClipRun> runs() const { return {runList_.data(), static_cast<std::size_t>(stored_)}; }
    const Channel& channel(std::int32_t c) const { return states_[static_cast<std::size_t>(c)]; }
    /** The largest channel peak. */
    double peak() const;

private:
    struct Entry
    {
        std::int64_t frame = 0;
        float value = 0.0f;
    };

    void feedSample(std::int32_t c, bool present, float x);
    void startRun(Channel& s, std::int32_t c, double g);
    void closeRun(Channel& s, std::int32_t c, std::int64_t t);
    void push(std::int32_t c, std::int64_t t, float x);
    double windowMax(std::int32_t c, std::int64_t from);
    double windowMin(std::int32_t c, std::int64_t from);
    PendingRun& pendingAt(std::int32_t c, std::int32_t index);
    void classifyOldest(std::int32_t c);
    bool stepped(float a, float b, float c, double m, double level) const;

    double rate_ = 0.0;
    std::int32_t channels_ = 0;
    std::int64_t window_ = 0;
    std::int32_t dequeCapacity_ = 0;
    std::int32_t ringCapacity_ = 0;
    bool prepared_ = false;
    bool finished_ = false;
    std::int64_t frame_ = 0;
    std::int64_t accepted_ = 0;
    std::int64_t stored_ = 0;
    /** Per channel the maximum queue, then the minimum queue. */
    std::vector<Entry> deques_;
    std::vector<PendingRun> rings_;
    std::vector<ClipRun> runList_;
    std::vector<Channel> states_;
};

} // namespace korvane::analysis
