/*
 * Turns the text of a project into an ImportedProject, or into a refusal with an answer code and a
 * position. The text is parsed to a TOML tree, and table readers then walk it, gathering problems
 * in one list instead of stopping at the first. Defaults for the chosen target are placed before
 * the device tables are read, so the text overrides just what it holds. If the list stays empty,
 * the edition and the target name are checked, a fresh proposal is computed for the same target,
 * and the imported devices are compared with it field by field.
 */
#include "core/exchange/ProjectReader.h"

#include "core/config/TableReader.h"
#include "core/exchange/ProjectFields.h"
#include "core/exchange/ProjectWriter.h"
#include "core/planner/DevicePlacement.h"
#include "core/planner/DevicePlans.h"
#include "core/planner/PlanView.h"
#include "core/planner/Proposal.h"
#include "core/session/records/Answer.h"
#include "core/numbers/NumberScan.h"
#include "core/toml/EstimateBytes.h"
#include "core/toml/Parser.h"

#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

namespace korvane::session::detail {

namespace {

using config::detail::BindFault;
using config::detail::TableReader;

// BindFault kinds as the reader records them.
constexpr std::uint32_t kMissing = 0;
constexpr std::uint32_t kWrongType = 1;
constexpr std::uint32_t kOutOfRange = 2;
constexpr std::uint32_t kUnknownKey = 3;
// The kind that refuse() records; the answer code then travels in the fault's refusal member
// instead of being derived from the kind.
constexpr std::uint32_t kRefused = 4;

/** The Answer code of a recorded problem; a refusal carries its own. */
std::uint8_t codeOf(const BindFault& f)
{
    switch (f.kind) {
    case kMissing: return codeOf(AnswerCode::ProjectMissing);
    case kWrongType: return codeOf(AnswerCode::ProjectType);
    case kOutOfRange: return codeOf(AnswerCode::OutOfDomain);
    case kUnknownKey: return codeOf(AnswerCode::ProjectUnknownKey);
    case kRefused: return static_cast<std::uint8_t>(f.refusal);
    }
    // Reached only for a kind outside the five above.
    return codeOf(AnswerCode::ProjectSyntax);
}

/** The key's own position in the reader's table, else the table's. */
toml::Position keyPosition(const TableReader& r, std::string_view key)
{
    // A missing key has no position of its own, so the problem points at the table that should
    // have held it.
    const toml::Entry* e = r.table().find(key);
    return e != nullptr ? e->keyPosition : r.table().position;
}

/** Records a refusal with an Answer code at a key of the reader's table. */
void refuse(TableReader& r, std::string_view key, std::uint8_t answer)
{
    BindFault f;
    f.kind = kRefused;
    // The full dotted path is stored, because locate() later takes the device and the field out of
    // it.
    f.key = r.pathOf(key);
    f.position = keyPosition(r, key);
    f.refusal = answer;
    r.faults().push_back(std::move(f));
}

/** Records a problem at a key of the reader's table, pointing at the key itself. */
void problemAt(TableReader& r, config::Fault fault, std::string_view key)
{
    r.record(fault, r.pathOf(key), keyPosition(r, key));
}

// The reads of one value: each looks the key up (marking it read), records WrongType or
// OutOfRange at the key when the value does not fit, and answers whether `out` was written.

bool readString(TableReader& r, std::string_view key, std::string& out, bool optional)
{
    // With optional false, the lookup itself reports a missing key, so a null result needs no
    // further record here. On every false return `out` keeps its earlier value, which lets callers
    // pass in a default.
    const toml::Value* v = r.find(key, optional);
    if (v == nullptr)
        return false;
    if (v->kind() != toml::Kind::String) {
        problemAt(r, config::Fault::WrongType, key);
        return false;
    }
    out = v->string();
    return true;
}

bool readBool(TableReader& r, std::string_view key, bool& out, bool optional = true)
{
    const toml::Value* v = r.find(key, optional);
    if (v == nullptr)
        return false;
    if (v->kind() != toml::Kind::Bool) {
        problemAt(r, config::Fault::WrongType, key);
        return false;
    }
    out = v->boolean();
    return true;
}

bool readInt(TableReader& r, std::string_view key, std::int32_t& out)
{
    const toml::Value* v = r.find(key, true);
    if (v == nullptr)
        return false;
    if (v->kind() != toml::Kind::Integer) {
        problemAt(r, config::Fault::WrongType, key);
        return false;
    }
    // The range is tested on the 64-bit value, before the cast to 32 bits could change it.
    if (v->integer() < INT32_MIN || v->integer() > INT32_MAX) {
        problemAt(r, config::Fault::OutOfRange, key);
        return false;
    }
    out = static_cast<std::int32_t>(v->integer());
    return true;
}

/** An integer within +-900,719,925,474,099 or a decimal, as a double. */
bool readNumber(TableReader& r, std::string_view key, double& out)
{
    // The limit lies well below 2^53, so each accepted integer converts to a double without
    // rounding.
    constexpr std::int64_t kExactIntegerLimit = 900719925474099;
    const toml::Value* v = r.find(key, true);
    if (v == nullptr)
        return false;
    if (v->kind() == toml::Kind::Integer) {
        if (v->integer() < -kExactIntegerLimit || v->integer() > kExactIntegerLimit) {
            problemAt(r, config::Fault::OutOfRange, key);
            return false;
        }
        out = static_cast<double>(v->integer());
        return true;
    }
    if (v->kind() == toml::Kind::Decimal && v->decimal().valid()) {
        out = v->decimal().toDouble();
        return true;
    }
    // A decimal that arrives here has failed valid(), so it counts as out of range; any other kind
    // is a wrong type.
    problemAt(r, v->kind() == toml::Kind::Decimal ? config::Fault::OutOfRange : config::Fault::WrongType, key);
    return false;
}

/** A child reader over the table at key; WrongType at the key when it is there but no table. */
std::optional<TableReader> subtable(TableReader& r, std::string_view key, bool optional = true)
{
    // An absent optional table and one of the wrong type both give nullopt; only the second leaves
    // a problem in the list.
    const toml::Value* v = r.find(key, optional);
    if (v == nullptr)
        return std::nullopt;
    if (v->kind() != toml::Kind::Table) {
        problemAt(r, config::Fault::WrongType, key);
        return std::nullopt;
    }
    return r.child(v->table(), key);
}

/** Reads a number written as a TOML number or as a string holding one, checks it against the
    knob and stores it with zero as +0. True when a value was read, even if then refused. */
bool readFieldNumber(TableReader& r, std::string_view key, const Knob& knob, unsigned rate, double& out)
{
    // The entry is first looked up directly in the table to learn its kind, and the read that
    // marks the key as used follows in either branch.
    double value = 0.0;
    const toml::Entry* e = r.table().find(key);
    if (e != nullptr && e->value.kind() == toml::Kind::String) {
        std::string text;
        readString(r, key, text, true);
        TextCursor cursor{text.data(), text.size()};
        cursor.ok = true;
        const NumberToken token = scanNumber(cursor);
        // The scan must use up the whole string, so text left over after a number is refused as a
        // wrong type, just like text that holds no number.
        if (!cursor.ok || cursor.position != text.size() || !decimalToDouble(token.first, token.length, value)) {
            refuse(r, key, codeOf(AnswerCode::ProjectType));
            return false;
        }
    } else if (!readNumber(r, key, value)) {
        return false;
    }
    // At most one refusal is recorded: the knob is asked only about finite values. A refused value
    // is still stored and reported as read, and the recorded fault is what ends the import later.
    if (!std::isfinite(value))
        refuse(r, key, codeOf(AnswerCode::NotFinite));
    else if (!knob.accepts(value, rate))
        refuse(r, key, codeOf(AnswerCode::OutOfDomain));
    // Negative zero compares equal to 0.0, so this replaces it with positive zero and leaves other
    // values alone.
    out = value == 0.0 ? 0.0 : value;
    return true;
}

/** The 0-to-1 range of the share fields. */
const Knob& unitKnob()
{
    // Built once on first use and kept for the life of the program, so the returned reference
    // stays valid.
    static const Knob unit = [] {
        Knob k;
        k.domain = KnobDomain::range;
        k.from = k.low = toml::Decimal{0, 1, false};
        k.to = k.high = toml::Decimal{10, 1, false};
        return k;
    }();
    return unit;
}

/** The knob of a number field. */
const Knob& knobOf(const Rules& r, Device device, std::size_t field)
{
    // The index is the field number, not the member number. It must belong to a field that holds a
    // double: the null entries stand at the switch, mode and oversampling fields, which other
    // readLayer overloads handle. For example, glue field 4 gives the ratio knob, and saturation
    // field 5, its share, gives the unit knob.
    switch (device) {
    case Device::hpf: return r.hpfFq;
    case Device::monoBass: return field == 1 ? r.monoBassFq : r.monoBassWidth;
    case Device::glue: {
        const Knob* knobs[] = {nullptr, &r.glueUpToDb, &r.glueMix, &r.glueThresholdDb, &r.glueRatio,
                               &r.glueKneeDb, &r.glueAttackMs, &r.glueReleaseMs, &unitKnob()};
        return *knobs[field];
    }
    case Device::saturation: return field == 1 ? r.saturationDrive : field == 2 ? r.saturationMix : unitKnob();
    case Device::tilt: return r.tiltDb;
    case Device::limiter: {
        const Knob* knobs[] = {nullptr, &r.limiterNeedlesDb, &r.limiterReleaseMs, &r.limiterLookaheadMs,
                               nullptr, &unitKnob()};
        return *knobs[field];
    }
    case Device::low: return r.lowDb;
    case Device::bands: {
        const Knob* knobs[] = {&r.bandsBody, &r.bandsMud, &r.bandsForward, &r.bandsBrightness, &r.bandsAir};
        return *knobs[field];
    }
    case Device::dither: break;
    }
    return unitKnob();
}

/** What reading one field needs besides its reader. */
struct FieldContext
{
    const Rules& rules;
    unsigned rate;
    Device device;
    std::size_t field;
};

// One layer value of a field, by its kind. Each answers whether a value was read.

bool readLayer(TableReader& r, std::string_view layer, const FieldContext&, bool& out)
{
    return readBool(r, layer, out);
}

bool readLayer(TableReader& r, std::string_view layer, const FieldContext& c, double& out)
{
    return readFieldNumber(r, layer, knobOf(c.rules, c.device, c.field), c.rate, out);
}

bool readLayer(TableReader& r, std::string_view layer, const FieldContext& c, std::int32_t& out)
{
    if (!readInt(r, layer, out))
        return false;
    // Integers of the hpf device are checked as a slope, and those of other devices as an
    // oversampling factor. A refused integer still counts as read.
    const bool accepted = c.device == Device::hpf ? c.rules.slope(out) : c.rules.oversampling(out);
    if (!accepted)
        refuse(r, layer, codeOf(AnswerCode::NotOneOf));
    return true;
}

bool readLayer(TableReader& r, std::string_view layer, const FieldContext&, SaturationType& out)
{
    std::string word;
    if (!readString(r, layer, word, true))
        return false;
    // An unknown word leaves `out` as it was and records NotOneOf. The result is still true,
    // because a string was present.
    if (const auto type = saturationTypeNamed(word))
        out = *type;
    else
        refuse(r, layer, codeOf(AnswerCode::NotOneOf));
    return true;
}

bool readLayer(TableReader& r, std::string_view layer, const FieldContext&, NeedlesMode& out)
{
    std::string word;
    if (!readString(r, layer, word, true))
        return false;
    if (!needlesNamed(word, &out))
        refuse(r, layer, codeOf(AnswerCode::NotOneOf));
    return true;
}

// Reads both layers of one field. The machine value is written in place, so without a machine key
// the placed default stays. The hand value goes through a copy and is marked touched only when a
// value was read; a hand value equal to the machine value therefore still counts as an edit. Keys
// other than the two layers are rejected at the end.
template <class T>
void readField(TableReader& device, std::string_view key, const FieldContext& c, T& machine, Touched<T>& hand)
{
    std::optional<TableReader> field = subtable(device, key);
    if (!field)
        return;
    readLayer(*field, kMachineLayer, c, machine);
    T value = hand.value;
    if (readLayer(*field, kHandLayer, c, value))
        hand = {value, true};
    field->rejectUnread();
}

/** The field number of the i-th member of a device's field record. */
std::size_t fieldNumber(Device device, std::size_t member)
{
    // Saturation's key table has an empty entry at number 3, so its members 3 and 4, type and
    // share, map to fields 4 and 5. Members of other devices keep their index.
    return device == Device::saturation && member >= 3 ? member + 1 : member;
}

// Reads one device table, leaving the device at its defaults when the table is absent. The
// record's members are visited as tuples of references, so each read writes straight into
// `layers`. The machine and hand tuples must list their members in the same order as the key
// table.
template <template <template <class> class> class F>
void readDevice(TableReader& root, const Rules& rules, unsigned rate, Device device, Layers<F>& layers)
{
    const std::string_view key = kDeviceKeys[static_cast<std::size_t>(device)];
    std::optional<TableReader> table = subtable(root, key);
    if (!table)
        return;
    auto machine = fieldsOf(layers.machine);
    auto hand = fieldsOf(layers.hand);
    const auto keys = fieldKeys(device);
    // The comma fold runs from left to right, so problems are recorded in field order whatever
    // order the text uses.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (readField(*table, keys[fieldNumber(device, I)], FieldContext{rules, rate, device, fieldNumber(device, I)},
                   std::get<I>(machine), std::get<I>(hand)),
         ...);
    }(std::make_index_sequence<std::tuple_size_v<decltype(machine)>>{});
    // Must follow the reads of all fields, since a key not yet looked up would be reported as
    // unknown.
    table->rejectUnread();
}

// The order of these calls decides which device's problem is recorded first, and readProject
// reports just the first one.
void readDevices(TableReader& root, const Rules& rules, unsigned rate, Devices& d)
{
    readDevice(root, rules, rate, Device::hpf, d.hpf);
    readDevice(root, rules, rate, Device::monoBass, d.monoBass);
    readDevice(root, rules, rate, Device::glue, d.glue);
    readDevice(root, rules, rate, Device::saturation, d.saturation);
    readDevice(root, rules, rate, Device::tilt, d.tilt);
    readDevice(root, rules, rate, Device::limiter, d.limiter);
    readDevice(root, rules, rate, Device::dither, d.dither);
    readDevice(root, rules, rate, Device::low, d.low);
    readDevice(root, rules, rate, Device::bands, d.bands);
}

/** Reads target.lufs or target.tp: a table holding only a hand number. */
void readTargetNumber(TableReader& target, std::string_view key, const Knob& knob, unsigned rate,
                      std::optional<double>& out)
{
    // An absent table leaves `out` empty, which later means no edit. Since hand is the one key
    // looked up, a machine key here is rejected as unread.
    std::optional<TableReader> table = subtable(target, key);
    if (!table)
        return;
    double value = 0.0;
    if (readFieldNumber(*table, kHandLayer, knob, rate, value))
        out = value;
    table->rejectUnread();
}

/** Device and field from a problem's dotted path: the target's three edits, or a device table,
    a dot, one of its field keys and a dot. */
void locate(std::string_view path, ImportOutcome& outcome)
{
    // These match the whole path and set the field to 0, 1 or 2 while the device stays empty,
    // which tells a target edit from a device field.
    static constexpr std::string_view kTargetFields[] = {"target.lufs.hand", "target.tp.hand",
                                                         "target.loudnessMode.hand"};
    for (std::uint8_t i = 0; i < 3; ++i) {
        if (path == kTargetFields[i]) {
            outcome.field = i;
            return;
        }
    }
    for (std::uint32_t d = 0; d < kDeviceCount; ++d) {
        const std::string_view device = kDeviceKeys[d];
        // The dot after the name is required, so a key that merely begins with a device name does
        // not match.
        if (path.size() <= device.size() || path.substr(0, device.size()) != device || path[device.size()] != '.')
            continue;
        const std::string_view rest = path.substr(device.size() + 1);
        const auto keys = fieldKeys(static_cast<Device>(d));
        for (std::size_t f = 0; f < keys.size(); ++f) {
            const std::string_view k = keys[f];
            // "saturation.type.hand" gives device saturation and field 4. A path that ends at the
            // field, such as "hpf.fq", has no dot after the key and sets neither device nor field.
            if (!k.empty() && rest.size() > k.size() && rest.substr(0, k.size()) == k && rest[k.size()] == '.') {
                outcome.device = static_cast<Device>(d);
                outcome.field = static_cast<std::uint8_t>(f);
                return;
            }
        }
        return;
    }
}

void refuseAt(ImportOutcome& outcome, std::uint8_t answer, const toml::Position& at)
{
    // Clears the device and sets the field to 255, so a location left by an earlier refusal cannot
    // stay. For the same reason locate() has to run after this call.
    outcome.code = answer;
    outcome.line = at.line;
    outcome.column = at.column;
    outcome.device.reset();
    outcome.field = 255;
}

/** The rules edition's verdict on a text's `defaults`: 0, 26 or 28. */
std::uint8_t editionVerdict(std::string_view text, std::string_view edition)
{
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // The length is tested first, which keeps the indexed reads inside the text.
    if (text.size() != 7 || !digit(text[0]) || !digit(text[1]) || !digit(text[2]) || !digit(text[3]) ||
        text[4] != '-' || !digit(text[5]) || !digit(text[6]))
        return codeOf(AnswerCode::UnknownDefaults);
    const int month = (text[5] - '0') * 10 + (text[6] - '0');
    if (month < 1 || month > 12)
        return codeOf(AnswerCode::UnknownDefaults);
    // Year and month have fixed width and leading zeros, so comparing the characters also compares
    // the time. A later edition gives NewerDefaults, and an earlier one gives UnknownDefaults.
    const int order = text.compare(edition);
    return order > 0 ? codeOf(AnswerCode::NewerDefaults) : order < 0 ? codeOf(AnswerCode::UnknownDefaults) : 0;
}

/** A field value as a difference counts it. */
double asNumber(bool v) { return v ? 1.0 : 0.0; }
double asNumber(double v) { return v; }
double asNumber(std::int32_t v) { return static_cast<double>(v); }
// Enumerations count by their underlying value, so the type "tube" becomes 4.0 in a recorded
// difference.
double asNumber(SaturationType v) { return static_cast<double>(static_cast<std::int32_t>(v)); }
double asNumber(NeedlesMode v) { return static_cast<double>(static_cast<std::uint8_t>(v)); }

/** What checking a field against the proposal needs. */
struct PlanCheck
{
    ImportedProject& project;
    const PlanInputs& inputs;
    const toml::Table& root;
};

/** The position of a field's layer key: the deepest of layer key, field key, device table and
    root that the text holds. */
toml::Position layerPosition(const toml::Table& root, Device device, std::string_view field, std::string_view layer)
{
    // Each step down replaces the position with a more exact one, and the first missing level
    // returns what has been reached. If the text has a glue table without a ratio, the answer is
    // the position of the glue key.
    toml::Position at = root.position;
    const toml::Entry* d = root.find(kDeviceKeys[static_cast<std::size_t>(device)]);
    if (d == nullptr)
        return at;
    at = d->keyPosition;
    if (d->value.kind() != toml::Kind::Table)
        return at;
    const toml::Entry* f = d->value.table().find(field);
    if (f == nullptr)
        return at;
    at = f->keyPosition;
    if (f->value.kind() != toml::Kind::Table)
        return at;
    const toml::Entry* l = f->value.table().find(layer);
    return l != nullptr ? l->keyPosition : at;
}

// Compares one field with the proposal. A hand edit is refused when the device is outside the set,
// or when the target and channels do not offer it; dither is exempt from the second test. A
// machine value that differs is recorded as a difference, and it is also refused if the device is
// outside the set.
template <class T>
void checkField(PlanCheck& c, Device device, std::size_t field, T& imported, const T& proposed,
                const Touched<T>& hand)
{
    ImportedProject& p = c.project;
    const std::string_view key = fieldKeys(device)[field];
    // Glue fields from thresholdDb on take the proposed value, so what the text says about them is
    // dropped and never counts as a difference.
    if (device == Device::glue && field >= 3)
        imported = proposed;
    const bool inSet = c.inputs.hasDevice(device);
    if (p.outcome.code == AnswerCode::Accepted && hand.touched &&
        (!inSet || (device != Device::dither && !offered(c.inputs.rules, p.target, c.inputs.channels, device))))
        refuseAt(p.outcome, codeOf(AnswerCode::NotOffered), layerPosition(c.root, device, key, kHandLayer));
    const double a = asNumber(imported);
    const double b = asNumber(proposed);
    // Two ordered comparisons instead of an inequality, so a NaN on either side is not a
    // difference.
    if (a < b || a > b) {
        if (!inSet)
            refuseAt(p.outcome, codeOf(AnswerCode::NotOffered), layerPosition(c.root, device, key, kMachineLayer));
        // Once the array is full, further differences are dropped and the count stays at its size.
        if (p.differenceCount < p.differences.size())
            p.differences[p.differenceCount++] = {device, static_cast<std::uint8_t>(field), a, b};
    }
}

// Walks three tuples of the same shape in step. The imported machine layer is not const, because
// checkField may overwrite its glue values.
template <template <template <class> class> class F>
void checkDevice(PlanCheck& c, Device device, Layers<F>& imported, const Layers<F>& proposed)
{
    auto machine = fieldsOf(imported.machine);
    const auto planned = fieldsOf(proposed.machine);
    const auto hand = fieldsOf(imported.hand);
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (checkField(c, device, fieldNumber(device, I), std::get<I>(machine), std::get<I>(planned), std::get<I>(hand)),
         ...);
    }(std::make_index_sequence<std::tuple_size_v<decltype(machine)>>{});
}

// The call order is also the order of the recorded differences: by device, then by field.
void checkAgainstPlan(PlanCheck& c, const Devices& proposed)
{
    Devices& d = c.project.devices;
    checkDevice(c, Device::hpf, d.hpf, proposed.hpf);
    checkDevice(c, Device::monoBass, d.monoBass, proposed.monoBass);
    checkDevice(c, Device::glue, d.glue, proposed.glue);
    checkDevice(c, Device::saturation, d.saturation, proposed.saturation);
    checkDevice(c, Device::tilt, d.tilt, proposed.tilt);
    checkDevice(c, Device::limiter, d.limiter, proposed.limiter);
    checkDevice(c, Device::dither, d.dither, proposed.dither);
    checkDevice(c, Device::low, d.low, proposed.low);
    checkDevice(c, Device::bands, d.bands, proposed.bands);
}

} // namespace

// Marks just the values the text gave as touched, so the proposal sees the same target edits as
// the imported project.
TargetFields<Touched> targetEditsOf(const ImportedProject& project)
{
    TargetFields<Touched> edits;
    if (project.lufs)
        edits.lufs = {*project.lufs, true};
    if (project.tp)
        edits.tp = {*project.tp, true};
    if (project.loudnessMode)
        edits.loudnessMode = {*project.loudnessMode, true};
    return edits;
}

Checked importBytes(std::string_view text)
{
    // The final sum is doubled, so it has to stay below 2^63 to fit in 64 bits.
    constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
    const toml::ByteCount n = toml::estimateBytes(text);
    Checked checked;
    // Each step is checked before it is taken, so nothing wraps.
    const bool tooLarge = [&] {
        // Bounding keyParts by division first keeps the multiplication by 104 below from wrapping.
        if (n.nodeBytes >= kHalf || n.keyParts > (kHalf / 104) - 4)
            return true;
        const std::uint64_t parts = (n.keyParts + 4) * 104;
        // The tests rely on their order: elementBytes is known to be below the limit before it is
        // subtracted, and so is pathBytes before the third test.
        if (n.elementBytes >= kHalf || n.pathBytes >= kHalf - n.elementBytes ||
            parts >= kHalf - n.elementBytes - n.pathBytes)
            return true;
        const std::uint64_t rest = n.elementBytes + n.pathBytes + parts;
        // Both terms are below 2^63 here, so their sum fits in 64 bits and can be compared
        // directly.
        return n.nodeBytes + rest >= kHalf;
    }();
    if (tooLarge) {
        checked.code = codeOf(AnswerCode::ProjectTooLarge);
        return checked;
    }
    // The four added key parts give a minimum: with all counts at zero the result is 2 * 4 * 104 =
    // 832 bytes.
    checked.bytes = 2 * (n.nodeBytes + n.elementBytes + n.pathBytes + (n.keyParts + 4) * 104);
    checked.largest = checked.bytes;
    return checked;
}

ImportedProject readProject(std::string_view text, const PlanInputs& inputs)
{
    ImportedProject p;
    const toml::ParseResult parsed = toml::parse(text, 0);
    if (!parsed.ok) {
        refuseAt(p.outcome, codeOf(AnswerCode::ProjectSyntax), {parsed.error.line, parsed.error.column});
        return p;
    }
    const Rules rules = detail::rules();
    // A reference into `parsed`, which therefore has to outlive the readers and the later position
    // lookups.
    const toml::Table& doc = parsed.table;
    config::detail::FaultList faults;
    TableReader root(doc, faults);

    std::string defaults;
    readString(root, "defaults", defaults, false);
    readBool(root, "manual", p.manual, false);
    std::string name;
    bool nameRead = false;
    // Refusals about the target point here. The position narrows from the document to the target
    // table, and then to the name key if there is one.
    toml::Position namePosition = doc.position;
    if (std::optional<TableReader> target = subtable(root, "target", false)) {
        nameRead = readString(*target, "name", name, false);
        namePosition = keyPosition(*target, "name");
        readTargetNumber(*target, "lufs", rules.targetLufs, inputs.rate, p.lufs);
        readTargetNumber(*target, "tp", rules.targetTp, inputs.rate, p.tp);
        if (std::optional<TableReader> mode = subtable(*target, "loudnessMode")) {
            std::string word;
            LoudnessMode value = LoudnessMode::manual;
            // When the loudnessMode table is present its hand key is required, whereas the lufs
            // and tp tables may lack theirs.
            if (readString(*mode, kHandLayer, word, false)) {
                // No landing serves curve4Nuke: it is refused as a target edit refuses it.
                if (LoudnessModes::ofProjectKeyword(word, &value) && value != LoudnessMode::curve4Nuke)
                    p.loudnessMode = value;
                else
                    refuse(*mode, kHandLayer, codeOf(AnswerCode::NotOneOf));
            }
            mode->rejectUnread();
        }
        target->rejectUnread();
    }
    // An unknown name falls back to the default target for now, so the device tables can still be
    // read and their problems found. The refusal for the name comes later.
    const std::optional<std::uint16_t> found = nameRead ? rules.find(name) : std::nullopt;
    p.target = found.value_or(rules.defaultTarget);
    // Must come before readDevices, which overwrites just the fields the text holds, and after the
    // target is settled, because the defaults depend on it.
    placeDefaults(rules, p.target, inputs.channels, p.devices);
    readDevices(root, rules, inputs.rate, p.devices);
    root.rejectUnread();

    // Structural problems outrank the checks that follow, and the first one recorded decides the
    // answer.
    if (!faults.empty()) {
        const BindFault& first = faults.front();
        refuseAt(p.outcome, codeOf(first), first.position);
        locate(first.key, p.outcome);
        return p;
    }
    if (const std::uint8_t verdict = editionVerdict(defaults, rulesEdition(rules)); verdict != AnswerCode::Accepted) {
        // The entry must exist here: a missing `defaults` key has already been recorded as a fault
        // and ended the import above.
        refuseAt(p.outcome, verdict, doc.find("defaults")->keyPosition);
        return p;
    }
    if (!found) {
        refuseAt(p.outcome, codeOf(AnswerCode::UnknownTarget), namePosition);
        return p;
    }

    // A copy of the inputs with the text's target and edits, so the proposal is computed for the
    // same goal the text describes.
    PlanInputs planned = inputs;
    planned.target = p.target;
    planned.targetEdits = targetEditsOf(p);
    // The three results share one heap block that is freed on each return path; the names below
    // are references into it.
    auto proposal = std::make_unique<std::tuple<Devices, DevicePlans, PlanFindings>>();
    auto& [devices, plans, findings] = *proposal;
    propose(planned, devices, plans, findings);
    // A pending plan has no final values to compare with, so the import is refused before any
    // field is checked.
    if (anyPending(plans)) {
        refuseAt(p.outcome, codeOf(AnswerCode::PlanPending), namePosition);
        return p;
    }
    // The check uses the caller's own inputs for the device set, channels and rules, and takes the
    // target from the project.
    PlanCheck check{p, inputs, doc};
    checkAgainstPlan(check, devices);
    return p;
}

} // namespace korvane::session::detail
