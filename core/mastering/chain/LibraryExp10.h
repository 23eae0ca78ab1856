#pragma once

#include <cmath>
#include <cstdint>

namespace korvane::mastering {

/** 10 to the power x by the C library (glibc's exp10), for the chain's gain paths, which use the
    C library's elementary functions rather than the core's deterministic ones. */
inline double libraryExp10(double x)
{
    return ::exp10(x);
}

/** out[i] = float(libraryExp10(x[i])) for n exponents: the same bits as the library call.
    Most values come from a short polynomial whose error bound, far inside the distance to the
    nearest float rounding boundary, settles the rounding; the library answers the rest. Several
    values at once in vector registers where the processor has AVX2 (chosen at run time). */
void libraryExp10ToFloat(const double* x, std::int32_t n, float* out);

/** out[i] = float(libraryExp10(double(db[i]) / 20.0)) for n levels in dB: the gains
    `libraryExp10ToFloat` gives for those exponents, bit for bit, with the divisions in vector
    lanes too. */
void libraryGainsOfDb(const float* db, std::int32_t n, float* out);

/** True when the polynomial alone settles float(libraryExp10(x)); `result` is then that float.
    False (result untouched) sends x to the library. Exposed for the tests of the bound. */
bool settledExp10ToFloat(double x, float& result);

} // namespace korvane::mastering
