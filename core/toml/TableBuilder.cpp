#include "core/toml/TableBuilder.h"

namespace korvane::toml::detail {

TableBuilder::TableBuilder(std::uint32_t document) : current_(&root_)
{
    root_.position = Position{1, 1, document};
}

Failure TableBuilder::createEntry(Table& table, KeyPart<std::string>& part, Value&& v, Value** created)
{
    if (entries_ == kMaxEntries)
        return Failure::at(ErrorKind::EntryLimit, part.offset);
    ++entries_;
    Value* slot = table.insert(part.bytes, std::move(v), part.position);
    if (slot == nullptr)
        return Failure::at(ErrorKind::DuplicateKey, part.offset);
    *created = slot;
    return {};
}

Failure TableBuilder::walk(Table*& table, KeyPart<std::string>& part, bool dotted)
{
    Entry* entry = table->find(part.bytes);
    if (entry == nullptr) {
        Table sub;
        sub.origin = dotted ? Origin::Dotted : Origin::Implicit;
        sub.position = part.position;
        Value* created = nullptr;
        if (const Failure f = createEntry(*table, part, Value::ofTable(std::move(sub), part.position), &created))
            return f;
        table = &created->table();
        return {};
    }
    Value& v = entry->value;
    if (v.kind() == Kind::Table) {
        Table& sub = v.table();
        if (sub.origin == Origin::Inline)
            return Failure::at(ErrorKind::TableValueConflict, part.offset);
        if (dotted && sub.origin == Origin::Header)
            return Failure::at(ErrorKind::RedefinedTable, part.offset);
        if (dotted)
            sub.origin = Origin::Dotted;
        table = &sub;
        return {};
    }
    if (!dotted && v.kind() == Kind::TableArray && !v.tables().empty() &&
        v.tables().back().origin != Origin::Inline) {
        table = &v.tables().back();
        return {};
    }
    return Failure::at(ErrorKind::TableValueConflict, part.offset);
}

Failure TableBuilder::header(Path& path, bool isArray, Position at, std::size_t)
{
    Table* table = &root_;
    for (std::size_t i = 0; i + 1 < path.count; ++i)
        if (const Failure f = walk(table, path.parts[i], false))
            return f;
    KeyPart<std::string>& last = path.parts[path.count - 1];
    Entry* entry = table->find(last.bytes);

    if (!isArray) {
        if (entry == nullptr) {
            Table sub;
            sub.position = last.position;
            Value* created = nullptr;
            if (const Failure f = createEntry(*table, last, Value::ofTable(std::move(sub), last.position), &created))
                return f;
            entry = table->find(last.bytes);
        }
        Value& v = entry->value;
        if (v.kind() != Kind::Table)
            return Failure::at(ErrorKind::TableValueConflict, last.offset);
        Table& sub = v.table();
        if (sub.origin == Origin::Inline)
            return Failure::at(ErrorKind::TableValueConflict, last.offset);
        if (sub.origin != Origin::Implicit)
            return Failure::at(ErrorKind::RedefinedTable, last.offset);
        sub.origin = Origin::Header;
        sub.position = at;
        v.setPosition(at);
        current_ = &sub;
        return {};
    }

    if (entry == nullptr) {
        Value* created = nullptr;
        if (const Failure f = createEntry(*table, last, Value::ofTableArray({}, at), &created))
            return f;
        entry = table->find(last.bytes);
    }
    Value& v = entry->value;
    if (v.kind() != Kind::TableArray || (!v.tables().empty() && v.tables().back().origin == Origin::Inline))
        return Failure::at(ErrorKind::TableValueConflict, last.offset);
    if (v.tables().size() == kMaxElements)
        return Failure::at(ErrorKind::ArrayLimit, last.offset);
    if (entries_ == kMaxEntries)
        return Failure::at(ErrorKind::EntryLimit, last.offset);
    ++entries_;
    Table added;
    added.origin = Origin::Header;
    added.position = at;
    v.tables().push_back(std::move(added));
    current_ = &v.tables().back();
    return {};
}

Failure TableBuilder::assign(Table& start, Path& path, Value&& v)
{
    Table* table = &start;
    for (std::size_t i = 0; i + 1 < path.count; ++i)
        if (const Failure f = walk(table, path.parts[i], true))
            return f;
    KeyPart<std::string>& last = path.parts[path.count - 1];
    if (const Entry* existing = table->find(last.bytes)) {
        const Value& old = existing->value;
        const bool headerTable = old.kind() == Kind::Table && old.table().origin != Origin::Inline;
        const bool headerArray = old.kind() == Kind::TableArray && !old.tables().empty() &&
                                 old.tables().back().origin != Origin::Inline;
        return Failure::at(headerTable || headerArray ? ErrorKind::TableValueConflict : ErrorKind::DuplicateKey,
                           last.offset);
    }
    Value* created = nullptr;
    return createEntry(*table, last, std::move(v), &created);
}

Failure TableBuilder::keyValue(Path& path, Value&& v)
{
    return assign(*current_, path, std::move(v));
}

Value TableBuilder::inlineTable(Position at, bool)
{
    Table t;
    t.inlineFlag = true;
    t.origin = Origin::Inline;
    t.position = at;
    return Value::ofTable(std::move(t), at);
}

Failure TableBuilder::insert(Value& table, Path& path, Value&& v)
{
    return assign(table.table(), path, std::move(v));
}

Failure TableBuilder::append(Value& array, Value&& element, std::size_t offset)
{
    if (element.kind() == Kind::Table) {
        if (entries_ == kMaxEntries)
            return Failure::at(ErrorKind::EntryLimit, offset);
        ++entries_;
        if (array.kind() == Kind::Array)
            array = Value::ofTableArray({}, array.position());
        array.tables().push_back(std::move(element.table()));
        return {};
    }
    array.array().push_back(std::move(element));
    return {};
}

} // namespace korvane::toml::detail
