#include "core/mastering/clipper/ClipperLoudLevels.h"

#include <gtest/gtest.h>

namespace {

using namespace korvane::mastering;

TEST(ClipperLoudLevels, TheLoudPartIsTheTopBinsThatHoldTheShare)
{
    MasteringChain chain;
    MasteringChainConfig topology;
    topology.clipper = true;
    ASSERT_TRUE(MasteringChain::prepare(chain, 2, topology, 48000));
    ClipperLoudLevels out;
    out.total = 99;
    EXPECT_FALSE(clipperLoudLevels(chain, 0.5, out)); // nothing counted yet
    EXPECT_EQ(out.total, 99u);

    // Four quiet blocks, three loud ones at 0.5 and one at 0.9 (levels are output/input ratios).
    ClipperLevelHistogram& h = chain.clipperLevels;
    for (int i = 0; i < 4; ++i)
        h.add(0.01f, 0.01f);
    h.add(0.5f, 0.4f);
    h.add(0.5f, 0.3f);
    h.add(0.5f, 0.2f);
    h.add(0.9f, 0.45f);

    ASSERT_TRUE(clipperLoudLevels(chain, 0.5, out));
    EXPECT_EQ(out.total, 8u);
    EXPECT_EQ(out.loud, 4u); // the 0.9 bin, then the 0.5 bin reaches the target of 4
    EXPECT_FLOAT_EQ(static_cast<float>(out.lowest), 0.4f);
    EXPECT_NEAR(out.median, (0.8 + 0.6 + 0.4) / 3, 1e-7); // running count reaches (4 + 1) / 2 in the 0.5 bin
    EXPECT_EQ(out.gain, MasteringChain::clipperLinearGain(chain));

    ASSERT_TRUE(clipperLoudLevels(chain, 1.0, out));
    EXPECT_EQ(out.loud, 8u); // all of it
    EXPECT_NEAR(out.median, 1.0, 1e-7);
    ASSERT_TRUE(clipperLoudLevels(chain, 1e-12, out));
    EXPECT_EQ(out.loud, 1u); // at least one block
    EXPECT_NEAR(out.median, 0.5, 1e-7);

    EXPECT_FALSE(clipperLoudLevels(chain, 0.0, out));
    EXPECT_FALSE(clipperLoudLevels(chain, 1.5, out));
    MasteringChain plain;
    ASSERT_TRUE(MasteringChain::prepare(plain, 2, {}, 48000));
    EXPECT_FALSE(clipperLoudLevels(plain, 0.5, out));
}

} // namespace
