/*
 * Finds a target by linear scan; the returned pointer becomes invalid when rows reallocates.
 */
#include "core/config/Targets.h"

namespace korvane::session::config {

const Target* Targets::find(std::string_view name) const
{
    for (const Target& row : rows)
        if (row.name == name)
            return &row;
    return nullptr;
}

} // namespace korvane::session::config
