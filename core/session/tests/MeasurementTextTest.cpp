/*
 * Checks which catalogue sentence stands for a measurement reason: stored reasons map to a fact
 * id, the reasons of masters and jobs to the id 0, and a value beyond the catalogue ends the
 * process.
 */
#include "core/session/records/measurement/MeasurementText.h"

#include "core/text/Facts.h"

#include <gtest/gtest.h>

namespace {

using korvane::session::MeasurementReason;
using korvane::session::MeasurementText;
namespace facts = korvane::session::text::facts;

TEST(MeasurementText, StoredReasonsHaveTheirSentences)
{
    // The position in the list is the numeric value of the reason, so the order matters: reason 10
    // must give 303.
    const korvane::session::text::FactId expected[] = {401, 400, 402, 403, 404, 405,
                                                       406, 407, 408, 409, 303};
    for (int r = 0; r <= 10; ++r)
        EXPECT_EQ(MeasurementText::fact(static_cast<MeasurementReason>(r)), expected[r]) << r;
    EXPECT_EQ(MeasurementText::fact(MeasurementReason::none), facts::measurementReady);
    EXPECT_EQ(MeasurementText::fact(MeasurementReason::memory), facts::sessionMemory);
}

TEST(MeasurementText, ReasonsOfMastersAndJobsGiveTheEmptyFact)
{
    EXPECT_EQ(MeasurementText::fact(MeasurementReason::superseded), 0);
    EXPECT_EQ(MeasurementText::fact(MeasurementReason::noJobId), 0);
    EXPECT_EQ(MeasurementText::fact(MeasurementReason::masterForgotten), 0);
}

TEST(MeasurementTextDeathTest, AReasonOutsideTheCatalogueEndsTheProgram)
{
    // The threadsafe style runs the binary anew for the child process; the empty patterns below
    // accept whatever it prints.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(MeasurementText::fact(static_cast<MeasurementReason>(14)), "");
    EXPECT_DEATH(MeasurementText::fact(static_cast<MeasurementReason>(255)), "");
}

} // namespace
