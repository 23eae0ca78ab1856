/*
 * Checks how the histogram sizes its bins, which ranges it refuses, and where edge, outlying and
 * non-finite values are counted.
 */
#include "core/mastering/chain/Histogram.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using korvane::mastering::Histogram;

TEST(Histogram, ResetSizesAndRefuses)
{
    Histogram h;
    ASSERT_TRUE(h.reset(0.0, 400.0, 0.01));
    // 400 / 0.01 gives 40000 steps, plus one bin so that the upper limit itself has a place.
    EXPECT_EQ(h.counts.size(), 40001u);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The last row needs 4000001 bins, one above the limit that the reset below just meets. A
    // refusal also empties the counts of the earlier good reset.
    const double refused[][3] = {{0, 1, 0},   {1, 0, 0.1},  {0, 0, 0.1},     {0, 1, -1},
                                 {0, 1, inf}, {nan, 1, 0.1}, {0, inf, 0.1},  {0, 4000000.0, 1.0}};
    for (const auto& r : refused)
    {
        EXPECT_FALSE(h.reset(r[0], r[1], r[2])) << r[0] << " " << r[1] << " " << r[2];
        EXPECT_TRUE(h.counts.empty());
    }
    EXPECT_TRUE(h.reset(0.0, 3999999.0, 1.0));
    EXPECT_EQ(h.counts.size(), 4000000u);
}

TEST(Histogram, AddsIntoBinsAndEdges)
{
    Histogram h;
    ASSERT_TRUE(h.reset(0.0, 400.0, 0.01));
    h.add(400.0);
    h.add(400.01);
    h.add(-0.001);
    h.add(std::numeric_limits<double>::quiet_NaN());
    h.add(-std::numeric_limits<double>::infinity());
    h.add(0.0);
    h.add(0.005);
    h.add(400.01);
    EXPECT_EQ(h.counts[40000], 1u);
    EXPECT_EQ(h.counts[0], 2u);
    EXPECT_EQ(h.above, 2u);
    EXPECT_EQ(h.below, 1u);
    EXPECT_EQ(h.nonFinite, 2u);
    // Eight values were added and two were not finite. Values outside the range still enter the
    // count, sum and extremes, and minus infinity counts as non-finite, not as below.
    EXPECT_EQ(h.count, 6u);
    EXPECT_EQ(h.min, -0.001);
    EXPECT_EQ(h.minCount, 1u);
    EXPECT_EQ(h.max, 400.01);
    EXPECT_EQ(h.maxCount, 2u);
    EXPECT_TRUE(h.any);
    EXPECT_DOUBLE_EQ(h.sum, 400.0 + 400.01 - 0.001 + 0.005 + 400.01);
}

} // namespace
