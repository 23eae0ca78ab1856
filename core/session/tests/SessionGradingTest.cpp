/*
 * Checks the grading of finished masters from the command that queues it to the grade or the
 * reason it ended without one. The tests start from a measured tone, finish one or more masters,
 * apply GradeDamage and then drive the session with step, or with runDamageUnit between steps when
 * the grading is split into units. They watch the event list, the queue, the row's damage record
 * and the live byte count, which must return to its earlier value once a grading is over. The
 * later tests cover cancelling, a tight budget, a full queue, and a new master or load arriving in
 * between.
 */
#include "core/session/Session.h"
#include "core/session/tests/JobSteps.h"
#include "core/session/tests/MeasuredTone.h"
#include "core/session/tests/SessionProbe.h"
#include "core/text/Facts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

namespace korvane::session {
namespace {

using detail::SessionProbe;
using tests::finishMaster;
using tests::ofJob;
using tests::stepToIdle;
using units::StepResult;

// The masters are finished one after another, and their numbers are appended to ids in that order,
// so ids[0] names the oldest row. The tests pass these numbers to GradeDamage.
std::unique_ptr<Session> withMasters(const tests::MeasuredTone& tone, int count, std::vector<std::uint32_t>& ids)
{
    auto s = tone.measured();
    for (int i = 0; i < count; ++i)
        ids.push_back(finishMaster(*s, 100 + i));
    return s;
}

// Looks the row up by its master number rather than its position. If there is none, the test is
// marked as failed but runs on, so the fallback is static: the returned reference must outlive the
// call.
const MasterDamage& damageOf(const Session& s, std::uint32_t master)
{
    for (const Kept& row : s.masters())
        if (row.master == master)
            return row.report->damage;
    static const MasterDamage none{};
    ADD_FAILURE() << "no row " << master;
    return none;
}

// Flattens a result into integers so that two gradings can be compared bit for bit. Doubles go in
// by their bit pattern, which leaves no tolerance for a last digit that differs. An absent value
// becomes a fixed marker, so that it does not pass for a measured zero.
std::vector<std::uint64_t> damageBits(const MasterDamage& d)
{
    const auto opt = [](const std::optional<double>& v) {
        return v ? std::bit_cast<std::uint64_t>(*v) : std::uint64_t{0x7ff8dead};
    };
    return {d.state,
            d.reason,
            d.basis,
            static_cast<std::uint64_t>(d.grade),
            opt(d.odg),
            opt(d.distortionIndex),
            opt(d.worstStartSeconds),
            d.windowsGraded,
            d.windowsAudible,
            d.windowsFailed,
            opt(d.audibleShare),
            opt(d.loudnessGapLu)};
}

// The formula is 20 plus 2 for each block of 1024 frames, a started block counting as whole. So
// 1024 frames give 22 and 1025 give 24, while 48000 frames are 46.875 blocks, counted as 47, and
// give 114.
TEST(SessionGrading, TheWaitingPhaseCountsTwoStepsPerStartedBlockAboveTwenty)
{
    const struct
    {
        std::uint64_t frames;
        std::uint32_t steps;
    } cases[] = {{0, 20}, {1, 22}, {1024, 22}, {1025, 24}, {2048, 24}, {2049, 26}, {48000, 20 + 2 * 47}};
    std::unique_ptr<Session> s = Session::create().session;
    for (const auto& c : cases) {
        SessionProbe::setSource(*s, 2, 48000, c.frames);
        const Phase p = s->damageWaitingProgress();
        EXPECT_EQ(p.steps, c.steps) << c.frames;
        EXPECT_EQ(p.kind, PhaseKind::damageQueued);
        EXPECT_EQ(p.step, 0u);
        EXPECT_EQ(p.fraction, 0.0);
        EXPECT_NE(p.version, 0u);
        EXPECT_FALSE(p.bar.has_value());
        EXPECT_FALSE(p.analyzers.has_value());
    }
}

TEST(SessionGrading, AGradingRunsToItsGradeReportsItAndGivesItsBytesBack)
{
    const tests::MeasuredTone tone(48000 * 2);
    std::vector<std::uint32_t> ids;
    auto s = withMasters(tone, 1, ids);
    const std::uint32_t master = ids[0];
    // A finished master already carries a damage record in the pending state before a grading is
    // asked for.
    ASSERT_EQ(damageOf(*s, master).state, DamageState::pending);
    const double before = s->liveBytes();

    // Queueing is announced in the same call: one damage event, still pending, already stamped
    // with the waiting phase and its step count.
    const Answer a = s->apply(command::GradeDamage{7, master});
    ASSERT_EQ(a.code, AnswerCode::Accepted);
    const std::uint32_t job = a.job;
    EXPECT_GT(job, master);
    ASSERT_EQ(s->events().size(), 1u);
    const Notification queued = s->events()[0];
    EXPECT_EQ(queued.kind, NotificationKind::damage);
    EXPECT_EQ(queued.job, job);
    EXPECT_EQ(queued.damageMaster, master);
    EXPECT_EQ(queued.damageState, DamageState::pending);
    EXPECT_EQ(queued.damageReason, MeasurementReason::pending);
    EXPECT_EQ(queued.phaseKind, PhaseKind::damageQueued);
    EXPECT_EQ(queued.steps, s->damageWaitingProgress().steps);
    ASSERT_EQ(s->damageJobs().size(), 1u);
    EXPECT_EQ(s->damageJobs()[0].master, master);
    EXPECT_EQ(s->jobProgress(job).kind, PhaseKind::damageQueued);

    // The view lists the queue; a snapshot owns a copy of it.
    const std::uint64_t held = s->snapshotBytes();
    const Snapshot snapshot = s->snapshot();
    ASSERT_EQ(snapshot.view().damageJobs.size(), 1u);
    EXPECT_EQ(snapshot.view().damageJobs[0].job, job);
    EXPECT_EQ(snapshot.view().damageJobs[0].master, master);
    // The snapshot must not point into the session's own queue, which later steps change. Its
    // storage size, asked for beforehand, has to agree with what the view needs.
    EXPECT_NE(snapshot.view().damageJobs.data(), s->damageJobs().data());
    EXPECT_EQ(held, Snapshot::storageFor(s->buildView()));
    // Pins the size of the queue entry, so that a field added to it does not go unnoticed here.
    EXPECT_EQ(sizeof(DamageJob), 168u);

    // Twice for one row: refused.
    EXPECT_EQ(s->apply(command::GradeDamage{8, master}).code, AnswerCode::DamageQueued);

    // The first step takes the grading out of waiting and charges its memory. The charge is a
    // fixed part plus the plan's bytes, with the replay bytes either in it already or still to
    // come, so both sums are accepted.
    s->step(1);
    ASSERT_EQ(s->damageJob(), job);
    const detail::DamagePlan& plan = SessionProbe::masterRecord(*s, 0).damage;
    const double charged = s->liveBytes() - before;
    EXPECT_TRUE(charged == double(94136 + plan.bytes) || charged == double(94136 + plan.bytes + plan.replayBytes))
        << charged;

    std::vector<Notification> events = stepToIdle(*s);
    // Other jobs may emit between these events, so the grading's own are picked out first. They
    // must end with the finishing progress, then a fact, then the damage event with the result.
    const std::vector<Notification> mine = ofJob(events, job);
    ASSERT_GE(mine.size(), 3u);
    const std::size_t n = mine.size();
    EXPECT_EQ(mine[n - 1].kind, NotificationKind::damage);
    EXPECT_EQ(mine[n - 2].kind, NotificationKind::fact);
    EXPECT_EQ(mine[n - 3].kind, NotificationKind::progress);
    EXPECT_EQ(mine[n - 3].phase.kind, PhaseKind::finish);
    EXPECT_EQ(mine[n - 3].phase.fraction, 1.0);
    EXPECT_FALSE(mine[n - 3].phase.bar.has_value());
    // Written as i + 3 < n because n is unsigned and n - 3 could wrap. Until the finish the
    // fraction stays at 0.99 or below, so 1.0 is seen only when the grading is really over.
    for (std::size_t i = 0; i + 3 < n; ++i) {
        ASSERT_EQ(mine[i].kind, NotificationKind::progress);
        EXPECT_LE(mine[i].phase.fraction, 0.99);
        EXPECT_TRUE(mine[i].phase.kind == PhaseKind::damageQueued || mine[i].phase.kind == PhaseKind::damageGrade);
    }
    const MasterDamage& graded = damageOf(*s, master);
    EXPECT_EQ(graded.state, DamageState::graded);
    EXPECT_EQ(graded.reason, MeasurementReason::none);
    EXPECT_GE(graded.grade, 1);
    EXPECT_LE(graded.grade, 5);
    EXPECT_EQ(mine[n - 1].damageState, DamageState::graded);
    EXPECT_EQ(mine[n - 1].damageReason, MeasurementReason::none);
    EXPECT_EQ(s->damageJob(), 0u);
    EXPECT_TRUE(s->damageJobs().empty());
    EXPECT_EQ(s->liveBytes(), before);

    // A graded row is settled.
    EXPECT_EQ(s->apply(command::GradeDamage{9, master}).code, AnswerCode::DamageSettled);
}

// A budget of 1 and one of 16 cut the same work at different places. The results must still agree
// in each bit, so no intermediate state may depend on where a step ended.
TEST(SessionGrading, TheGradeIsTheSameForEveryStepBudget)
{
    const tests::MeasuredTone tone(48000 * 2);
    std::vector<std::vector<std::uint64_t>> bits;
    for (const std::uint32_t budget : {1u, 16u}) {
        std::vector<std::uint32_t> ids;
        auto s = withMasters(tone, 1, ids);
        ASSERT_EQ(s->apply(command::GradeDamage{7, ids[0]}).code, AnswerCode::Accepted);
        stepToIdle(*s, budget);
        bits.push_back(damageBits(damageOf(*s, ids[0])));
    }
    EXPECT_EQ(bits[0], bits[1]);
}

TEST(SessionGrading, AGradingInUnitsGradesAsTheSteppedOneAndGivesItsBytesBack)
{
    // Twelve seconds: two windows, and rounds of both passes.
    const tests::MeasuredTone tone(48000 * 12);
    std::vector<std::vector<std::uint64_t>> bits;
    for (const bool units : {false, true}) {
        std::vector<std::uint32_t> ids;
        auto s = withMasters(tone, 1, ids);
        s->gradeInUnits(units);
        const double before = s->liveBytes();
        ASSERT_EQ(s->apply(command::GradeDamage{7, ids[0]}).code, AnswerCode::Accepted);
        int rounds = 0;
        // The guard only bounds the loop, so that a grading that never ends fails the checks below
        // instead of hanging the test.
        for (int guard = 0; guard < 1000000 && !s->damageJobs().empty(); ++guard) {
            // Zero means that no round is open and the next step does the work itself. With units
            // switched off it stays zero throughout, which the check on rounds confirms.
            const std::int32_t count = s->damageUnits();
            if (count > 0) {
                ++rounds;
                // The units in reverse order, each to its end, before the step that tallies them.
                for (std::int32_t u = count - 1; u >= 0; --u) {
                    StepResult state = StepResult::running;
                    while (state == StepResult::running)
                        state = s->runDamageUnit(u, 1024);
                    ASSERT_EQ(state, StepResult::done);
                }
                // Valid units run from 0 to count - 1, so count itself is the first index to be
                // refused.
                EXPECT_EQ(s->runDamageUnit(count, 1024), StepResult::failed);
            }
            // This step collects the finished units of the round and moves the grading on, so it
            // comes after they have all reported done.
            s->step(1);
        }
        EXPECT_EQ(rounds > 0, units);
        EXPECT_EQ(s->liveBytes(), before);
        bits.push_back(damageBits(damageOf(*s, ids[0])));
        EXPECT_EQ(damageOf(*s, ids[0]).state, DamageState::graded);
    }
    EXPECT_EQ(bits[0], bits[1]);
}

TEST(SessionGrading, AGradingKeepingItsRenderingsHoldsThemWhereTheyFitAndGradesTheSame)
{
    // Twelve seconds: the grading in rounds, then keeping its renderings (two copies of 48 kHz
    // frames more), then keeping them asked for under a budget a byte short of them, which grades
    // in rounds as before.
    const tests::MeasuredTone tone(48000 * 12);
    enum class Ask { rounds, kept, keptTooTight };
    std::vector<std::vector<std::uint64_t>> bits;
    double roundsHeld = 0;
    double keptHeld = 0;
    // The order matters: the tight case derives its budget from the bytes held in the kept case,
    // which must have run before it.
    for (const Ask ask : {Ask::rounds, Ask::kept, Ask::keptTooTight}) {
        std::vector<std::uint32_t> ids;
        auto s = withMasters(tone, 1, ids);
        s->gradeInUnits(true);
        s->gradeKeepingRenderings(ask != Ask::rounds);
        const double before = s->liveBytes();
        if (ask == Ask::keptTooTight) {
            Capacity tight;
            // One byte less than the kept renderings need. The grading has to fall back to rounds,
            // not fail, and the bytes it holds must then equal those of the first case.
            tight.budgetBytes = before + keptHeld - 1.0;
            tight.blockBytes = s->capabilities().blockBytes;
            ASSERT_EQ(s->setCapacity(tight), 0);
        }
        ASSERT_EQ(s->apply(command::GradeDamage{7, ids[0]}).code, AnswerCode::Accepted);
        double held = 0;
        std::int32_t mostUnits = 0;
        for (int guard = 0; guard < 1000000 && !s->damageJobs().empty(); ++guard) {
            // Sampled before each step, so that the largest amount held during the grading is
            // found and not just the last.
            held = std::max(held, s->liveBytes() - before);
            const std::int32_t count = s->damageUnits();
            mostUnits = std::max(mostUnits, count);
            for (std::int32_t u = 0; u < count; ++u)
                while (s->runDamageUnit(u, 1024) == StepResult::running) {
                }
            s->step(1);
        }
        // More than two units at once shows that the grading pass was reached, where window units
        // join the two renderings.
        EXPECT_GT(mostUnits, 2);
        EXPECT_EQ(s->liveBytes(), before);
        EXPECT_EQ(damageOf(*s, ids[0]).state, DamageState::graded);
        bits.push_back(damageBits(damageOf(*s, ids[0])));
        if (ask == Ask::rounds)
            roundsHeld = held;
        else if (ask == Ask::kept)
            keptHeld = held;
        else
            EXPECT_EQ(held, roundsHeld);
    }
    // Two renderings of 12 s of stereo at 48 kHz, as floats, and the plan's 8 KiB beside them.
    EXPECT_EQ(keptHeld - roundsHeld, 2.0 * 2 * 48000 * 12 * 4 + 8192);
    EXPECT_EQ(bits[1], bits[0]);
    EXPECT_EQ(bits[2], bits[0]);
}

TEST(SessionGrading, CancellingAGradingInTheMiddleOfARoundEndsAllOfItsUnits)
{
    const tests::MeasuredTone tone(48000 * 12);
    std::vector<std::uint32_t> ids;
    auto s = withMasters(tone, 1, ids);
    s->gradeInUnits(true);
    const double before = s->liveBytes();
    const std::uint32_t job = s->apply(command::GradeDamage{7, ids[0]}).job;
    // Into the grading pass, whose rounds hold window units beside the two renderings.
    for (int guard = 0; guard < 1000000 && s->damageUnits() <= 2; ++guard) {
        for (std::int32_t u = 0; u < s->damageUnits(); ++u)
            while (s->runDamageUnit(u, 1024) == StepResult::running) {
            }
        s->step(1);
    }
    const std::int32_t count = s->damageUnits();
    ASSERT_GT(count, 2);
    // Every window unit half way through its window.
    for (std::int32_t u = 2; u < count; ++u)
        EXPECT_EQ(s->runDamageUnit(u, 700), StepResult::running);
    ASSERT_EQ(s->apply(command::Cancel{9, job}).code, AnswerCode::Accepted);
    // The open round is gone at once, without another step: no units are offered, and a late call
    // for unit 0 is refused instead of reaching released work.
    EXPECT_EQ(s->damageUnits(), 0);
    EXPECT_EQ(s->runDamageUnit(0, 1024), StepResult::failed);
    EXPECT_EQ(s->damageJob(), 0u);
    EXPECT_EQ(damageOf(*s, ids[0]).state, DamageState::givenUp);
    EXPECT_EQ(damageOf(*s, ids[0]).reason, static_cast<std::uint8_t>(MeasurementReason::cancelled));
    EXPECT_EQ(s->liveBytes(), before);
    EXPECT_TRUE(s->step(16).idle);
}

TEST(SessionGrading, TheQueueHoldsThirtyTwo)
{
    const tests::MeasuredTone tone(48000 * 2);
    std::vector<std::uint32_t> ids;
    auto s = withMasters(tone, 1, ids);
    // The entries are planted directly, which avoids finishing 32 masters. The refused command
    // must change neither the queue nor the revision.
    SessionProbe::fillDamageQueue(*s, 32, 5000, 4000);
    const std::uint64_t revision = s->revision();
    const Answer a = s->apply(command::GradeDamage{7, ids[0]});
    EXPECT_EQ(a.code, AnswerCode::DamageQueueFull);
    EXPECT_EQ(s->revision(), revision);
    EXPECT_EQ(s->damageJobs().size(), 32u);
}

TEST(SessionGrading, ABudgetTooSmallToStartEndsTheGradingForMemoryAndARetryIsAdmitted)
{
    const tests::MeasuredTone tone(48000 * 2);
    std::vector<std::uint32_t> ids;
    auto s = withMasters(tone, 1, ids);
    const Capabilities roomy = s->capabilities();
    Capacity tight;
    // A thousand bytes above what is already held is far less than a grading charges when it
    // starts, so the start cannot succeed.
    tight.budgetBytes = s->liveBytes() + 1000.0;
    tight.blockBytes = roomy.blockBytes;
    ASSERT_EQ(s->setCapacity(tight), 0);
    const Answer a = s->apply(command::GradeDamage{7, ids[0]});
    // The budget is not checked on admission but when the grading starts. The command is therefore
    // accepted, and the shortage appears later as an event.
    ASSERT_EQ(a.code, AnswerCode::Accepted);
    const std::vector<Notification> events = ofJob(stepToIdle(*s), a.job);
    // No progress event is among them, since the grading ended before its first piece of work.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, NotificationKind::fact);
    EXPECT_EQ(events[1].kind, NotificationKind::damage);
    EXPECT_EQ(events[1].damageState, DamageState::notGraded);
    EXPECT_EQ(events[1].damageReason, MeasurementReason::memory);
    EXPECT_EQ(damageOf(*s, ids[0]).state, DamageState::notGraded);
    EXPECT_EQ(damageOf(*s, ids[0]).reason, MeasurementReason::memory);
    EXPECT_TRUE(s->damageJobs().empty());

    // The failed grading leaves the row open to another attempt, unlike a graded row, which is
    // refused as settled.
    Capacity back{roomy.budgetBytes, roomy.blockBytes};
    ASSERT_EQ(s->setCapacity(back), 0);
    EXPECT_EQ(s->apply(command::GradeDamage{8, ids[0]}).code, AnswerCode::Accepted);
    stepToIdle(*s);
    EXPECT_EQ(damageOf(*s, ids[0]).state, DamageState::graded);
}

TEST(SessionGrading, CancellingAWaitingGradingLeavesTheRunningOneAndCancellingThatStopsIt)
{
    const tests::MeasuredTone tone(48000 * 2);
    std::vector<std::uint32_t> ids;
    auto s = withMasters(tone, 2, ids);
    const double before = s->liveBytes();
    const std::uint32_t first = s->apply(command::GradeDamage{7, ids[0]}).job;
    const std::uint32_t second = s->apply(command::GradeDamage{8, ids[1]}).job;
    s->step(3);
    ASSERT_EQ(s->damageJob(), first);
    // Both phases are copied before the cancel, to compare the running job and the cancelled job's
    // events with how they stood.
    const Phase running = s->jobProgress(first);
    const Phase waiting = s->jobProgress(second);
    ASSERT_EQ(waiting.kind, PhaseKind::damageQueued);
    ASSERT_EQ(s->damageJobs().size(), 2u);
    EXPECT_EQ(s->damageJobs()[0].running, 1);
    EXPECT_EQ(s->damageJobs()[0].waiting, 0);
    EXPECT_EQ(s->damageJobs()[1].running, 0);
    EXPECT_EQ(s->damageJobs()[1].waiting, 1);
    EXPECT_EQ(s->damageJobs()[1].blocked, 0);

    ASSERT_EQ(s->apply(command::Cancel{9, second}).code, AnswerCode::Accepted);
    // Copied out because the next command starts the list afresh. The order is fixed: the
    // cancelled fact, a second fact, then the damage event with the reason.
    std::vector<Notification> events(s->events().begin(), s->events().end());
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].fact.fact.id, text::facts::cancelled);
    EXPECT_EQ(events[0].phaseKind, PhaseKind::damageQueued);
    EXPECT_EQ(events[0].steps, waiting.steps);
    EXPECT_EQ(events[1].kind, NotificationKind::fact);
    EXPECT_NE(events[1].fact.fact.id, text::facts::cancelled);
    EXPECT_EQ(events[2].kind, NotificationKind::damage);
    EXPECT_EQ(events[2].damageMaster, ids[1]);
    EXPECT_EQ(events[2].damageState, DamageState::givenUp);
    EXPECT_EQ(events[2].damageReason, MeasurementReason::cancelled);
    for (const Notification& e : events)
        EXPECT_EQ(e.job, second);
    ASSERT_EQ(s->damageJobs().size(), 1u);
    EXPECT_EQ(s->damageJob(), first);
    // Cancelling the waiting job must not advance or reset the running one.
    EXPECT_EQ(s->jobProgress(first).step, running.step);
    EXPECT_EQ(damageOf(*s, ids[1]).state, DamageState::givenUp);

    ASSERT_EQ(s->apply(command::Cancel{10, first}).code, AnswerCode::Accepted);
    events.assign(s->events().begin(), s->events().end());
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].fact.fact.id, text::facts::cancelled);
    // The event carries the step the job had reached when it was stopped, not a cleared phase.
    EXPECT_EQ(events[0].step, running.step);
    EXPECT_EQ(events[2].damageState, DamageState::givenUp);
    EXPECT_EQ(s->damageJob(), 0u);
    EXPECT_TRUE(s->damageJobs().empty());
    EXPECT_EQ(s->liveBytes(), before);
    EXPECT_TRUE(s->step(16).idle);
    // A stopped row may be graded again.
    EXPECT_EQ(s->apply(command::GradeDamage{11, ids[1]}).code, AnswerCode::Accepted);
}

TEST(SessionGrading, ANewMasterParksTheGradingWhichStartsAgainFromTheFirstStep)
{
    const tests::MeasuredTone tone(48000 * 2);
    std::vector<std::uint32_t> ids;
    auto s = withMasters(tone, 1, ids);
    const std::uint32_t job = s->apply(command::GradeDamage{7, ids[0]}).job;
    // The grading has to be past its first step, or starting over could not be told from carrying
    // on.
    s->step(4);
    ASSERT_EQ(s->damageJob(), job);
    ASSERT_GT(s->jobProgress(job).step, 1u);

    command::Master m;
    m.id = 8;
    const Answer master = s->apply(Command{m});
    ASSERT_EQ(master.code, AnswerCode::Accepted);
    // The master takes over at once and the grading goes back to waiting, with its entry still in
    // the queue. The one event it emits shows its phase set back to step 0.
    ASSERT_EQ(s->job(), master.job);
    EXPECT_EQ(s->damageJob(), 0u);
    ASSERT_EQ(s->damageJobs().size(), 1u);
    EXPECT_EQ(s->damageJobs()[0].running, 0);
    const std::vector<Notification> parked = ofJob({s->events().begin(), s->events().end()}, job);
    ASSERT_EQ(parked.size(), 1u);
    EXPECT_EQ(parked[0].kind, NotificationKind::progress);
    EXPECT_EQ(parked[0].phase.kind, PhaseKind::damageQueued);
    EXPECT_EQ(parked[0].phase.step, 0u);
    EXPECT_EQ(parked[0].phase.fraction, 0.0);

    // One unit a call, so that no progress event of the grading replaces another.
    const std::vector<Notification> events = stepToIdle(*s, 1);
    bool mastered = false;
    bool restarted = false;
    for (const Notification& n : events) {
        if (n.kind == NotificationKind::mastered)
            mastered = true;
        if (n.job == job && n.kind == NotificationKind::progress && !restarted) {
            // Nothing of the grading runs while the master renders.
            EXPECT_TRUE(mastered);
            // The earlier work is not resumed: the first progress after the master is step 1
            // again.
            EXPECT_EQ(n.phase.step, 1u);
            restarted = true;
        }
    }
    EXPECT_TRUE(restarted);
    EXPECT_EQ(damageOf(*s, ids[0]).state, DamageState::graded);
}

TEST(SessionGrading, ALoadEndsEveryGradingUnderTheRevisionBeforeIt)
{
    const tests::MeasuredTone tone(48000 * 2);
    std::vector<std::uint32_t> ids;
    auto s = withMasters(tone, 3, ids);
    std::vector<std::uint32_t> jobs;
    for (std::uint32_t i = 0; i < 3; ++i)
        jobs.push_back(s->apply(command::GradeDamage{10 + i, ids[i]}).job);
    // The load raises the revision by one, but the gradings it ends belong to the old source, so
    // their events must still bear the number read here.
    const std::uint64_t revision = s->revision();
    const Answer a = s->apply(Command{tone.load()});
    ASSERT_EQ(a.code, AnswerCode::Accepted);
    EXPECT_EQ(a.revision, revision + 1);
    std::vector<Notification> damage;
    for (const Notification& n : s->events())
        if (n.kind == NotificationKind::damage)
            damage.push_back(n);
    ASSERT_EQ(damage.size(), 3u);
    // The gradings end in the order they were queued, the running and the waiting alike, each
    // naming its own job and master.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(damage[i].job, jobs[i]);
        EXPECT_EQ(damage[i].damageMaster, ids[i]);
        EXPECT_EQ(damage[i].damageState, DamageState::givenUp);
        EXPECT_EQ(damage[i].damageReason, MeasurementReason::masterForgotten);
        EXPECT_EQ(damage[i].revision, revision);
    }
    EXPECT_TRUE(s->damageJobs().empty());
    EXPECT_TRUE(s->masters().empty());
}

} // namespace
} // namespace korvane::session
