#include "jobs/JobLog.h"
#include "jobs/ProgressMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace orvello::vantrel {
namespace {

using korvane::session::Phase;
using korvane::session::PhaseKind;
using Work = ProgressMeter::Work;

struct Recorder final : MasterObserver
{
    void progress(const MasterProgress& p) override { told.push_back(p); }
    std::vector<MasterProgress> told;
};

/** A clock the test moves by hand. */
struct HandClock
{
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    ProgressMeter::Clock clock()
    {
        return [this] { return now; };
    }
    void advance(int ms) { now += std::chrono::milliseconds(ms); }
};

Phase phaseOf(PhaseKind kind, double fraction, std::uint32_t pass = 0)
{
    Phase p;
    p.kind = kind;
    p.fraction = fraction;
    p.pass = pass;
    return p;
}

TEST(ProgressMeter, APlainTargetsBarRisesWithTheRenderAndIsOneOnlyAtHandOver)
{
    Recorder seen;
    HandClock time;
    ProgressMeter meter(seen, 4, false, time.clock());
    EXPECT_EQ(meter.record().passes, 4);
    EXPECT_EQ(meter.record().stage, Stage::measuringSource);

    meter.phase(Work::sourceWork, phaseOf(PhaseKind::scan, 0.9));
    EXPECT_EQ(meter.record().bar, 0.0) << "the source measurement has no share";

    time.advance(50);
    meter.phase(Work::renderWork, phaseOf(PhaseKind::land, 0.5, 2));
    EXPECT_EQ(meter.record().bar, 0.5);
    EXPECT_EQ(meter.record().stage, Stage::pass);
    EXPECT_EQ(meter.record().pass, 2);
    meter.phase(Work::renderWork, phaseOf(PhaseKind::land, 0.2, 1));
    EXPECT_EQ(meter.record().bar, 0.5) << "the bar never falls";
    EXPECT_EQ(meter.record().pass, 2) << "nor the pass";

    meter.rendered();
    EXPECT_EQ(meter.record().bar, std::nextafter(1.0, 0.0));
    meter.handedOver();
    EXPECT_EQ(seen.told.back().bar, 1.0);
    EXPECT_FALSE(seen.told.back().handedOver);
    EXPECT_TRUE(meter.record().handedOver);
    meter.phase(Work::impactWork, phaseOf(PhaseKind::lateCrest, 0.3));
    EXPECT_EQ(meter.record().bar, 1.0);
    for (std::size_t i = 1; i < seen.told.size(); ++i)
        EXPECT_GE(seen.told[i].bar, seen.told[i - 1].bar);
}

TEST(ProgressMeter, ARule4SourceMeasuredElsewhereGivesTheWholeBarToTheRender)
{
    Recorder seen;
    ProgressMeter meter(seen, 9, true);
    EXPECT_EQ(meter.record().passes, 0);
    meter.phase(Work::renderWork, phaseOf(PhaseKind::land, 0.0, 0));
    EXPECT_EQ(meter.shares(), (std::array<double, 3>{0.0, (15.0 / 21.0) / (19.0 / 21.0), (4.0 / 21.0) / (19.0 / 21.0)}));
    EXPECT_NEAR(meter.shares()[1], 15.0 / 19.0, 1e-15);
    EXPECT_EQ(meter.record().stage, Stage::settingLoudness);
    meter.phase(Work::renderWork, phaseOf(PhaseKind::land, 0.5, 1));
    EXPECT_EQ(meter.record().stage, Stage::rendering);

    Recorder other;
    ProgressMeter measured(other, 9, true);
    measured.measuring(0.5);
    measured.phase(Work::renderWork, phaseOf(PhaseKind::land, 0.0, 0));
    EXPECT_NEAR(measured.shares()[0], 2.0 / 21.0, 1e-15) << "a measurement seen keeps the weights";
    measured.rendered();
    EXPECT_EQ(measured.record().stage, Stage::measuringImpact);
}

TEST(ProgressMeter, OnlyChangesOfStagePassOrStepAreToldWithinFortyMilliseconds)
{
    Recorder seen;
    HandClock time;
    ProgressMeter meter(seen, 4, false, time.clock());
    meter.phase(Work::renderWork, phaseOf(PhaseKind::land, 0.1, 0));
    ASSERT_EQ(seen.told.size(), 1u);
    time.advance(10);
    meter.phase(Work::renderWork, phaseOf(PhaseKind::land, 0.2, 0));
    EXPECT_EQ(seen.told.size(), 1u);
    time.advance(30);
    meter.phase(Work::renderWork, phaseOf(PhaseKind::land, 0.3, 0));
    EXPECT_EQ(seen.told.size(), 2u) << "40 ms after the last";
    time.advance(1);
    meter.phase(Work::renderWork, phaseOf(PhaseKind::finish, 0.4, 0));
    EXPECT_EQ(seen.told.size(), 3u) << "a new stage at once";
    EXPECT_EQ(seen.told.back().stage, Stage::delivering);

    time.advance(1);
    meter.phase(Work::gradingWork, phaseOf(PhaseKind::damageQueued, 0.5));
    EXPECT_EQ(seen.told.back().step, 1);
    EXPECT_EQ(seen.told.back().steps, 2);
    EXPECT_EQ(seen.told.back().grading, 0.5);
    time.advance(1);
    meter.phase(Work::gradingWork, phaseOf(PhaseKind::damageGrade, 0.2));
    EXPECT_EQ(seen.told.back().step, 2) << "a new step at once";
    EXPECT_EQ(seen.told.back().grading, 0.5) << "grading never falls";

    const auto before = seen.told.size();
    meter.stage(Stage::gradingDamage);
    EXPECT_EQ(seen.told.size(), before) << "the same stage tells nothing";
}

TEST(ProgressMeter, StageWords)
{
    struct Case
    {
        Stage stage;
        int pass;
        int tryNumber;
        const char* words;
    };
    const Case cases[] = {
        {Stage::measuringSource, 0, 0, "Measuring the source"},
        {Stage::pass, 0, 0, "Pass 0"},
        {Stage::pass, 3, 0, "Pass 3"},
        {Stage::writingFile, 0, 0, "Writing the file"},
        {Stage::rendering, 0, 2, "Gentler: try 2 \xc2\xb7 Rendering"},
        {Stage::none, 0, 1, "Gentler: try 1"},
        {Stage::none, 0, 0, ""},
        {static_cast<Stage>(12), 0, 0, ""},
    };
    for (const auto& c : cases)
    {
        MasterProgress p;
        p.stage = c.stage;
        p.pass = c.pass;
        p.tryNumber = c.tryNumber;
        EXPECT_EQ(englishStage(p), c.words);
    }
}

TEST(JobLog, TellsOnceAndGivesLinesInTimeOrder)
{
    JobLog log(std::chrono::steady_clock::now());
    EXPECT_GE(log.now(), 0.0);
    EXPECT_LT(log.now(), 1.0);
    EXPECT_TRUE(log.lines(0).empty());

    EXPECT_TRUE(log.tellOnce("clip", "first", 1.0));
    EXPECT_FALSE(log.tellOnce("clip", "other words", 2.0));
    EXPECT_TRUE(log.tellOnce("hum", "second", 3.0));
    log.note("late but early", 0.5);
    log.note("equal A", 3.0);
    log.note("equal B", 3.0);

    std::vector<std::string> texts;
    for (const auto& line : log.lines(0))
        texts.push_back(line.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"late but early", "first", "second", "equal A", "equal B"}));
    EXPECT_EQ(log.lines(2).size(), 3u);
    EXPECT_EQ(log.lines(2).front().text, "late but early");
    EXPECT_TRUE(log.lines(5).empty());
    EXPECT_TRUE(log.lines(99).empty());

    const double before = log.now();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GT(log.now(), before);
}

} // namespace
} // namespace orvello::vantrel
