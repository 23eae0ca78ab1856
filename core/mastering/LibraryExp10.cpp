#include "core/mastering/LibraryExp10.h"

#include <cstring>

namespace korvane::mastering {

namespace {

// 10^x = 2^k x e^y with k = round(x log2 10) and y = (x log2 10 - k) ln 2, |y| <= 0.347, where a
// Taylor polynomial of degree 12 leaves less than 2e-16. The product x log2 10 is off by at most
// 2^-52 of itself; with |x log2 10| <= 60 that moves the result by less than 1e-14 of itself, and
// the evaluation adds a few 1e-16. The library's own error is a few units in the last double
// place (2e-16 each). A window of 2^-40 on either side of the polynomial's value therefore holds
// both the true value and the library's answer; when both ends of the window round to one float,
// the library's answer rounds to it too, rounding being monotonic. Elsewhere (about 3 in 100000
// values) the library is asked.
constexpr double kLog2Of10 = 3.321928094887362;
constexpr double kLn2 = 0.6931471805599453;
constexpr double kLargestScaled = 60.0;
constexpr double kWindowLow = 1.0 - 0x1p-40;
constexpr double kWindowHigh = 1.0 + 0x1p-40;
constexpr double kRoundShift = 0x1.8p52;
constexpr double kInverseFactorials[13] = {1.0,
                                           1.0,
                                           1.0 / 2.0,
                                           1.0 / 6.0,
                                           1.0 / 24.0,
                                           1.0 / 120.0,
                                           1.0 / 720.0,
                                           1.0 / 5040.0,
                                           1.0 / 40320.0,
                                           1.0 / 362880.0,
                                           1.0 / 3628800.0,
                                           1.0 / 39916800.0,
                                           1.0 / 479001600.0};

std::uint64_t bitsOf(double v)
{
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

double fromBits(std::uint64_t b)
{
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

/** The steps shared by one value and a vector of them: t = x log2 10 and its rounding shifted
    into the low bits of `shifted`, and the polynomial p for 2^(t - k); the power is p times
    2^k. */
template <typename V>
__attribute__((always_inline)) inline void powerParts(const V& x, V& t, V& shifted, V& p)
{
    t = x * kLog2Of10;
    shifted = t + kRoundShift;
    const V k = shifted - kRoundShift;
    const V y = (t - k) * kLn2;
    p = y * kInverseFactorials[12] + kInverseFactorials[11];
    for (int d = 10; d >= 0; --d)
        p = p * y + kInverseFactorials[d];
}

#if defined(__GNUC__) && defined(__x86_64__)

typedef double Double4 __attribute__((vector_size(32)));
typedef std::uint64_t Bits4 __attribute__((vector_size(32)));
typedef std::int64_t Mask4 __attribute__((vector_size(32)));
typedef float Float4Out __attribute__((vector_size(16)));

bool hasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

/** Four exponents at once: the scalar arithmetic in each lane; a lane the window does not settle
    is handed to the library. */
__attribute__((target("avx2"))) void exp10Four(const double* x, float* out)
{
    Double4 v;
    std::memcpy(&v, x, sizeof v);
    Double4 t, shifted, p;
    powerParts(v, t, shifted, p);
    Bits4 kBits;
    std::memcpy(&kBits, &shifted, sizeof kBits);
    const Bits4 scaleBits = (kBits + 1023u) << 52;
    Double4 scale;
    std::memcpy(&scale, &scaleBits, sizeof scale);
    const Double4 e = p * scale;
    const Double4 low = e * kWindowLow;
    const Double4 high = e * kWindowHigh;
    const Float4Out lowF = __builtin_convertvector(low, Float4Out);
    const Float4Out highF = __builtin_convertvector(high, Float4Out);
    const Double4 magnitude = t < 0.0 ? -t : t;
    const Mask4 inRange = magnitude <= kLargestScaled;
    for (int i = 0; i < 4; ++i)
        out[i] = inRange[i] && lowF[i] == highF[i] ? lowF[i] : static_cast<float>(libraryExp10(x[i]));
}

#else

bool hasAvx2()
{
    return false;
}

void exp10Four(const double*, float*) {}

#endif

} // namespace

bool settledExp10ToFloat(double x, float& result)
{
    double t, shifted, p;
    powerParts(x, t, shifted, p);
    if (!(t <= kLargestScaled && t >= -kLargestScaled))
        return false;
    const double e = p * fromBits((bitsOf(shifted) + 1023u) << 52);
    const auto low = static_cast<float>(e * kWindowLow);
    const auto high = static_cast<float>(e * kWindowHigh);
    if (low != high)
        return false;
    result = low;
    return true;
}

void libraryExp10ToFloat(const double* x, std::int32_t n, float* out)
{
    std::int32_t i = 0;
    if (hasAvx2())
        for (; i + 4 <= n; i += 4)
            exp10Four(x + i, out + i);
    for (; i < n; ++i)
    {
        float r;
        out[i] = settledExp10ToFloat(x[i], r) ? r : static_cast<float>(libraryExp10(x[i]));
    }
}

} // namespace korvane::mastering
