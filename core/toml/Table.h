#pragma once

#include "core/toml/Position.h"
#include "core/toml/Value.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::toml {

/** How a table came to exist while a text was read; the reader's rules for
    extending a table depend on it. */
enum class Origin : std::uint32_t {
    Implicit = 0, ///< only named as a parent by a header path, or the root
    Dotted = 1,   ///< created or extended by a dotted key
    Header = 2,   ///< defined by a [header], or a table of an array of tables
    Inline = 3,   ///< an inline table: closed to any extension
};

/** One key of a table with its value and where the key was written. */
struct Entry {
    std::string key;
    Value value;
    Position keyPosition;
};

/** A TOML table: entries in insertion order (never reordered or removed, so an
    entry's number, its 1-based place, is stable) and a height-balanced search
    tree over them for lookups by key. Keys order by unsigned bytes, a prefix
    before the longer key. */
class Table {
public:
    /** Printed as an inline table by the writer. */
    bool inlineFlag = false;
    /** Position of the value that holds the table; line 1, column 1 for a root. */
    Position position;
    /** How the table was made; the reader's rules use it, nobody else does. */
    Origin origin = Origin::Implicit;

    /** The entries in insertion order. */
    const std::vector<Entry>& entries() const { return entries_; }
    /** Number of entries. */
    std::size_t size() const { return entries_.size(); }
    /** True when the table has no entries. */
    bool empty() const { return entries_.empty(); }

    /** The entry with that key, or null. */
    const Entry* find(std::string_view key) const;
    /** The entry with that key, or null. */
    Entry* find(std::string_view key);
    /** 0-based place of the entry with that key in insertion order, or -1. */
    std::ptrdiff_t indexOf(std::string_view key) const;

    /** Appends an entry unless the key is already present. Returns the new
        entry's value, or null (and changes nothing) when the key exists. */
    Value* insert(std::string key, Value value, Position keyPosition = {});

    /** Content equality as for Value: the same keys with equal values, in any
        order (the writer prints key/value lines before sub-tables). */
    friend bool operator==(const Table& a, const Table& b);

private:
    struct Node {
        std::uint32_t left = 0;  // entry numbers, 0 for none
        std::uint32_t right = 0;
        std::int32_t height = 1;
    };

    std::int32_t heightOf(std::uint32_t node) const;
    void update(std::uint32_t node);
    std::uint32_t rotateLeft(std::uint32_t node);
    std::uint32_t rotateRight(std::uint32_t node);
    std::uint32_t rebalance(std::uint32_t node);
    std::uint32_t insertNode(std::uint32_t node, std::uint32_t added);

    std::vector<Entry> entries_;
    std::vector<Node> index_; // parallel to entries_
    std::uint32_t root_ = 0;
};

/** Orders keys as the tables and the compiled-in documents do: unsigned bytes
    over the common length, then the shorter first. Negative, zero or positive. */
int compareKeys(std::string_view a, std::string_view b);

} // namespace korvane::toml
