#pragma once

#include "core/toml/embedded/View.h"

#include <string_view>

namespace korvane::session::detail {

/** The node at a dotted path below a table ("landing.max.floorLufs"); empty when any step is
    missing or not a table. */
inline toml::embedded::View engineNode(toml::embedded::View table, std::string_view path)
{
    for (;;) {
        const std::size_t dot = path.find('.');
        if (dot == std::string_view::npos)
            return table.find(path);
        table = table.find(path.substr(0, dot));
        path.remove_prefix(dot + 1);
    }
}

/** The number at a dotted path: an integer or decimal node as a double, NaN otherwise. */
inline double engineNumber(toml::embedded::View table, std::string_view path)
{
    return engineNode(table, path).value();
}

/** True when the node at the path is an integer node. */
inline bool engineInteger(toml::embedded::View table, std::string_view path, long long* out)
{
    const toml::embedded::View v = engineNode(table, path);
    if (v.kind() != 1)
        return false;
    *out = v.integer();
    return true;
}

/** True when the node at the path is a boolean node. */
inline bool engineBool(toml::embedded::View table, std::string_view path, bool* out)
{
    const toml::embedded::View v = engineNode(table, path);
    if (v.kind() != 3)
        return false;
    *out = v.boolean();
    return true;
}

} // namespace korvane::session::detail
