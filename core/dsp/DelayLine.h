#pragma once

#include "core/dsp/DotProduct.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace korvane::dsp {

/** in[i] = x[i], then x[i] = out[i] x gains[i], for n samples where `in` and `out` do not
    overlap (nor either of them x or gains): four at a time, each product rounded as alone. */
inline void moveScaledApart(float* in, const float* out, float* x, const float* gains, std::int32_t n)
{
    std::int32_t i = 0;
#if defined(__GNUC__)
    for (; i + 4 <= n; i += 4)
    {
        const Float4 v = loadFloat4(x + i);
        const Float4 y = loadFloat4(out + i) * loadFloat4(gains + i);
        std::memcpy(in + i, &v, sizeof v);
        std::memcpy(x + i, &y, sizeof y);
    }
#endif
    for (; i < n; ++i)
    {
        in[i] = x[i];
        x[i] = out[i] * gains[i];
    }
}

/** One channel's look-ahead delay: a plain ring of capacity + 1 samples. */
struct DelayLine
{
    /** capacity + 1 samples. */
    std::vector<float> buffer;
    /** The longest delay the line can hold. */
    std::int32_t capacity = 0;
    /** The delay in samples, 0..capacity. */
    std::int32_t delay = 0;
    /** The write position. */
    std::int32_t position = 0;

    /** Writes x at the write position, reads the sample `delay` samples back, advances the
        position and returns what was read (x itself for a delay of 0). */
    float process(float x)
    {
        const auto length = static_cast<std::int32_t>(buffer.size());
        buffer[static_cast<std::size_t>(position)] = x;
        std::int32_t read = position - delay;
        if (read < 0)
            read += length;
        const float y = buffer[static_cast<std::size_t>(read)];
        if (++position >= length)
            position = 0;
        return y;
    }

    /** x[i] = process(x[i]) x gains[i] for n samples, in order. */
    void processScaled(float* x, std::int32_t n, const float* gains)
    {
        const auto length = static_cast<std::int32_t>(buffer.size());
        float* ring = buffer.data();
        std::int32_t write = position;
        std::int32_t read = position - delay;
        if (read < 0)
            read += length;
        // In stretches that reach neither end of the ring, so that no step tests for the wrap.
        for (std::int32_t done = 0; done < n;)
        {
            const std::int32_t stretch = std::min(n - done, std::min(length - write, length - read));
            float* in = ring + write;
            const float* out = ring + read;
            if (in + stretch <= out || out + stretch <= in)
                moveScaledApart(in, out, x + done, gains + done, stretch);
            else
                for (std::int32_t i = 0; i < stretch; ++i)
                {
                    in[i] = x[done + i];
                    x[done + i] = out[i] * gains[done + i];
                }
            done += stretch;
            write += stretch;
            read += stretch;
            if (write == length)
                write = 0;
            if (read == length)
                read = 0;
        }
        position = write;
    }

    /** Zeroes the samples and the write position; the delay stays. */
    void clear();
};

/** Resizes a bank to `count` lines (surplus lines are freed, new ones appended), each holding
    max(0, capacity) + 1 zeroed samples with delay 0 and position 0. */
void resizeDelayLines(std::vector<DelayLine>& lines, std::int32_t count, std::int32_t capacity);

} // namespace korvane::dsp
