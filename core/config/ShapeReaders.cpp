/*
 * Reads the value shapes that the binders share: words, number lists, pairs and small sub-tables.
 * Values and fault reports both go through a TableReader. readPair returns the bounds that later
 * keys must keep to, which is how a domain limits other keys in readControlRange and
 * readDeviceRange. List and pair readers store only a fully accepted value, while readComfort,
 * readZone and readLaw write fields as they are read and check them together afterwards.
 */
#include "core/config/ShapeReaders.h"

#include <algorithm>

namespace korvane::session::config::detail {

namespace {

// Lies below 2^53, so an integer within it turns into a double without rounding; exactNumber turns
// down anything larger.
constexpr std::int64_t kExactIntegerLimit = 900719925474099;

bool outside(double v, const Bounds& b)
{
    // Both ends are inclusive and a missing end sets no limit: with 0 to 12, 12 is inside and 12.5
    // is outside.
    return (b.min && v < *b.min) || (b.max && v > *b.max);
}

std::string elementPath(const TableReader& reader, std::string_view key, std::size_t i)
{
    return reader.pathOf(key) + "[" + std::to_string(i) + "]";
}

// Position of a key's value, or of the table when the key is absent.
toml::Position valuePosition(const TableReader& reader, std::string_view key)
{
    const toml::Entry* e = reader.table().find(key);
    return e != nullptr ? e->value.position() : reader.table().position;
}

// Reads a two-number list with the bounds and stores it when it is an
// increasing pair; refuses the key otherwise. Answers whether it stored.
bool readIncreasing(TableReader& reader, std::string_view key, Pair* out, const Bounds& bounds)
{
    // Element faults are reported by readNumbers, so only count and order are judged here: [5] is
    // NotAPair, [3, 3] is OutOfOrder, [3, 5] is stored.
    std::vector<double> values;
    if (!readNumbers(reader, key, &values, bounds))
        return false;
    if (values.size() != 2) {
        reader.refuse(key, Refusal::NotAPair);
        return false;
    }
    if (!(values[1] > values[0])) {
        reader.refuse(key, Refusal::OutOfOrder);
        return false;
    }
    *out = Pair{values[0], values[1]};
    return true;
}

} // namespace

void readNumberKeys(TableReader& reader, std::initializer_list<NumberKey> keys)
{
    for (const NumberKey& k : keys)
        reader.readNumber(k.key, k.out, k.bounds);
}

bool readWordIndex(TableReader& reader, std::string_view key, std::initializer_list<std::string_view> words,
                   std::uint8_t* out)
{
    std::string word;
    if (!reader.readString(key, &word))
        return false;
    std::uint8_t index = 0;
    for (std::string_view w : words) {
        if (w == word) {
            *out = index;
            return true;
        }
        ++index;
    }
    reader.refuse(key, Refusal::NotOneOf);
    return false;
}

bool exactNumber(const toml::Value& value, double* out)
{
    if (value.kind() == toml::Kind::Integer) {
        const std::int64_t n = value.integer();
        if (n < -kExactIntegerLimit || n > kExactIntegerLimit)
            return false;
        *out = static_cast<double>(n);
        return true;
    }
    if (value.kind() == toml::Kind::Decimal && value.decimal().valid()) {
        *out = value.decimal().toDouble();
        return true;
    }
    return false;
}

bool readNumbers(TableReader& reader, std::string_view key, std::vector<double>* out, Bounds bounds, bool optional)
{
    const toml::Value* v = reader.find(key, optional);
    if (v == nullptr)
        return false;
    if (v->kind() != toml::Kind::Array) {
        reader.record(Fault::WrongType, reader.pathOf(key), v->position());
        return false;
    }
    // Collects into a local list so that out stays untouched when an element fails. The first bad
    // element ends the read: in [1, "x", "y"] only index 1 is reported. An empty array passes and
    // empties out.
    std::vector<double> values;
    for (std::size_t i = 0; i < v->array().size(); ++i) {
        const toml::Value& e = v->array()[i];
        if (e.kind() != toml::Kind::Integer && e.kind() != toml::Kind::Decimal) {
            reader.record(Fault::WrongType, elementPath(reader, key, i), e.position());
            return false;
        }
        double number = 0;
        if (!exactNumber(e, &number) || outside(number, bounds)) {
            reader.record(Fault::OutOfRange, elementPath(reader, key, i), e.position());
            return false;
        }
        values.push_back(number);
    }
    *out = std::move(values);
    return true;
}

bool readInts(TableReader& reader, std::string_view key, std::vector<std::int32_t>* out, IntBounds bounds,
              bool optional)
{
    const toml::Value* v = reader.find(key, optional);
    if (v == nullptr)
        return false;
    if (v->kind() != toml::Kind::Array) {
        reader.record(Fault::WrongType, reader.pathOf(key), v->position());
        return false;
    }
    std::vector<std::int32_t> values;
    for (std::size_t i = 0; i < v->array().size(); ++i) {
        const toml::Value& e = v->array()[i];
        if (e.kind() != toml::Kind::Integer) {
            reader.record(Fault::WrongType, elementPath(reader, key, i), e.position());
            return false;
        }
        const std::int64_t n = e.integer();
        // Compared in 64 bits before the cast, so 4294967297 is recorded as out of range instead
        // of wrapping to 1.
        if (n < INT32_MIN || n > INT32_MAX || (bounds.min && n < *bounds.min) || (bounds.max && n > *bounds.max)) {
            reader.record(Fault::OutOfRange, elementPath(reader, key, i), e.position());
            return false;
        }
        values.push_back(static_cast<std::int32_t>(n));
    }
    *out = std::move(values);
    return true;
}

// On failure the given bounds come back, so keys that depend on this pair are still checked
// against the wider limits. With bounds 0 to 12, [2, 8] returns 2 to 8 and [8, 2] returns 0 to 12.
Bounds readPair(TableReader& reader, std::string_view key, Pair* out, Bounds bounds)
{
    Pair pair;
    if (!readIncreasing(reader, key, &pair, bounds))
        return bounds;
    *out = pair;
    return Bounds{pair.low, pair.high};
}

void readComfort(TableReader& reader, std::string_view key, Comfort* out, Bounds bounds)
{
    std::optional<TableReader> child = openTable(reader, key);
    if (!child)
        return;
    const bool warningLow = child->readNumber("warningLow", &out->warningLow, bounds);
    const bool low = child->readNumber("low", &out->low, bounds);
    const bool high = child->readNumber("high", &out->high, bounds);
    const bool warningHigh = child->readNumber("warningHigh", &out->warningHigh, bounds);
    // Two keys are compared only when both were read, so a bad key does not cause a second fault
    // about order. A warning may equal its neighbour, but high must lie above low: 1, 1, 4, 4
    // passes and 1, 2, 2, 4 is refused on high.
    if (warningLow && low && out->warningLow > out->low)
        child->refuse("low", Refusal::OutOfOrder);
    if (low && high && !(out->high > out->low))
        child->refuse("high", Refusal::OutOfOrder);
    if (high && warningHigh && out->high > out->warningHigh)
        child->refuse("warningHigh", Refusal::OutOfOrder);
    child->rejectUnread();
}

void readControlRange(TableReader& reader, std::string_view domainKey, std::string_view rangeKey,
                      std::string_view stepKey, std::string_view comfortKey, ControlRange* out, Bounds bounds)
{
    // The domain must come first, since its returned bounds limit both range and comfort; the step
    // does not depend on it.
    const Bounds domainBounds = readPair(reader, domainKey, &out->domain, bounds);
    readIncreasing(reader, rangeKey, &out->range, domainBounds);
    reader.readNumber(stepKey, &out->step, Bounds{0.0, 1000.0});
    readComfort(reader, comfortKey, &out->comfort, domainBounds);
}

void readZone(TableReader& reader, Bounds bounds, std::string_view key, Pair* out)
{
    std::optional<TableReader> child = openTable(reader, key);
    if (!child)
        return;
    const bool from = child->readNumber("fromHz", &out->low, bounds);
    const bool to = child->readNumber("toHz", &out->high, bounds);
    // Both fields are already stored at this point, so a zone refused for its order still leaves
    // its values in out.
    if (from && to && !(out->high > out->low))
        child->refuse("toHz", Refusal::OutOfOrder);
    child->rejectUnread();
}

void readLimits(TableReader& reader, std::string_view key, Pair* out, Bounds bounds)
{
    std::optional<TableReader> child = openTable(reader, key);
    if (!child)
        return;
    // Unlike readZone, this works on a local pair, so a refused or half-read pair leaves out as it
    // was.
    Pair pair;
    const bool min = child->readNumber("min", &pair.low, bounds);
    const bool max = child->readNumber("max", &pair.high, bounds);
    if (min && max) {
        if (pair.high > pair.low)
            *out = pair;
        else
            child->refuse("max", Refusal::OutOfOrder);
    }
    child->rejectUnread();
}

void readLaw(TableReader& reader, std::string_view key, Law* out, Bounds bounds, bool allowByDepth)
{
    std::optional<TableReader> child = openTable(reader, key);
    if (!child)
        return;
    const bool from = child->readNumber("from", &out->from, bounds);
    const bool to = child->readNumber("to", &out->to, bounds);
    std::string word;
    bool known = false;
    if (child->readString("law", &word)) {
        if (word == "linear") {
            out->kind = LawKind::linear;
            known = true;
        } else if (word == "geometric") {
            out->kind = LawKind::geometric;
            known = true;
        } else if (word == "byDepth") {
            out->kind = LawKind::byDepth;
            known = true;
        } else {
            child->refuse("law", Refusal::NotOneOf);
        }
    }
    // The law is judged against the ends only when all three keys were read. From 0 to 10 passes
    // as linear but is OutsideLaw as geometric, which needs both ends above 0; byDepth needs the
    // caller's consent and both ends at 1 or more.
    if (from && to && known) {
        bool ok = true;
        if (out->kind == LawKind::geometric)
            ok = out->from > 0 && out->to > 0;
        else if (out->kind == LawKind::byDepth)
            ok = allowByDepth && out->from >= 1 && out->to >= 1;
        if (!ok)
            child->refuse("law", Refusal::OutsideLaw);
    }
    child->rejectUnread();
}

void readDeviceRange(FaultList& faults, TableReader& reader, Pair* normal, Pair* hard, Pair* domain)
{
    const Bounds domainBounds = readPair(reader, "domain", domain, Bounds{-6.0, 6.0});
    // The domain must include 0: [-6, 0] passes, while [1, 6] is stored and then recorded as out
    // of range. The test looks at whatever domain holds, also after a failed read.
    if (domain->low > 0 || domain->high < 0)
        recordOutOfRange(faults, reader, "domain");
    // Limits for normal when hard is not stored; with hard at [-4, 3], normal must lie within -4
    // to 3.
    Bounds normalBounds{-24.0, 24.0};
    if (readIncreasing(reader, "hard", hard, domainBounds))
        normalBounds = Bounds{hard->low, hard->high};
    readIncreasing(reader, "normal", normal, normalBounds);
}

void readBand(FaultList& faults, TableReader& reader, Engine::Band* out, std::vector<std::int32_t>& usedBands)
{
    if (reader.readInt("band", &out->band, IntBounds{0, 23})) {
        // usedBands belongs to the caller and carries the claimed numbers from one call to the
        // next, so bands that must differ have to share one list. A repeated number is refused but
        // stays in out->band.
        if (std::find(usedBands.begin(), usedBands.end(), out->band) != usedBands.end())
            reader.refuse("band", Refusal::Duplicate);
        else
            usedBands.push_back(out->band);
    }
    readDeviceRange(faults, reader, &out->normal, &out->hard, &out->domain);
    reader.readNumber("step", &out->step, Bounds{0.0, 3.0});
}

void readLevel(TableReader& reader, std::string_view key, ObservationLevel* out)
{
    std::string word;
    if (!reader.readString(key, &word))
        return;
    // The index is cast straight to ObservationLevel, so the word order must follow the enum's
    // values from 0.
    static constexpr std::string_view words[] = {"error", "warning", "note", "reading"};
    for (std::size_t i = 0; i < 4; ++i) {
        if (word == words[i]) {
            *out = static_cast<ObservationLevel>(i);
            return;
        }
    }
    reader.refuse(key, Refusal::NotOneOf);
}

void refuseElement(FaultList&, TableReader& reader, std::string_view key, std::size_t index, Refusal refusal)
{
    // Points at the closest position available: the element, else the key's value when it is no
    // array or too short, else the table.
    toml::Position at = reader.table().position;
    if (const toml::Entry* e = reader.table().find(key)) {
        at = e->value.position();
        if (e->value.kind() == toml::Kind::Array && e->value.array().size() > index)
            at = e->value.array()[index].position();
    }
    reader.record(Fault::Refused, elementPath(reader, key, index), at, refusal);
}

void recordOutOfRange(FaultList&, TableReader& reader, std::string_view key)
{
    reader.record(Fault::OutOfRange, reader.pathOf(key), valuePosition(reader, key));
}

} // namespace korvane::session::config::detail
