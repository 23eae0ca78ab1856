/*
 * Feeds made-up progress records of several masters into one FitBar and checks the merged reports
 * that a RecordingObserver receives. Each master owns a quarter of the bar: half of that quarter
 * for its own work, the other half for grading. One master at a time leads and lends its stage and
 * walk to the report, until ended() frees the lead for another master that moves.
 */
#include "jobs/FitBar.h"
#include "jobs/tests/ScriptedTakes.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace orvello::vantrel;
using namespace orvello::vantrel::testing;

MasterProgress rendering(double bar, double walk = 0)
{
    MasterProgress p;
    p.stage = Stage::rendering;
    p.bar = bar;
    p.walk = walk;
    return p;
}

// The bar is full at this stage because the master's own work is done; from here on only the
// grading fraction moves its share.
MasterProgress grading(double fraction)
{
    MasterProgress p;
    p.stage = Stage::gradingDamage;
    p.bar = 1;
    p.grading = fraction;
    p.step = 1;
    p.steps = 2;
    return p;
}

TEST(FitBar, MergesAQuarterOfEachMastersShareAndStopsShortOfOne)
{
    struct Move {
        std::size_t master;
        MasterProgress progress;
    };
    struct Case {
        const char* name;
        std::vector<Move> moves;
        double bar;
    };
    // Bar 0.6 gives 0.6 / 2 / 4 = 0.075, and grading 0.5 gives (0.5 + 0.25) / 4 = 0.1875. Four
    // full shares would add up to 1, which the cap turns into 0.99.
    const Case cases[] = {
        {"a master at its own bar 0.6 outside grading", {{0, rendering(0.6)}}, 0.075},
        {"a master's bar above 1 counts as 1", {{0, rendering(1.7)}}, 0.125},
        {"a negative bar counts as 0", {{0, rendering(-0.5)}}, 0.0},
        {"grading counts from half way", {{0, grading(0.5)}}, 0.1875},
        {"a negative grading fraction counts as half", {{0, grading(-1)}}, 0.125},
        {"three masters at grading 1", {{0, grading(1)}, {1, grading(1)}, {2, grading(1)}}, 0.75},
        {"a fourth master at grading 1 brings it to 0.99",
         {{0, grading(1)}, {1, grading(1)}, {2, grading(1)}, {3, grading(1)}},
         0.99},
        {"a master's share never falls", {{0, rendering(0.8)}, {0, rendering(0.2)}}, 0.1},
        {"a NaN bar keeps the old share", {{0, rendering(0.4)}, {0, rendering(kUnknown)}}, 0.05},
        {"slots out of order", {{2, rendering(1)}, {0, rendering(1)}}, 0.25},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto observer = std::make_shared<RecordingObserver>();
        FitBar bar(observer);
        for (const Move& m : c.moves)
            bar.move(m.master, m.progress);
        EXPECT_DOUBLE_EQ(bar.bar(), c.bar);
        // One report goes out for each move, even when the share stays as it was, as after the NaN
        // bar. The assert also keeps back() off an empty vector.
        ASSERT_EQ(observer->progresses.size(), c.moves.size());
        EXPECT_DOUBLE_EQ(observer->progresses.back().bar, c.bar);
    }
}

TEST(FitBar, PublishesARisingBarWithoutTryPassOrHandOver)
{
    auto observer = std::make_shared<RecordingObserver>();
    FitBar bar(observer);
    // Try, pass and hand-over are all set to non-zero values, so a record passed on unmerged would
    // fail the loop below.
    MasterProgress p = grading(0.9);
    p.tryNumber = 3;
    p.handedOver = true;
    p.pass = 4;
    p.passes = 5;
    bar.move(0, p);
    bar.move(1, rendering(0.3));
    bar.move(0, rendering(0.1)); // a master that reports less than before
    bar.ended(0);
    bar.move(2, rendering(0.2));

    double last = 0;
    for (const MasterProgress& out : observer->progresses)
    {
        EXPECT_EQ(out.tryNumber, 0);
        EXPECT_FALSE(out.handedOver);
        EXPECT_EQ(out.pass, 0);
        EXPECT_EQ(out.passes, 0);
        EXPECT_GE(out.bar, last);
        EXPECT_LE(out.bar, 0.99);
        last = out.bar;
    }
}

TEST(FitBar, TheLeaderLendsItsStepAndTheNextMoverLeadsWhenItEnds)
{
    auto observer = std::make_shared<RecordingObserver>();
    FitBar bar(observer);
    bar.move(0, rendering(0.4, 0.8));
    MasterProgress other = grading(0.2);
    other.walk = 0.5;
    bar.move(1, other); // not the leader: the leader's record is shown
    ASSERT_EQ(observer->progresses.size(), 2u);
    EXPECT_EQ(observer->progresses[1].stage, Stage::rendering);
    EXPECT_DOUBLE_EQ(observer->progresses[1].walk, 0.8);

    bar.ended(0);
    bar.move(0, rendering(0.9, 0.9)); // an ended master does not lead again
    // Nobody leads now, so the last stage shown stays until a master that has not ended moves.
    EXPECT_EQ(observer->progresses.back().stage, Stage::rendering);

    // Master 2 takes the lead at the same stage and step: the shown walk does not fall.
    bar.move(2, rendering(0.1, 0.2));
    EXPECT_DOUBLE_EQ(observer->progresses.back().walk, 0.8);
    // Its own walk falling shows as it is.
    bar.move(2, rendering(0.1, 0.1));
    EXPECT_DOUBLE_EQ(observer->progresses.back().walk, 0.1);
    // A new stage shows its own walk.
    bar.move(2, grading(0.3));
    EXPECT_EQ(observer->progresses.back().stage, Stage::gradingDamage);
    // grading() sets no walk, so 0.0 shows that the 0.1 of the stage before is not carried over.
    EXPECT_DOUBLE_EQ(observer->progresses.back().walk, 0.0);
}

} // namespace
