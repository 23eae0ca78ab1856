/*
 * Holds the cost rules read from the engine's configuration against the defaults of the struct,
 * and checks what absent keys turn into.
 */
#include "core/master/CostRules.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvane::session::detail {
namespace {

TEST(CostRules, TheEngineDocumentGivesTheDefaults)
{
    const CostRules r = costRules();
    const CostRules d;
    EXPECT_EQ(r.activityBelowIntegratedLu, d.activityBelowIntegratedLu);
    EXPECT_EQ(r.activityFloorLufs, d.activityFloorLufs);
    EXPECT_EQ(r.tooQuietBelowLufs, d.tooQuietBelowLufs);
    EXPECT_EQ(r.changeLu, d.changeLu);
    EXPECT_EQ(r.minSeconds, d.minSeconds);
    EXPECT_EQ(r.minComparedShare, d.minComparedShare);
    EXPECT_EQ(r.quantile, d.quantile);
    // Literal numbers catch a change made to the defaults and the document together, which
    // comparing the two would miss.
    EXPECT_EQ(r.worstNamedAbove, 2);
    EXPECT_EQ(r.masterShorterByAtMost, d.masterShorterByAtMost);
    EXPECT_EQ(r.highPassHz, 1);
    EXPECT_EQ(r.lowPassHz, 8);
    EXPECT_EQ(r.settleSeconds, 2);
    EXPECT_EQ(r.minTraceRateHz, 40);
}

TEST(CostRules, MissingKeysReadAsNaN)
{
    // An empty view has no keys at all. worstNamedAbove then reads as 0 and not as NaN.
    const CostRules r = costRules(toml::embedded::View{});
    EXPECT_TRUE(std::isnan(r.activityBelowIntegratedLu));
    EXPECT_TRUE(std::isnan(r.minTraceRateHz));
    EXPECT_EQ(r.worstNamedAbove, 0);
}

} // namespace
} // namespace korvane::session::detail
