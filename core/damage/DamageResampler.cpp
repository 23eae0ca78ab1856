#include "core/damage/DamageResampler.h"

#include "core/math/math.h"

#include <new>

namespace korvane::session::detail {

namespace {

std::uint32_t gcd(std::uint32_t a, std::uint32_t b)
{
    while (b != 0) {
        const std::uint32_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

} // namespace

DamageResampler::Shape DamageResampler::shapeFor(std::uint32_t rate, std::int32_t taps)
{
    Shape s{};
    if (rate < 8000 || taps < 8 || taps > 256)
        return s;
    const std::uint32_t g = gcd(48000, rate);
    s.up = 48000 / g;
    s.down = rate / g;
    if (g < 12 || s.down >= 4097)
        return s;
    std::int64_t f = 1;
    if (s.down > s.up) {
        f = (static_cast<std::int64_t>(s.up) + s.down - 1) / s.up;
        if (f > 16)
            return s;
    }
    s.tapsPerPhase = static_cast<std::int32_t>(taps * f);
    s.totalTaps = static_cast<std::int64_t>(s.up) * s.tapsPerPhase;
    s.ok = s.totalTaps <= 4194304;
    return s;
}

std::int64_t DamageResampler::outFrames(const Shape& shape, std::int64_t frames)
{
    if (frames <= 0)
        return 0;
    return (frames * shape.up + shape.down - 1) / shape.down;
}

std::int32_t DamageResampler::maxOutputs(const Shape& shape, std::int64_t frames)
{
    return static_cast<std::int32_t>(frames * shape.up / shape.down + 2);
}

bool DamageResampler::prepare(const Shape& newShape, std::int32_t channelCount)
{
    shape = Shape{};
    if ((channelCount != 1 && channelCount != 2) || !newShape.ok)
        return false;
    coefficients.reset();
    history.reset();
    coefficients.reset(new (std::nothrow) double[static_cast<std::size_t>(newShape.totalTaps)]);
    history.reset(new (std::nothrow) double[static_cast<std::size_t>(channelCount) * 2 *
                                            static_cast<std::size_t>(newShape.tapsPerPhase)]);
    if (!coefficients || !history) {
        coefficients.reset();
        history.reset();
        return false;
    }
    shape = newShape;
    channels = channelCount;

    const std::int64_t n = shape.totalTaps;
    const double c = 0.5 * static_cast<double>(n - 1);
    const double h = 0.45 / static_cast<double>(shape.up > shape.down ? shape.up : shape.down);
    const double gain = (2.0 * static_cast<double>(shape.up)) * h;
    for (std::int64_t i = 0; i < n; ++i) {
        const double x = (static_cast<double>(i) - c) * (2.0 * h);
        double s = 1.0;
        if (x != 0.0)
            s = math::sin(x * 3.141592653589793) / (x * 3.141592653589793);
        const double t = (static_cast<double>(i) * 6.283185307179586) / static_cast<double>(n - 1);
        const double window = (-0.5 * math::cos(t) + 0.42) + 0.08 * math::cos(t + t);
        const std::int64_t phase = i % shape.up;
        const std::int64_t tap = i / shape.up;
        coefficients[static_cast<std::size_t>(phase * shape.tapsPerPhase + tap)] = (s * gain) * window;
    }
    skip = static_cast<std::int32_t>(static_cast<std::int64_t>(c / static_cast<double>(shape.down) + 0.5));
    reset();
    return true;
}

void DamageResampler::reset()
{
    if (!shape.ok)
        return;
    const std::size_t size = static_cast<std::size_t>(channels) * 2 * static_cast<std::size_t>(shape.tapsPerPhase);
    for (std::size_t i = 0; i < size; ++i)
        history[i] = 0.0;
    position = 0;
    inputFrames = 0;
    outputFrames = 0;
}

std::int32_t DamageResampler::push(const float* const* input, std::int32_t frames, float* const* output,
                                   std::int32_t capacity)
{
    if (!shape.ok || frames <= 0)
        return 0;
    const std::int32_t taps = shape.tapsPerPhase;
    const std::int64_t up = shape.up;
    const std::int64_t down = shape.down;
    std::int32_t written = 0;
    for (std::int32_t f = 0; f < frames; ++f) {
        const std::int64_t n = inputFrames + f;
        for (std::int32_t ch = 0; ch < channels; ++ch) {
            double* ring = history.get() + static_cast<std::size_t>(ch) * 2 * static_cast<std::size_t>(taps);
            const double v = input != nullptr ? static_cast<double>(input[ch][f]) : 0.0;
            ring[position] = v;
            ring[position + taps] = v;
        }
        while (outputFrames * down / up == n) {
            if (outputFrames >= skip && written < capacity) {
                const double* coef =
                    coefficients.get() + static_cast<std::size_t>((outputFrames * down) % up) * static_cast<std::size_t>(taps);
                for (std::int32_t ch = 0; ch < channels; ++ch) {
                    const double* ring = history.get() + static_cast<std::size_t>(ch) * 2 * static_cast<std::size_t>(taps) +
                                         position + taps;
                    double y = 0.0;
                    for (std::int32_t t = 0; t < taps; ++t)
                        y += coef[t] * ring[-t];
                    output[ch][written] = static_cast<float>(y);
                }
                ++written;
            }
            ++outputFrames;
        }
        position = position + 1 == taps ? 0 : position + 1;
    }
    inputFrames += frames;
    return written;
}

} // namespace korvane::session::detail
