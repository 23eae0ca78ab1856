/*
 * Drives a board of mastering jobs through the observers it hands out, one for each job, and
 * checks when the board counts a job as done. Calls on an observer change that job's outcome and
 * progress, and a listener, if there is one, hears them as progress or as text. The tests poll
 * with waitForAll(0ms), which answers at once whether every job has ended, and read the rest from
 * overall and outcomes. One test ends a job from a second thread, and the last sends a board's
 * events to a console printer and reads the lines back from a temporary file.
 */
#include "cli/master/MasterBoard.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace orvello::vantrel {
namespace {

using namespace std::chrono_literals;

/** Every listener call as a line. */
struct Heard : MasterBoard::Listener {
    void moved(std::size_t job, const MasterProgress& progress) override
    {
        // to_string gives a double six decimals, hence the 0.250000 in the expected lines.
        lines.push_back(std::to_string(job) + " moved " + std::to_string(progress.bar));
    }
    void said(std::size_t job, const std::string& text) override { lines.push_back(std::to_string(job) + " " + text); }
    // No lock guards this; the tests that use it make their observer calls on one thread.
    std::vector<std::string> lines;
};

// The result starts with one log line, so a test can see by a size of 2 that a later call added to
// the log and did not replace it.
MasterResult resultOf(const std::string& key, std::optional<Rule4Take> rule4 = {})
{
    MasterResult result;
    result.targetKey = key;
    result.targetName = key;
    result.log = {{1.0, "first"}};
    result.rule4 = rule4;
    return result;
}

// The grade is the same whatever the words, so tests tell two damage results apart by their words.
DamageResult damageOf(const std::string& words)
{
    DamageResult damage;
    damage.grade = DamageGrade::perceptible;
    damage.words = words;
    damage.score = DamageScore{-0.5, {}};
    return damage;
}

/** The calls of one job, in the order the pool makes them. */
enum class Call { mastered, settled, damaged, stopped, fitted, failed };

// The key reaches the board only with mastered, since the other calls carry no target. The empty
// results are enough here because these tests ask when a job ends, not what it holds.
void make(MasterObserver& observer, Call call, const std::string& key)
{
    switch (call) {
    case Call::mastered: observer.mastered(resultOf(key)); break;
    case Call::settled: observer.settled({}); break;
    case Call::damaged: observer.damaged(damageOf("perceptible")); break;
    case Call::stopped: observer.stopped({}); break;
    case Call::fitted: observer.fitted({}); break;
    case Call::failed: observer.failed("no", FailReason::told); break;
    }
}

TEST(MasterBoard, ABoardWithoutJobsIsDoneAtOnce)
{
    // With no jobs there is no mean to take, so the board must answer 1.0 by itself, and the wait
    // without a time limit must return instead of blocking the test.
    MasterBoard board(0, true, nullptr);
    EXPECT_EQ(board.overall(), 1.0);
    EXPECT_TRUE(board.waitForAll(0ms));
    board.waitForAll();
}

TEST(MasterBoard, AJobEndsAtTheCallItsTargetAndGradingAwait)
{
    struct Case {
        const char* key;
        bool grades;
        bool fitting;
        std::vector<Call> calls; ///< the job is done after the last, not before
    };
    // What ends a job depends on the target key, on whether the board grades and on whether the
    // observer was asked for as fitting. Rows that share a key differ in those flags: cdDynamic
    // ends at settled ungraded, at damaged when graded, and at failed when fitting.
    const std::vector<Case> cases{
        // Outside the damage-stop targets: settled ends an ungraded job, damaged a graded one.
        {"cdDynamic", false, false, {Call::mastered, Call::settled}},
        {"cdDynamic", true, false, {Call::mastered, Call::settled, Call::damaged}},
        // A mode, a release, a standard, a service and own end at their damage stop.
        {"curve4Clean", false, false, {Call::mastered, Call::settled, Call::stopped}},
        {"curve4Dense", true, false, {Call::mastered, Call::settled, Call::damaged, Call::stopped}},
        {"curve4Extreme", false, false, {Call::mastered, Call::settled, Call::damaged, Call::stopped}},
        {"curve4Nuke", false, false, {Call::mastered, Call::settled, Call::stopped}},
        {"cd", true, false, {Call::mastered, Call::settled, Call::damaged, Call::stopped}},
        {"ebu", false, false, {Call::mastered, Call::settled, Call::stopped}},
        {"spotify", false, false, {Call::mastered, Call::settled, Call::stopped}},
        {"own", true, false, {Call::mastered, Call::settled, Call::damaged, Call::stopped}},
        // A knee fit ends only at fitted or failed.
        {"curve4Dense", true, true, {Call::mastered, Call::settled, Call::damaged, Call::stopped, Call::fitted}},
        {"cdDynamic", false, true, {Call::mastered, Call::settled, Call::damaged, Call::failed}},
        // A failure ends any job.
        {"spotify", true, false, {Call::failed}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.grades ? " graded" : "") + (c.fitting ? " fitting" : ""));
        MasterBoard board(1, c.grades, nullptr);
        auto observer = board.observer(0, c.fitting);
        // Polling before every call proves that no earlier one ends the job. For the ungraded
        // cdDynamic the board is unfinished before mastered and before settled, and finished after
        // settled.
        for (std::size_t i = 0; i < c.calls.size(); ++i) {
            EXPECT_FALSE(board.waitForAll(0ms)) << "before call " << i;
            make(*observer, c.calls[i], c.key);
        }
        EXPECT_TRUE(board.waitForAll(0ms));
        EXPECT_EQ(board.overall(), 1.0);
    }
}

TEST(MasterBoard, AMasterWithAFixedDriveEndsWithoutADamageStop)
{
    for (bool fixed : {false, true}) {
        MasterBoard board(1, false, nullptr);
        auto observer = board.observer(0, false);
        // The last value of the take marks the drive as fixed. If it is true, settled ends the
        // job; if it is false, the same target still waits for its damage stop.
        observer->mastered(resultOf("curve4Dense", Rule4Take{2.0, -12.0, {}, fixed}));
        observer->settled({});
        EXPECT_EQ(board.waitForAll(0ms), fixed);
    }
}

TEST(MasterBoard, ASecondFinishingCallIsRecordedAndPrintedButCountsOnce)
{
    Heard heard;
    MasterBoard board(2, false, &heard);
    auto first = board.observer(0, false);
    first->mastered(resultOf("spotify"));
    first->stopped({});
    // Job 0 has already ended at stopped. The failure is still stored and announced, but counting
    // it again would make two finished jobs and release waiters while job 1 runs.
    first->failed("late", FailReason::clippedSource);
    EXPECT_FALSE(board.waitForAll(0ms)); // job 1 still runs
    // One finished job and one that has reported nothing: (1 + 0) / 2.
    EXPECT_EQ(board.overall(), 0.5);
    EXPECT_EQ(board.outcomes()[0].failure, "late");
    EXPECT_EQ(board.outcomes()[0].reason, FailReason::clippedSource);
    const std::vector<std::string> expected{"0 mastered", "0 damage stop: the first kept", "0 failed: late"};
    EXPECT_EQ(heard.lines, expected);
    board.observer(1, false)->failed("cannot read b.wav", FailReason::told);
    EXPECT_TRUE(board.waitForAll(0ms));
}

TEST(MasterBoard, EventsAreSaidInWordsAndSettledReadingsReplaceTheMastersRows)
{
    Heard heard;
    MasterBoard board(1, true, &heard);
    auto observer = board.observer(0, false);
    observer->progress(MasterProgress{0.25});
    observer->mastered(resultOf("cdDynamic"));
    SettledResult settled;
    // Settled readings take the place of the master's, while settled log lines are added after the
    // line already there.
    settled.readings = {Reading{"Integrated", "-9.0 LUFS", ""}};
    settled.log = {{2.0, "settled"}};
    observer->settled(settled);
    // A result without a grade still ends a graded job's wait for damage: it is stored as the
    // outcome's damage and announced as not graded.
    DamageResult ungraded;
    observer->damaged(ungraded);
    const std::vector<std::string> expected{"0 moved 0.250000", "0 mastered", "0 impact settled",
                                            "0 damage graded: not graded"};
    EXPECT_EQ(heard.lines, expected);
    const auto& outcome = board.outcomes()[0];
    ASSERT_TRUE(outcome.result);
    ASSERT_EQ(outcome.result->readings.size(), 1u);
    EXPECT_EQ(outcome.result->readings[0].value, "-9.0 LUFS");
    ASSERT_EQ(outcome.result->log.size(), 2u);
    EXPECT_EQ(outcome.result->log[1].text, "settled");
    EXPECT_TRUE(outcome.damage);
    EXPECT_GE(outcome.damagedAt, outcome.masteredAt);
}

TEST(MasterBoard, ADamageStopKeepsTheFirstMasterOrReplacesItWithTheKeptTry)
{
    for (bool grades : {false, true}) {
        Heard heard;
        MasterBoard board(2, grades, &heard);
        auto first = board.observer(0, false);
        first->mastered(resultOf("spotify"));
        first->damaged(damageOf("perceptible"));
        // Try 0 means the first master stays, so the result and damage are left empty and the log
        // line is added to the master's own log.
        first->stopped(StopResult{0, {}, {}, {{3.0, "kept the first"}}});
        auto second = board.observer(1, false);
        second->mastered(resultOf("spotify"));
        second->damaged(damageOf("annoying"));
        // Try 2 brings its own result and damage. The result replaces the first master on both
        // boards.
        StopResult stop{2, resultOf("gentler"), damageOf("imperceptible"), {}};
        second->stopped(stop);

        const auto& kept = board.outcomes()[0];
        ASSERT_EQ(kept.result->log.size(), 2u);
        EXPECT_EQ(kept.result->log[1].text, "kept the first");
        EXPECT_EQ(kept.keptTry, 0);
        const auto& replaced = board.outcomes()[1];
        EXPECT_EQ(replaced.keptTry, 2);
        EXPECT_EQ(replaced.result->targetKey, "gentler");
        // The damage of the kept try is taken over only on a grading board; otherwise the words
        // from the earlier damaged call remain.
        EXPECT_EQ(replaced.damage->words, grades ? "imperceptible" : "annoying");
        EXPECT_EQ(heard.lines.back(), "1 damage stop: try 2 kept");
        EXPECT_TRUE(board.waitForAll(0ms));
    }
}

TEST(MasterBoard, NeitherALateReportOfAFinishedJobNorALowerReportLowersTheMean)
{
    MasterBoard board(2, false, nullptr);
    // A failed job counts as complete in the mean, so with the other job at 0.5 the board stands
    // at (1 + 0.5) / 2 = 0.75.
    board.observer(0, false)->failed("no", FailReason::told);
    board.observer(1, false)->progress(MasterProgress{0.5});
    EXPECT_DOUBLE_EQ(board.overall(), 0.75);
    // Taken at its word, this late report would pull the mean down to (0.2 + 0.5) / 2 = 0.35.
    board.observer(0, false)->progress(MasterProgress{0.2});
    EXPECT_DOUBLE_EQ(board.overall(), 0.75);
    // A running job keeps its highest report, so 0.3 after 0.5 changes nothing.
    board.observer(1, false)->progress(MasterProgress{0.3});
    EXPECT_DOUBLE_EQ(board.overall(), 0.75);
}

TEST(MasterBoard, AnEmptyChangeThrowsAndLeavesTheBoardUsable)
{
    MasterBoard board(1, false, nullptr);
    // Calling an empty std::function throws. The job must not be counted as ended by then, and the
    // board must not stay locked, or the next record could not get through.
    EXPECT_THROW(board.record(0, {}, true, "x"), std::bad_function_call);
    EXPECT_FALSE(board.waitForAll(0ms));
    board.record(0, [](MasterOutcome& o) { o.failure = "done"; }, true, "done");
    EXPECT_TRUE(board.waitForAll(0ms));
}

THREADED_TEST(MasterBoard, AWaiterWakesWhenAWorkerEndsTheLastJob)
{
    MasterBoard board(1, false, nullptr);
    auto observer = board.observer(0, false);
    std::thread worker([&] { observer->failed("ended", FailReason::told); });
    bool done = false;
    // The wait is split into 240 slices of 250 ms and stops at the first that reports the end, so
    // a board that never finishes fails the expectation instead of hanging the test.
    for (int slice = 0; slice < 240 && !done; ++slice) // up to a minute on a busy machine
        done = board.waitForAll(250ms);
    worker.join();
    EXPECT_TRUE(done);
}

/** What a printer wrote to its stream. */
std::string written(FILE* file)
{
    // A stream open for both writing and reading must be flushed or repositioned before switching
    // from one to the other.
    std::fflush(file);
    std::rewind(file);
    std::string text;
    // The character is held in an int so that EOF differs from every byte value.
    for (int c; (c = std::fgetc(file)) != EOF;)
        text.push_back(static_cast<char>(c));
    return text;
}

TEST(ConsolePrinter, PrintsTimedProgressAndEventLinesAndHoldsBackARepeatedStage)
{
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        // The inner block destroys the console before the file is read, so nothing writes to it
        // during the reading.
        shell::ConsoleBoard console({"Dense", "a.wav Spotify"}, file, false);
        auto dense = console.board.observer(0, false);
        MasterProgress progress{0.5, 0.25, 0, 0, 3, 12, Stage::pass};
        dense->progress(progress);
        // The new bar value first shows in the next printed line, since a change of stage is
        // printed without waiting.
        progress.bar = 0.6;
        dense->progress(progress); // same stage within 3 s: held back
        progress.stage = Stage::delivering;
        dense->progress(progress);
        console.board.observer(1, false)->progress(MasterProgress{0.0, 0.0, 0, 0, 0, 0, Stage::measuringSource, 2});
        dense->mastered(resultOf("curve4Dense"));
    }
    const std::string text = written(file);
    std::fclose(file);

    std::vector<std::string> lines;
    for (std::size_t from = 0, to; (to = text.find('\n', from)) != std::string::npos; from = to + 1)
        lines.push_back(text.substr(from, to - from));
    // Five calls give four lines, because the repeated stage is held back.
    ASSERT_EQ(lines.size(), 4u) << text;
    const std::regex stamp(R"(\[ {0,6}\d+\.\ds\] .*)");
    for (const auto& line : lines)
        EXPECT_TRUE(std::regex_match(line, stamp)) << line;
    // The stamp takes 11 characters: a bracket, seven for the seconds, then the unit, the closing
    // bracket and a space.
    EXPECT_EQ(lines[0].substr(11), "Dense      bar  50.0%  walk  25.0%  pass 3/12  Pass 3");
    EXPECT_EQ(lines[1].substr(11), "Dense      bar  60.0%  walk  25.0%  pass 3/12  Delivering");
    // Names are padded to ten columns but not cut, so a longer one pushes the rest to the right.
    // With a pass total of 0 the slash is left out, and the try number 2 adds the words before the
    // stage.
    EXPECT_EQ(lines[2].substr(11),
              "a.wav Spotify bar   0.0%  walk   0.0%  pass 0  Gentler: try 2 \u00b7 Measuring the source");
    EXPECT_EQ(lines[3].substr(11), "Dense      mastered");
}

} // namespace
} // namespace orvello::vantrel
