#pragma once

#include "core/dsp/DotProduct.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace korvane::dsp {

// Running peaks of oversampled audio, four values at a time where the vectors allow. A
// comparison with a NaN is false, so a NaN never replaces a value; with values that are
// magnitudes (never below +0) the largest is the same whatever order they are compared in.

/** peaks[i] = |x[i]| where that is larger than peaks[i] (a NaN never is), for n values. */
inline void foldMagnitudes(float* peaks, const float* x, std::int64_t n)
{
    std::int64_t i = 0;
#if defined(__GNUC__)
    typedef std::int32_t Int4 __attribute__((vector_size(16)));
    const Int4 magnitudeBits = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
    for (; i + 4 <= n; i += 4) {
        Int4 bits;
        std::memcpy(&bits, x + i, sizeof bits);
        bits &= magnitudeBits; // std::fabs
        Float4 a;
        std::memcpy(&a, &bits, sizeof a);
        const Float4 p = loadFloat4(peaks + i);
        const Float4 q = a > p ? a : p;
        std::memcpy(peaks + i, &q, sizeof q);
    }
#endif
    for (; i < n; ++i) {
        const float a = std::fabs(x[i]);
        peaks[i] = a > peaks[i] ? a : peaks[i];
    }
}

/** The largest of `from` and n peaks, none of them below +0 (a NaN is passed over). */
inline float largestPeak(float from, const float* peaks, std::int64_t n)
{
    std::int64_t j = 0;
#if defined(__GNUC__)
    if (n >= 8) {
        Float4 a = {from, from, from, from};
        Float4 b = a;
        for (; j + 8 <= n; j += 8) {
            const Float4 u = loadFloat4(peaks + j);
            const Float4 v = loadFloat4(peaks + j + 4);
            a = u > a ? u : a;
            b = v > b ? v : b;
        }
        a = b > a ? b : a;
        for (int l = 0; l < 4; ++l)
            from = a[l] > from ? a[l] : from;
    }
#endif
    for (; j < n; ++j)
        from = peaks[j] > from ? peaks[j] : from;
    return from;
}

} // namespace korvane::dsp
