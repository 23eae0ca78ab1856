#include "core/dsp/Fft.h"

#include "core/math/math.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace korvane::dsp {

namespace {

void bitReverse(std::span<std::complex<double>> buffer)
{
    const std::size_t n = buffer.size();
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(buffer[i], buffer[j]);
    }
}

double baseAngle(std::int32_t sign)
{
    return static_cast<double>(sign + sign) * 3.141592653589793;
}

/** The twiddle step of a block of `len` values. */
std::complex<double> twiddleStep(std::int32_t sign, std::size_t len)
{
    const double theta = baseAngle(sign) / static_cast<double>(len);
    return {math::cos(theta), math::sin(theta)};
}

/** The transform as the core has always run it, one butterfly at a time. It is the reference of
    the vector path and runs every buffer that holds a value the vector path may not take. */
void fftScalar(std::span<std::complex<double>> buffer, std::int32_t sign)
{
    const std::size_t n = buffer.size();
    bitReverse(buffer);
    for (std::size_t len = 2; len <= n; len <<= 1)
    {
        // std::complex products follow the textbook formula and recompute a product whose both
        // parts come out NaN, so infinite operands give infinite results.
        const std::complex<double> step = twiddleStep(sign, len);
        const std::size_t half = len >> 1;
        for (std::size_t b = 0; b < n; b += len)
        {
            std::complex<double> w(1.0, 0.0);
            for (std::size_t t = 0; t < half; ++t)
            {
                const std::complex<double> u = buffer[b + t];
                const std::complex<double> v = buffer[b + t + half] * w;
                buffer[b + t] = u + v;
                buffer[b + t + half] = u - v;
                w = w * step;
            }
        }
    }
}

#if defined(__GNUC__) && defined(__x86_64__)

/** The swaps of the bit reversal of one size, as the loop above makes them, each pair once. */
struct BitReversal
{
    std::once_flag made;
    std::vector<std::uint32_t> pairs;
};

void bitReverseTabled(std::span<std::complex<double>> buffer)
{
    const std::size_t n = buffer.size();
    if (n > (std::size_t{1} << 31))
    {
        bitReverse(buffer);
        return;
    }
    static std::array<BitReversal, 32> tables;
    BitReversal& table = tables[static_cast<std::size_t>(std::countr_zero(n))];
    std::call_once(table.made, [&] {
        for (std::size_t i = 1, j = 0; i < n; ++i)
        {
            std::size_t bit = n >> 1;
            for (; (j & bit) != 0; bit >>= 1)
                j ^= bit;
            j ^= bit;
            if (i < j)
            {
                table.pairs.push_back(static_cast<std::uint32_t>(i));
                table.pairs.push_back(static_cast<std::uint32_t>(j));
            }
        }
    });
    const std::uint32_t* pair = table.pairs.data();
    const std::uint32_t* end = pair + table.pairs.size();
    for (; pair != end; pair += 2)
        std::swap(buffer[pair[0]], buffer[pair[1]]);
}

typedef double Double4 __attribute__((vector_size(32)));
typedef long long Long4 __attribute__((vector_size(32)));

/** The twiddles of one block length, by the scalar recurrence, laid out for four butterflies at
    a time: per group, four real parts then four imaginary parts, in the lane order the
    butterflies deinterleave their values into (t0, t2, t1, t3). A block of two or four values
    repeats its one or two twiddles so that a group spans several blocks. */
struct StageTwiddles
{
    std::once_flag made;
    std::vector<double> values;
};

const double* stageTwiddles(std::int32_t sign, std::size_t len)
{
    static std::array<std::array<StageTwiddles, 64>, 2> tables;
    StageTwiddles& table = tables[sign < 0 ? 0 : 1][static_cast<std::size_t>(std::countr_zero(len))];
    std::call_once(table.made, [&] {
        const std::size_t half = len >> 1;
        std::vector<std::complex<double>> w(half);
        const std::complex<double> step = twiddleStep(sign, len);
        std::complex<double> current(1.0, 0.0);
        for (std::size_t t = 0; t < half; ++t)
        {
            w[t] = current;
            current = current * step;
        }
        // Lane l of a group takes butterfly order[l] of its four.
        const std::size_t order[4] = {0, 2, 1, 3};
        const std::size_t groups = half >= 4 ? half / 4 : 1;
        table.values.resize(groups * 8);
        for (std::size_t g = 0; g < groups; ++g)
            for (std::size_t l = 0; l < 4; ++l)
            {
                // Blocks of one butterfly use w0 in every lane; blocks of two use w0, w0, w1, w1
                // (two blocks side by side: first lanes of each, then second lanes).
                const std::size_t t = half >= 4 ? g * 4 + order[l] : half == 2 ? l / 2 : 0;
                table.values[g * 8 + l] = w[t].real();
                table.values[g * 8 + 4 + l] = w[t].imag();
            }
    });
    return table.values.data();
}

__attribute__((target("avx2"), always_inline)) inline Double4 load4(const double* p)
{
    Double4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

__attribute__((target("avx2"), always_inline)) inline void store4(double* p, Double4 v)
{
    std::memcpy(p, &v, sizeof v);
}

/** Four butterflies: tops p0, p1 and bottoms q0, q1 hold two interleaved values each; the
    bottoms are multiplied by the twiddles (re = a c - b d, im = a d + b c, as std::complex does
    for finite values), then the tops become u + v and the bottoms u - v. */
__attribute__((target("avx2"), always_inline)) inline void butterflies(Double4& p0, Double4& p1, Double4& q0,
                                                                       Double4& q1, const double* twiddles)
{
    const Double4 a = __builtin_shufflevector(q0, q1, 0, 4, 2, 6);
    const Double4 b = __builtin_shufflevector(q0, q1, 1, 5, 3, 7);
    const Double4 c = load4(twiddles);
    const Double4 d = load4(twiddles + 4);
    const Double4 re = a * c - b * d;
    const Double4 im = a * d + b * c;
    const Double4 v0 = __builtin_shufflevector(re, im, 0, 4, 2, 6);
    const Double4 v1 = __builtin_shufflevector(re, im, 1, 5, 3, 7);
    q0 = p0 - v0;
    q1 = p1 - v1;
    p0 = p0 + v0;
    p1 = p1 + v1;
}

/** The vector transform of a bit-reversed buffer of at least eight values, each lane running the
    scalar butterfly's operations in its order. */
__attribute__((target("avx2"))) void stagesAvx2(double* data, std::size_t n, std::int32_t sign)
{
    // Blocks of two: eight values, as four blocks, per step.
    {
        const double* w = stageTwiddles(sign, 2);
        for (std::size_t i = 0; i < 2 * n; i += 16)
        {
            const Double4 x0 = load4(data + i), x1 = load4(data + i + 4);
            const Double4 x2 = load4(data + i + 8), x3 = load4(data + i + 12);
            Double4 p0 = __builtin_shufflevector(x0, x1, 0, 1, 4, 5);
            Double4 q0 = __builtin_shufflevector(x0, x1, 2, 3, 6, 7);
            Double4 p1 = __builtin_shufflevector(x2, x3, 0, 1, 4, 5);
            Double4 q1 = __builtin_shufflevector(x2, x3, 2, 3, 6, 7);
            butterflies(p0, p1, q0, q1, w);
            store4(data + i, __builtin_shufflevector(p0, q0, 0, 1, 4, 5));
            store4(data + i + 4, __builtin_shufflevector(p0, q0, 2, 3, 6, 7));
            store4(data + i + 8, __builtin_shufflevector(p1, q1, 0, 1, 4, 5));
            store4(data + i + 12, __builtin_shufflevector(p1, q1, 2, 3, 6, 7));
        }
    }
    // Blocks of four: two blocks per step.
    {
        const double* w = stageTwiddles(sign, 4);
        for (std::size_t i = 0; i < 2 * n; i += 16)
        {
            Double4 p0 = load4(data + i), q0 = load4(data + i + 4);
            Double4 p1 = load4(data + i + 8), q1 = load4(data + i + 12);
            butterflies(p0, p1, q0, q1, w);
            store4(data + i, p0);
            store4(data + i + 4, q0);
            store4(data + i + 8, p1);
            store4(data + i + 12, q1);
        }
    }
    for (std::size_t len = 8; len <= n; len <<= 1)
    {
        const double* w = stageTwiddles(sign, len);
        const std::size_t half = len >> 1;
        for (std::size_t b = 0; b < n; b += len)
        {
            double* top = data + 2 * b;
            double* bottom = top + 2 * half;
            for (std::size_t t = 0; t < half; t += 4)
            {
                Double4 p0 = load4(top + 2 * t), p1 = load4(top + 2 * t + 4);
                Double4 q0 = load4(bottom + 2 * t), q1 = load4(bottom + 2 * t + 4);
                butterflies(p0, p1, q0, q1, w + 2 * t);
                store4(top + 2 * t, p0);
                store4(top + 2 * t + 4, p1);
                store4(bottom + 2 * t, q0);
                store4(bottom + 2 * t + 4, q1);
            }
        }
    }
}

/** Whether every part lies below 2^896 in magnitude (NaN does not). Each stage at most
    quadruples the largest magnitude, so such a buffer never reaches infinity or NaN within 64
    stages, and std::complex then never takes its recomputing branch: lane arithmetic equals it. */
__attribute__((target("avx2"))) bool boundedAvx2(const double* data, std::size_t count)
{
    const Double4 limit = {0x1p896, 0x1p896, 0x1p896, 0x1p896};
    const Long4 magnitude = {0x7fffffffffffffffLL, 0x7fffffffffffffffLL, 0x7fffffffffffffffLL,
                             0x7fffffffffffffffLL};
    Long4 all = {-1, -1, -1, -1};
    for (std::size_t i = 0; i < count; i += 4)
    {
        const Double4 x = reinterpret_cast<Double4>(reinterpret_cast<Long4>(load4(data + i)) & magnitude);
        all &= (x < limit);
    }
    return (all[0] & all[1] & all[2] & all[3]) != 0;
}

bool hasWideFft()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

#endif

} // namespace

void fft(std::span<std::complex<double>> buffer, std::int32_t sign)
{
    const std::size_t n = buffer.size();
    // A size that is not a power of two would send the bit reversal outside the buffer.
    if (n < 2 || !std::has_single_bit(n))
        return;
#if defined(__GNUC__) && defined(__x86_64__)
    double* data = reinterpret_cast<double*>(buffer.data());
    if (n >= 8 && hasWideFft() && boundedAvx2(data, 2 * n))
    {
        bitReverseTabled(buffer);
        stagesAvx2(data, n, sign);
        return;
    }
#endif
    fftScalar(buffer, sign);
}

} // namespace korvane::dsp
