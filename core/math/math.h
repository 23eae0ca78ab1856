#pragma once

#include <cstddef>

// The core's own elementary functions. Each is a fixed sequence of binary64
// operations with fixed constants, so a given input yields the same bits on
// every machine and compiler. The file is built without floating-point
// contraction; nothing here reads or changes the floating-point environment.
namespace korvane::math {

/** Sine of x in radians; the default quiet NaN when |x| >= 2^24 or x is not finite. */
double sin(double x);
/** Cosine of x in radians; the default quiet NaN when |x| >= 2^24 or x is not finite. */
double cos(double x);
/** Tangent of x in radians; the default quiet NaN when |x| >= 2^24 or x is not finite. */
double tan(double x);
/** Base-2 logarithm: NaN stays NaN, negatives give NaN, zeros give -inf. */
double log2(double x);
/** Base-10 logarithm: NaN stays NaN, negatives give NaN, zeros give -inf. */
double log10(double x);
/** 2 to the power x: +inf from 1023.5 up, +0 from -1074.5 down. */
double exp2(double x);
/** 10 to the power x: +inf from 308.26 up, +0 at or below -324. */
double exp10(double x);
/** x to the power y: NaN for a NaN operand or x <= 0 (unless y is 0, which gives 1). */
double pow(double x, double y);
/** Arctangent of x by a doubled half-angle series; the sign of x is kept. */
double atan(double x);

/** out[i] = log2(x[i]) for i < n, the same bits, four values at a time in vector lanes where
    the processor has them; out may be x. */
void log2Each(const double* x, double* out, std::size_t n);
/** out[i] = log10(x[i]) for i < n, the same bits, in vector lanes where possible; out may be x. */
void log10Each(const double* x, double* out, std::size_t n);
/** out[i] = exp2(x[i]) for i < n, the same bits, in vector lanes where possible; out may be x. */
void exp2Each(const double* x, double* out, std::size_t n);
/** out[i] = pow(x[i], y) for i < n, the same bits, in vector lanes where possible; out may be x. */
void powEach(const double* x, double y, double* out, std::size_t n);

/** True when this translation unit was compiled with floating-point contraction off. */
bool builtWithoutContraction();

} // namespace korvane::math
