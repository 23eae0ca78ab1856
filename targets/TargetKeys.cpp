/*
 * Sorts target keys into kinds by exact, case-sensitive membership in the header's lists.
 */
#include "targets/TargetKeys.h"

#include <algorithm>

namespace orvello::vantrel {

bool isKeyIn(const std::vector<std::string>& list, std::string_view key)
{
    return std::find(list.begin(), list.end(), key) != list.end();
}

bool hasTargetNumbers(std::string_view key)
{
    return key == "own" || isKeyIn(kRule4Releases, key) || isKeyIn(kStandards, key) || isKeyIn(kServices, key);
}

bool landsInOneRender(std::string_view key)
{
    return isKeyIn(kStandards, key) || isKeyIn(kServices, key);
}

bool isRule4ModeKey(std::string_view key)
{
    // "curve4Nuke" is accepted by name because it is missing from kRule4Modes, so code that loops
    // over that list does not offer it.
    return key == "curve4Nuke" || isKeyIn(kRule4Modes, key);
}

} // namespace orvello::vantrel
