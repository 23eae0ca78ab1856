/*
 * Pins the limits at which a source counts as quiet or its bass as wide, with values on and beside
 * each limit.
 */
#include "core/session/detail/measurement/SourceWarnings.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using korvane::session::detail::SourceWarnings;

TEST(SourceWarnings, QuietSourcesByTheirLoudness)
{
    struct Case
    {
        double lufs;
        korvane::session::text::FactId sentence;
        double threshold;
    };
    // A value on a limit belongs to the louder side: -55 already takes sentence 414, and -40 takes
    // 1. NaN gets the same answer as a loud source.
    for (const Case c : {Case{-60.0, 415, -55.0}, Case{-55.0, 414, -40.0}, Case{-45.0, 414, -40.0},
                         Case{-40.0, 1, -40.0}, Case{-20.0, 1, -40.0}, Case{NAN, 1, -40.0}})
    {
        const auto q = SourceWarnings::quiet(c.lufs);
        EXPECT_EQ(q.sentence, c.sentence) << c.lufs;
        EXPECT_EQ(q.thresholdLufs, c.threshold) << c.lufs;
    }
}

TEST(SourceWarnings, WideBassFromTheSideShare)
{
    // The limit itself counts as wide; NaN does not.
    EXPECT_TRUE(SourceWarnings::wideBass(0.06).wide);
    EXPECT_FALSE(SourceWarnings::wideBass(0.0599).wide);
    EXPECT_EQ(SourceWarnings::wideBass(0.5).threshold, 0.06);
    EXPECT_FALSE(SourceWarnings::wideBass(NAN).wide);
}

} // namespace
