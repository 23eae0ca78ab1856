#pragma once

#include <cmath>

namespace korvane::mastering {

/** 10 to the power x by the C library (glibc's exp10), for the chain's gain paths, which use the
    C library's elementary functions rather than the core's deterministic ones. */
inline double libraryExp10(double x)
{
    return ::exp10(x);
}

} // namespace korvane::mastering
