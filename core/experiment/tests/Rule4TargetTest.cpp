/*
 * Checks how a target loudness is turned into lambda, limiter push and damage limit by
 * interpolating between anchor rows. One overload reads the rows from the embedded document, the
 * other takes them with the setting for quiet targets, which lets the tests feed broken or
 * shuffled rows.
 */
#include "core/config/EmbeddedDocuments.h"
#include "core/experiment/Rule4Target.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using korvane::session::detail::Rule4Anchor;
using korvane::session::detail::rule4TargetSettingOf;
namespace embedded = korvane::session::config::embedded;

TEST(Rule4TargetSetting, CompiledRowsInterpolateClampAndHoldAtTheLoudest)
{
    const auto engine = korvane::toml::embedded::View::of(embedded::engine);
    struct Case { double lufs, lambda, push, damage; };
    // -10 lies midway between -11 and -9, so damage is (0.5 + 0.75) / 2 = 0.625. -3 repeats the
    // values of -7, and -40 those of -14, as nothing is extrapolated past the ends.
    for (const Case c : {Case{-14, 0.95, 0.1, 0.25}, Case{-10, 0.85, 0.3, 0.625}, Case{-7, 0.77, 0.6, 1.0},
                         Case{-3, 0.77, 0.6, 1.0}, Case{-11, 0.9, 0.2, 0.5}, Case{-40, 0.95, 0.1, 0.25}}) {
        const auto s = rule4TargetSettingOf(engine, c.lufs);
        EXPECT_NEAR(s.lambda, c.lambda, 1e-12) << c.lufs;
        EXPECT_NEAR(s.limiterPushDb, c.push, 1e-12) << c.lufs;
        EXPECT_NEAR(s.damageMax, c.damage, 1e-12) << c.lufs;
    }
}

TEST(Rule4TargetSetting, AnyNonFiniteInputGivesNothing)
{
    const std::array<Rule4Anchor, 3> rows{Rule4Anchor{-11, 0.9, 0.2, 0.5}, Rule4Anchor{-9, 0.8, 0.4, 0.75},
                                          Rule4Anchor{-7, 0.77, 0.6, 1.0}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(rule4TargetSettingOf(rows, 0.95, 0.1, 0.25, nan).damageMax));
    EXPECT_TRUE(std::isnan(rule4TargetSettingOf(rows, nan, 0.1, 0.25, -10).lambda));
    auto broken = rows;
    // One bad field in one row spoils the whole result, so the push is NaN although the infinity
    // is in lambda.
    broken[1].lambda = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(std::isnan(rule4TargetSettingOf(broken, 0.95, 0.1, 0.25, -10).limiterPushDb));
}

TEST(Rule4TargetSetting, AnchorsAreOrderedByCeiling)
{
    const std::array<Rule4Anchor, 3> shuffled{Rule4Anchor{-7, 0.77, 0.6, 1.0}, Rule4Anchor{-11, 0.9, 0.2, 0.5},
                                              Rule4Anchor{-9, 0.8, 0.4, 0.75}};
    // The bracket of -11 and -9 must be found although -7 comes first.
    EXPECT_NEAR(rule4TargetSettingOf(shuffled, 0.95, 0.1, 0.25, -10).damageMax, 0.625, 1e-12);
}

} // namespace
