/*
 * Checks that processScaled on a whole block gives the same bits as process on each sample
 * followed by a multiplication by its gain. Two lines with equal settings receive the same noise,
 * one in bulk and one sample by sample, and their outputs, positions and final buffers must agree.
 */
#include "core/dsp/DelayLine.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using korvane::dsp::DelayLine;

struct ScaledCase
{
    std::int32_t capacity;
    std::int32_t delay;
    std::int32_t block;
};

// Delays shorter than, equal to and longer than a block, the whole ring, no delay at all, and
// blocks that straddle the ring's end at every phase.
const ScaledCase kScaledCases[] = {
    {0, 0, 7},     {1, 1, 5},      {8, 0, 16},    {8, 3, 4},       {8, 8, 9},      {16, 5, 64},
    {64, 17, 16},  {64, 64, 3},    {100, 37, 37}, {100, 36, 37},   {100, 38, 37},  {1023, 881, 256},
    {1023, 1, 256}, {1023, 255, 256}, {1023, 256, 256}, {1023, 1022, 251}, {3528, 882, 256}, {3528, 3528, 1},
};

class DelayLineScaled : public ::testing::TestWithParam<ScaledCase>
{
};

TEST_P(DelayLineScaled, EqualsOneSampleAtATimeTimesItsGain)
{
    const ScaledCase c = GetParam();
    DelayLine bulk;
    DelayLine single;
    for (DelayLine* line : {&bulk, &single})
    {
        line->buffer.assign(static_cast<std::size_t>(c.capacity) + 1, 0.0f);
        line->capacity = c.capacity;
        line->delay = c.delay;
    }
    // Seeding from the table row gives each case the same input on every run.
    std::mt19937 rng(static_cast<std::uint32_t>(c.capacity * 131 + c.delay * 7 + c.block));
    std::normal_distribution<float> noise(0.0f, 0.5f);
    std::uniform_real_distribution<float> gain(0.1f, 1.0f);
    // Three buffer lengths plus some blocks carry the stream round the ring repeatedly: capacity
    // 1023 with block 256 gives 3072 + 1280 + 3 = 4355, so 18 blocks are run.
    const std::int32_t total = 3 * (c.capacity + 1) + 5 * c.block + 3;
    std::vector<float> x(static_cast<std::size_t>(c.block));
    std::vector<float> gains(static_cast<std::size_t>(c.block));
    for (std::int32_t done = 0; done < total; done += c.block)
    {
        for (std::int32_t i = 0; i < c.block; ++i)
        {
            x[static_cast<std::size_t>(i)] = noise(rng);
            gains[static_cast<std::size_t>(i)] = gain(rng);
        }
        std::vector<float> expected(x.size());
        for (std::size_t i = 0; i < x.size(); ++i)
            expected[i] = single.process(x[i]) * gains[i];
        // The block is overwritten in place, so the expected values have to be computed from x
        // before this call.
        bulk.processScaled(x.data(), c.block, gains.data());
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(x[i]), std::bit_cast<std::uint32_t>(expected[i]))
                << "sample " << done + static_cast<std::int32_t>(i);
        ASSERT_EQ(bulk.position, single.position);
    }
    EXPECT_EQ(bulk.buffer, single.buffer);
}

INSTANTIATE_TEST_SUITE_P(Table, DelayLineScaled, ::testing::ValuesIn(kScaledCases));

} // namespace
