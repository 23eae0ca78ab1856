#pragma once

#include <complex>
#include <cstdint>
#include <span>

namespace korvane::dsp {

/** The core's in-place radix-2 complex FFT, unnormalised. `buffer` holds a power-of-two count
    of values; `sign` is -1 for the forward transform (e^(-2 pi i k n / N)) and +1 for the
    inverse, which is not divided by the size. Buffers of fewer than two values, and buffers
    whose size is not a power of two, are left alone. The twiddle factors come from the core's
    own cosine and sine and advance by multiplication within each block, so a given input gives
    the same bits everywhere in every finite or infinite part. A part that comes out NaN is NaN
    in every build, but its sign and payload are not kept: which NaN operand an operation passes
    on depends on the order in which the compiler hands the operands to the processor. */
void fft(std::span<std::complex<double>> buffer, std::int32_t sign);

} // namespace korvane::dsp
