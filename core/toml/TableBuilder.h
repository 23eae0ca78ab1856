#pragma once

#include "core/toml/Grammar.h"
#include "core/toml/Table.h"

#include <string>

namespace korvane::toml::detail {

/** The grammar's sink that builds the document: applies the rules by which
    headers, dotted keys and inline tables create and extend tables, and counts
    the document's entries against their limit. */
class TableBuilder {
public:
    using Text = std::string;
    using Value = toml::Value;
    using Path = KeyPath<std::string>;

    /** The root gets line 1, column 1 with the document tag. */
    explicit TableBuilder(std::uint32_t document);

    /** The document built so far. */
    Table& root() { return root_; }

    Kind kindOf(const Value& v) const { return v.kind(); }
    Value string(Text&& text, Position at) { return Value::ofString(std::move(text), at); }
    Value integer(std::int64_t v, Position at, std::size_t) { return Value::ofInteger(v, at); }
    Value decimal(Decimal d, Position at, std::size_t) { return Value::ofDecimal(d, at); }
    Value boolean(bool b, Position at) { return Value::ofBool(b, at); }
    Value array(Position at) { return Value::ofArray({}, at); }
    /** Adds an element; the first inline table turns the array into an array of tables. */
    Failure append(Value& array, Value&& element, std::size_t offset);
    /** An empty inline table, closed to later extension. */
    Value inlineTable(Position at, bool inArray);
    /** A key/value pair inside an inline table. */
    Failure insert(Value& table, Path& path, Value&& v);
    void keyPart(const KeyPart<std::string>&, std::size_t, std::size_t, bool) {}
    void beginHeader(bool) {}
    /** Opens the table (or appends to the array of tables) a header names. */
    Failure header(Path& path, bool isArray, Position at, std::size_t offset);
    /** A key/value pair in the current table. */
    Failure keyValue(Path& path, Value&& v);

private:
    Failure createEntry(Table& table, KeyPart<std::string>& part, Value&& v, Value** created);
    Failure walk(Table*& table, KeyPart<std::string>& part, bool dotted);
    Failure assign(Table& start, Path& path, Value&& v);

    Table root_;
    Table* current_;
    std::size_t entries_ = 0;
};

} // namespace korvane::toml::detail
