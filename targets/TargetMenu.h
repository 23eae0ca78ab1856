#pragma once

#include "targets/TargetKeys.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvello::vantrel {

/** One target of the menu. */
struct TargetRow {
    std::string key;
    std::string name; ///< English name
    std::string note; ///< a second line; the menu leaves it empty
    std::optional<double> lufs; ///< loudness shown, LUFS
    double dbtp = 0;            ///< true-peak ceiling, dBTP
    bool byMode = false;        ///< a loudness mode chooses the loudness
    std::optional<double> upToLufs; ///< the loudest a rule-4 mode goes, LUFS
};

/** One group of the menu. */
struct TargetGroup {
    std::string title; ///< phrase-book key of the heading; empty for none
    std::vector<TargetRow> rows;
    bool character = false; ///< the character switch stands under the heading
    bool own = false;       ///< holds the own target and its pickers
};

/** The menu of mastering targets: built once per process from the catalogue's choices. */
class TargetMenu
{
public:
    /** The one menu of the process. */
    static const TargetMenu& of();

    /** Some row of `groups` or `more` has this key. */
    bool offers(std::string_view key) const;
    /** Stored wishes brought to their current keys, withdrawn and dropped keys left out. */
    static std::vector<std::string> offered(const std::vector<std::string>& wishes);
    /** Those keys the menu shows, in menu order, each once. */
    std::vector<std::string> ordered(const std::vector<std::string>& keys) const;
    /** The loudness values offered for the own target: -20 to -6 LUFS by 0.5. */
    static const std::vector<double>& ownLufs();
    /** The ceilings offered for the own target. */
    static const std::vector<double>& ownDbtp();
    /** The numbers snapped to the offered values (ties to the lower); non-finite to -14 / -1. */
    static TargetNumbers onGrid(TargetNumbers numbers);

    std::vector<TargetGroup> groups; ///< always shown
    std::vector<TargetGroup> more;   ///< shown when the user asks for more

private:
    TargetMenu();
};

} // namespace orvello::vantrel
