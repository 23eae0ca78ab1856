/*
 * Checks the words that name a ceiling approach, their enum values and the most probes each
 * approach may use.
 */
#include "core/experiment/Rule4.h"

#include <gtest/gtest.h>

using korvane::experiment::Rule4;
using korvane::experiment::Rule4Approach;

TEST(Rule4, WordsAndProbeLimits)
{
    const struct {
        const char* word;
        Rule4Approach approach;
        int probesMax;
    } rows[] = {
        {"whole", Rule4Approach::whole, 0},   {"bisect", Rule4Approach::bisect, 5}, {"secant", Rule4Approach::secant, 2},
        {"aimed", Rule4Approach::aimed, 1},   {"hybrid", Rule4Approach::hybrid, 5}, {"fill", Rule4Approach::fill, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.word);
        EXPECT_EQ(Rule4::approachNamed(row.word), row.approach);
        // The index in the table is the expected enum value, so the rows must keep the order of
        // the enum.
        EXPECT_EQ(static_cast<int>(row.approach), static_cast<int>(&row - rows));
        EXPECT_EQ(Rule4::approachProbesMax(row.approach), row.probesMax);
    }
    // Matching is exact: case, a trailing space, extra letters and a cut word all fail.
    for (const char* other : {"", "Hybrid", "hybrid ", "wholes", "fil"})
        EXPECT_FALSE(Rule4::approachNamed(other).has_value()) << other;
}
