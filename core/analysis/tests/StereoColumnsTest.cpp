/*
 * Checks that StereoColumns divides a source of known length into columns and reports level, width
 * and correlation for each. feedAll() streams a channel pair in pieces, and the tests then read
 * the columns by index. The frame total is fixed in prepare(), so the last column closes by itself
 * when that many frames have arrived, with no finishing call.
 */
#include "core/analysis/StereoColumns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using korvane::analysis::StereoColumns;

std::vector<float> sine(std::size_t frames, double amplitude)
{
    std::vector<float> x(frames);
    for (std::size_t i = 0; i < frames; ++i)
        x[i] = static_cast<float>(amplitude * std::sin(0.05 * double(i)));
    return x;
}

// Both pointers are passed even for one channel; `channels` says how many of them count.
void feedAll(StereoColumns& columns, const std::vector<float>& left, const std::vector<float>& right,
             std::int32_t channels, std::size_t piece)
{
    for (std::size_t at = 0; at < left.size(); at += piece)
    {
        const float* p[2] = {left.data() + at, right.data() + at};
        ASSERT_TRUE(columns.feed(p, channels, static_cast<std::int32_t>(std::min(piece, left.size() - at))));
    }
}

TEST(StereoColumns, ColumnsTileTheSourceAndCloseWhenTheLastFrameIsIn)
{
    // 10 frames in 4 columns of 2.5: [0,2) [2,5) [5,7) [7,10); each column carries its own level.
    std::vector<float> left{1, 1, 2, 2, 2, 3, 3, 4, 4, 4};
    StereoColumns columns;
    ASSERT_TRUE(columns.prepare(2, 10, 4));
    // Pieces of 3 frames cut across the column edges: column 1, frames 2 to 4, is filled from two
    // feeds, so its sums must carry over between calls.
    feedAll(columns, left, left, 2, 3);
    EXPECT_EQ(columns.closedColumns(), 4);
    for (std::int32_t c = 0; c < 4; ++c)
    {
        EXPECT_EQ(columns.rms(c), float(c + 1)) << c;
        EXPECT_EQ(columns.width(c), 0.0f);
        EXPECT_EQ(columns.correlation(c), 1.0f);
    }
    EXPECT_EQ(columns.maxRms(), 4.0);
}

TEST(StereoColumns, OppositeChannelsAreFullWidthAndAntiCorrelated)
{
    const std::vector<float> left = sine(4800, 0.5);
    std::vector<float> right(left.size());
    for (std::size_t i = 0; i < left.size(); ++i)
        right[i] = -left[i];
    // Each column spans 400 frames, and the feeds of 1024 again end inside columns.
    StereoColumns columns;
    ASSERT_TRUE(columns.prepare(2, 4800, 12));
    feedAll(columns, left, right, 2, 1024);
    for (std::int32_t c = 0; c < 12; ++c)
    {
        EXPECT_EQ(columns.width(c), 1.0f);
        EXPECT_EQ(columns.correlation(c), -1.0f);
    }
}

TEST(StereoColumns, FewerFramesThanColumnsGiveOneColumnAFrame)
{
    StereoColumns columns;
    ASSERT_TRUE(columns.prepare(1, 5, 1200));
    EXPECT_EQ(columns.columns(), 5);
    const std::vector<float> x{0.1f, -0.2f, 0.3f, 0.0f, 0.5f};
    feedAll(columns, x, x, 1, 5);
    EXPECT_EQ(columns.closedColumns(), 5);
    // With a single frame the RMS is that sample's magnitude, so -0.2 reads as 0.2.
    EXPECT_EQ(columns.rms(1), 0.2f);
    // A silent column: no width and full correlation by the thresholds.
    EXPECT_EQ(columns.rms(3), 0.0f);
    EXPECT_EQ(columns.correlation(3), 1.0f);
}

TEST(StereoColumns, AnInfiniteSampleRaisesTheMaximumLevelToInfinity)
{
    std::vector<float> left = sine(100, 0.5);
    left[42] = std::numeric_limits<float>::infinity();
    StereoColumns columns;
    ASSERT_TRUE(columns.prepare(2, 100, 10));
    feedAll(columns, left, sine(100, 0.5), 2, 100);
    EXPECT_TRUE(std::isinf(columns.maxRms()));
    // Frame 42 falls in column 4, frames 40 to 49. Column 3 staying finite shows that the infinity
    // is confined to its own column.
    EXPECT_TRUE(std::isinf(columns.rms(4)));
    EXPECT_TRUE(std::isfinite(columns.rms(3)));
}

TEST(StereoColumns, RefusalsChangeNothing)
{
    StereoColumns columns;
    const std::vector<float> x(8, 0.25f);
    const float* p[2] = {x.data(), x.data()};
    const float* missing[2] = {x.data(), nullptr};
    EXPECT_FALSE(columns.feed(p, 2, 4));
    EXPECT_FALSE(columns.prepare(0, 8, 4));
    EXPECT_FALSE(columns.prepare(2, 0, 4));
    EXPECT_FALSE(columns.prepare(2, 8, 0));
    EXPECT_FALSE(columns.prepare(2, 8, (1 << 20) + 1));
    EXPECT_FALSE(columns.ready());
    ASSERT_TRUE(columns.prepare(2, 8, 4));
    EXPECT_FALSE(columns.feed(nullptr, 2, 4));
    EXPECT_FALSE(columns.feed(p, 1, 4));
    EXPECT_FALSE(columns.feed(missing, 2, 4));
    EXPECT_FALSE(columns.feed(p, 2, -1));
    // The arrays hold 8 samples, so a feed of 9 must be turned down as a whole before reading
    // them.
    EXPECT_FALSE(columns.feed(p, 2, 9));
    EXPECT_TRUE(columns.feed(p, 2, 0));
    // A column is 2 frames wide here, so a refused feed of 4 that had been counted would show up
    // as closed columns.
    EXPECT_EQ(columns.closedColumns(), 0);
    EXPECT_TRUE(columns.feed(p, 2, 8));
    EXPECT_EQ(columns.closedColumns(), 4);
    // All 8 announced frames are in, so even one more is refused.
    EXPECT_FALSE(columns.feed(p, 2, 1));
}

} // namespace
