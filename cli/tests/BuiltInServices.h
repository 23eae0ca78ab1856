#pragma once

#include "measure/ServiceCatalog.h"

#include <map>
#include <string>

namespace orvello::cli::testing {

/** The nine services with the built-in targets, made without the core's configuration so that
    the writers are tested on their own. */
inline ServiceCatalog builtInServices()
{
    static std::map<std::string, TargetRow, std::less<>> const rows {
        { "spotify", { -14, -1 } }, { "spotifyLoud", { -11, -2 } }, { "youtube", { -14, -1 } },
        { "youtubeMusic", { -7, -1 } }, { "appleMusic", { -16, -1 } }, { "tidal", { -14, -1 } },
        { "amazon", { -14, -1 } }, { "deezer", { -15, -1 } }, { "soundcloud", { -14, -1 } },
    };
    return ServiceCatalog::fromTargets([](std::string_view key) -> std::optional<TargetRow> {
        auto const row = rows.find(key);
        return row == rows.end() ? std::nullopt : std::optional<TargetRow>(row->second);
    });
}

} // namespace orvello::cli::testing
