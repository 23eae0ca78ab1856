#include "core/session/detail/BuildProbes.h"

#include <cmath>

namespace korvane::session::detail {
namespace {

// Operands read through volatile so that the compiler evaluates each probe at run time, with the
// same code generation as the rest of the core.
double read(const volatile double& v)
{
    return v;
}

} // namespace

std::array<std::uint8_t, 4> buildProbes()
{
    static volatile double a = 1.0 + 0x1p-27;
    static volatile double b = -(1.0 + 0x1p-26);
    static volatile double five = 5.0;
    static volatile double three = 3.0;
    static volatile double two53 = 0x1p53;
    static volatile double one = 1.0;

    // (1 + 2^-27)^2 = 1 + 2^-26 + 2^-54: the last term survives only in a fused multiply-add.
    const bool fused = read(a) * read(a) + read(b) > 0.0;
    const bool division = read(five) / read(three) < 1.6666666666666667;
    const bool excess = read(two53) + read(one) + read(one) > 0x1p53;
    const double difference = read(one) - read(one);
    const bool negativeZero = difference == 0.0 && std::signbit(difference);
    return {static_cast<std::uint8_t>(fused), static_cast<std::uint8_t>(division),
            static_cast<std::uint8_t>(excess), static_cast<std::uint8_t>(negativeZero)};
}

} // namespace korvane::session::detail
