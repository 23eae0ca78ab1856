#pragma once

#include <array>
#include <cstdint>

namespace korvane::session::detail {

/** Four flags, one byte each, on how the build evaluates floating-point expressions; all four are
    0 in a sound build. Byte 0: a multiply-add was fused. Byte 1: division is not rounded to
    nearest. Byte 2: intermediates keep excess precision. Byte 3: 1 - 1 gives -0. Offered for
    diagnostics; nothing in the core depends on it. */
std::array<std::uint8_t, 4> buildProbes();

} // namespace korvane::session::detail
