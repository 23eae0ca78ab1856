/*
 * Builds a deterministic two-channel tone, hands it to a new session and steps that session until
 * it is idle, so that tests start from finished measurements. The load command is built from the
 * tone's own buffers, and each call makes a separate session. A helper flattens measurement
 * results into a list of integers, so two runs can be compared exactly with one equality check.
 */
#pragma once

#include "core/session/Session.h"

#include <cmath>
#include <memory>
#include <string_view>
#include <vector>

namespace korvane::session::tests {

// A stereo 48 kHz source of two sines, loaded into sessions and measured to the end.
struct MeasuredTone
{
    std::vector<float> left;
    std::vector<float> right;
    // Points into the buffers of left and right, so neither vector may be resized after
    // construction.
    const float* channels[2];

    explicit MeasuredTone(std::uint64_t frames, double hz = 1000.0) : left(frames), right(frames)
    {
        for (std::uint64_t i = 0; i < frames; ++i)
        {
            // The channels differ in level and pitch, so mixing them up changes the results: at
            // 1000 Hz the left repeats every 48 frames, the right every 96.
            left[i] = static_cast<float>(0.25 * std::sin(2.0 * M_PI * hz * double(i) / 48000.0));
            right[i] = static_cast<float>(0.2 * std::sin(2.0 * M_PI * 0.5 * hz * double(i) / 48000.0));
        }
        channels[0] = left.data();
        channels[1] = right.data();
    }

    command::Load load(std::uint8_t bitDepth = 24) const
    {
        command::Load l;
        l.id = 1;
        l.pcm = {channels, 2, left.size(), 48000};
        l.name = "tone.wav";
        l.fileRate = 48000;
        l.fromFile = 1;
        l.bitDepth = bitDepth;
        return l;
    }

    std::unique_ptr<Session> loaded() const
    {
        std::unique_ptr<Session> s = Session::create().session;
        s->apply(load());
        return s;
    }

    std::unique_ptr<Session> measured() const
    {
        std::unique_ptr<Session> s = loaded();
        // Stops at the first idle report; the bound keeps a session that never becomes idle from
        // hanging the test.
        for (int guard = 0; guard < 100000 && !s->step(16).idle; ++guard)
        {
        }
        return s;
    }
};

// Every value of a span of results as bit patterns, names, headers and array shapes included.
inline std::vector<std::uint64_t> resultBits(std::span<const MeasurementResult> results)
{
    std::vector<std::uint64_t> bits;
    const auto text = [&bits](const char* p, std::size_t n) {
        // The length goes first so that neighbouring texts cannot run together: "ab", "c" and "a",
        // "bc" give different lists.
        bits.push_back(n);
        for (std::size_t i = 0; i < n; ++i)
            bits.push_back(static_cast<unsigned char>(p[i]));
    };
    for (const MeasurementResult& r : results)
    {
        bits.insert(bits.end(), {r.analyzer, r.status, static_cast<std::uint64_t>(r.reason), r.key,
                                 static_cast<std::uint64_t>(r.frames), static_cast<std::uint64_t>(r.total),
                                 static_cast<std::uint64_t>(r.done), r.complete, r.numberCount, r.arrayCount});
        for (std::size_t i = 0; i < r.numberCount; ++i)
        {
            const MeasurementNumber& n = r.numbers[i];
            text(n.name, n.nameLength);
            // Bit patterns make a NaN equal to an identical NaN and tell -0.0 from 0.0, which
            // comparing doubles would not.
            bits.push_back(std::bit_cast<std::uint64_t>(n.value));
            bits.push_back(n.hasValue);
        }
        for (std::size_t i = 0; i < r.arrayCount; ++i)
        {
            const MeasurementArray& a = r.arrays[i];
            text(a.name, a.nameLength);
            bits.push_back(a.count);
            for (std::uint64_t v = 0; v < a.count; ++v)
                bits.push_back(std::bit_cast<std::uint64_t>(a.values[v]));
        }
    }
    return bits;
}

} // namespace korvane::session::tests
