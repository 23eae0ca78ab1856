#pragma once

#include "core/toml/Decimal.h"
#include "core/toml/Position.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvane::toml {

class Table;

/** The kinds of TOML value, numbered as the node kinds of the compiled-in
    documents. */
enum class Kind : std::uint8_t {
    String = 0,
    Integer = 1,
    Decimal = 2,
    Bool = 3,
    Array = 4,      ///< an array of scalars of one kind
    Table = 5,
    TableArray = 6, ///< an array of tables
};

/** One TOML value with the position of its first character. An Array holds
    scalars of one kind only; a TableArray holds tables only. The content moves
    into the table that holds the value. */
class Value {
public:
    /** An empty string value with no position. */
    Value();
    ~Value();
    Value(const Value&);
    Value(Value&&) noexcept;
    Value& operator=(const Value&);
    Value& operator=(Value&&) noexcept;

    /** A string value holding the given UTF-8 bytes. */
    static Value ofString(std::string text, Position position = {});
    /** An integer value. */
    static Value ofInteger(std::int64_t number, Position position = {});
    /** A decimal value, kept exactly as given. */
    static Value ofDecimal(Decimal number, Position position = {});
    /** A bool value. */
    static Value ofBool(bool flag, Position position = {});
    /** An array of scalar values (the caller keeps them of one kind). */
    static Value ofArray(std::vector<Value> elements, Position position = {});
    /** A table value. */
    static Value ofTable(Table table, Position position = {});
    /** An array of tables. */
    static Value ofTableArray(std::vector<Table> tables, Position position = {});

    /** The value's kind. */
    Kind kind() const { return kind_; }
    /** Where the value's first character stands. */
    const Position& position() const { return position_; }
    /** Moves the value's recorded position (a header that defines an implicit table does). */
    void setPosition(Position position) { position_ = position; }

    /** The bytes of a String value; empty for other kinds. */
    const std::string& string() const { return text_; }
    /** The number of an Integer value; 0 for other kinds. */
    std::int64_t integer() const { return integer_; }
    /** The number of a Decimal value. */
    const Decimal& decimal() const { return decimal_; }
    /** The flag of a Bool value; false for other kinds. */
    bool boolean() const { return integer_ != 0; }
    /** The elements of an Array; empty for other kinds. */
    const std::vector<Value>& array() const { return elements_; }
    /** Mutable elements of an Array, for building it. */
    std::vector<Value>& array() { return elements_; }
    /** The table of a Table value. Only valid when kind() is Table. */
    const Table& table() const;
    /** Mutable table of a Table value. Only valid when kind() is Table. */
    Table& table();
    /** The tables of a TableArray; empty for other kinds. */
    const std::vector<Table>& tables() const;
    /** Mutable tables of a TableArray, for building it. */
    std::vector<Table>& tables();

    /** Content equality: kinds, scalars (decimals by mantissa, scale and sign
        flag), elements in order, tables by key. Positions, table origins and
        inline flags are not compared, so a table read back from its written
        text equals the table written. */
    friend bool operator==(const Value& a, const Value& b);

private:
    Kind kind_ = Kind::String;
    Position position_;
    std::string text_;
    std::int64_t integer_ = 0;
    Decimal decimal_;
    std::vector<Value> elements_;
    // One table for a Table value, the tables of a TableArray.
    std::vector<Table> tables_;
};

} // namespace korvane::toml
