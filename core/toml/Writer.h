#pragma once

#include "core/toml/Table.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace korvane::toml {

/** The canonical TOML writer's state. Start empty, call writeTable with an
    empty path and depth 0, and take `text` only when `failed` is clear: once a
    limit is broken every step returns at once and the text is incomplete. */
struct Writer {
    std::string text;
    std::uint64_t count = 0;
    bool failed = false;
};

/** Appends a table: its key/value lines, then its sub-tables under headers,
    then its arrays of tables, each group in insertion order. `path` is the
    table's header path (empty for the root), `depth` its nesting depth. */
void writeTable(Writer& writer, const Table& table, std::string_view path, std::size_t depth);

/** Appends a value at a nesting depth; multi-line strings only when allowed. */
void writeValue(Writer& writer, const Value& value, std::size_t depth, bool multiLine);

/** Appends a header line "[path]" or "[[path]]", after a blank line unless the
    text is empty. */
void writeHeader(Writer& writer, std::string_view path, bool isArray);

/** Appends a string, integer, decimal or bool. */
void writeScalar(Writer& writer, const Value& value, bool multiLine);

/** Appends a table in braces; every table inside it is written inline too. */
void writeInlineTable(Writer& writer, const Table& table, std::size_t depth);

/** What writing a table would give, without writing it. */
struct CanonicalSize {
    std::uint64_t bytes = 0;
    std::uint64_t count = 0;
    bool failed = false;
};

/** Walks a table exactly as writeTable from the root would and only counts:
    the canonical text's length, the items counted and whether the writer
    would fail. Allocates nothing. */
CanonicalSize measureCanonical(const Table& table);

/** The whole canonical text of a root table, or an empty string when the
    writer refuses it. */
std::string writeDocument(const Table& table);

} // namespace korvane::toml
