#pragma once

#include <cstddef>
#include <cstdint>

namespace korvane::toml::embedded {

/** A reference to `length` bytes at `offset` of string pool `pool`. Length 0
    is the empty string whatever the other fields say. */
struct StringRef {
    std::uint32_t pool;
    std::uint32_t offset;
    std::uint32_t length;
};

/** One node of a compiled-in document, 64 bytes in a fixed little-endian
    layout written by the build-time generator. */
struct Node {
    std::uint8_t kind;         ///< 0 string, 1 integer, 2 decimal, 3 bool, 4 array, 5 table, 6 array of tables
    std::uint8_t flags;        ///< bit 0: a table written inline, in braces
    std::uint8_t scale;        ///< decimal only: digits after the point
    std::uint8_t negativeZero; ///< decimal only: written as a negative zero
    std::uint32_t reserved;
    std::int64_t value;        ///< the integer, the decimal's mantissa, 0 or 1 for a bool
    StringRef key;             ///< the key in the parent table; empty for the root and array elements
    StringRef text;            ///< a string node's text
    std::uint32_t firstChild;  ///< containers: first child, also the start of its block in `order`
    std::uint32_t childCount;
    std::uint32_t valueLine;
    std::uint32_t valueColumn;
    std::uint32_t keyLine;     ///< 0 where there is no key
    std::uint32_t keyColumn;
};

static_assert(sizeof(Node) == 64);
static_assert(offsetof(Node, value) == 8);
static_assert(offsetof(Node, key) == 16);
static_assert(offsetof(Node, text) == 28);
static_assert(offsetof(Node, firstChild) == 40);
static_assert(offsetof(Node, keyColumn) == 60);

/** A compiled-in document: node 0 is the root table. For each container the
    block of `order` at its first child lists its children: sorted by key for a
    table, in written order for arrays. */
struct Document {
    const Node* nodes;
    const std::uint32_t* order;
    std::uint32_t nodeCount;
    const char* const* pools;
    std::uint64_t poolCount;
};

} // namespace korvane::toml::embedded
