/*
 * Checks how a planar buffer lays out its channels in one allocation, when it reuses that memory
 * and which shapes it refuses.
 */
#include "core/mastering/chain/PlanarBuffer.h"

#include <gtest/gtest.h>

namespace korvane::mastering {
namespace {

TEST(PlanarBuffer, ReservesAndReuses)
{
    PlanarBuffer b;
    ASSERT_TRUE(b.reserve(2, 100));
    EXPECT_TRUE(b.ready);
    EXPECT_EQ(b.capacity, 200u);
    // Channels lie back to back, and pointers beyond the channel count are null.
    EXPECT_EQ(b.channels[1], b.channels[0] + 100);
    EXPECT_EQ(b.channels[2], nullptr);
    const float* first = b.data.get();
    // A smaller shape reuses the allocation.
    ASSERT_TRUE(b.reserve(1, 150));
    EXPECT_EQ(b.data.get(), first);
    EXPECT_EQ(b.capacity, 200u);
    EXPECT_EQ(b.frames, 150);
    EXPECT_EQ(b.channels[1], nullptr);
    ASSERT_TRUE(b.reserve(3, 100));
    EXPECT_EQ(b.capacity, 300u);

    // 16 x 2^60 is 2^64, which wraps to 0 in 64 bits and would look like a tiny request if it were
    // multiplied unchecked. A refusal also clears ready, even after an earlier success.
    for (auto [channels, frames] : {std::pair{0, 10ll}, std::pair{17, 10ll}, std::pair{2, 0ll}, std::pair{2, -5ll},
                                    std::pair{16, 1ll << 60}}) {
        EXPECT_FALSE(b.reserve(channels, frames)) << channels << " " << frames;
        EXPECT_FALSE(b.ready);
    }
}

} // namespace
} // namespace korvane::mastering
