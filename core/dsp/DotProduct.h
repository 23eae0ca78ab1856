#pragma once

#include <cstdint>
#include <cstring>

namespace korvane::dsp {

// Every filter of the core forms its dot products in one fixed order, so the results are the
// same bits on every machine: over a length that is a multiple of 4, product k (k counted from
// the newest sample) goes to partial sum k mod 16, each partial sum adding in increasing k;
// lane r combines S_r = (P_r + P_4+r) + (P_8+r + P_12+r) and the result is
// (S_0 + S_1) + (S_2 + S_3). Multiplications and additions round separately. Four-wide vectors
// hold P_0..3, P_4..7, P_8..11 and P_12..15, which is exactly that order.

#if defined(__GNUC__)

/** Four floats in one vector register; lane-wise arithmetic rounds exactly like scalar code. */
typedef float Float4 __attribute__((vector_size(16)));

/** Loads four floats from any address. */
inline Float4 loadFloat4(const float* p)
{
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

/** Adds the last length - k (< 16, a multiple of 4) products to partial sums 0..3, 4..7 and
    8..11. */
inline void addDotTail(const float* window, const float* taps, std::int32_t k, std::int32_t length, Float4& a,
                       Float4& b, Float4& c)
{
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
}

/** The lane sums S_0..S_3 of a dot product of the given length (a multiple of 4). */
inline Float4 dotLaneSums(const float* window, const float* taps, std::int32_t length)
{
    Float4 a = {}, b = {}, c = {}, d = {};
    std::int32_t k = 0;
    for (; k + 16 <= length; k += 16)
    {
        a += loadFloat4(window + k) * loadFloat4(taps + k);
        b += loadFloat4(window + k + 4) * loadFloat4(taps + k + 4);
        c += loadFloat4(window + k + 8) * loadFloat4(taps + k + 8);
        d += loadFloat4(window + k + 12) * loadFloat4(taps + k + 12);
    }
    addDotTail(window, taps, k, length, a, b, c);
    return (a + b) + (c + d);
}

/** Dot product of a filter window (newest sample first) with a tap table; length a multiple
    of 4. */
inline float dotProduct(const float* window, const float* taps, std::int32_t length)
{
    const Float4 s = dotLaneSums(window, taps, length);
    return (s[0] + s[1]) + (s[2] + s[3]);
}

/** Four dot products of one window with four tap tables `stride` floats apart, written to
    out[0..3] each multiplied by `gain`; the same bits as four calls of `dotProduct`. */
inline void dotProduct4(const float* window, const float* taps, std::int32_t stride,
                        std::int32_t length, float gain, float* out)
{
    const Float4 s0 = dotLaneSums(window, taps, length);
    const Float4 s1 = dotLaneSums(window, taps + stride, length);
    const Float4 s2 = dotLaneSums(window, taps + 2 * stride, length);
    const Float4 s3 = dotLaneSums(window, taps + 3 * stride, length);
    const Float4 lane0 = {s0[0], s1[0], s2[0], s3[0]};
    const Float4 lane1 = {s0[1], s1[1], s2[1], s3[1]};
    const Float4 lane2 = {s0[2], s1[2], s2[2], s3[2]};
    const Float4 lane3 = {s0[3], s1[3], s2[3], s3[3]};
    const Float4 g = {gain, gain, gain, gain};
    const Float4 r = ((lane0 + lane1) + (lane2 + lane3)) * g;
    std::memcpy(out, &r, sizeof r);
}

#else

/** Dot product of a filter window (newest sample first) with a tap table; length a multiple
    of 4. */
inline float dotProduct(const float* window, const float* taps, std::int32_t length)
{
    float p[16] = {};
    std::int32_t k = 0;
    for (; k + 16 <= length; k += 16)
        for (int j = 0; j < 16; ++j)
            p[j] += window[k + j] * taps[k + j];
    for (int lane = 0; k < length; k += 4, lane += 4)
        for (int j = 0; j < 4; ++j)
            p[lane + j] += window[k + j] * taps[k + j];
    float s[4];
    for (int r = 0; r < 4; ++r)
        s[r] = (p[r] + p[4 + r]) + (p[8 + r] + p[12 + r]);
    return (s[0] + s[1]) + (s[2] + s[3]);
}

/** Four dot products of one window with four tap tables `stride` floats apart, written to
    out[0..3] each multiplied by `gain`; the same bits as four calls of `dotProduct`. */
inline void dotProduct4(const float* window, const float* taps, std::int32_t stride,
                        std::int32_t length, float gain, float* out)
{
    for (int p = 0; p < 4; ++p)
        out[p] = dotProduct(window, taps + p * stride, length) * gain;
}

#endif

/** True when `dotProductWide` runs in 256-bit registers on this processor (AVX2). */
bool hasWideDotProduct();

/** `dotProduct` with one 256-bit vector holding partial sums 0..7 and another 8..15: the same
    order, so the same bits; faster on long tables. Plain `dotProduct` where AVX2 is missing. */
float dotProductWide(const float* window, const float* taps, std::int32_t length);

/** out[w] = dotProductWide(windows[w], taps, length) for four windows, computed side by side. */
void fourDotProductsWide(const float* const* windows, const float* taps, std::int32_t length, float* out);

} // namespace korvane::dsp
