#pragma once

#include "measure/Said.h"

#include "core/config/Loaded.h"
#include "core/session/records/Command.h"
#include "core/session/records/LoudnessMode.h"
#include "targets/TargetKeys.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvello::vantrel {

/** One target as the menu and the master side see it. */
struct TargetChoice {
    std::string key;
    std::string name;  ///< English name
    std::string group; ///< "main", "max", "standard", "delivery", "aggregator" or "streaming"
    double lufs = 0;   ///< target loudness, LUFS
    double dbtp = 0;   ///< true-peak ceiling, dBTP
    std::int32_t sampleRate = 0; ///< Hz; 0 keeps the source's rate
    std::int32_t bitDepth = 0;   ///< bits; 0 keeps the source's
    bool autoLoudness = false;   ///< a loudness mode chooses the loudness; `lufs` is only its guide
};

/** The user's change to a target; an absent field keeps the target's own value. */
struct TargetEdit {
    std::optional<double> lufs;
    std::optional<double> dbtp;
};

/** The character of a master. */
enum class Character : std::uint8_t { neutral = 0, warm = 1 };

/** The mastering targets over the core's compiled-in configuration: rows, the keys the core
    knows them by, the commands that set them, their numbers, names, notes and pass counts.
    Built once per process on first use; every member is a read afterwards. */
class TargetCatalog
{
public:
    /** The one catalogue of the process. */
    static const TargetCatalog& instance();

    /** The configuration row of the key (through its alias), or null. */
    const korvane::session::config::Target* row(std::string_view key) const;
    /** The core's key of an alias, else the key. */
    std::string sessionKey(std::string_view key) const;
    /** The loudness mode to ask for: an alias's mode, curve4Dense for standards and services. */
    static std::optional<korvane::session::LoudnessMode> curveMode(std::string_view key);
    /** SetTarget, followed by EditTarget when a loudness, ceiling or mode is to be given; each
        takes the next id. The SetTarget's name views the alias table or `key`, which the caller
        keeps alive until the commands are applied. */
    std::vector<korvane::session::Command> requests(std::string_view key, const TargetEdit& edit,
                                                    unsigned long long& nextId) const;
    /** The numbers a rule-4 landing aims at, with the edit's numbers over them. */
    static std::optional<TargetNumbers> rule4Target(std::string_view key, const TargetEdit& edit);
    /** The largest audible damage a damage stop may accept; none when not finite. */
    std::optional<double> damageMax(std::string_view key, const TargetEdit& edit) const;
    /** The loudness ceiling of a rule-4 mode, LUFS. */
    std::optional<double> modeCeiling(std::string_view key) const;
    /** The EditDevice that sets a rule-4 or numbered target's saturation character, or nothing. */
    static std::vector<korvane::session::Command> characterEdits(std::string_view key, Character character,
                                                                 unsigned long long& nextId);
    /** The menu group of a configuration row. */
    std::string groupOf(const korvane::session::config::Target& row) const;
    /** The choice of a configuration row in a group. */
    TargetChoice choiceOf(const korvane::session::config::Target& row, std::string group) const;
    /** The release targets and "own" take the built-in rule-4 numbers and a fixed loudness. */
    static TargetChoice released(TargetChoice choice);
    /** The choice of an alias key over its core row. */
    std::optional<TargetChoice> curveChoice(std::string_view key) const;
    /** The choice of any key. */
    std::optional<TargetChoice> choice(std::string_view key) const;
    /** Every target of the catalogue, each key once, in catalogue order. */
    std::vector<TargetChoice> choices() const;
    /** How many mastering passes a master of the key is expected to take. */
    int expectedPasses(std::string_view key) const;
    /** The note under a by-ear or curve mode; empty for every other key. */
    std::string note(std::string_view key) const;
    /** The note as a text to say in any language; empty (none) where there is no note. */
    Said noteSaid(std::string_view key) const;

private:
    TargetCatalog();

    korvane::session::config::Loaded config_;
};

/** The catalogue's choices. */
std::vector<TargetChoice> targetChoices();

/** The catalogue's loudness ceiling of a rule-4 mode. */
std::optional<double> rule4ModeCeiling(std::string_view key);

/** The loudness a master for `choice` aims at, LUFS: a mode's "up to" figure, any other
    target's own loudness. */
double aimedLufs(const TargetChoice& choice);

} // namespace orvello::vantrel
