#pragma once

namespace korvane::session::detail {

/** The core's no-return trap for an exceeded fixed budget or a broken invariant: ends the
    program at once. Valid input never reaches it. */
[[noreturn]] void storageOverflow();

} // namespace korvane::session::detail
