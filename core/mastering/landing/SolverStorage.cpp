/*
 * Sizes a landing solver in bytes from its shape, and checks that outputs can be written without
 * touching the inputs or each other. The two functions are independent and keep no state. The size
 * is summed in arithmetic that remembers an overflow, so a wrapped result becomes 0 instead of a
 * plausible small number.
 */
#include "core/mastering/landing/SolverStorage.h"

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <limits>

namespace korvane::session::detail {

namespace {

/** Multiply-add in 64 bits that stays at the overflow mark once it has overflowed. */
struct Wide {
    std::uint64_t v = 0;
    bool over = false;

    static Wide of(std::uint64_t x) { return {x, false}; }
    Wide operator+(const Wide& o) const
    {
        Wide r{v + o.v, over || o.over};
        // An unsigned sum that wrapped is smaller than either operand, so one comparison finds it.
        r.over = r.over || r.v < v;
        return r;
    }
    Wide operator*(const Wide& o) const
    {
        Wide r{0, over || o.over};
        // Testing by division finds the overflow before multiplying; v must be non-zero for the
        // division.
        if (!r.over && v != 0 && o.v > std::numeric_limits<std::uint64_t>::max() / v)
            r.over = true;
        else
            r.v = v * o.v;
        return r;
    }
};

Wide w(std::uint64_t x) { return Wide::of(x); }

} // namespace

std::uint64_t solverStorageBytes(std::int32_t channels, std::int64_t frames, std::int64_t buckets,
                                 std::int32_t lanes, double rate, double histogramStep)
{
    // The negated comparisons also turn away NaN, which fails every ordered comparison.
    if (lanes < 0 || lanes > 120 || frames <= 0 || channels < 1 || channels > 16 || buckets < 1
        || buckets > 65536 || !(histogramStep > 0) || !std::isfinite(histogramStep) || !(rate >= 8000)
        || !(rate <= 3000000))
        return 0;
    // Both ends of 0..400 dB get a bin: a step of 0.5 gives 800 + 1 = 801.
    const double binsReal = std::floor(400.0 / histogramStep) + 1;
    if (!(binsReal >= 1) || !(binsReal <= 4000000))
        return 0;
    const auto bins = static_cast<std::uint64_t>(binsReal);
    const double hop = std::max(1.0, std::floor(rate / 100 + 0.5));
    // At 48000 Hz the hop is 480, so 482400 frames give 530400 / 4800 = 110.5, counted below as
    // 110 plus 111 entries.
    const double y = (std::ceil(rate) + static_cast<double>(frames)) / (10 * hop);
    if (!(y <= 2147483639.0))
        return 0;
    // Buckets beyond the frame count add nothing: 100 frames with 1000 buckets are sized as 100.
    const auto k = static_cast<std::uint64_t>(std::min<std::int64_t>(frames, buckets));
    const auto ch = static_cast<std::uint64_t>(channels);
    const Wide bytes = w(4) * w(ch) * w(static_cast<std::uint64_t>(frames))
                       + w(static_cast<std::uint64_t>(lanes)) * (w(120) * w(k) + w(97824))
                       + w(2)
                             * (w(2312) * w(ch) + w(160) * w(k) + w(24) * w(bins)
                                + w(8)
                                      * (w(static_cast<std::uint64_t>(std::floor(y)))
                                         + w(static_cast<std::uint64_t>(std::ceil(y))))
                                + w(96) + w(16384));
    return bytes.over ? 0 : bytes.v;
}

// Each output is held against every input, its own channel's included, so in-place buffers answer
// false. Inputs may overlap one another.
bool buffersDisjoint(const float* const* inputs, float* const* outputs, std::int32_t channels,
                     std::int64_t inputFrames, std::int64_t outputFrames)
{
    if (channels <= 0)
        return true;
    if (inputs == nullptr || outputs == nullptr)
        return false;
    // A null channel fails even when its frame count is zero.
    for (std::int32_t c = 0; c < channels; ++c)
        if (inputs[c] == nullptr || outputs[c] == nullptr)
            return false;
    // Ranges are compared as addresses, so unrelated buffers compare without pointer arithmetic.
    const auto overlaps = [](const float* a, std::int64_t na, const float* b, std::int64_t nb) {
        if (na <= 0 || nb <= 0)
            return false;
        const auto a0 = reinterpret_cast<std::uintptr_t>(a);
        const auto b0 = reinterpret_cast<std::uintptr_t>(b);
        const auto a1 = a0 + static_cast<std::uintptr_t>(na) * sizeof(float);
        const auto b1 = b0 + static_cast<std::uintptr_t>(nb) * sizeof(float);
        // The ends are exclusive: bytes 1000..1016 and 1016..1032 only touch.
        return a0 < b1 && b0 < a1;
    };
    for (std::int32_t o = 0; o < channels; ++o) {
        for (std::int32_t i = 0; i < channels; ++i)
            if (overlaps(outputs[o], outputFrames, inputs[i], inputFrames))
                return false;
        // Starting at o + 1 meets each pair once and keeps an output from being compared with
        // itself.
        for (std::int32_t o2 = o + 1; o2 < channels; ++o2)
            if (overlaps(outputs[o], outputFrames, outputs[o2], outputFrames))
                return false;
    }
    return true;
}

} // namespace korvane::session::detail
