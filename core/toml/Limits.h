#pragma once

#include <cstddef>

namespace korvane::toml {

/** The fixed limits of the strict reader and the writer. */
inline constexpr std::size_t kMaxTextBytes = std::size_t{1} << 20;
/** Bytes of one key after unescaping. */
inline constexpr std::size_t kMaxKeyBytes = 256;
/** Bytes of one string value after unescaping. */
inline constexpr std::size_t kMaxStringBytes = 65536;
/** Parts of one key path, counting header and enclosing inline-table keys. */
inline constexpr std::size_t kMaxKeyParts = 16;
/** Elements of one array, or tables of one array of tables. */
inline constexpr std::size_t kMaxElements = 65536;
/** Entries of a whole document, tables of arrays of tables included. */
inline constexpr std::size_t kMaxEntries = 65536;
/** Deepest table nesting the writer prints. */
inline constexpr std::size_t kMaxDepth = 16;

} // namespace korvane::toml
