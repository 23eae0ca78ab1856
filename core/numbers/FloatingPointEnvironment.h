#pragma once

namespace korvane::session::detail {

/** True when the calling thread's floating-point environment is unfit for the core's exact
    arithmetic: subnormal results flushed to zero, subnormal operands read as zero, or rounding
    not to nearest, in double or single precision. No side effects. */
bool floatingPointEnvironmentUnfit();

} // namespace korvane::session::detail
