#include "core/toml/Value.h"

#include "core/toml/Table.h"

namespace korvane::toml {

Value::Value() = default;
Value::~Value() = default;
Value::Value(const Value&) = default;
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(const Value&) = default;
Value& Value::operator=(Value&&) noexcept = default;

Value Value::ofString(std::string text, Position position)
{
    Value v;
    v.kind_ = Kind::String;
    v.text_ = std::move(text);
    v.position_ = position;
    return v;
}

Value Value::ofInteger(std::int64_t number, Position position)
{
    Value v;
    v.kind_ = Kind::Integer;
    v.integer_ = number;
    v.position_ = position;
    return v;
}

Value Value::ofDecimal(Decimal number, Position position)
{
    Value v;
    v.kind_ = Kind::Decimal;
    v.decimal_ = number;
    v.position_ = position;
    return v;
}

Value Value::ofBool(bool flag, Position position)
{
    Value v;
    v.kind_ = Kind::Bool;
    v.integer_ = flag ? 1 : 0;
    v.position_ = position;
    return v;
}

Value Value::ofArray(std::vector<Value> elements, Position position)
{
    Value v;
    v.kind_ = Kind::Array;
    v.elements_ = std::move(elements);
    v.position_ = position;
    return v;
}

Value Value::ofTable(Table table, Position position)
{
    Value v;
    v.kind_ = Kind::Table;
    v.tables_.push_back(std::move(table));
    v.position_ = position;
    return v;
}

Value Value::ofTableArray(std::vector<Table> tables, Position position)
{
    Value v;
    v.kind_ = Kind::TableArray;
    v.tables_ = std::move(tables);
    v.position_ = position;
    return v;
}

const Table& Value::table() const { return tables_.front(); }
Table& Value::table() { return tables_.front(); }
const std::vector<Table>& Value::tables() const { return tables_; }
std::vector<Table>& Value::tables() { return tables_; }

bool operator==(const Value& a, const Value& b)
{
    if (a.kind_ != b.kind_)
        return false;
    switch (a.kind_) {
    case Kind::String: return a.text_ == b.text_;
    case Kind::Integer:
    case Kind::Bool: return a.integer_ == b.integer_;
    case Kind::Decimal: return a.decimal_ == b.decimal_;
    case Kind::Array: return a.elements_ == b.elements_;
    case Kind::Table:
    case Kind::TableArray: return a.tables_ == b.tables_;
    }
    return false;
}

} // namespace korvane::toml
