/*
 * Turns a target key and an optional loudness into three shares, then into device edits that carry
 * consecutive ids.
 */
#include "jobs/ZoneWishes.h"

#include "targets/TargetCatalog.h"

#include <algorithm>
#include <cmath>

namespace orvello::vantrel {

namespace command = korvane::session::command;
using korvane::session::Device;

ZoneWishes ZoneWishes::byLoudness(double lufs)
{
    // Clamped, so targets outside -14 to -8 LUFS get the end values. At -11, x is 0.5 and the
    // shares, rounded to whole percents, are 0.06, 0.20 and 0.06 (5.5 rounds up to 6).
    const double x = std::clamp((lufs + 14.0) / 6.0, 0.0, 1.0);
    return {std::round(2.0 + 8.0 * x) / 100.0, std::round(40.0 * x) / 100.0, std::round(1.0 + 9.0 * x) / 100.0};
}

ZoneWishes ZoneWishes::of(std::string_view key, std::optional<double> lufs)
{
    if (TargetCatalog::curveMode(key))
        return {};
    struct ByEar {
        std::string_view key;
        ZoneWishes wishes;
    };
    static constexpr ByEar kByEarWishes[] = {{"maxClean", {0.02, 0.10, 0.01}},
                                             {"maxDense", {0.05, 0.20, 0.05}},
                                             {"maxExtreme", {0.15, 0.30, 0.05}},
                                             {"maxNuke", {0.10, 0.60, 0.10}}};
    // Looked up before the loudness, so a by-ear key keeps its fixed shares even when `lufs` is
    // given.
    for (const ByEar& row : kByEarWishes)
        if (row.key == key)
            return row.wishes;
    if (lufs)
        return byLoudness(*lufs);
    std::optional<double> guide;
    for (const TargetChoice& choice : targetChoices())
        if (choice.key == key)
            guide = choice.lufs;
    // A key the catalogue does not list ends with no wishes.
    return guide ? byLoudness(*guide) : ZoneWishes{};
}

// Skipped wishes use up no id: shares 0.02, 0 and 0.01 with `nextId` at 7 give glue 7 and limiter
// 8, leaving 9 for the caller.
std::vector<korvane::session::Command> ZoneWishes::edits(std::uint64_t& nextId) const
{
    std::vector<korvane::session::Command> commands;
    if (glue > 0) {
        command::GlueEdit edit;
        edit.share = glue;
        commands.push_back(command::EditDevice{nextId++, edit, Device::glue});
    }
    if (saturation > 0) {
        command::SaturationEdit edit;
        edit.share = saturation;
        commands.push_back(command::EditDevice{nextId++, edit, Device::saturation});
    }
    if (cut > 0) {
        command::LimiterEdit edit;
        edit.cutShare = cut;
        commands.push_back(command::EditDevice{nextId++, edit, Device::limiter});
    }
    return commands;
}

} // namespace orvello::vantrel
