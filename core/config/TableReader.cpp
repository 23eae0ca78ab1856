/*
 * Reads typed values out of one parsed TOML table and turns what it cannot accept into entries of
 * a shared fault list, so binding goes on past a bad key. The read methods go through find, which
 * marks the entry consumed; rejectUnread then reports the entries left unmarked, so it has to run
 * after the reads. Child readers append to the same list but keep their own marks and path. At the
 * end appendProblems converts the collected list into problems.
 */
#include "core/config/TableReader.h"

#include "core/config/ShapeReaders.h"

#include <cstdint>

namespace korvane::session::config::detail {

namespace {

// The largest integer magnitude that stays exact as a decimal with one more
// digit: 2^53 / 10, rounded down.
constexpr std::int64_t kExactIntegerLimit = 900719925474099;

bool bareKey(std::string_view key)
{
    // An empty key is not bare, so appendKey writes it as a pair of quotes and it stays visible in
    // the path.
    if (key.empty())
        return false;
    for (const char ch : key) {
        const auto c = static_cast<unsigned char>(ch);
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    }
    return true;
}

} // namespace

void appendKey(std::string& path, std::string_view key)
{
    if (bareKey(key)) {
        path.append(key);
        return;
    }
    static constexpr char hex[] = "0123456789ABCDEF";
    path.push_back('"');
    for (const char ch : key) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case 0x08: path += "\\b"; break;
        case 0x0A: path += "\\n"; break;
        case 0x0C: path += "\\f"; break;
        case 0x0D: path += "\\r"; break;
        case 0x22: path += "\\\""; break;
        case 0x5C: path += "\\\\"; break;
        default:
            if ((c < 0x20 && c != 0x09) || c == 0x7F) {
                path += "\\u00";
                path.push_back(hex[c >> 4]);
                path.push_back(hex[c & 0x0F]);
            } else {
                // Tab and bytes from 0x80 up are copied as they are, which keeps multi-byte UTF-8
                // sequences whole.
                path.push_back(ch);
            }
        }
    }
    path.push_back('"');
}

// The table and the fault list are held by pointer and must outlive the reader. consumed_ runs
// parallel to the table's entries, so the table must not gain or lose entries while it is being
// read.
TableReader::TableReader(const toml::Table& table, FaultList& faults, std::string path)
    : table_(&table), faults_(&faults), path_(std::move(path)), consumed_(table.size(), false)
{
}

TableReader TableReader::child(const toml::Table& table, std::string_view key) const
{
    return TableReader(table, *faults_, pathOf(key));
}

std::string TableReader::pathOf(std::string_view key) const
{
    std::string p = path_;
    // The root path is empty and gets no leading dot. Under path edit, key tp gives edit.tp, while
    // a key a.b is quoted to give edit."a.b" and cannot be taken for two levels.
    if (!p.empty())
        p.push_back('.');
    appendKey(p, key);
    return p;
}

void TableReader::record(Fault fault, std::string key, const toml::Position& at, Refusal refusal) const
{
    BindFault f;
    // Stored one lower than the enum value; appendProblems adds the one back, so the two must
    // change together.
    f.kind = static_cast<std::uint32_t>(fault) - 1;
    f.key = std::move(key);
    f.position = at;
    f.refusal = static_cast<std::uint32_t>(fault == Fault::Refused ? refusal : Refusal::None);
    faults_->push_back(std::move(f));
}

const toml::Value* TableReader::find(std::string_view key, bool optional)
{
    const std::ptrdiff_t index = table_->indexOf(key);
    if (index < 0) {
        // An absent optional key also yields null, but with no fault. A false result from a read
        // method therefore does not prove that a fault was recorded.
        if (!optional)
            record(Fault::Missing, pathOf(key), table_->position);
        return nullptr;
    }
    // Marked before the caller checks the kind, so a value of the wrong type is not reported a
    // second time as an unknown key.
    consumed_[static_cast<std::size_t>(index)] = true;
    return &table_->entries()[static_cast<std::size_t>(index)].value;
}

bool TableReader::readString(std::string_view key, std::string* out, bool optional)
{
    const toml::Value* v = find(key, optional);
    if (v == nullptr)
        return false;
    if (v->kind() != toml::Kind::String) {
        record(Fault::WrongType, pathOf(key), v->position());
        return false;
    }
    *out = v->string();
    return true;
}

bool TableReader::readNumber(std::string_view key, double* out, Bounds bounds, bool optional)
{
    const toml::Value* v = find(key, optional);
    if (v == nullptr)
        return false;
    double number = 0;
    if (!exactNumber(*v, &number)) {
        // exactNumber fails both for a value that is no number and for a number it cannot take,
        // and the kind tells the two apart.
        const bool numeric = v->kind() == toml::Kind::Integer || v->kind() == toml::Kind::Decimal;
        record(numeric ? Fault::OutOfRange : Fault::WrongType, pathOf(key), v->position());
        return false;
    }
    if ((bounds.min && number < *bounds.min) || (bounds.max && number > *bounds.max)) {
        record(Fault::OutOfRange, pathOf(key), v->position());
        return false;
    }
    *out = number;
    return true;
}

bool TableReader::readInt(std::string_view key, std::int32_t* out, IntBounds bounds, bool optional)
{
    const toml::Value* v = find(key, optional);
    if (v == nullptr)
        return false;
    if (v->kind() != toml::Kind::Integer) {
        record(Fault::WrongType, pathOf(key), v->position());
        return false;
    }
    const std::int64_t n = v->integer();
    // The 32-bit limits are tested on the 64-bit value before the cast. 2147483648 is reported as
    // OutOfRange instead of turning into another number.
    if (n < INT32_MIN || n > INT32_MAX || (bounds.min && n < *bounds.min) || (bounds.max && n > *bounds.max)) {
        record(Fault::OutOfRange, pathOf(key), v->position());
        return false;
    }
    *out = static_cast<std::int32_t>(n);
    return true;
}

bool TableReader::readBool(std::string_view key, bool* out, bool optional)
{
    const toml::Value* v = find(key, optional);
    if (v == nullptr)
        return false;
    if (v->kind() != toml::Kind::Bool) {
        record(Fault::WrongType, pathOf(key), v->position());
        return false;
    }
    *out = v->boolean();
    return true;
}

bool TableReader::readStrings(std::string_view key, std::vector<std::string>* out, bool optional)
{
    const toml::Value* v = find(key, optional);
    if (v == nullptr)
        return false;
    if (v->kind() != toml::Kind::Array) {
        record(Fault::WrongType, pathOf(key), v->position());
        return false;
    }
    // Collected locally so that a bad element leaves the destination untouched. Reading stops at
    // the first one, named by its zero-based index, such as main[2].
    std::vector<std::string> strings;
    for (std::size_t i = 0; i < v->array().size(); ++i) {
        const toml::Value& e = v->array()[i];
        if (e.kind() != toml::Kind::String) {
            record(Fault::WrongType, pathOf(key) + "[" + std::to_string(i) + "]", e.position());
            return false;
        }
        strings.push_back(e.string());
    }
    *out = std::move(strings);
    return true;
}

// Often follows a successful read of the same key. It only records the fault: a value already
// written to the destination stays there.
void TableReader::refuse(std::string_view key, Refusal refusal)
{
    const std::ptrdiff_t index = table_->indexOf(key);
    if (index < 0) {
        record(Fault::Refused, pathOf(key), table_->position, refusal);
        return;
    }
    consumed_[static_cast<std::size_t>(index)] = true;
    record(Fault::Refused, pathOf(key), table_->entries()[static_cast<std::size_t>(index)].value.position(), refusal);
}

void TableReader::rejectUnread()
{
    // A second call does nothing, otherwise each unknown key would be recorded twice.
    if (closed_)
        return;
    closed_ = true;
    for (std::size_t i = 0; i < table_->entries().size(); ++i) {
        if (consumed_[i])
            continue;
        const toml::Entry& e = table_->entries()[i];
        record(Fault::UnknownKey, pathOf(e.key), e.keyPosition);
    }
}

// The parent's mark covers only the key of the sub-table. Unknown keys inside it are reported only
// when rejectUnread is called on the returned reader.
std::optional<TableReader> openTable(TableReader& parent, std::string_view key, bool optional)
{
    const toml::Value* v = parent.find(key, optional);
    if (v == nullptr)
        return std::nullopt;
    if (v->kind() != toml::Kind::Table) {
        parent.record(Fault::WrongType, parent.pathOf(key), v->position());
        return std::nullopt;
    }
    return parent.child(v->table(), key);
}

std::optional<toml::Decimal> decimalAt(const toml::Table& table, std::string_view key)
{
    const toml::Entry* e = table.find(key);
    if (e == nullptr)
        return std::nullopt;
    const toml::Value& v = e->value;
    if (v.kind() == toml::Kind::Integer) {
        // The limit keeps the product below within 2^53, as ten times 900719925474099 is
        // 9007199254740990. An integer such as 48000 becomes 480000 at scale 1.
        if (v.integer() < -kExactIntegerLimit || v.integer() > kExactIntegerLimit)
            return std::nullopt;
        return toml::Decimal{v.integer() * 10, 1, false};
    }
    if (v.kind() == toml::Kind::Decimal && v.decimal().valid())
        return v.decimal();
    return std::nullopt;
}

void refuseDuplicates(FaultList& faults, TableReader& reader, std::string_view key,
                      const std::vector<std::string>& values)
{
    for (std::size_t i = 1; i < values.size(); ++i) {
        // Compares with earlier elements only, so the first occurrence is kept. For a, b, a, a the
        // indexes 2 and 3 are refused, and the break keeps index 3 from being refused twice.
        for (std::size_t j = 0; j < i; ++j) {
            if (values[j] == values[i]) {
                refuseElement(faults, reader, key, i, Refusal::Duplicate);
                break;
            }
        }
    }
}

void appendProblems(const FaultList& faults, Document document, std::vector<Problem>& problems)
{
    for (const BindFault& f : faults) {
        Problem p;
        p.document = document;
        p.fault = static_cast<Fault>(f.kind + 1);
        p.refusal = p.fault == Fault::Refused ? static_cast<Refusal>(f.refusal) : Refusal::None;
        p.line = f.position.line;
        p.column = f.position.column;
        p.key = f.key;
        p.what = p.fault == Fault::Refused ? Problem::name(p.refusal) : Problem::name(p.fault);
        problems.push_back(std::move(p));
    }
}

} // namespace korvane::session::config::detail
