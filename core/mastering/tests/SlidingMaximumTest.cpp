#include "core/mastering/limiter/SlidingMaximum.h"

#include "core/mastering/tests/FloatBits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

using korvane::mastering::SlidingMaximum;

using korvane::mastering::testing::bitsOf;

// Against the window searched by hand: the largest value, the newest of equal ones (so that
// +0 and -0 come out as the newest), from the first push on, for window lengths from 1 up to
// more than the stream, including lengths the capacity cuts.
TEST(SlidingMaximum, IsTheNewestLargestValueOfTheWindow)
{
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> level(-3, 3);
    std::vector<float> x(3000);
    for (auto& v : x)
    {
        const int k = level(rng);
        v = k == 0 ? (rng() % 2 ? 0.0f : -0.0f) : 0.25f * static_cast<float>(k);
    }
    for (const auto [capacity, length] : {std::pair{8, 0}, std::pair{8, 1}, std::pair{8, 2}, std::pair{8, 7},
                                          std::pair{193, 193}, std::pair{50, 80}, std::pair{4000, 4000}})
    {
        SlidingMaximum m;
        m.prepare(capacity, length);
        const int window = std::clamp(length, 1, capacity);
        for (int t = 0; t < static_cast<int>(x.size()); ++t)
        {
            float expected = x[static_cast<std::size_t>(t)];
            for (int i = t - 1; i >= std::max(0, t - window + 1); --i)
                if (x[static_cast<std::size_t>(i)] > expected)
                    expected = x[static_cast<std::size_t>(i)];
            ASSERT_EQ(bitsOf(m.push(x[static_cast<std::size_t>(t)])), bitsOf(expected))
                << "length " << length << " at " << t;
        }
        m.clear();
        EXPECT_EQ(bitsOf(m.push(-0.0f)), bitsOf(-0.0f));
    }
}

} // namespace
