#pragma once

#include <cstdint>
#include <string_view>

namespace korvane::toml {

/** What reading a text would hold, counted by a dry run of the strict reader. Every addition
    saturates at 2^64 - 1. */
struct ByteCount
{
    /** Bytes of entries, key parts and long texts. */
    std::uint64_t nodeBytes = 0;
    /** Bytes of array elements and long string values. */
    std::uint64_t elementBytes = 0;
    /** Key parts seen. */
    std::uint64_t keyParts = 0;
    /** Bytes of the dotted key-path texts a reader builds. */
    std::uint64_t pathBytes = 0;
    std::uint64_t inlineTables = 0;
    std::uint64_t arrayValues = 0;
    std::uint64_t tableArrays = 0;
    /** Length of the current dotted key path while scanning. */
    std::uint64_t pathLength = 0;
};

/** Runs the strict reader's grammar over the text with counters in place of the document and
    answers what it counted; it stops at the first syntax error, keeping what it had counted. A
    text beyond the reader's document limit is not scanned. Allocates nothing. */
ByteCount estimateBytes(std::string_view text);

} // namespace korvane::toml
