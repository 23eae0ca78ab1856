/*
 * Computes filter dot products in 256-bit registers where the processor has AVX2 and with the
 * plain version elsewhere, giving the same bits either way. On x86-64 the public functions choose
 * the path per call through hasWideDotProduct, and both AVX2 entries instantiate one template, for
 * one window or for four. Lengths must be a multiple of 4.
 */
#include "core/dsp/DotProduct.h"

namespace korvane::dsp {

#if defined(__GNUC__) && defined(__x86_64__)

namespace {

/** N dot products of N windows with one tap table, the chains side by side, each in the order
    of `dotProduct`: one 256-bit vector holds partial sums 0..7, another 8..15. */
template <int N>
__attribute__((always_inline)) inline void dotProductsAvx2(const float* const* windows, const float* taps,
                                                           std::int32_t length, float* out)
{
    typedef float Float8 __attribute__((vector_size(32)));
    Float8 low[N] = {}, high[N] = {};
    std::int32_t k = 0;
    // Takes whole groups of 16 only; the 0, 4, 8 or 12 products left over go to addDotTail.
    for (; k + 16 <= length; k += 16)
    {
        Float8 t0, t1;
        std::memcpy(&t0, taps + k, sizeof t0);
        std::memcpy(&t1, taps + k + 8, sizeof t1);
#pragma GCC unroll 4
        for (int w = 0; w < N; ++w)
        {
            Float8 w0, w1;
            std::memcpy(&w0, windows[w] + k, sizeof w0);
            std::memcpy(&w1, windows[w] + k + 8, sizeof w1);
            low[w] += w0 * t0;
            high[w] += w1 * t1;
        }
    }
#pragma GCC unroll 4
    for (int w = 0; w < N; ++w)
    {
        const float* window = windows[w];
        Float4 a = {low[w][0], low[w][1], low[w][2], low[w][3]};
        Float4 b = {low[w][4], low[w][5], low[w][6], low[w][7]};
        Float4 c = {high[w][0], high[w][1], high[w][2], high[w][3]};
        const Float4 d = {high[w][4], high[w][5], high[w][6], high[w][7]};
        // The tail has at most 12 products, so d never takes one. With length 24 the loop covers
        // 16 and the tail adds 4 to a and 4 to b.
        addDotTail(window, taps, k, length, a, b, c);
        const Float4 sums = (a + b) + (c + d);
        out[w] = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    }
}

// Call only after hasWideDotProduct returned true: this attribute lets AVX2 instructions into the
// body, the inlined template included.
__attribute__((target("avx2"))) float dotProductAvx2(const float* window, const float* taps,
                                                     std::int32_t length)
{
    float out;
    dotProductsAvx2<1>(&window, taps, length, &out);
    return out;
}

__attribute__((target("avx2"))) void fourDotProductsAvx2(const float* const* windows, const float* taps,
                                                         std::int32_t length, float* out)
{
    dotProductsAvx2<4>(windows, taps, length, out);
}

} // namespace

bool hasWideDotProduct()
{
    // The processor is asked on the first call; later calls read the stored answer.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

float dotProductWide(const float* window, const float* taps, std::int32_t length)
{
    return hasWideDotProduct() ? dotProductAvx2(window, taps, length) : dotProduct(window, taps, length);
}

void fourDotProductsWide(const float* const* windows, const float* taps, std::int32_t length, float* out)
{
    if (hasWideDotProduct())
        fourDotProductsAvx2(windows, taps, length, out);
    else
        for (int w = 0; w < 4; ++w)
            out[w] = dotProduct(windows[w], taps, length);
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

void fourDotProductsWide(const float* const* windows, const float* taps, std::int32_t length, float* out)
{
    for (int w = 0; w < 4; ++w)
        out[w] = dotProduct(windows[w], taps, length);
}

#endif

} // namespace korvane::dsp
