/*
 * Serves samples from vectors through the sample source interface, so that tests know the exact
 * data behind a result. Its length is that of the left vector; a stereo source therefore needs a
 * right vector at least as long, while a mono one never reads the right. Only read() is counted
 * and delayed, not range().
 */
#pragma once

#include "measure/picture/SampleSource.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace orvello::meter::testing
{

/** A stereo (or mono) source over samples held in memory, optionally slowed per read. */
class MemorySampleSource : public SampleSource
{
public:
    MemorySampleSource (std::vector<float> leftSamples, std::vector<float> rightSamples, double rate, int channelCount = 2)
        : left (std::move (leftSamples)), right (std::move (rightSamples)), rateHz (rate), channelCount (channelCount) {}

    double sampleRate() const override { return rateHz; }
    std::int64_t frames() const override { return (std::int64_t) left.size(); }
    int channels() const override { return channelCount; }

    std::pair<float, float> range (std::int64_t first, std::int64_t count) const override
    {
        // The request is cut to the samples that exist: with 10 frames, first = -2 and count = 5
        // cover samples 0 to 2.
        const auto begin = std::max<std::int64_t> (first, 0);
        const auto end = std::min<std::int64_t> (first + count, frames());
        if (begin >= end)
            return { 0.0f, 0.0f };
        float lo = midAt (begin), hi = lo;
        for (auto i = begin; i < end; ++i)
        {
            lo = std::min (lo, midAt (i));
            hi = std::max (hi, midAt (i));
        }
        return { lo, hi };
    }

    int read (std::int64_t first, int count, float* l, float* r) const override
    {
        // Counted before the bounds check, so calls that return nothing count too.
        ++reads;
        if (delay.count() > 0)
            std::this_thread::sleep_for (delay);
        if (first < 0 || first >= frames())
            return 0;
        // Near the end fewer frames than asked for are returned, and the rest of the buffers is
        // left untouched.
        const int n = (int) std::min<std::int64_t> (count, frames() - first);
        for (int i = 0; i < n; ++i)
        {
            l[i] = left[(size_t) (first + i)];
            r[i] = channelCount == 2 ? right[(size_t) (first + i)] : l[i];
        }
        return n;
    }

    std::chrono::milliseconds delay { 0 };
    // Mutable because read() is const, and atomic so that reads from several threads are all
    // counted.
    mutable std::atomic<int> reads { 0 };

private:
    float midAt (std::int64_t i) const
    {
        return channelCount == 2 ? (left[(size_t) i] + right[(size_t) i]) / 2.0f : left[(size_t) i];
    }

    std::vector<float> left, right;
    double rateHz;
    int channelCount;
};

} // namespace orvello::meter::testing
