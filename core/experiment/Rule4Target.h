#pragma once

#include "core/toml/embedded/View.h"

#include <array>

namespace korvane::session::detail {

/** One character's row of the rule-4 settings, as an anchor of the target interpolation. */
struct Rule4Anchor {
    double ceilingLufs = 0;
    double lambda = 0;
    double limiterPushDb = 0;
    double damageMax = 0;
};

/** The rule-4 setting for a chosen target loudness; NaN where it cannot be had. */
struct Rule4TargetSetting {
    double lambda;
    double limiterPushDb;
    double damageMax;
};

/** The setting for target `lufs`, interpolated between the three anchors (in any order): the
    loudest anchor's values at or above its ceiling, linear between neighbours, and below the
    quietest the line through the two quietest extended, then each value clamped between the
    quietest anchor's and its limit. All NaN when any input is not finite. */
Rule4TargetSetting rule4TargetSettingOf(const std::array<Rule4Anchor, 3>& anchors, double lambdaMax,
                                        double pushMinDb, double damageMin, double lufs);

/** The same over an engine document: the clean, dense and extreme rows of landing.rule4 as anchors
    and its targetLambdaMax, targetPushMinDb and targetDamageMin as limits. */
Rule4TargetSetting rule4TargetSettingOf(toml::embedded::View engine, double lufs);

/** Whether a rule-4 target was asked: the loudness or the ceiling is not NaN. */
bool rule4TargetAsked(double lufs, double ceilingDbtp);

/** Whether an asked rule-4 target can be mastered: -40..0 LUFS with a ceiling of -20..0 dBTP. */
bool rule4TargetValid(double lufs, double ceilingDbtp);

} // namespace korvane::session::detail
