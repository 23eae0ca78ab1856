/*
 * Answers questions about a target key by combining small compiled-in tables with the loaded
 * configuration. A key first passes through the alias table, which gives the core's key for the
 * row lookup and the loudness mode to request; a key without an alias is looked up as it stands.
 * Built-in numbers replace the row's for the release targets and "own", and in rule4Target a
 * user's edit goes over whichever numbers were found. The configuration is loaded once, when
 * instance() first runs, and the static rule4Target reads it through that same instance.
 */
#include "targets/TargetCatalog.h"

#include "core/config/Config.h"
#include "core/config/EmbeddedDocuments.h"
#include "core/experiment/Rule4Target.h"
#include "core/session/records/SaturationType.h"
#include "core/text/NumberStyle.h"
#include "measure/SpokenLanguage.h"
#include "targets/TargetNames.h"

#include <array>
#include <cmath>
#include <utility>

namespace orvello::vantrel {

namespace config = korvane::session::config;
namespace command = korvane::session::command;
using korvane::session::Command;
using korvane::session::LoudnessMode;

namespace {

struct Alias {
    std::string_view key;
    std::string_view coreKey;
    LoudnessMode mode;
};

// Several keys share one core row: the three curve4 modes and "own" all borrow maxExtreme's, so
// whatever must differ between them has to come from the mode, the key or kRule4Targets. "lp",
// "cd" and "club" map to themselves and stand here for their mode.
constexpr std::array<Alias, 11> kAliases{{
    {"curveClean", "maxClean", LoudnessMode::curveClean},
    {"curveDense", "maxDense", LoudnessMode::curveDense},
    {"curveExtreme", "maxExtreme", LoudnessMode::curveExtreme},
    {"curveNuke", "maxNuke", LoudnessMode::curveNuke},
    {"curve4Clean", "maxExtreme", LoudnessMode::curve4Clean},
    {"curve4Dense", "maxExtreme", LoudnessMode::curve4Dense},
    {"curve4Extreme", "maxExtreme", LoudnessMode::curve4Extreme},
    {"lp", "lp", LoudnessMode::curve4Dense},
    {"cd", "cd", LoudnessMode::curve4Dense},
    {"club", "club", LoudnessMode::curve4Dense},
    {"own", "maxExtreme", LoudnessMode::curve4Dense},
}};

struct Rule4Numbers {
    std::string_view key;
    TargetNumbers numbers;
};

// The release targets and "own" aim at these numbers, not at their configuration rows'.
constexpr std::array<Rule4Numbers, 4> kRule4Targets{{
    {"lp", {-14, -3}},
    {"cd", {-10, -0.5}},
    {"club", {-8, -1}},
    {"own", {-14, -1}},
}};

const Alias* aliasOf(std::string_view key)
{
    for (const Alias& alias : kAliases)
        if (alias.key == key)
            return &alias;
    return nullptr;
}

const TargetNumbers* builtInRule4(std::string_view key)
{
    for (const Rule4Numbers& row : kRule4Targets)
        if (row.key == key)
            return &row.numbers;
    return nullptr;
}

/** The key the core knows: a view of the alias table or of `key` itself. */
std::string_view sessionKeyView(std::string_view key)
{
    const Alias* alias = aliasOf(key);
    return alias ? alias->coreKey : key;
}

/** The index of a rule-4 mode in the engine's clean, dense, extreme arrays. */
std::optional<std::size_t> rule4Index(std::optional<LoudnessMode> mode)
{
    if (mode == LoudnessMode::curve4Clean)
        return 0;
    if (mode == LoudnessMode::curve4Dense)
        return 1;
    if (mode == LoudnessMode::curve4Extreme)
        return 2;
    return std::nullopt;
}

} // namespace

TargetCatalog::TargetCatalog() : config_(config::Config::load()) {}

const TargetCatalog& TargetCatalog::instance()
{
    // A function-local static is initialised once even when threads race to the first call, and
    // the object is const from then on.
    static const TargetCatalog catalog;
    return catalog;
}

const config::Target* TargetCatalog::row(std::string_view key) const
{
    return config_.targets.find(sessionKeyView(key));
}

std::string TargetCatalog::sessionKey(std::string_view key) const { return std::string(sessionKeyView(key)); }

std::optional<LoudnessMode> TargetCatalog::curveMode(std::string_view key)
{
    // By-ear keys such as "maxClean" reach the end and get no mode, so requests() leaves the mode
    // of their row alone.
    if (const Alias* alias = aliasOf(key))
        return alias->mode;
    if (isKeyIn(kStandards, key) || isKeyIn(kServices, key))
        return LoudnessMode::curve4Dense;
    return std::nullopt;
}

std::vector<Command> TargetCatalog::requests(std::string_view key, const TargetEdit& edit,
                                             unsigned long long& nextId) const
{
    std::vector<Command> commands;
    commands.push_back(command::SetTarget{nextId++, sessionKeyView(key)});
    command::EditTarget values;
    // A target with its own numbers gets no loudness or ceiling in the command; its edit takes
    // effect through rule4Target() instead. With nextId 7, "lp" edited to -12 gives SetTarget 7
    // and an EditTarget 8 that carries only curve4Dense.
    if (!hasTargetNumbers(key)) {
        values.lufs = edit.lufs;
        values.tp = edit.dbtp;
    }
    values.loudnessMode = curveMode(key);
    // An EditTarget with nothing to set is not sent and uses up no id: "maxClean" with an empty
    // edit yields the SetTarget alone.
    if (values.lufs || values.tp || values.loudnessMode) {
        values.id = nextId++;
        commands.push_back(values);
    }
    return commands;
}

std::optional<TargetNumbers> TargetCatalog::rule4Target(std::string_view key, const TargetEdit& edit)
{
    std::optional<TargetNumbers> numbers;
    if (const TargetNumbers* builtIn = builtInRule4(key)) {
        numbers = *builtIn;
    } else if (isKeyIn(kStandards, key) || isKeyIn(kServices, key)) {
        // The key is looked up without the alias step, which is enough because no standard or
        // service has an alias.
        if (const config::Target* row = instance().config_.targets.find(key))
            numbers = TargetNumbers{row->lufs, row->tp};
    }
    // Each edited field replaces its number separately: "cd" edited to -9 LUFS aims at -9 and
    // keeps its -0.5 dBTP. A key that found no numbers stays empty even when the edit has both.
    if (numbers) {
        if (edit.lufs)
            numbers->lufs = *edit.lufs;
        if (edit.dbtp)
            numbers->dbtp = *edit.dbtp;
    }
    return numbers;
}

std::optional<double> TargetCatalog::damageMax(std::string_view key, const TargetEdit& edit) const
{
    // NaN marks that no limit was found, so the finite test below covers both a missing limit and
    // an unusable configured one.
    double value = std::nan("");
    // The limit is chosen by the edited loudness, not the target's original one, so changing the
    // loudness can change the damage allowed.
    if (const auto numbers = rule4Target(key, edit)) {
        value = korvane::session::detail::rule4TargetSettingOf(
                    korvane::toml::embedded::View::of(config::embedded::engine), numbers->lufs)
                    .damageMax;
    } else if (const auto index = rule4Index(curveMode(key)); index && isRule4ModeKey(key)) {
        value = config_.engine.landing.rule4.damageMax[*index];
    }
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<double> TargetCatalog::modeCeiling(std::string_view key) const
{
    // Without this test "lp" or "spotify" would report the dense mode's ceiling, since their mode
    // is curve4Dense as well.
    if (!isRule4ModeKey(key))
        return std::nullopt;
    const auto index = rule4Index(curveMode(key));
    // "curve4Nuke" passes the key test but has no alias and so no mode, which leaves no index to
    // read.
    if (!index)
        return std::nullopt;
    return config_.engine.landing.rule4.ceilingLufs[*index];
}

std::vector<Command> TargetCatalog::characterEdits(std::string_view key, Character character,
                                                   unsigned long long& nextId)
{
    const bool rule4Mode = isRule4ModeKey(key);
    if (!rule4Mode && !hasTargetNumbers(key))
        return {};
    // Tape needs both the warm character and a rule-4 mode. A numbered target gets cubic for
    // either character, so warm and neutral give "cd" the same command.
    const auto type = character == Character::warm && rule4Mode ? korvane::session::SaturationType::tape
                                                                : korvane::session::SaturationType::cubic;
    command::SaturationEdit saturation;
    saturation.type = static_cast<std::uint8_t>(type);
    std::vector<Command> commands;
    commands.push_back(command::EditDevice{nextId++, saturation, korvane::session::Device::saturation});
    return commands;
}

std::string TargetCatalog::groupOf(const config::Target& row) const
{
    // The first match wins: a row in the configuration's main list is "main" even when it is also
    // a loudness mode or a standard.
    if (isKeyIn(config_.targets.main, row.name))
        return "main";
    if (row.loudnessMode != LoudnessMode::manual)
        return "max";
    if (isKeyIn(kStandards, row.name))
        return "standard";
    switch (row.group) {
    case config::TargetGroup::delivery: return "delivery";
    case config::TargetGroup::aggregator: return "aggregator";
    default: return "streaming";
    }
}

TargetChoice TargetCatalog::choiceOf(const config::Target& row, std::string group) const
{
    TargetChoice choice{row.name,      englishTargetName(row.name), std::move(group), row.lufs, row.tp,
                        row.sampleRate, row.bitDepth,               row.loudnessMode != LoudnessMode::manual};
    return released(std::move(choice));
}

TargetChoice TargetCatalog::released(TargetChoice choice)
{
    // The lookup goes by choice.key, so the key must be final before this call. The fixed loudness
    // also clears autoLoudness, which the core row may have set.
    if (const TargetNumbers* numbers = builtInRule4(choice.key)) {
        choice.lufs = numbers->lufs;
        choice.dbtp = numbers->dbtp;
        choice.autoLoudness = false;
    }
    return choice;
}

std::optional<TargetChoice> TargetCatalog::curveChoice(std::string_view key) const
{
    const config::Target* target = row(key);
    if (!target)
        return std::nullopt;
    TargetChoice choice = choiceOf(*target, key == "own" ? std::string("main") : groupOf(*target));
    // choiceOf() filled in the core row's name and released the choice under it. For "own" that
    // row is maxExtreme, which has no built-in numbers, so the key is replaced first and the
    // choice released again to get -14 LUFS and -1 dBTP.
    choice.key = std::string(key);
    choice.name = englishTargetName(key);
    return released(std::move(choice));
}

std::optional<TargetChoice> TargetCatalog::choice(std::string_view key) const
{
    if (aliasOf(key))
        return curveChoice(key);
    const config::Target* target = row(key);
    if (!target)
        return std::nullopt;
    return choiceOf(*target, groupOf(*target));
}

std::vector<TargetChoice> TargetCatalog::choices() const
{
    std::vector<TargetChoice> list;
    const auto listed = [&list](std::string_view key) {
        for (const TargetChoice& c : list)
            if (c.key == key)
                return true;
        return false;
    };
    const auto addRowOf = [&](std::string_view key) {
        // The check uses the row's name, not the key asked for, because the name is what becomes
        // the choice's key.
        if (const config::Target* target = row(key); target && !listed(target->name))
            list.push_back(choiceOf(*target, groupOf(*target)));
    };
    const auto addCurve = [&](std::string_view key) {
        if (auto c = curveChoice(key))
            list.push_back(std::move(*c));
    };

    // The order of these steps is the catalogue order that callers see. The last loop picks up the
    // configuration rows not listed by then.
    for (const std::string& key : config_.targets.main)
        addRowOf(key);
    addCurve("own");
    for (const std::string& key : kByEar)
        addRowOf(key);
    for (const std::string& key : kCurveModes)
        addCurve(key);
    for (const std::string& key : kRule4Modes)
        addCurve(key);
    for (const std::string& key : kStandards)
        addRowOf(key);
    for (const config::Target& target : config_.targets.rows)
        if (!listed(target.name))
            list.push_back(choiceOf(target, groupOf(target)));
    return list;
}

int TargetCatalog::expectedPasses(std::string_view key) const
{
    const auto& passes = config_.engine.progress.master;
    // Numbered targets are counted as curve4Dense, whose alias leads to the maxExtreme row, so
    // that row's mode decides their passes.
    const config::Target* target = row(hasTargetNumbers(key) ? std::string_view("curve4Dense") : key);
    if (target) {
        switch (target->loudnessMode) {
        case LoudnessMode::maxClean: return passes.expectedPassesMaxClean;
        case LoudnessMode::maxDense: return passes.expectedPassesMaxDense;
        case LoudnessMode::maxExtreme: return passes.expectedPassesMaxExtreme;
        case LoudnessMode::maxNuke: return passes.expectedPassesMaxNuke;
        default: break;
        }
    }
    return passes.expectedPasses;
}

std::string TargetCatalog::note(std::string_view key) const
{
    const Said said = noteSaid(key);
    return said.empty() ? std::string() : said.text();
}

Said TargetCatalog::noteSaid(std::string_view key) const
{
    const config::Target* target = row(key);
    // Rule-4 modes and "own" resolve to the maxExtreme row, so they are excluded by key; otherwise
    // they could show a note with that row's loudness.
    if (!target || target->loudnessMode == LoudnessMode::manual || isRule4ModeKey(key) || hasTargetNumbers(key))
        return {};
    // A whole loudness is said without decimals and any other with one: -9 stays "-9", while -9.5
    // keeps its half.
    const bool whole = target->lufs == std::floor(target->lufs);
    return Said::words("maxModeNote",
                       {Said::amount(target->lufs, korvane::session::text::Unit::none, whole ? 0 : 1, false)});
}

std::vector<TargetChoice> targetChoices() { return TargetCatalog::instance().choices(); }

std::optional<double> rule4ModeCeiling(std::string_view key) { return TargetCatalog::instance().modeCeiling(key); }

// A rule-4 mode's choice.lufs comes from the shared maxExtreme row, so its ceiling takes
// precedence. "curve4Nuke" has no ceiling and falls back to choice.lufs.
double aimedLufs(const TargetChoice& choice) { return rule4ModeCeiling(choice.key).value_or(choice.lufs); }

} // namespace orvello::vantrel
