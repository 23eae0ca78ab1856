#pragma once

#include "core/session/records/Command.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace orvello::vantrel {

/** The shares of the loudness work a master asks of the glue, the saturation and the peak cut
    before it renders; 0 is no wish. */
struct ZoneWishes {
    double glue = 0;
    double saturation = 0;
    double cut = 0;

    /** Wishes that grow with the target loudness from -14 to -8 LUFS. */
    static ZoneWishes byLoudness(double lufs);
    /** The wishes of a target: none for mode targets, fixed ones for the by-ear keys, else by the
        given loudness or the catalogue's. */
    static ZoneWishes of(std::string_view key, std::optional<double> lufs);
    /** One EditDevice per wish above 0 (glue share, saturation share, limiter cut share), each
        taking the next id. */
    std::vector<korvane::session::Command> edits(std::uint64_t& nextId) const;
};

} // namespace orvello::vantrel
