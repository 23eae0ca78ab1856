/*
 * Fills loaded.targets from the root table of the targets document, recording faults instead of
 * stopping. The order in bindTargets matters: the edit knobs come first because an accepted tp
 * domain sets the limits for the rows, and the rows come before default, main and notes because
 * those name rows already bound. readKnob and readRow each handle one table through its own
 * TableReader. Words are turned into enum values by their position in the word arrays.
 */
#include "core/config/TargetsBinder.h"

#include "core/config/ShapeReaders.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace korvane::session::config::detail {

namespace {

// The index of the matching word is cast straight to the enum, so each array must list its words
// in the order of the enumerators: delivery, at index 1, becomes TargetGroup::delivery. Without a
// match the destination is left alone.
template <class Enum, std::size_t N>
bool wordOf(const std::array<std::string_view, N>& words, const std::string& word, Enum* out)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (words[i] == word) {
            *out = static_cast<Enum>(i);
            return true;
        }
    }
    return false;
}

constexpr std::array<std::string_view, 3> kGroups = {"streaming", "delivery", "aggregator"};
// The first word is spelled differently from its enumerator: specification gives
// TargetClass::standard.
constexpr std::array<std::string_view, 3> kClasses = {"specification", "streaming", "other"};
constexpr std::array<std::string_view, 3> kNoteKinds = {"measured", "practice", "noNormalisation"};
constexpr std::array<std::string_view, 17> kLoudnessModes = {
    "manual",       "maxClean",      "maxDense",     "maxExtreme",    "maxNuke",      "curveClean",
    "curveDense",   "curveExtreme",  "curveNuke",    "curve3Clean",   "curve3Dense",  "curve3Extreme",
    "curve3Nuke",   "curve4Clean",   "curve4Dense",  "curve4Extreme", "curve4Nuke",
};

// A required word from a word table; an unknown word is refused and not stored.
template <class Enum, std::size_t N>
void readWord(TableReader& reader, std::string_view key, const std::array<std::string_view, N>& words, Enum* out)
{
    std::string word;
    if (!reader.readString(key, &word))
        return;
    if (!wordOf(words, word, out))
        reader.refuse(key, Refusal::NotOneOf);
}

// An optional flag whose default is false: writing false is refused.
void readFlag(TableReader& reader, std::string_view key, bool* out)
{
    // An absent flag makes readBool return false, which skips the refusal. Only a false that was
    // really written is refused.
    if (reader.readBool(key, out, true) && !*out)
        reader.refuse(key, Refusal::WrittenDefault);
}

// Starting limits for the rows. bindTargets replaces tp, monoBass and lowDb when the document or
// the engine supplies a range; hpfFloor stays fixed.
struct RowLimits {
    Bounds tp{-6.0, -0.1};
    Bounds monoBass{60.0, 300.0};
    // Bounds are inclusive, so open ends are made with neighbouring values: the smallest positive
    // normal double shuts out 0, and the upper value shuts out 4000.
    Bounds hpfFloor{std::numeric_limits<double>::min(), 3999.999999999};
    Bounds lowDb{-6.0, 6.0};
};

bool isRow(const Targets& targets, const std::string& name)
{
    return targets.find(name) != nullptr;
}

void readRow(FaultList& faults, TableReader& row, Target& target, const RowLimits& limits)
{
    const toml::Table& table = row.table();
    readWord(row, "group", kGroups, &target.group);
    readWord(row, "class", kClasses, &target.targetClass);
    row.readNumber("lufs", &target.lufs);
    row.readNumber("tp", &target.tp, limits.tp);
    row.readNumber("monoBass", &target.monoBass, limits.monoBass);
    row.readNumber("hpfFloor", &target.hpfFloor, limits.hpfFloor);
    // The bounds admit 6 to 96 and the remainder test narrows that to multiples of 6: 12 passes,
    // 15 is refused. The refused number still stays in the target.
    if (row.readInt("hpfSlopeDbPerOct", &target.hpfSlopeDbPerOct, IntBounds{6, 96}) &&
        target.hpfSlopeDbPerOct % 6 != 0)
        row.refuse("hpfSlopeDbPerOct", Refusal::NotOneOf);
    row.readNumber("noteLossDb", &target.noteLossDb, Bounds{0.1, 3.0});
    // Zero is allowed and means the source's rate, so the gap from 1 to 7999 needs a test of its
    // own. 44100 passes, 4000 is out of range.
    if (row.readInt("sampleRate", &target.sampleRate, IntBounds{0, 384000}) && target.sampleRate >= 1 &&
        target.sampleRate <= 7999)
        recordOutOfRange(faults, row, "sampleRate");
    // Values outside 16 to 24 fail in readInt as OutOfRange; those between the two ends, such as
    // 20, are refused here.
    if (row.readInt("bitDepth", &target.bitDepth, IntBounds{16, 24}) && target.bitDepth != 16 &&
        target.bitDepth != 24)
        row.refuse("bitDepth", Refusal::NotOneOf);
    readFlag(row, "noClipper", &target.noClipper);
    readFlag(row, "vinyl", &target.vinyl);
    readFlag(row, "sourceRatePass", &target.sourceRatePass);

    // Looking in the table directly neither marks the key nor records a fault, so an absent mode
    // is skipped quietly and keeps its default. Writing that default out is refused.
    if (table.find("loudnessMode") != nullptr) {
        std::string word;
        if (row.readString("loudnessMode", &word)) {
            if (!wordOf(kLoudnessModes, word, &target.loudnessMode))
                row.refuse("loudnessMode", Refusal::NotOneOf);
            else if (target.loudnessMode == LoudnessMode::manual)
                row.refuse("loudnessMode", Refusal::WrittenDefault);
        }
    }
    // sampleRate is also 0 when the key is absent, which has already recorded Missing. The lookup
    // keeps that case from adding a second fault here.
    if (target.sourceRatePass && target.sampleRate == 0 && table.find("sampleRate") != nullptr)
        row.refuse("sourceRatePass", Refusal::NotApplicable);
    if (table.find("lowDb") != nullptr) {
        // Read into a local first, so the optional stays empty when the number is rejected.
        double lowDb = 0;
        if (row.readNumber("lowDb", &lowDb, limits.lowDb))
            target.lowDb = lowDb;
    }
    if (table.find("album") != nullptr) {
        if (std::optional<TableReader> album = openTable(row, "album")) {
            AlbumTarget value;
            // Both reads run before either result is tested. Joining them with && would skip
            // desktopOnly after a bad lufs, and rejectUnread would then call it unknown.
            const bool lufs = album->readNumber("lufs", &value.lufs);
            const bool desktopOnly = album->readBool("desktopOnly", &value.desktopOnly);
            if (lufs && desktopOnly)
                target.album = value;
            album->rejectUnread();
        }
    }
}

} // namespace

void readKnob(TableReader& edit, std::string_view key, EditKnob* out, Bounds* rowBounds)
{
    std::optional<TableReader> knob = openTable(edit, key);
    if (!knob)
        return;
    Bounds limits;
    // The loudness knob has a fixed word as its domain, so its limits stay open and out->domain is
    // not written. Any other key is read as a true-peak knob.
    if (key == "lufs") {
        std::string domain;
        if (knob->readString("domain", &domain) && domain != "finite")
            knob->refuse("domain", Refusal::Fixed);
    } else {
        limits = Bounds{-6.0, -0.1};
        // NaN marks "not stored": readPair leaves the pair alone unless accepted.
        constexpr double unset = std::numeric_limits<double>::quiet_NaN();
        Pair domain{unset, unset};
        const Bounds accepted = readPair(*knob, "domain", &domain, limits);
        if (!std::isnan(domain.low)) {
            out->domain = domain;
            // The accepted domain replaces the default limits for from, to and green, and through
            // rowBounds for the tp of the rows. With a domain of -3 to -0.5, a from of -4 is out
            // of range.
            limits = accepted;
            if (rowBounds != nullptr)
                *rowBounds = accepted;
        }
    }
    const bool from = knob->readNumber("from", &out->from, limits);
    const bool to = knob->readNumber("to", &out->to, limits);
    // Equal ends are refused too. If either read failed there is no order to judge, and only that
    // fault stands.
    if (from && to && !(out->to > out->from))
        knob->refuse("to", Refusal::OutOfOrder);
    // Green is confined to from and to when these are in order. With -16 and -8 the limits are -16
    // to -8; otherwise the knob's own limits apply, so one bad end does not cause further faults.
    const Bounds greenLimits = from && to && out->from < out->to ? Bounds{out->from, out->to} : limits;
    std::vector<double> green;
    if (readNumbers(*knob, "green", &green, greenLimits)) {
        if (green.size() != 2)
            knob->refuse("green", Refusal::NotAPair);
        else if (!(green[1] > green[0]))
            knob->refuse("green", Refusal::OutOfOrder);
        else
            out->green = Pair{green[0], green[1]};
    }
    knob->readNumber("step", &out->step, Bounds{0.0, 1.0});
    knob->rejectUnread();
}

void bindTargets(FaultList& faults, TableReader& root, Loaded& loaded, const Engine& engine)
{
    Targets& targets = loaded.targets;
    RowLimits limits;

    if (std::optional<TableReader> edit = openTable(root, "edit")) {
        readKnob(*edit, "lufs", &targets.lufs, nullptr);
        readKnob(*edit, "tp", &targets.tp, &limits.tp);
        edit->rejectUnread();
    }

    // The engine's range is taken only when low is below high. A pair of 0 and 0 leaves the
    // starting 60 to 300 in force.
    if (engine.monoBass.frequencyDomain.low < engine.monoBass.frequencyDomain.high)
        limits.monoBass = Bounds{engine.monoBass.frequencyDomain.low, engine.monoBass.frequencyDomain.high};
    if (engine.low.domain.low < engine.low.domain.high)
        limits.lowDb = Bounds{engine.low.domain.low, engine.low.domain.high};

    if (std::optional<TableReader> rows = openTable(root, "targets")) {
        for (const toml::Entry& entry : rows->table().entries()) {
            if (entry.key.empty())
                rows->refuse(entry.key, Refusal::EmptyKey);
            // Looking up each entry by its own key marks it consumed, since any name is allowed
            // here. Without this rejectUnread would report the rows as unknown.
            const toml::Value* value = rows->find(entry.key);
            if (value == nullptr)
                continue;
            if (value->kind() != toml::Kind::Table) {
                rows->record(Fault::WrongType, rows->pathOf(entry.key), value->position());
                continue;
            }
            TableReader row = rows->child(value->table(), entry.key);
            Target target;
            target.name = entry.key;
            readRow(faults, row, target, limits);
            // The row is kept even when some of its fields had faults, so default, main and notes
            // can still name it without drawing a NotATarget fault as well.
            targets.rows.push_back(std::move(target));
            row.rejectUnread();
        }
        rows->rejectUnread();
    }

    if (root.readString("default", &targets.defaultTarget) && !isRow(targets, targets.defaultTarget))
        root.refuse("default", Refusal::NotATarget);

    if (root.readStrings("main", &targets.main)) {
        for (std::size_t i = 0; i < targets.main.size(); ++i)
            if (!isRow(targets, targets.main[i]))
                refuseElement(faults, root, "main", i, Refusal::NotATarget);
        // Runs over the whole list, known names or not. An unknown name written twice gets
        // NotATarget at both places and Duplicate at the second.
        refuseDuplicates(faults, root, "main", targets.main);
    }

    if (std::optional<TableReader> notes = openTable(root, "notes")) {
        for (const toml::Entry& entry : notes->table().entries()) {
            std::string word;
            if (!notes->readString(entry.key, &word))
                continue;
            NoteKind kind = NoteKind::measured;
            // The word is checked before the name, so a note wrong in both ways records only
            // NotOneOf.
            if (!wordOf(kNoteKinds, word, &kind))
                notes->refuse(entry.key, Refusal::NotOneOf);
            else if (!isRow(targets, entry.key))
                notes->refuse(entry.key, Refusal::NotATarget);
            else
                targets.notes.push_back(TargetNote{entry.key, kind});
        }
        notes->rejectUnread();
    }
}

} // namespace korvane::session::config::detail

namespace korvane::session::config {

// Uses the same words as the binder but records nothing, so an unknown word and the word other
// give the same result.
TargetClass targetClassNamed(std::string_view word)
{
    for (std::size_t i = 0; i < detail::kClasses.size(); ++i)
        if (detail::kClasses[i] == word)
            return static_cast<TargetClass>(i);
    return TargetClass::other;
}

} // namespace korvane::session::config
