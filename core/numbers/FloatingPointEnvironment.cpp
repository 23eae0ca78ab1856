#include "core/numbers/FloatingPointEnvironment.h"

#include <limits>

namespace korvane::session::detail {
namespace {

// Read through volatile so that the compiler cannot fold the probes at build time.
template <typename T>
T load(const volatile T& v)
{
    return v;
}

template <typename T>
bool unfitIn(int mantissaBits)
{
    static volatile T smallestNormal = std::numeric_limits<T>::min();
    static volatile T smallestSubnormal = std::numeric_limits<T>::denorm_min();
    static volatile T half = T(0.5);
    static volatile T two60 = T(1152921504606846976.0);
    static volatile T one = T(1);
    T nudge = T(1.5);
    for (int i = 0; i < mantissaBits + 1; ++i)
        nudge = nudge * load(half);
    // Each calling thread has its own probe: sessions on several threads check at once.
    volatile T probe = nudge;

    if (!(load(smallestNormal) * load(half) > T(0)))
        return true;
    if (!(load(smallestSubnormal) * load(two60) > T(0)))
        return true;
    if (!(load(one) + load(probe) > T(1)))
        return true;
    if (!(-load(one) - load(probe) < T(-1)))
        return true;
    return false;
}

} // namespace

bool floatingPointEnvironmentUnfit()
{
    // 1.5 x 2^-53 for double and 1.5 x 2^-24 for float: above half an ulp of 1, so a sum rounded
    // to nearest moves off 1 while truncation does not.
    return unfitIn<double>(52) || unfitIn<float>(23);
}

} // namespace korvane::session::detail
