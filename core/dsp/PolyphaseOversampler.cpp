#include "core/dsp/PolyphaseOversampler.h"

#include "core/dsp/DotProduct.h"
#include "core/dsp/KaiserWindow.h"
#include "core/math/math.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace korvane::dsp {

namespace {

constexpr double kPolyphaseBeta = 9.0;

std::size_t sz(std::int64_t n) { return static_cast<std::size_t>(n); }

#if defined(__GNUC__)
constexpr bool kHasBlockPath = true;

/** Four consecutive interpolator steps at once, for a factor that is a multiple of 4. The four
    new samples are already at window[3], window[2], window[1], window[0] (oldest to newest
    input), so lane l of window[k..k+4) is tap k of input (3 - l): each vector product holds the
    same product that the single-step path forms, and every partial sum adds in the same order,
    so the outputs are the same bits. out receives the 4 x factor outputs in time order. */
template <std::int32_t FixedTp>
void upFourFramesOf(const float* window, const float* tables, std::int32_t runtimeTp,
                    std::int32_t L, float gain, float* out)
{
    const std::int32_t Tp = FixedTp > 0 ? FixedTp : runtimeTp;
    const Float4 g = {gain, gain, gain, gain};
    for (std::int32_t p0 = 0; p0 < L; p0 += 4)
    {
        Float4 result[4];
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q)
        {
            const float* c = tables + sz(p0 + q) * sz(Tp);
            Float4 lane[4];
#pragma GCC unroll 4
            for (int r = 0; r < 4; ++r)
            {
                Float4 partial[4];
#pragma GCC unroll 4
                for (int o = 0; o < 4; ++o)
                {
                    Float4 acc = {};
#pragma GCC unroll 8
                    for (std::int32_t k = r + 4 * o; k < Tp; k += 16)
                    {
                        const Float4 tap = {c[k], c[k], c[k], c[k]};
                        acc += loadFloat4(window + k) * tap;
                    }
                    partial[o] = acc;
                }
                lane[r] = (partial[0] + partial[1]) + (partial[2] + partial[3]);
            }
            result[q] = ((lane[0] + lane[1]) + (lane[2] + lane[3])) * g;
        }
        for (int l = 0; l < 4; ++l)
        {
            const Float4 frame = {result[0][l], result[1][l], result[2][l], result[3][l]};
            std::memcpy(out + sz(3 - l) * sz(L) + sz(p0), &frame, sizeof frame);
        }
    }
}

/** Taps of factor 4 and 32 taps per phase, each repeated across a vector, for the true-peak
    case below. */
struct SplatTaps4x32
{
    Float4 taps[4][32];
};

void splatTaps4x32(const float* tables, SplatTaps4x32& s)
{
    for (int q = 0; q < 4; ++q)
        for (int k = 0; k < 32; ++k)
        {
            const float c = tables[q * 32 + k];
            s.taps[q][k] = Float4{c, c, c, c};
        }
}

/** `upFourFramesOf` for factor 4 and 32 taps per phase (every true-peak reading of the core),
    with the loops turned so that each window vector is loaded once for all four phases. The
    products and the order of every sum are unchanged, so are the bits. */
void upFourFrames4x32(const float* window, const SplatTaps4x32& s, float gain, float* out)
{
    const Float4 g = {gain, gain, gain, gain};
    Float4 lane[4][4];
#pragma GCC unroll 4
    for (int r = 0; r < 4; ++r)
    {
        Float4 pair01[4], pair23[4];
#pragma GCC unroll 2
        for (int half = 0; half < 2; ++half)
        {
            const int k0 = r + 8 * half;
            const Float4 x0 = loadFloat4(window + k0);
            const Float4 x1 = loadFloat4(window + k0 + 16);
            const Float4 x2 = loadFloat4(window + k0 + 4);
            const Float4 x3 = loadFloat4(window + k0 + 20);
#pragma GCC unroll 4
            for (int q = 0; q < 4; ++q)
            {
                Float4 a = {}, b = {};
                a += x0 * s.taps[q][k0];
                a += x1 * s.taps[q][k0 + 16];
                b += x2 * s.taps[q][k0 + 4];
                b += x3 * s.taps[q][k0 + 20];
                (half == 0 ? pair01 : pair23)[q] = a + b;
            }
        }
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q)
            lane[q][r] = pair01[q] + pair23[q];
    }
    Float4 result[4];
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q)
        result[q] = ((lane[q][0] + lane[q][1]) + (lane[q][2] + lane[q][3])) * g;
    for (int l = 0; l < 4; ++l)
    {
        const Float4 frame = {result[0][l], result[1][l], result[2][l], result[3][l]};
        std::memcpy(out + sz(3 - l) * 4, &frame, sizeof frame);
    }
}

#if defined(__x86_64__)
constexpr bool kHasEightFramePath = true;

/** `upFourFrames4x32` eight frames at a time in 256-bit registers, for processors with AVX2
    (chosen at run time). Lane arithmetic is the same as in the four-wide code and no fused
    multiply-add is enabled, so the bits are the same. */
__attribute__((target("avx2"))) void upEightFrames4x32(const float* window, const float* tables,
                                                       float gain, float* out)
{
    typedef float Float8 __attribute__((vector_size(32)));
    const Float8 g = {gain, gain, gain, gain, gain, gain, gain, gain};
    Float8 lane[4][4];
#pragma GCC unroll 4
    for (int r = 0; r < 4; ++r)
    {
        Float8 pair01[4], pair23[4];
#pragma GCC unroll 2
        for (int half = 0; half < 2; ++half)
        {
            const int k0 = r + 8 * half;
            Float8 x0, x1, x2, x3;
            std::memcpy(&x0, window + k0, sizeof x0);
            std::memcpy(&x1, window + k0 + 16, sizeof x1);
            std::memcpy(&x2, window + k0 + 4, sizeof x2);
            std::memcpy(&x3, window + k0 + 20, sizeof x3);
#pragma GCC unroll 4
            for (int q = 0; q < 4; ++q)
            {
                const float* c = tables + q * 32;
                const float c0 = c[k0], c1 = c[k0 + 16], c2 = c[k0 + 4], c3 = c[k0 + 20];
                Float8 a = {}, b = {};
                a += x0 * Float8{c0, c0, c0, c0, c0, c0, c0, c0};
                a += x1 * Float8{c1, c1, c1, c1, c1, c1, c1, c1};
                b += x2 * Float8{c2, c2, c2, c2, c2, c2, c2, c2};
                b += x3 * Float8{c3, c3, c3, c3, c3, c3, c3, c3};
                (half == 0 ? pair01 : pair23)[q] = a + b;
            }
        }
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q)
            lane[q][r] = pair01[q] + pair23[q];
    }
    Float8 result[4];
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q)
        result[q] = ((lane[q][0] + lane[q][1]) + (lane[q][2] + lane[q][3])) * g;
    for (int l = 0; l < 8; ++l)
    {
        const float frame[4] = {result[0][l], result[1][l], result[2][l], result[3][l]};
        std::memcpy(out + sz(7 - l) * 4, frame, sizeof frame);
    }
}

typedef float Float8 __attribute__((vector_size(32)));

/** Writes the four phases p0..p0+3 of eight frames, lane l of result[q] being phase p0 + q of
    frame 7 - l, to out + frame x L + p0: a 4 x 8 transpose by unpacks and shuffles, so that
    each frame's four phases leave as one 128-bit store (no lane extracts, no stack copy). */
__attribute__((target("avx2"))) inline void storeFourPhasesOfEightFrames(const Float8* result, std::int32_t L,
                                                                         float* out)
{
    const Float8 t0 = __builtin_shufflevector(result[0], result[1], 0, 8, 1, 9, 4, 12, 5, 13);
    const Float8 t1 = __builtin_shufflevector(result[0], result[1], 2, 10, 3, 11, 6, 14, 7, 15);
    const Float8 t2 = __builtin_shufflevector(result[2], result[3], 0, 8, 1, 9, 4, 12, 5, 13);
    const Float8 t3 = __builtin_shufflevector(result[2], result[3], 2, 10, 3, 11, 6, 14, 7, 15);
    // frames[i] holds lane i in its low half and lane i + 4 in its high half.
    const Float8 frames[4] = {__builtin_shufflevector(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13),
                              __builtin_shufflevector(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15),
                              __builtin_shufflevector(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13),
                              __builtin_shufflevector(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15)};
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i)
    {
        const Float4 low = __builtin_shufflevector(frames[i], frames[i], 0, 1, 2, 3);
        const Float4 high = __builtin_shufflevector(frames[i], frames[i], 4, 5, 6, 7);
        std::memcpy(out + sz(7 - i) * sz(L), &low, sizeof low);
        std::memcpy(out + sz(3 - i) * sz(L), &high, sizeof high);
    }
}

/** An empty statement that the compiler must run in program order with its vectors in
    registers: it keeps each broadcast tap and window vector in a register beside the multiplies
    that use it, where the compiler would otherwise hoist all the loads of a step, spill them and
    reload each as a memory operand. It changes no value. */
__attribute__((target("avx2"))) inline void keepInRegisters(Float8& a, Float8& b)
{
    asm volatile("" : "+x"(a), "+x"(b));
}

__attribute__((target("avx2"))) inline void keepInRegisters(Float8& a)
{
    asm volatile("" : "+x"(a));
}

/** Eight consecutive interpolator steps of any factor that is a multiple of 4, in 256-bit
    registers: the same lane arithmetic as the four-wide code, so the same bits. */
template <std::int32_t FixedTp>
__attribute__((target("avx2"))) void upEightFramesOf(const float* window, const float* tables,
                                                     std::int32_t runtimeTp, std::int32_t L,
                                                     float gain, float* out)
{
    const std::int32_t Tp = FixedTp > 0 ? FixedTp : runtimeTp;
    const Float8 g = {gain, gain, gain, gain, gain, gain, gain, gain};
    for (std::int32_t p0 = 0; p0 < L; p0 += 4)
    {
        const float* c[4];
        for (int q = 0; q < 4; ++q)
            c[q] = tables + sz(p0 + q) * sz(Tp);
        Float8 lane[4][4];
#pragma GCC unroll 4
        for (int r = 0; r < 4; ++r)
        {
            Float8 pairs[2][4];
#pragma GCC unroll 2
            for (int half = 0; half < 2; ++half)
            {
                Float8 acc[2][4] = {};
#pragma GCC unroll 2
                for (int side = 0; side < 2; ++side)
                {
                    const int o = 2 * half + side;
#pragma GCC unroll 8
                    for (std::int32_t k = r + 4 * o; k < Tp; k += 16)
                    {
                        Float8 x;
                        std::memcpy(&x, window + k, sizeof x);
                        keepInRegisters(x);
#pragma GCC unroll 4
                        for (int q = 0; q < 4; ++q)
                        {
                            const float t = c[q][k];
                            Float8 tap = {t, t, t, t, t, t, t, t};
                            keepInRegisters(tap);
                            acc[side][q] += x * tap;
                            keepInRegisters(acc[side][q]);
                        }
                    }
                }
#pragma GCC unroll 4
                for (int q = 0; q < 4; ++q)
                    pairs[half][q] = acc[0][q] + acc[1][q];
            }
#pragma GCC unroll 4
            for (int q = 0; q < 4; ++q)
                lane[q][r] = pairs[0][q] + pairs[1][q];
        }
        Float8 result[4];
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q)
            result[q] = ((lane[q][0] + lane[q][1]) + (lane[q][2] + lane[q][3])) * g;
        storeFourPhasesOfEightFrames(result, L, out + p0);
    }
}

/** Sixteen consecutive interpolator steps as two blocks of eight that share every tap: block 0
    (the older eight frames, out[0 .. 8L)) reads window + 8, block 1 (out[8L .. 16L)) reads
    window. Two phases run at a time, so that the sums of a whole r (two blocks, two phases, the
    first chain of each pair while the second runs) fit in the registers: each window load
    serves the two phases and each tap broadcast the two blocks, one load a multiply where the
    old eight-frame kernel took two, and only a few stores. Every product and every sum is that of
    `upEightFramesOf` in the same order, so are the bits. The loops over phase pairs and r stay
    loops: unrolled, the compiler hoists all the broadcasts and spills them. */
template <std::int32_t FixedTp>
__attribute__((target("avx2"))) void upSixteenFramesOf(const float* window, const float* tables,
                                                       std::int32_t runtimeTp, std::int32_t L,
                                                       float gain, float* out)
{
    const std::int32_t Tp = FixedTp > 0 ? FixedTp : runtimeTp;
    const Float8 g = {gain, gain, gain, gain, gain, gain, gain, gain};
    for (std::int32_t p0 = 0; p0 < L; p0 += 4)
    {
        Float8 result[2][4];
#pragma GCC unroll 1
        for (int q0 = 0; q0 < 4; q0 += 2)
        {
            const float* c[2] = {tables + sz(p0 + q0) * sz(Tp), tables + sz(p0 + q0 + 1) * sz(Tp)};
            Float8 lane[4][2][2];
#pragma GCC unroll 1
            for (int r = 0; r < 4; ++r)
            {
                Float8 pairs[2][2][2];
#pragma GCC unroll 2
                for (int half = 0; half < 2; ++half)
                {
                    Float8 first[2][2];
#pragma GCC unroll 2
                    for (int side = 0; side < 2; ++side)
                    {
                        const int o = 2 * half + side;
                        Float8 acc[2][2] = {};
#pragma GCC unroll 8
                        for (std::int32_t k = r + 4 * o; k < Tp; k += 16)
                        {
                            Float8 x0, x1;
                            std::memcpy(&x0, window + 8 + k, sizeof x0);
                            std::memcpy(&x1, window + k, sizeof x1);
                            keepInRegisters(x0, x1);
#pragma GCC unroll 2
                            for (int q = 0; q < 2; ++q)
                            {
                                const float t = c[q][k];
                                Float8 tap = {t, t, t, t, t, t, t, t};
                                keepInRegisters(tap);
                                acc[0][q] += x0 * tap;
                                acc[1][q] += x1 * tap;
                                keepInRegisters(acc[0][q], acc[1][q]);
                            }
                        }
#pragma GCC unroll 2
                        for (int b = 0; b < 2; ++b)
#pragma GCC unroll 2
                            for (int q = 0; q < 2; ++q)
                            {
                                if (side == 0)
                                    first[b][q] = acc[b][q];
                                else
                                    pairs[half][b][q] = first[b][q] + acc[b][q];
                            }
                    }
                }
#pragma GCC unroll 2
                for (int b = 0; b < 2; ++b)
#pragma GCC unroll 2
                    for (int q = 0; q < 2; ++q)
                        lane[r][b][q] = pairs[0][b][q] + pairs[1][b][q];
            }
#pragma GCC unroll 2
            for (int b = 0; b < 2; ++b)
#pragma GCC unroll 2
                for (int q = 0; q < 2; ++q)
                    result[b][q0 + q] = ((lane[0][b][q] + lane[1][b][q]) + (lane[2][b][q] + lane[3][b][q])) * g;
        }
#pragma GCC unroll 2
        for (int b = 0; b < 2; ++b)
            storeFourPhasesOfEightFrames(result[b], L, out + sz(b) * 8 * sz(L) + sz(p0));
    }
}

/** Calls `kernel` with the taps a phase as a constant where a kernel is specialised for them (64
    and 32), else with 0 (the kernel then reads them at run time). */
template <typename Kernel>
void withFixedTaps(std::int32_t Tp, Kernel kernel)
{
    if (Tp == 64)
        kernel(std::integral_constant<std::int32_t, 64>{});
    else if (Tp == 32)
        kernel(std::integral_constant<std::int32_t, 32>{});
    else
        kernel(std::integral_constant<std::int32_t, 0>{});
}

void upSixteenFrames(const float* window, const float* tables, std::int32_t Tp, std::int32_t L,
                     float gain, float* out)
{
    withFixedTaps(Tp, [&](auto fixed) { upSixteenFramesOf<decltype(fixed)::value>(window, tables, Tp, L, gain, out); });
}

void upEightFrames(const float* window, const float* tables, std::int32_t Tp, std::int32_t L,
                   float gain, float* out)
{
    withFixedTaps(Tp, [&](auto fixed) { upEightFramesOf<decltype(fixed)::value>(window, tables, Tp, L, gain, out); });
}

bool hasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#else
constexpr bool kHasEightFramePath = false;

void upEightFrames4x32(const float*, const float*, float, float*) {}
void upEightFrames(const float*, const float*, std::int32_t, std::int32_t, float, float*) {}
void upSixteenFrames(const float*, const float*, std::int32_t, std::int32_t, float, float*) {}
bool hasAvx2() { return false; }
#endif

void upFourFrames(const float* window, const float* tables, std::int32_t Tp, std::int32_t L,
                  float gain, float* out)
{
    // 32 taps per phase is every true-peak reading of the core: worth a fully unrolled copy.
    if (Tp == 32)
        upFourFramesOf<32>(window, tables, Tp, L, gain, out);
    else
        upFourFramesOf<0>(window, tables, Tp, L, gain, out);
}
#else
constexpr bool kHasBlockPath = false;
constexpr bool kHasEightFramePath = false;

void upEightFrames4x32(const float*, const float*, float, float*) {}
void upEightFrames(const float*, const float*, std::int32_t, std::int32_t, float, float*) {}
bool hasAvx2() { return false; }

struct SplatTaps4x32
{
};

void splatTaps4x32(const float*, SplatTaps4x32&) {}
void upFourFrames4x32(const float*, const SplatTaps4x32&, float, float*) {}
void upFourFrames(const float*, const float*, std::int32_t, std::int32_t, float, float*) {}
#endif

/** Leaves a doubled ring of `length` samples at position `a` as `steps` single steps would
    have: `newestFirst` holds at least `length` samples, the last step's first. Returns the new
    position. */
std::int32_t ringAfter(float* ring, std::int32_t a, std::int32_t length, const float* newestFirst, std::int32_t steps)
{
    const std::int32_t position = ((a - steps) % length + length) % length;
    const std::int32_t toEnd = length - position;
    std::copy_n(newestFirst, toEnd, ring + position);
    std::copy_n(newestFirst + toEnd, position, ring);
    std::copy_n(ring, length, ring + length);
    return position;
}

/** Longest padded filter the linear-window decimation takes. */
constexpr std::int32_t kLinearDecimationHistory = 1024;
/** Oversampled samples per stretch of the linear-window decimation. */
constexpr std::int32_t kLinearDecimationStretch = 1024;

/** The decimator over stretches of the input laid out newest first after the ring's history,
    four outputs at a time: every window holds the same samples as in the ring, so the outputs
    are the same bits, and no window is read just after being written. The ring and its position
    are left exactly as stepping sample by sample leaves them. */
void downThroughLinearWindows(float* ring, std::int32_t& a, std::int32_t Np, std::int32_t L, const float* taps,
                              const float* src, std::int32_t frames, float* dst)
{
    float lin[kLinearDecimationStretch + kLinearDecimationHistory];
    const std::int32_t stretch = kLinearDecimationStretch / L;
    for (std::int32_t done = 0; done < frames;)
    {
        const std::int32_t n = std::min(stretch, frames - done);
        const std::int32_t samples = n * L;
        const float* x = src + sz(done) * sz(L);
        for (std::int32_t i = 0; i < samples; ++i)
            lin[i] = x[samples - 1 - i];
        for (std::int32_t i = 0; i < Np - 1; ++i)
            lin[samples + i] = ring[a + i];
        std::int32_t j = 0;
        for (; j + 4 <= n; j += 4)
        {
            const float* windows[4] = {lin + sz(n - 1 - j) * sz(L), lin + sz(n - 2 - j) * sz(L),
                                       lin + sz(n - 3 - j) * sz(L), lin + sz(n - 4 - j) * sz(L)};
            fourDotProductsWide(windows, taps, Np, dst + done + j);
        }
        for (; j < n; ++j)
            dst[done + j] = dotProductWide(lin + sz(n - 1 - j) * sz(L), taps, Np);
        a = ringAfter(ring, a, Np, lin, samples);
        done += n;
    }
}

#if defined(__GNUC__) && defined(__x86_64__)
/** Longest padded phase the linear-window path takes. */
constexpr std::int32_t kLinearHistory = 256;
/** Input frames per stretch of the linear-window path. */
constexpr std::int32_t kLinearStretch = 256;

/** The eight-frame interpolator over stretches of the input laid out newest first after the
    ring's history, instead of the ring itself: every window holds the same samples as in the
    ring, so the outputs are the same bits, and the windows are read long after they were
    written (a ring just written sample by sample stalls the vector reads that span it). The
    ring and its position are left exactly as stepping sample by sample leaves them. */
void upThroughLinearWindows(float* ring, std::int32_t& a, std::int32_t Tp, std::int32_t L, const float* tables,
                            float gain, const float* src, std::int32_t frames, float* dst)
{
    float lin[kLinearStretch + kLinearHistory];
    for (std::int32_t done = 0; done < frames;)
    {
        const std::int32_t n = std::min(kLinearStretch, frames - done);
        // lin[i] is the sample i steps before the stretch's last one.
        for (std::int32_t i = 0; i < n; ++i)
            lin[i] = src[done + n - 1 - i];
        // The ring's window after the last step: ring[a ..] newest first, doubled so that it
        // never wraps.
        for (std::int32_t i = 0; i < Tp - 1; ++i)
            lin[n + i] = ring[a + i];
        std::int32_t j = 0;
        for (; j + 16 <= n; j += 16)
            upSixteenFrames(lin + (n - 16 - j), tables, Tp, L, gain, dst + sz(done + j) * sz(L));
        for (; j + 8 <= n; j += 8)
            upEightFrames(lin + (n - 8 - j), tables, Tp, L, gain, dst + sz(done + j) * sz(L));
        for (; j < n; ++j)
        {
            const float* window = lin + (n - 1 - j);
            float* o = dst + sz(done + j) * sz(L);
            for (std::int32_t p = 0; p + 4 <= L; p += 4)
                dotProduct4(window, tables + sz(p) * sz(Tp), Tp, Tp, gain, o + p);
        }
        a = ringAfter(ring, a, Tp, lin, n);
        done += n;
    }
}

#else
constexpr std::int32_t kLinearHistory = 0;
void upThroughLinearWindows(float*, std::int32_t&, std::int32_t, std::int32_t, const float*, float, const float*,
                            std::int32_t, float*)
{
}
#endif

} // namespace

bool PolyphaseOversampler::prepare(PolyphaseOversampler& record, std::int32_t factor,
                                   std::int32_t channels, std::int32_t tapsPerPhase)
{
    if (factor < 2 || factor > 64 || tapsPerPhase < 4 || tapsPerPhase > 1024)
        return false;
    record.factor = factor;
    record.tapsPerPhase = tapsPerPhase;
    record.totalTaps = factor * tapsPerPhase;
    record.channels = std::clamp(channels, 1, 16);
    record.paddedTapsPerPhase = (tapsPerPhase + 3) & 0xFFC;
    record.paddedTotalTaps = (record.totalTaps + 3) & 0x7FFFC;
    design(record);
    record.upHistory.assign(sz(record.channels) * 2 * sz(record.paddedTapsPerPhase), 0.0f);
    record.downHistory.assign(sz(record.channels) * 2 * sz(record.paddedTotalTaps), 0.0f);
    record.upPosition.assign(sz(record.channels), 0);
    record.downPosition.assign(sz(record.channels), 0);
    return true;
}

void PolyphaseOversampler::design(PolyphaseOversampler& record)
{
    const std::int32_t L = record.factor;
    const std::int32_t T = record.tapsPerPhase;
    const std::int32_t N = record.totalTaps;
    const std::int32_t Tp = record.paddedTapsPerPhase;
    const std::int32_t Np = record.paddedTotalTaps;

    record.prototype.assign(sz(Np), 0.0f);
    const double fc = (0.5 / static_cast<double>(L)) * 0.9;
    const double m = static_cast<double>(N - 1) * 0.5;
    const double w0 = 6.283185307179586 * fc;
    const double span = static_cast<double>(N - 1);
    const KaiserWindow window(kPolyphaseBeta);
    double sum = 0.0;
    for (std::int32_t j = 0; j < N; ++j)
    {
        const double x = static_cast<double>(j) - m;
        const double sinc = std::fabs(x) < 1e-9 ? 2.0 * fc
                                                : korvane::math::sin(w0 * x) / (x * 3.141592653589793);
        const double r = (2.0 * static_cast<double>(j) - span) / span;
        const double h = sinc * window.at(r);
        record.prototype[sz(j)] = static_cast<float>(h);
        sum += h;
    }
    const float scale = static_cast<float>(1.0 / sum);
    for (float& v : record.prototype)
        v *= scale;

    record.phaseTables.assign(sz(L) * sz(Tp), 0.0f);
    for (std::int32_t p = 0; p < L; ++p)
        for (std::int32_t k = 0; k < T; ++k)
            record.phaseTables[sz(p) * sz(Tp) + sz(k)] = record.prototype[sz(k) * sz(L) + sz(p)];
}

void PolyphaseOversampler::up(PolyphaseOversampler& record, const float* const* in,
                              std::int32_t channels, std::int32_t frames, float* const* out)
{
    const std::int32_t count = std::min(channels, record.channels);
    if (count < 1 || frames < 1)
        return;
    const std::int32_t L = record.factor;
    const std::int32_t Tp = record.paddedTapsPerPhase;
    const float gain = static_cast<float>(L);
    const float* tables = record.phaseTables.data();
    SplatTaps4x32 splat;
    for (std::int32_t c = 0; c < count; ++c)
    {
        float* ring = record.upHistory.data() + sz(c) * 2 * sz(Tp);
        std::int32_t a = record.upPosition[sz(c)];
        const float* src = in[c];
        float* dst = out[c];
        const bool blocks = kHasBlockPath && L % 4 == 0;
        const bool fourBy32 = L == 4 && Tp == 32;
        const bool eightAtOnce = kHasEightFramePath && blocks && Tp % 8 == 0 && hasAvx2();
        if (eightAtOnce && !fourBy32 && Tp <= kLinearHistory)
        {
            upThroughLinearWindows(ring, a, Tp, L, tables, gain, src, frames, dst);
            record.upPosition[sz(c)] = a;
            continue;
        }
        bool splatted = false;
        for (std::int32_t j = 0; j < frames; ++j)
        {
            if (a == 0)
                a = Tp;
            if (eightAtOnce && a % 8 == 0 && a >= 16 && frames - j >= 16)
            {
                // As below with eight: the windows of the older frames still read the old
                // samples at the upper copies.
                for (int i = 0; i < 16; ++i)
                    ring[a - 1 - i] = src[j + i];
                upSixteenFrames(ring + (a - 16), tables, Tp, L, gain, dst + sz(j) * sz(L));
                for (int i = 0; i < 16; ++i)
                    ring[Tp + a - 1 - i] = src[j + i];
                a -= 16;
                j += 15;
                continue;
            }
            if (eightAtOnce && a % 8 == 0 && frames - j >= 8)
            {
                for (int i = 0; i < 8; ++i)
                    ring[a - 1 - i] = src[j + i];
                if (fourBy32)
                    upEightFrames4x32(ring + (a - 8), tables, gain, dst + sz(j) * sz(L));
                else
                    upEightFrames(ring + (a - 8), tables, Tp, L, gain, dst + sz(j) * sz(L));
                for (int i = 0; i < 8; ++i)
                    ring[Tp + a - 1 - i] = src[j + i];
                a -= 8;
                j += 7;
                continue;
            }
            if (blocks && a % 4 == 0 && frames - j >= 4)
            {
                // Only the lower copies are written first: the four windows still read the
                // old samples at the upper copies, as the single steps would.
                for (int i = 0; i < 4; ++i)
                    ring[a - 1 - i] = src[j + i];
                if (fourBy32)
                {
                    if (!splatted)
                    {
                        splatTaps4x32(tables, splat);
                        splatted = true;
                    }
                    upFourFrames4x32(ring + (a - 4), splat, gain, dst + sz(j) * sz(L));
                }
                else
                    upFourFrames(ring + (a - 4), tables, Tp, L, gain, dst + sz(j) * sz(L));
                for (int i = 0; i < 4; ++i)
                    ring[Tp + a - 1 - i] = src[j + i];
                a -= 4;
                j += 3;
                continue;
            }
            ring[a - 1] = src[j];
            ring[Tp + a - 1] = src[j];
            const float* window = ring + (a - 1);
            float* o = dst + sz(j) * sz(L);
            std::int32_t p = 0;
            for (; p + 4 <= L; p += 4)
                dotProduct4(window, tables + sz(p) * sz(Tp), Tp, Tp, gain, o + p);
            for (; p < L; ++p)
                o[p] = dotProduct(window, tables + sz(p) * sz(Tp), Tp) * gain;
            --a;
        }
        record.upPosition[sz(c)] = a;
    }
}

void PolyphaseOversampler::down(PolyphaseOversampler& record, const float* const* in,
                                std::int32_t channels, std::int32_t frames, float* const* out)
{
    const std::int32_t count = std::min(channels, record.channels);
    if (count < 1 || frames < 1)
        return;
    const std::int32_t L = record.factor;
    const std::int32_t Np = record.paddedTotalTaps;
    const float* taps = record.prototype.data();
    const bool wide = hasWideDotProduct();
    for (std::int32_t c = 0; c < count; ++c)
    {
        float* ring = record.downHistory.data() + sz(c) * 2 * sz(Np);
        std::int32_t a = record.downPosition[sz(c)];
        const float* src = in[c];
        float* dst = out[c];
        if (wide && Np <= kLinearDecimationHistory && L <= kLinearDecimationStretch)
        {
            downThroughLinearWindows(ring, a, Np, L, taps, src, frames, dst);
            record.downPosition[sz(c)] = a;
            continue;
        }
        for (std::int32_t j = 0; j < frames; ++j)
        {
            // Four frames at once where their samples land below the ring position without
            // wrapping: the lower copies first, so that each window still reads the old samples
            // at the upper copies, as the single steps would; then the upper copies.
            const std::int32_t start = a == 0 ? Np : a;
            if (wide && frames - j >= 4 && start >= 4 * L)
            {
                const float* x = src + sz(j) * sz(L);
                for (std::int32_t q = 0; q < 4 * L; ++q)
                    ring[start - 1 - q] = x[q];
                const float* windows[4] = {ring + (start - L), ring + (start - 2 * L), ring + (start - 3 * L),
                                           ring + (start - 4 * L)};
                fourDotProductsWide(windows, taps, Np, dst + j);
                for (std::int32_t q = 0; q < 4 * L; ++q)
                    ring[Np + start - 1 - q] = x[q];
                a = start - 4 * L;
                j += 3;
                continue;
            }
            for (std::int32_t p = 0; p < L; ++p)
            {
                if (a == 0)
                    a = Np;
                --a;
                const float x = src[sz(j) * sz(L) + sz(p)];
                ring[a] = x;
                ring[Np + a] = x;
            }
            dst[j] = wide ? dotProductWide(ring + a, taps, Np) : dotProduct(ring + a, taps, Np);
        }
        record.downPosition[sz(c)] = a;
    }
}

void PolyphaseOversampler::clear(PolyphaseOversampler& record)
{
    clearUp(record);
    clearDown(record);
}

void PolyphaseOversampler::clearUp(PolyphaseOversampler& record)
{
    std::fill(record.upHistory.begin(), record.upHistory.end(), 0.0f);
    std::fill(record.upPosition.begin(), record.upPosition.end(), 0);
}

void PolyphaseOversampler::clearDown(PolyphaseOversampler& record)
{
    std::fill(record.downHistory.begin(), record.downHistory.end(), 0.0f);
    std::fill(record.downPosition.begin(), record.downPosition.end(), 0);
}

void PolyphaseOversampler::clearChannel(PolyphaseOversampler& record, std::int32_t channel)
{
    if (channel < 0 || channel >= record.channels)
        return;
    const std::size_t up = 2 * sz(record.paddedTapsPerPhase);
    const std::size_t down = 2 * sz(record.paddedTotalTaps);
    if (record.upHistory.size() >= (sz(channel) + 1) * up)
        std::fill_n(record.upHistory.begin() + static_cast<std::ptrdiff_t>(sz(channel) * up), up, 0.0f);
    if (record.downHistory.size() >= (sz(channel) + 1) * down)
        std::fill_n(record.downHistory.begin() + static_cast<std::ptrdiff_t>(sz(channel) * down), down, 0.0f);
    if (sz(channel) < record.upPosition.size())
        record.upPosition[sz(channel)] = 0;
    if (sz(channel) < record.downPosition.size())
        record.downPosition[sz(channel)] = 0;
}

} // namespace korvane::dsp
