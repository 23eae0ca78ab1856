#include "core/dsp/Fft.h"

#include "core/math/math.h"

#include <bit>
#include <utility>

namespace korvane::dsp {

void fft(std::span<std::complex<double>> buffer, std::int32_t sign)
{
    const std::size_t n = buffer.size();
    // A size that is not a power of two would send the bit reversal outside the buffer.
    if (n < 2 || !std::has_single_bit(n))
        return;

    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(buffer[i], buffer[j]);
    }

    const double base = static_cast<double>(sign + sign) * 3.141592653589793;
    for (std::size_t len = 2; len <= n; len <<= 1)
    {
        const double theta = base / static_cast<double>(len);
        // std::complex products follow the textbook formula and recompute a product whose both
        // parts come out NaN, so infinite operands give infinite results.
        const std::complex<double> step(math::cos(theta), math::sin(theta));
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

} // namespace korvane::dsp
