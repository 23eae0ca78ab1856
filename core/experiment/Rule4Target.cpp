/*
 * Finds lambda, limiter push and damage limit for a loudness that lies between, above or below the
 * three characters' ceilings. The engine overload only reads the table; the array overload checks,
 * sorts and interpolates, and one non-finite input turns the whole setting into NaN. The two
 * predicates at the end judge a request before any setting is looked up.
 */
#include "core/experiment/Rule4Target.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvane::session::detail {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool finite(const Rule4Anchor& a)
{
    return std::isfinite(a.ceilingLufs) && std::isfinite(a.lambda) && std::isfinite(a.limiterPushDb)
        && std::isfinite(a.damageMax);
}

// Not limited to t in 0..1: a negative t extends the line below the quietest anchor.
double between(double a, double b, double t) { return a + (b - a) * t; }

Rule4TargetSetting line(const Rule4Anchor& from, const Rule4Anchor& to, double t)
{
    return {between(from.lambda, to.lambda, t), between(from.limiterPushDb, to.limiterPushDb, t),
            between(from.damageMax, to.damageMax, t)};
}

// std::clamp needs its low bound first, and a limit may lie on either side of the anchor's value,
// so the bounds are ordered here.
double clampBetween(double v, double a, double b) { return std::clamp(v, std::min(a, b), std::max(a, b)); }

/** A number of the table, NaN when the key is absent or holds another kind. */
double numberAt(toml::embedded::View table, const char* key)
{
    return table.find(key).value();
}

} // namespace

Rule4TargetSetting rule4TargetSettingOf(const std::array<Rule4Anchor, 3>& anchors, double lambdaMax,
                                        double pushMinDb, double damageMin, double lufs)
{
    // Has to come before the sort, because a NaN ceiling would break the ordering the comparison
    // must provide.
    const bool usable = std::all_of(anchors.begin(), anchors.end(), finite) && std::isfinite(lambdaMax)
        && std::isfinite(pushMinDb) && std::isfinite(damageMin) && std::isfinite(lufs);
    if (!usable)
        return {kNaN, kNaN, kNaN};

    std::array<Rule4Anchor, 3> a = anchors;
    std::stable_sort(a.begin(), a.end(),
                     [](const Rule4Anchor& x, const Rule4Anchor& y) { return x.ceilingLufs < y.ceilingLufs; });
    const double c0 = a[0].ceilingLufs, c1 = a[1].ceilingLufs, c2 = a[2].ceilingLufs;

    if (lufs >= c2)
        return {a[2].lambda, a[2].limiterPushDb, a[2].damageMax};
    if (lufs >= c1)
        return line(a[1], a[2], c2 > c1 ? (lufs - c1) / (c2 - c1) : 0.0);

    // With ceilings -10 and -8, a target of -12 gives t = -1, so lambdas 4 and 2 extend to 6, and
    // a lambdaMax of 5 then holds the result at 5. Equal ceilings give t = 0, which avoids
    // dividing by zero.
    Rule4TargetSetting s = line(a[0], a[1], c1 > c0 ? (lufs - c0) / (c1 - c0) : 0.0);
    if (lufs < c0) {
        s.lambda = clampBetween(s.lambda, a[0].lambda, lambdaMax);
        s.limiterPushDb = clampBetween(s.limiterPushDb, a[0].limiterPushDb, pushMinDb);
        s.damageMax = clampBetween(s.damageMax, a[0].damageMax, damageMin);
    }
    return s;
}

Rule4TargetSetting rule4TargetSettingOf(toml::embedded::View engine, double lufs)
{
    const toml::embedded::View rule4 = engine.find("landing").find("rule4");
    std::array<Rule4Anchor, 3> anchors;
    const char* rows[3] = {"clean", "dense", "extreme"};
    for (int i = 0; i < 3; ++i) {
        const toml::embedded::View row = rule4.find(rows[i]);
        anchors[i] = {numberAt(row, "ceilingLufs"), numberAt(row, "lambda"), numberAt(row, "limiterPushDb"),
                      numberAt(row, "damageMax")};
    }
    return rule4TargetSettingOf(anchors, numberAt(rule4, "targetLambdaMax"), numberAt(rule4, "targetPushMinDb"),
                                numberAt(rule4, "targetDamageMin"), lufs);
}

bool rule4TargetAsked(double lufs, double ceilingDbtp)
{
    // An infinite value counts as asked, and rule4TargetValid then refuses it.
    return !std::isnan(lufs) || !std::isnan(ceilingDbtp);
}

bool rule4TargetValid(double lufs, double ceilingDbtp)
{
    // NaN fails these comparisons, so both values are needed: -16 with a NaN ceiling is asked but
    // not valid.
    return lufs >= -40.0 && lufs <= 0.0 && ceilingDbtp >= -20.0 && ceilingDbtp <= 0.0;
}

} // namespace korvane::session::detail
