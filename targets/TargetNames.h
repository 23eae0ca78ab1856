#pragma once

#include "targets/TargetKeys.h"

#include <string>
#include <string_view>

namespace orvello::vantrel {

/** The English name of a target key; the key itself when it has no name of its own. */
std::string englishTargetName(std::string_view key);

/** "Own", the loudness and the ceiling to a tenth: "Own −14 / −1". */
std::string ownTargetName(const TargetNumbers& numbers);

/** A stored name with the " 4" mark of the older rule-4 mode names taken out: "Dense 4, Nuke 4"
    reads "Dense, Nuke"; "Clean 45" and "Clean 4.5" stay as they are. */
std::string withoutRule4Mark(std::string name);

} // namespace orvello::vantrel
