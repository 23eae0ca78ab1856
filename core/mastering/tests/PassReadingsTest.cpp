#include "core/mastering/landing/PassReadings.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvane::mastering {
namespace {

TEST(PassReadings, PeaksInDecibels)
{
    EXPECT_EQ(peakLevelDb(static_cast<double>(1e-10f)), -200.0);
    EXPECT_EQ(peakLevelDb(0.0), -200.0);
    EXPECT_EQ(peakLevelDb(1.0), 0.0);
    EXPECT_DOUBLE_EQ(peakLevelDb(0.1), -20.0);
    EXPECT_GT(peakLevelDb(static_cast<double>(1e-10f) * 1.0001), -200.0);
}

TEST(PassReadings, ValidityAndLength)
{
    struct Case {
        std::uint64_t frames;
        double lufs;
        std::uint32_t blocks;
        std::uint32_t nonFinite;
        std::uint8_t valid;
        std::uint8_t longEnough;
    };
    for (const Case& c : {Case{139200, -14, 20, 0, 1, 0}, Case{144000, -14, 20, 0, 1, 1}, Case{0, -120, 0, 0, 0, 0},
                          Case{144000, -14, 20, 1, 0, 0}, Case{144000, -120, 20, 0, 0, 0}}) {
        PassReadings r;
        r.blocks = c.blocks;
        r.nonFiniteSamples = c.nonFinite;
        settleReadings(r, c.lufs, 0.5, 0.4, c.frames, 48000);
        EXPECT_EQ(r.valid, c.valid) << c.frames;
        EXPECT_EQ(r.longEnough, c.longEnough) << c.frames;
    }
    PassReadings r;
    r.blocks = 3;
    settleReadings(r, -10, 0.5, 0.25, 48000, 48000);
    EXPECT_DOUBLE_EQ(r.truePeakDbTp, 20 * std::log10(0.5));
    EXPECT_DOUBLE_EQ(r.samplePeakDbFs, 20 * std::log10(0.25));
    EXPECT_DOUBLE_EQ(r.plrDb, r.truePeakDbTp + 10);
}

} // namespace
} // namespace korvane::mastering
