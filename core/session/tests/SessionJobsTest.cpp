/*
 * Drives a session through commands and steps, and checks how Cancel, Forget and GradeDamage treat
 * master, measurement and needles jobs in their various states: queued, waiting, running or
 * finished. A typical test applies a Master command, steps the session to a chosen point, applies
 * the command under test and then compares the events, the job notes, the rows and the live bytes.
 * Rows in masters() and the records behind them are matched by index, so the tests that remove a
 * row check both lists. The byte checks tie liveBytes() to the arrays a record really holds.
 */
#include "core/session/Session.h"
#include "core/session/tests/JobSteps.h"
#include "core/session/tests/MeasuredTone.h"
#include "core/session/tests/SessionProbe.h"
#include "core/text/Facts.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvane::session {
namespace {

using detail::SessionProbe;
using tests::finishMaster;
using tests::stepToIdle;

// Returns an owned copy, because the session's list holds the events of its latest call and later
// calls replace them.
std::vector<Notification> copyEvents(const Session& s)
{
    return {s.events().begin(), s.events().end()};
}

// The pointer leads into the session's own notes, so it is looked up afresh after each command.
// Null means that the job has no note, which is how the tests tell a forgotten job from a
// cancelled one.
const MasterJobNote* noteOf(const Session& s, std::uint32_t job)
{
    for (const MasterJobNote& n : s.masterJobNotes())
        if (n.job == job)
            return &n;
    return nullptr;
}

/** The bytes a master job record's arrays really hold: each allocated array's elements. */
std::uint64_t heldRecordBytes(const detail::MasterJobRecord& r)
{
    // An array that was not allocated counts as 0 bytes whatever its count says, so a record whose
    // arrays are freed adds nothing even if its counts remain. The element size comes from the
    // array itself, so a changed element type needs no change here.
    const auto held = [](const auto& array, std::uint64_t count) -> std::uint64_t {
        return array ? count * sizeof(array[0]) : 0;
    };
    // The crest arrays grow with the block count: 17 blocks give 170 numbers and 85 reference
    // values. The bucket arrays share one count, and the three section arrays share another.
    return held(r.passes, detail::MasterJobRecord::kPassSlots) + held(r.limiterBuckets, r.buckets) +
           held(r.cutPeaksBuckets, r.buckets) + held(r.glueBuckets, r.buckets) + held(r.saturationBuckets, r.buckets) +
           held(r.crestNumbers, 10 * r.crestBlocks) + held(r.crestReference, 5 * r.crestBlocks) +
           held(r.momentary, r.sectionCount) + held(r.shortTerm, r.sectionCount) + held(r.sections, r.sectionCount) +
           held(r.costWork, r.costWorkCount) + held(r.columns, r.meter.columns.size()) +
           held(r.summaries, r.meter.summaries.size());
}

// Applies a command that must be refused and checks that revision, state and row count stay as
// they were, and that the one event is a rejection carrying the same code as the answer. The event
// count is asserted first because the lines after it index the list. A failed assertion leaves
// this helper only, not the test that called it.
void expectRefused(Session& s, const Command& c, AnswerCode code)
{
    const std::uint64_t revision = s.revision();
    const std::uint8_t state = s.state();
    const std::size_t rows = s.masters().size();
    const Answer a = s.apply(c);
    EXPECT_EQ(a.code, code) << "command " << c.index();
    EXPECT_EQ(a.revision, revision);
    EXPECT_EQ(s.revision(), revision);
    EXPECT_EQ(s.state(), state);
    EXPECT_EQ(s.masters().size(), rows);
    ASSERT_EQ(s.events().size(), 1u);
    EXPECT_EQ(s.events()[0].kind, NotificationKind::rejected);
    EXPECT_EQ(s.events()[0].answer, code);
}

TEST(SessionJobs, JobIdsFromClientsThatNameNoFittingJobAreRefusedAndChangeNothing)
{
    // With no source loaded, Cancel still answers NoJob, while Forget and GradeDamage answer
    // NoSource even though the job id 5 fits nothing either.
    std::unique_ptr<Session> empty = Session::create().session;
    expectRefused(*empty, command::Cancel{1, 5}, AnswerCode::NoJob);
    expectRefused(*empty, command::Forget{2, 5}, AnswerCode::NoSource);
    expectRefused(*empty, command::GradeDamage{3, 5}, AnswerCode::NoSource);

    const tests::MeasuredTone tone(48000 * 2);
    auto s = tone.measured();
    const std::uint32_t finished = finishMaster(*s, 10);
    // Nothing runs: a finished master is no job to cancel.
    expectRefused(*s, command::Cancel{4, finished}, AnswerCode::NoJob);

    command::Master m;
    m.id = 11;
    const Answer running = s->apply(Command{m});
    ASSERT_EQ(running.code, AnswerCode::Accepted);
    // The ids tried are 0, one far beyond those given out, and one of a real job in the wrong
    // state: a finished master for Cancel, the running master for Forget and GradeDamage. The
    // codes are kept as plain numbers and cast to AnswerCode in the loop below.
    const struct
    {
        Command command;
        std::uint8_t code;
    } cases[] = {
        {command::Cancel{5, 0}, 10},
        {command::Cancel{6, 4000}, 10},
        {command::Cancel{7, finished}, 10},
        {command::Forget{8, 0}, 11},
        {command::Forget{9, 4000}, 11},
        {command::Forget{10, running.job}, 11},
        {command::GradeDamage{11, 0}, 11},
        {command::GradeDamage{12, running.job}, 11},
    };
    for (const auto& c : cases)
        expectRefused(*s, c.command, static_cast<AnswerCode>(c.code));
    // After eight refusals the same master is still the running job.
    EXPECT_EQ(s->job(), running.job);
}

TEST(SessionJobs, CancellingTheMeasurementHaltsItAndTheMasterWaitingForItGoesFirst)
{
    const tests::MeasuredTone tone(48000 * 6);
    auto s = tone.loaded();
    // Steps one unit at a time so that the loop stops as soon as the state leaves Loaded, while
    // the measurement still has work left to cancel. The guard keeps a session that never moves on
    // from hanging the test.
    for (int guard = 0; guard < 10000 && s->state() == codeOf(SessionState::Loaded); ++guard)
        s->step(1);
    ASSERT_EQ(s->state(), codeOf(SessionState::FirstStageMeasured));
    command::Master m;
    m.id = 4;
    const Answer master = s->apply(Command{m});
    ASSERT_EQ(master.code, AnswerCode::Accepted);
    ASSERT_EQ(s->job(), master.job);
    // A master started before the measurement is done reports the analyse phase while it waits.
    // Both phases are read before the cancel, since the events are later compared with where each
    // job stood at that moment.
    const Phase waiting = s->jobProgress(master.job);
    ASSERT_EQ(waiting.kind, PhaseKind::analyse);
    const std::uint32_t measurement = s->measurementJob();
    const Phase measuring = s->jobProgress(measurement);
    ASSERT_NE(measurement, 0u);
    const std::uint64_t revision = s->revision();

    const Answer a = s->apply(command::Cancel{9, measurement});
    ASSERT_EQ(a.code, AnswerCode::Accepted);
    // Two jobs end here, but the command raises the revision only once.
    EXPECT_EQ(a.revision, revision + 1);
    EXPECT_EQ(s->state(), codeOf(SessionState::Halted));
    EXPECT_EQ(s->measurementJob(), 0u);
    EXPECT_EQ(s->job(), 0u);
    EXPECT_EQ(s->mastering(), 0);
    ASSERT_NE(noteOf(*s, master.job), nullptr);
    EXPECT_EQ(noteOf(*s, master.job)->state, MasterJobState::cancelled);
    // The waiting master's event has to come before that of the measurement it depended on, and
    // each carries the phase of its own job.
    const std::vector<Notification> events = copyEvents(*s);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].job, master.job);
    EXPECT_EQ(events[0].kind, NotificationKind::fact);
    EXPECT_EQ(events[0].fact.fact.id, text::facts::cancelled);
    EXPECT_EQ(events[0].phaseKind, waiting.kind);
    EXPECT_EQ(events[0].steps, waiting.steps);
    EXPECT_EQ(events[1].job, measurement);
    EXPECT_EQ(events[1].fact.fact.id, text::facts::measurementStopped);
    EXPECT_EQ(events[1].phaseKind, measuring.kind);
    EXPECT_EQ(events[1].step, measuring.step);
    for (const MeasurementResult& r : s->buildView().measurements)
        EXPECT_NE(r.status, MeasurementStatus::pending) << "analyser " << int(r.analyzer);
    EXPECT_TRUE(s->step(16).idle);
}

TEST(SessionJobs, CancellingTheNeedlesStopsTheirSlotWithTheNeedlesPhase)
{
    const tests::MeasuredTone tone(4800);
    auto s = tone.loaded();
    // The first stage's readings, and a target whose needs call for the needles analysis.
    MeasurementNumber numbers[2] = {{"integratedLufs", 14, -12.0, true, MeasurementReason::none, 0},
                                    {"truePeakDb", 10, -2.5, true, MeasurementReason::none, 0}};
    // The readings are written straight into result slot 0. With these numbers, going from -12 to
    // -6 LUFS takes 6 dB, which would lift the -2.5 dB peak to +3.5 dB, above the 0.0 set as the
    // target's limit.
    MeasurementResult& loudness = SessionProbe::result(*s, 0);
    loudness.status = code(MeasurementStatus::ready);
    loudness.reason = MeasurementReason::none;
    // The slot only points at the local array, which is declared after the session and so
    // destroyed before it. The pointer and the count are therefore cleared at the end of the test,
    // while the array still exists.
    loudness.numbers = numbers;
    loudness.numberCount = 2;
    Project& project = SessionProbe::project(*s);
    project.targetEdits.tp = {0.0, true};
    project.targetEdits.lufs = {-6.0, true};
    s->requestNeedles();
    const std::uint32_t needles = s->needlesJob();
    ASSERT_NE(needles, 0u);
    const Phase phase = s->jobProgress(needles);
    const std::uint32_t measurement = s->measurementJob();

    ASSERT_EQ(s->apply(command::Cancel{3, needles}).code, AnswerCode::Accepted);
    ASSERT_EQ(s->events().size(), 1u);
    EXPECT_EQ(s->events()[0].job, needles);
    EXPECT_EQ(s->events()[0].fact.fact.id, text::facts::cancelled);
    EXPECT_EQ(s->events()[0].phaseKind, phase.kind);
    EXPECT_EQ(s->events()[0].steps, phase.steps);
    EXPECT_EQ(s->needlesJob(), 0u);
    // The slot's index is the numeric value of the Analyzer enumerator. Only this slot is stopped;
    // the measurement job that runs beside it keeps its id.
    const MeasurementResult& slot = SessionProbe::result(*s, static_cast<std::size_t>(Analyzer::needles));
    EXPECT_EQ(slot.status, MeasurementStatus::stopped);
    EXPECT_EQ(slot.reason, MeasurementReason::cancelled);
    EXPECT_EQ(s->measurementJob(), measurement);
    loudness.numbers = nullptr;
    loudness.numberCount = 0;
}

TEST(SessionJobs, CancellingAQueuedMasterLeavesTheRunningOneAndCancellingThatFreesIt)
{
    const tests::MeasuredTone tone(48000 * 2);
    auto s = tone.measured();
    const double idle = s->liveBytes();
    std::uint32_t jobs[3] = {};
    // The first master starts at once and the next two wait in the queue, in the order they were
    // applied.
    for (std::uint32_t i = 0; i < 3; ++i) {
        command::Master m;
        m.id = 20 + i;
        const Answer a = s->apply(Command{m});
        ASSERT_EQ(a.code, AnswerCode::Accepted);
        jobs[i] = a.job;
    }
    ASSERT_EQ(s->job(), jobs[0]);
    ASSERT_EQ(s->masterQueue().size(), 2u);
    s->step(2);
    const Phase rendering = s->jobProgress(jobs[0]);
    ASSERT_EQ(rendering.kind, PhaseKind::land);

    ASSERT_EQ(s->apply(command::Cancel{30, jobs[1]}).code, AnswerCode::Accepted);
    ASSERT_EQ(s->events().size(), 1u);
    // Copied by value, since the next command replaces the events. A master cancelled in the queue
    // never ran, so its fact carries the scan phase with 0 steps.
    const Notification queuedFact = s->events()[0];
    EXPECT_EQ(queuedFact.job, jobs[1]);
    EXPECT_EQ(queuedFact.fact.fact.id, text::facts::cancelled);
    EXPECT_EQ(queuedFact.phaseKind, PhaseKind::scan);
    EXPECT_EQ(queuedFact.steps, 0u);
    ASSERT_EQ(s->masterQueue().size(), 1u);
    EXPECT_EQ(s->masterQueue()[0].job, jobs[2]);
    EXPECT_EQ(s->job(), jobs[0]);
    // Cancelling a queued job must not move the running one forward: its step is the one read
    // before the cancel.
    EXPECT_EQ(s->jobProgress(jobs[0]).step, rendering.step);
    EXPECT_EQ(noteOf(*s, jobs[1])->state, MasterJobState::cancelled);
    EXPECT_EQ(noteOf(*s, jobs[0])->state, MasterJobState::running);

    ASSERT_EQ(s->apply(command::Cancel{31, jobs[0]}).code, AnswerCode::Accepted);
    ASSERT_EQ(s->events().size(), 1u);
    EXPECT_EQ(s->events()[0].job, jobs[0]);
    EXPECT_EQ(s->events()[0].fact.fact.id, text::facts::cancelled);
    EXPECT_EQ(s->events()[0].phaseKind, PhaseKind::land);
    EXPECT_EQ(s->events()[0].step, rendering.step);
    EXPECT_EQ(s->job(), 0u);
    EXPECT_EQ(s->mastering(), 0);
    EXPECT_EQ(noteOf(*s, jobs[0])->state, MasterJobState::cancelled);
    // The master's job bytes and its record's arrays are gone; its row slot and its stripped row
    // stay as capacity.
    EXPECT_LT(s->liveBytes(), idle + 28336.0 + 8640.0 + 1.0);
    EXPECT_TRUE(s->masters().empty());

    // The third renders once promoted.
    stepToIdle(*s);
    // Three masters were applied and two cancelled, so exactly one row appears, and it belongs to
    // the third.
    ASSERT_EQ(s->masters().size(), 1u);
    EXPECT_EQ(s->masters()[0].master, jobs[2]);
}

TEST(SessionJobs, ForgettingTheMiddleOfThreeMastersKeepsTheOthersInOrderWithTheirRecords)
{
    const tests::MeasuredTone tone(48000 * 2);
    auto s = tone.measured();
    const std::uint32_t first = finishMaster(*s, 1);
    const std::uint32_t second = finishMaster(*s, 2);
    const std::uint32_t third = finishMaster(*s, 3, true);
    ASSERT_EQ(s->masters().size(), 3u);
    // The token names the third master's audio, which the session still holds. Forgetting the
    // second master must leave this token usable although the third row moves from index 2 to
    // index 1.
    const MasterToken token = s->pendingMaster();
    ASSERT_EQ(token.job, third);
    ASSERT_GT(s->masterAudioBytes(token), 0u);

    const std::uint64_t revision = s->revision();
    const Answer a = s->apply(command::Forget{7, second});
    ASSERT_EQ(a.code, AnswerCode::Accepted);
    EXPECT_EQ(a.revision, revision + 1);
    ASSERT_EQ(s->masters().size(), 2u);
    EXPECT_EQ(s->masters()[0].master, first);
    EXPECT_EQ(s->masters()[1].master, third);
    EXPECT_EQ(SessionProbe::masterRecord(*s, 0).master, first);
    EXPECT_EQ(SessionProbe::masterRecord(*s, 1).master, third);
    EXPECT_EQ(noteOf(*s, second), nullptr);
    ASSERT_NE(noteOf(*s, third), nullptr);
    EXPECT_GT(s->masterAudioBytes(token), 0u);

    // Forgetting the master whose audio is pending frees it and its record's arrays.
    const double before = s->liveBytes();
    // Both sizes are read before Forget, since afterwards neither the audio nor the arrays are
    // there to measure.
    const std::uint64_t audio = s->masterAudioBytes(token);
    const std::uint64_t arrays = heldRecordBytes(SessionProbe::masterRecord(*s, 1));
    ASSERT_GT(arrays, 0u);
    ASSERT_EQ(s->apply(command::Forget{8, third}).code, AnswerCode::Accepted);
    EXPECT_EQ(s->masterAudioBytes(token), 0u);
    EXPECT_EQ(s->pendingMaster().job, 0u);
    // The doubles can be compared exactly because all terms are whole byte counts, which a double
    // holds without rounding up to 2^53.
    EXPECT_EQ(s->liveBytes(), before - double(audio) - double(arrays));
    ASSERT_EQ(s->masters().size(), 1u);
    EXPECT_EQ(s->masters()[0].master, first);
    EXPECT_TRUE(s->step(16).idle);
}

TEST(SessionJobs, AFinishedMastersRowArraysAreCountedAsHeldAndForgettingTheRowFreesThem)
{
    const tests::MeasuredTone tone(48000 * 2);
    auto s = tone.measured();
    const double idle = s->liveBytes();
    const std::uint32_t master = finishMaster(*s, 1);
    stepToIdle(*s);
    ASSERT_EQ(s->masters().size(), 1u);
    const detail::MasterJobRecord& record = SessionProbe::masterRecord(*s, 0);
    ASSERT_EQ(record.master, master);
    // Without this check the byte comparison below could pass with unallocated arrays, which count
    // as 0.
    ASSERT_TRUE(record.passes && record.columns && record.summaries && record.sections);
    const std::uint64_t arrays = heldRecordBytes(record);
    // One slot (row and job record), its stripped row and the finished row's arrays.
    EXPECT_EQ(s->liveBytes(), idle + 28336.0 + 8640.0 + double(arrays));

    ASSERT_EQ(s->apply(command::Forget{2, master}).code, AnswerCode::Accepted);
    EXPECT_TRUE(s->masters().empty());
    EXPECT_FALSE(SessionProbe::masterRecord(*s, 0).passes);
    EXPECT_EQ(s->liveBytes(), idle + 28336.0 + 8640.0);
}

TEST(SessionJobs, ForgettingARowWhileAMasterRendersMovesTheRunningMastersRecordUpWithTheRows)
{
    const tests::MeasuredTone tone(48000 * 2);
    auto s = tone.measured();
    const std::uint32_t first = finishMaster(*s, 1);
    const std::uint32_t second = finishMaster(*s, 2);
    command::Master m;
    m.id = 3;
    const Answer running = s->apply(Command{m});
    ASSERT_EQ(running.code, AnswerCode::Accepted);
    s->step(3);
    ASSERT_EQ(s->job(), running.job);
    // Removing row 0 moves the second master from index 1 to 0 and the running master's record
    // from index 2 to 1 in the middle of its work. Had the record stayed behind, the finished row
    // at index 1 would not match the record at index 1.
    ASSERT_EQ(s->apply(command::Forget{4, first}).code, AnswerCode::Accepted);
    stepToIdle(*s);
    ASSERT_EQ(s->masters().size(), 2u);
    EXPECT_EQ(s->masters()[0].master, second);
    EXPECT_EQ(s->masters()[1].master, running.job);
    EXPECT_EQ(SessionProbe::masterRecord(*s, 0).master, second);
    EXPECT_EQ(SessionProbe::masterRecord(*s, 1).master, running.job);
    ASSERT_TRUE(s->masters()[1].report.has_value());
    EXPECT_EQ(s->masters()[1].report->crest.state, MeasurementStatus::ready);
    // Grading the moved master shows that its row and record are still usable after the shift, not
    // merely present.
    EXPECT_EQ(s->apply(command::GradeDamage{5, running.job}).code, AnswerCode::Accepted);
    stepToIdle(*s);
    EXPECT_EQ(s->masters()[1].report->damage.state, DamageState::graded);
}

TEST(SessionJobs, AQueuedMasterIsForgottenInAnyColumn)
{
    const tests::MeasuredTone tone(48000 * 2);
    // The source is loaded but not yet measured, so the master goes into the queue instead of
    // becoming the running job.
    auto s = tone.loaded();
    ASSERT_EQ(s->column(), 1);
    command::Master m;
    m.id = 3;
    const Answer queued = s->apply(Command{m});
    ASSERT_EQ(queued.code, AnswerCode::Accepted);
    ASSERT_TRUE(s->queued(queued.job));
    // Column 1 refuses Forget for anything else.
    expectRefused(*s, command::Forget{4, queued.job + 1}, AnswerCode::NoMaster);
    const Answer a = s->apply(command::Forget{5, queued.job});
    ASSERT_EQ(a.code, AnswerCode::Accepted);
    EXPECT_TRUE(s->masterQueue().empty());
    EXPECT_EQ(noteOf(*s, queued.job), nullptr);
    // Forgetting a queued master is silent and removes its note, whereas cancelling one sends a
    // fact and leaves a note in the cancelled state.
    EXPECT_TRUE(s->events().empty());
    stepToIdle(*s);
    EXPECT_TRUE(s->masters().empty());
}

} // namespace
} // namespace korvane::session
