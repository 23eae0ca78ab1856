/*
 * Drives `MasteringChain::runFront` with a hook that counts blocks and frames and keeps the
 * loudest sample, so the front stages are judged by what reaches the hook. A `Seen` passed to
 * several calls adds up their counts. One test follows frames waiting between calls, the input
 * gain and silent input; the other covers refused arguments and a hook that asks to stop.
 */
#include "core/mastering/chain/MasteringChain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using korvane::mastering::MasteringChain;
using korvane::mastering::MasteringChainConfig;
using korvane::mastering::MasteringChainParams;

/** What a front run handed its hook: the blocks, their frames and the loudest sample. */
struct Seen {
    int blocks = 0;
    std::int64_t frames = 0;
    float peak = 0;
    // The count is raised before it is compared, so it starts at 1 and the default of -1 is not
    // met.
    int stopAt = -1;
};

bool look(void* user, const float* const* channels, std::int32_t count, std::int32_t frames)
{
    Seen& s = *static_cast<Seen*>(user);
    for (std::int32_t c = 0; c < count; ++c)
        for (std::int32_t i = 0; i < frames; ++i)
            s.peak = std::max(s.peak, std::fabs(channels[c][i]));
    s.frames += frames;
    // Returns false on the one block whose number is `stopAt` and true again on later ones, so a
    // failed run must have remembered the refusal.
    return ++s.blocks != s.stopAt;
}

MasteringChainConfig front()
{
    MasteringChainConfig t;
    t.eq = false;
    t.compressor = false;
    t.internalBlock = 256;
    return t;
}

TEST(MasteringChainFront, RunsWholeBlocksThroughTheFrontWithTheInputGain)
{
    MasteringChain chain;
    ASSERT_TRUE(MasteringChain::prepare(chain, 2, front(), 48000.0));
    MasteringChainParams p;
    p.inputGainDb = 6.0;
    p.preLimiterGainDb = 20.0; // not part of the front
    MasteringChain::setParams(chain, p);
    MasteringChain::reset(chain);
    std::vector<float> l(1000, 0.25f), r(1000, -0.25f);
    const float* in[2] = {l.data(), r.data()};
    Seen seen;
    ASSERT_TRUE(MasteringChain::runFront(chain, in, 2, 700, &look, &seen, false));
    EXPECT_EQ(seen.blocks, 2); // 700 frames make two whole blocks, the rest waits
    // The 188 frames left from the first call join these 300, which makes one block of 256 and
    // leaves 232 waiting.
    ASSERT_TRUE(MasteringChain::runFront(chain, in, 2, 300, &look, &seen, false));
    EXPECT_EQ(seen.blocks, 3);
    EXPECT_EQ(seen.frames, 768);
    // 6 dB takes 0.25 to about 0.499; with the 20 dB of the pre-limiter gain it would be near 5.
    EXPECT_NEAR(seen.peak, 0.25 * std::pow(10.0, 6.0 / 20.0), 1e-3);

    // No input runs silence and still hands every block over.
    Seen quiet;
    // Drops the 232 loud frames still waiting, which would otherwise show in the peak below.
    MasteringChain::reset(chain);
    ASSERT_TRUE(MasteringChain::runFront(chain, nullptr, 2, 1024, &look, &quiet, false));
    EXPECT_EQ(quiet.blocks, 4);
    EXPECT_EQ(quiet.peak, 0.0f);
}

TEST(MasteringChainFront, RefusesBadArgumentsAndReportsAHookThatStops)
{
    MasteringChain unprepared;
    Seen seen;
    EXPECT_FALSE(MasteringChain::runFront(unprepared, nullptr, 2, 256, &look, &seen, false));
    MasteringChain chain;
    ASSERT_TRUE(MasteringChain::prepare(chain, 2, front(), 48000.0));
    EXPECT_FALSE(MasteringChain::runFront(chain, nullptr, 1, 256, &look, &seen, false));
    EXPECT_FALSE(MasteringChain::runFront(chain, nullptr, 2, -1, &look, &seen, false));
    const float* missing[2] = {nullptr, nullptr};
    EXPECT_FALSE(MasteringChain::runFront(chain, missing, 2, 256, &look, &seen, false));
    // The hook was not reached by the refused calls above.
    EXPECT_EQ(seen.blocks, 0);
    EXPECT_TRUE(MasteringChain::runFront(chain, nullptr, 2, 0, &look, &seen, false));

    // A hook that asks to stop fails the call, but every frame is still run.
    Seen stopping;
    stopping.stopAt = 1;
    EXPECT_FALSE(MasteringChain::runFront(chain, nullptr, 2, 1024, &look, &stopping, false));
    EXPECT_EQ(stopping.blocks, 4);
}

} // namespace
