#include "core/mastering/chain/LibraryExp10.h"

#include <array>
#include <cmath>
#include <cstring>

namespace korvane::mastering {

namespace {

// 10^x = 2^(k / 32) x e^y with k = round(32 x log2 10) and y = (x log2 10 - k / 32) ln 2,
// |y| <= 0.0109, where a Taylor polynomial of degree 6 leaves less than 1e-17; 2^(k / 32) is
// 2^floor(k / 32) times one of 32 table values, each within a unit in the last double place.
// The product x log2 10 is off by at most 2^-52 of itself; with |x log2 10| <= 60 that moves the
// result by less than 1e-14 of itself, and the evaluation adds a few 1e-16. The library's own
// error is a few units in the last double place (2e-16 each). A window of 2^-40 on either side
// of the polynomial's value therefore holds both the true value and the library's answer; when
// both ends of the window round to one float, the library's answer rounds to it too, rounding
// being monotonic. Elsewhere (about 3 in 100000 values) the library is asked.
constexpr double kLog2Of10 = 3.321928094887362;
constexpr double kLn2 = 0.6931471805599453;
constexpr double kLargestScaled = 60.0;
constexpr double kWindowLow = 1.0 - 0x1p-40;
constexpr double kWindowHigh = 1.0 + 0x1p-40;
constexpr double kRoundShift = 0x1.8p52;
constexpr std::uint64_t kShiftBits = 0x4338000000000000ull;
/** 1023 x 32: adding it to k makes floor(k / 32) + 1023 a logical shift of a positive number. */
constexpr std::uint64_t kBiasOfSteps = 1023u * 32u;
constexpr double kInverseFactorials[7] = {1.0, 1.0, 1.0 / 2.0, 1.0 / 6.0, 1.0 / 24.0, 1.0 / 120.0, 1.0 / 720.0};

/** 2^(j / 32) for j = 0..31. */
const std::array<double, 32>& stepPowers()
{
    static const std::array<double, 32> powers = [] {
        std::array<double, 32> p{};
        for (int j = 0; j < 32; ++j)
            p[static_cast<std::size_t>(j)] = std::exp2(static_cast<double>(j) / 32.0);
        return p;
    }();
    return powers;
}

/** The steps shared by one value and a vector of them: t = x log2 10, the rounding of 32 t
    shifted into the low bits of `shifted`, and the polynomial p for e^y. */
template <typename V>
__attribute__((always_inline)) inline void powerParts(const V& x, V& t, V& shifted, V& p)
{
    t = x * kLog2Of10;
    shifted = t * 32.0 + kRoundShift;
    const V k = shifted - kRoundShift;
    const V y = (t - k * (1.0 / 32.0)) * kLn2;
    p = y * kInverseFactorials[6] + kInverseFactorials[5];
    for (int d = 4; d >= 0; --d)
        p = p * y + kInverseFactorials[d];
}

#if defined(__GNUC__) && defined(__x86_64__)

typedef double Double4 __attribute__((vector_size(32)));
typedef std::uint64_t Bits4 __attribute__((vector_size(32)));
typedef std::int64_t Mask4 __attribute__((vector_size(32)));
typedef float Float4Out __attribute__((vector_size(16)));
typedef std::int32_t Mask4Out __attribute__((vector_size(16)));

bool hasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

/** Four exponents at once: the scalar arithmetic in each lane; a lane the window does not settle
    is handed to the library. */
__attribute__((target("avx2"), always_inline)) inline void exp10Lanes(const Double4& v, const double* powers,
                                                                       float* out)
{
    Double4 t, shifted, p;
    powerParts(v, t, shifted, p);
    Bits4 kBits;
    std::memcpy(&kBits, &shifted, sizeof kBits);
    const Bits4 steps = kBits - kShiftBits + kBiasOfSteps;
    const Bits4 scaleBits = (steps >> 5) << 52;
    const Bits4 row = steps & 31u;
    Double4 scale;
    std::memcpy(&scale, &scaleBits, sizeof scale);
    const Double4 table = {powers[row[0]], powers[row[1]], powers[row[2]], powers[row[3]]};
    const Double4 e = (p * table) * scale;
    const Float4Out low = __builtin_convertvector(e * kWindowLow, Float4Out);
    const Float4Out high = __builtin_convertvector(e * kWindowHigh, Float4Out);
    const Double4 magnitude = t < 0.0 ? -t : t;
    const Mask4 inRange = magnitude <= kLargestScaled;
    const Mask4Out settled = (low == high) & __builtin_convertvector(inRange, Mask4Out);
    if (settled[0] & settled[1] & settled[2] & settled[3])
    {
        std::memcpy(out, &low, sizeof low);
        return;
    }
    for (int i = 0; i < 4; ++i)
        out[i] = settled[i] ? low[i] : static_cast<float>(libraryExp10(v[i]));
}

__attribute__((target("avx2"))) void exp10Four(const double* x, const double* powers, float* out)
{
    Double4 v;
    std::memcpy(&v, x, sizeof v);
    exp10Lanes(v, powers, out);
}

/** The levels in dB four at a time, each divided by 20 in its lane as alone; answers how many
    it took (a multiple of four). */
__attribute__((target("avx2"))) std::int32_t gainsOfDbInFours(const float* db, std::int32_t n, const double* powers,
                                                              float* out)
{
    std::int32_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        Float4Out f;
        std::memcpy(&f, db + i, sizeof f);
        const Double4 v = __builtin_convertvector(f, Double4) / 20.0;
        exp10Lanes(v, powers, out + i);
    }
    return i;
}

#else

bool hasAvx2()
{
    return false;
}

void exp10Four(const double*, const double*, float*) {}
std::int32_t gainsOfDbInFours(const float*, std::int32_t, const double*, float*) { return 0; }

#endif

} // namespace

bool settledExp10ToFloat(double x, float& result)
{
    double t, shifted, p;
    powerParts(x, t, shifted, p);
    if (!(t <= kLargestScaled && t >= -kLargestScaled))
        return false;
    std::uint64_t kBits;
    std::memcpy(&kBits, &shifted, sizeof kBits);
    const std::uint64_t steps = kBits - kShiftBits + kBiasOfSteps;
    const std::uint64_t scaleBits = (steps >> 5) << 52;
    double scale;
    std::memcpy(&scale, &scaleBits, sizeof scale);
    const double e = (p * stepPowers()[steps & 31u]) * scale;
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
    {
        const double* powers = stepPowers().data();
        for (; i + 4 <= n; i += 4)
            exp10Four(x + i, powers, out + i);
    }
    for (; i < n; ++i)
    {
        float r;
        out[i] = settledExp10ToFloat(x[i], r) ? r : static_cast<float>(libraryExp10(x[i]));
    }
}

void libraryGainsOfDb(const float* db, std::int32_t n, float* out)
{
    std::int32_t i = hasAvx2() ? gainsOfDbInFours(db, n, stepPowers().data(), out) : 0;
    for (; i < n; ++i)
    {
        const double x = static_cast<double>(db[i]) / 20.0;
        float r;
        out[i] = settledExp10ToFloat(x, r) ? r : static_cast<float>(libraryExp10(x));
    }
}

} // namespace korvane::mastering
