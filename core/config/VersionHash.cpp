/*
 * Computes two 64-bit hashes over the parsed targets, engine and bands tables: one without
 * exclusions and one that leaves out listed paths. Walk descends through a table and mixes tags,
 * lengths and contents into a hash variable owned by versionPair. The sections are mixed in a
 * fixed order with a marker byte between them, and changing the order, a tag or a marker changes
 * the results. Keys are sorted before hashing, except for the target rows in the full hash, where
 * written order counts.
 */
#include "core/config/VersionHash.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace korvane::session::config::detail {

// Each path drops the whole subtree below it: notes removes every note, edit.lufs.from a single
// key. Changing one of these values alters the full hash only.
const std::array<std::string_view, 8> kTargetsPresentation = {
    "main", "notes", "edit.lufs.from", "edit.lufs.to", "edit.lufs.green", "edit.tp.from", "edit.tp.to", "edit.tp.green",
};

const std::array<std::string_view, 52> kEnginePresentation = {
    "defaults",
    "landing.preLimiterCacheMb",
    "limiter.peakClipper.densityMinusDb",
    "limiter.peakClipper.densityWithinDb",
    "hpf.slopesNormal",
    "hpf.comfort",
    "hpf.curveTopDb",
    "hpf.curveBottomDb",
    "hpf.curveStepDb",
    "hpf.curveHeadroomDb",
    "hpf.marks",
    "monoBass.zones",
    "monoBass.comfort",
    "glue.comfort",
    "glue.mixComfort",
    "glue.thresholdDbComfort",
    "glue.ratioComfort",
    "glue.kneeDbComfort",
    "glue.attackMsComfort",
    "glue.releaseMsComfort",
    "limiter.releaseMsComfort",
    "limiter.lookaheadMsComfort",
    "saturation.driveComfort",
    "saturation.cut",
    "tilt.normal",
    "low.normal",
    "bands.body.normal",
    "bands.mud.normal",
    "bands.forward.normal",
    "bands.brightness.normal",
    "bands.air.normal",
    "eq",
    "observations.doubtfulBelow",
    "observations.clipping",
    "observations.dcOffset",
    "observations.bitsUnused",
    "observations.edgeSilence",
    "observations.hum",
    "observations.humWandered",
    "observations.spectralWall",
    "observations.infraLow",
    "observations.wideBass",
    "observations.polarity",
    "observations.alreadyLimited",
    "observations.vinylTop",
    "observations.kinds",
    "observations.sibilance",
    "observations.alreadyMastered",
    "crest",
    "cost",
    "progress",
    "blindTest",
};

// Added to the engine exclusions only when deEsserOffered returns false.
const std::array<std::string_view, 2> kEngineWhileNoDeEsser = {"deEsser", "stereoBursts"};

namespace {

// A start value of our own; the FNV-1a prime.
constexpr std::uint64_t kStart = 0x4B4F5256414E4531ull;
constexpr std::uint64_t kPrime = 0x00000100000001B3ull;
// Bounds the recursion. The root is at depth 0, and a table below depth 16 adds no bytes to the
// hash.
constexpr std::size_t kMaxWalkDepth = 16;

// Holds a reference to the caller's hash, so several walks can carry on one running value. The
// path and exclusion lists are views, so the tables and path arrays must stay alive during the
// walk.
class Walk {
public:
    Walk(std::uint64_t& h, bool writtenRows) : h_(h), writtenRows_(writtenRows) {}

    /** Paths excluded from this walk, each split at its dots. */
    std::vector<std::vector<std::string_view>> excluded;
    /** True while walking the targets document (its `targets` rows may keep written order). */
    bool targetsDocument = false;

    void mix(std::uint8_t b) { h_ = (h_ ^ b) * kPrime; }
    void mixBytes(std::uint64_t v, int bytes)
    {
        // Takes the lowest byte first by shifting, so the result does not depend on the machine's
        // byte order: 0x0102 over four bytes is mixed as 02, 01, 00, 00.
        for (int i = 0; i < bytes; ++i)
            mix(static_cast<std::uint8_t>(v >> (8 * i)));
    }

    void table(const toml::Table& t, std::size_t depth)
    {
        if (depth > kMaxWalkDepth)
            return;
        mix(4);
        std::vector<const toml::Entry*> entries;
        entries.reserve(t.size());
        for (const toml::Entry& e : t.entries())
            entries.push_back(&e);
        // Only the table directly at targets keeps its written order; the fields inside each row
        // are still sorted. Swapping two rows thus changes the full hash but not the other one.
        const bool written = writtenRows_ && targetsDocument && path_.size() == 1 && path_[0] == "targets";
        if (!written)
            std::sort(entries.begin(), entries.end(), [](const toml::Entry* a, const toml::Entry* b) {
                return toml::compareKeys(a->key, b->key) < 0;
            });
        for (const toml::Entry* e : entries) {
            // Pushed before the exclusion test, which compares the complete path, and popped on
            // either outcome so the next sibling starts from the same parent.
            path_.push_back(e->key);
            if (!isExcluded()) {
                mix(5);
                // The length goes in front of the characters, so keys and values of different
                // lengths cannot run together into the same byte sequence.
                mixBytes(e->key.size(), 4);
                for (const char c : e->key)
                    mix(static_cast<std::uint8_t>(c));
                value(e->value, depth);
            }
            path_.pop_back();
        }
        mix(6);
    }

    void value(const toml::Value& v, std::size_t depth)
    {
        switch (v.kind()) {
        case toml::Kind::String:
            mix(0);
            mixBytes(v.string().size(), 4);
            for (const char c : v.string())
                mix(static_cast<std::uint8_t>(c));
            break;
        case toml::Kind::Integer:
        case toml::Kind::Decimal: {
            // Integers and decimals share one tag and are both hashed as doubles, so writing 3 or
            // 3.0 gives the same hash.
            double d = v.kind() == toml::Kind::Integer ? static_cast<double>(v.integer()) : v.decimal().toDouble();
            if (d == 0.0)
                d = 0.0; // -0.0 hashes as +0.0
            std::uint64_t bits = 0;
            std::memcpy(&bits, &d, sizeof bits);
            mix(1);
            mixBytes(bits, 8);
            break;
        }
        case toml::Kind::Bool:
            mix(2);
            mix(v.boolean() ? 1 : 0);
            break;
        case toml::Kind::Array:
            mix(3);
            mixBytes(v.array().size(), 4);
            for (const toml::Value& e : v.array())
                value(e, depth);
            break;
        case toml::Kind::Table: table(v.table(), depth + 1); break;
        // Uses the same tag and count as a plain array, so double-bracket tables and an inline
        // array of the same tables hash alike.
        case toml::Kind::TableArray:
            mix(3);
            mixBytes(v.tables().size(), 4);
            for (const toml::Table& t : v.tables())
                table(t, depth + 1);
            break;
        }
    }

private:
    bool isExcluded() const
    {
        // The size test comes first because std::equal reads as many elements from path_ as parts
        // has. It also means that excluding edit.tp.from leaves edit.tp itself in the hash.
        for (const auto& parts : excluded)
            if (parts.size() == path_.size() && std::equal(parts.begin(), parts.end(), path_.begin()))
                return true;
        return false;
    }

    std::uint64_t& h_;
    bool writtenRows_;
    std::vector<std::string_view> path_;
};

// Cuts at each dot, so edit.tp.from gives edit, tp and from; a path without dots gives one part.
// The parts point into the characters passed in.
std::vector<std::string_view> split(std::string_view path)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = path.find('.', start);
        parts.push_back(path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos)
            return parts;
        start = dot + 1;
    }
}

template <std::size_t N>
void addPaths(Walk& walk, const std::array<std::string_view, N>& paths)
{
    for (const std::string_view p : paths)
        walk.excluded.push_back(split(p));
}

// Only an offered key holding a literal false counts as not offered. A missing section, a missing
// key or a value of another kind all answer true.
bool deEsserOffered(const toml::Table& engine)
{
    const toml::Entry* section = engine.find("deEsser");
    if (section == nullptr || section->value.kind() != toml::Kind::Table)
        return true;
    const toml::Entry* offered = section->value.table().find("offered");
    if (offered == nullptr || offered->value.kind() != toml::Kind::Bool)
        return true;
    return offered->value.boolean();
}

} // namespace

Versions versionPair(const toml::Table& targets, const toml::Table& engine, const toml::Table& bands)
{
    Versions versions;

    std::uint64_t full = kStart;
    Walk fullWalk(full, true);
    fullWalk.targetsDocument = true;
    fullWalk.table(targets, 0);
    // Switched off so that a key called targets in the engine or bands table is sorted like any
    // other.
    fullWalk.targetsDocument = false;
    fullWalk.mix(0x45);
    fullWalk.table(engine, 0);
    fullWalk.mix(0x42);
    fullWalk.table(bands, 0);
    versions.full = full;

    std::uint64_t bare = kStart;
    Walk targetsWalk(bare, false);
    addPaths(targetsWalk, kTargetsPresentation);
    targetsWalk.table(targets, 0);
    targetsWalk.mix(0x45);
    // A separate walk per section keeps the exclusions apart: progress is skipped in the engine
    // table but would count in targets or bands. The three walks continue the same hash, so they
    // must run in this order.
    Walk engineWalk(bare, false);
    addPaths(engineWalk, kEnginePresentation);
    if (!deEsserOffered(engine))
        addPaths(engineWalk, kEngineWhileNoDeEsser);
    engineWalk.table(engine, 0);
    engineWalk.mix(0x42);
    Walk bandsWalk(bare, false);
    bandsWalk.table(bands, 0);
    versions.withoutPresentation = bare;
    return versions;
}

} // namespace korvane::session::config::detail
