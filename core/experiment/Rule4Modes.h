#pragma once

#include "core/experiment/Rule4.h"
#include "core/session/records/LoudnessMode.h"
#include "core/session/records/SaturationType.h"
#include "core/toml/embedded/View.h"

#include <optional>
#include <string_view>

namespace korvane::session::detail {

/** What a rule-4 record is read from: one character's row of landing.rule4 and the table's own
    keys, NaN (or an empty word) where a key is absent or holds another kind. */
struct Rule4Reading {
    double lambda = 0;
    double limiterPushDb = 0;
    double pumpCapDb = 0;
    double ceilingLufs = 0;
    double damageMax = 0;
    double asIsAtLufs = 0;
    double asIsLimiterMaxDb = 0;
    double asIsGainMaxDb = 0;
    std::string_view ceilingApproach{};
    double ceilingApproachProbes = 0;
    /** The initial 0.05 when the key is absent; NaN when it holds something other than a number. */
    double ceilingApproachWithinLu = 0;
};

/** The record of a reading, with `type` as its saturation curve (cubic when none is given);
    invalid (`lambda` NaN) when the row's lambda is not above 0, its push or ceiling is not
    finite, or the ceiling approach is not a known keyword with 1..5 probes and a margin above 0. */
experiment::Rule4 rule4Of(const Rule4Reading& reading, std::optional<SaturationType> type);

/** The record of a curve4 mode read from the engine document's landing.rule4 (clean, dense or
    extreme row); every other mode, curve4Nuke included, gives an invalid record. */
experiment::Rule4 rule4ModeOf(toml::embedded::View engine, LoudnessMode mode, std::optional<SaturationType> type);

/** The record of a master job: the mode's record, with a finite `targetLufs` as a chosen target
    (its interpolated setting, that loudness as ceiling and target, as-is from the landing's
    tolerance below it, and quiet when it is below every mode's ceiling) and a finite
    `ceilingLufs` replacing the loudness ceiling. */
experiment::Rule4 rule4JobOf(toml::embedded::View engine, LoudnessMode mode, std::optional<SaturationType> type,
                             double targetLufs, double ceilingLufs);

/** Whether `lufs` is below every curve4 character's loudness ceiling; false when it or any
    ceiling is not finite. */
bool rule4QuietTarget(toml::embedded::View engine, double lufs);

} // namespace korvane::session::detail
