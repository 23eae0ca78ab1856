#include "core/dsp/DotProduct.h"

namespace korvane::dsp {

#if defined(__GNUC__) && defined(__x86_64__)

namespace {

__attribute__((target("avx2"))) float dotProductAvx2(const float* window, const float* taps,
                                                     std::int32_t length)
{
    typedef float Float8 __attribute__((vector_size(32)));
    Float8 low = {}, high = {};
    std::int32_t k = 0;
    for (; k + 16 <= length; k += 16)
    {
        Float8 w0, w1, t0, t1;
        std::memcpy(&w0, window + k, sizeof w0);
        std::memcpy(&w1, window + k + 8, sizeof w1);
        std::memcpy(&t0, taps + k, sizeof t0);
        std::memcpy(&t1, taps + k + 8, sizeof t1);
        low += w0 * t0;
        high += w1 * t1;
    }
    Float4 a = {low[0], low[1], low[2], low[3]};
    Float4 b = {low[4], low[5], low[6], low[7]};
    Float4 c = {high[0], high[1], high[2], high[3]};
    const Float4 d = {high[4], high[5], high[6], high[7]};
    if (k < length)
    {
        a += loadFloat4(window + k) * loadFloat4(taps + k);
        if (k + 4 < length)
        {
            b += loadFloat4(window + k + 4) * loadFloat4(taps + k + 4);
            if (k + 8 < length)
                c += loadFloat4(window + k + 8) * loadFloat4(taps + k + 8);
        }
    }
    const Float4 sums = (a + b) + (c + d);
    return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

} // namespace

bool hasWideDotProduct()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

float dotProductWide(const float* window, const float* taps, std::int32_t length)
{
    return hasWideDotProduct() ? dotProductAvx2(window, taps, length) : dotProduct(window, taps, length);
}

#else

bool hasWideDotProduct()
{
    return false;
}

float dotProductWide(const float* window, const float* taps, std::int32_t length)
{
    return dotProduct(window, taps, length);
}

#endif

} // namespace korvane::dsp
