/*
 * Drives Session::step over a generated tone and checks what each call uses, reports and leaves
 * behind. A session is loaded, stepped in units, and its events are read after each call, before
 * the next call replaces them; the probes reach the internals that the public methods do not show.
 * Results are compared as bit patterns, so a different budget, an interruption, a second thread or
 * another analyser order must not change a single bit. The later tests follow the order of the
 * source analysers and the cases in which tempo may run ahead of its turn.
 */
#include "core/session/Session.h"
#include "core/session/tests/MeasuredTone.h"
#include "core/session/tests/ReadingsProbe.h"
#include "core/session/tests/SessionProbe.h"
#include "core/text/Facts.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace korvane::session;
using korvane::session::detail::ReadingsProbe;
using korvane::session::detail::SessionProbe;
namespace facts = korvane::session::text::facts;

using Tone = korvane::session::tests::MeasuredTone;

// Callers declare the tone before the session, so the tone is destroyed last. The check is an
// EXPECT because the fatal ASSERT macros cannot be used in a function that returns a value.
std::unique_ptr<Session> loaded(const Tone& tone)
{
    std::unique_ptr<Session> s = Session::create().session;
    EXPECT_EQ(s->apply(tone.load()).code, AnswerCode::Accepted);
    return s;
}

// Every value of one result as bit patterns, names included.
void appendResultBits(const Session& s, Analyzer a, std::vector<std::uint64_t>& bits)
{
    const MeasurementResult& r = ReadingsProbe::result(s, a);
    bits.push_back(r.status);
    bits.push_back(static_cast<std::uint64_t>(r.reason));
    bits.push_back(static_cast<std::uint64_t>(r.frames));
    for (std::size_t i = 0; i < r.numberCount; ++i)
    {
        // The hash turns the name into a number that fits the vector. It is only comparable within
        // one run of the program, which is enough because both sides are always computed in the
        // same test.
        bits.push_back(std::hash<std::string_view>{}(std::string_view(r.numbers[i].name, r.numbers[i].nameLength)));
        // Comparing bits lets identical NaNs count as equal and tells 0.0 from -0.0, neither of
        // which a comparison of doubles would do.
        bits.push_back(std::bit_cast<std::uint64_t>(r.numbers[i].value));
        bits.push_back(static_cast<std::uint64_t>(r.numbers[i].reason));
    }
    for (std::size_t i = 0; i < r.arrayCount; ++i)
        for (std::uint64_t v = 0; v < r.arrays[i].count; ++v)
            bits.push_back(std::bit_cast<std::uint64_t>(r.arrays[i].values[v]));
}

// Every value of results 0 to 2 as bit patterns, names included.
std::vector<std::uint64_t> firstStageBits(const Session& s)
{
    std::vector<std::uint64_t> bits;
    for (const Analyzer a : {Analyzer::loudness, Analyzer::clipRuns, Analyzer::loudnessMeasurement})
        appendResultBits(s, a, bits);
    return bits;
}

TEST(SessionStep, EmptySessionIsIdleWithoutEvents)
{
    std::unique_ptr<Session> s = Session::create().session;
    const StepReport r = s->step(16);
    EXPECT_TRUE(r.idle);
    EXPECT_EQ(r.used, 0u);
    EXPECT_FALSE(r.refused);
    EXPECT_TRUE(s->events().empty());
}

TEST(SessionStep, BudgetsAreCutToSixteenAndZeroRunsNothing)
{
    Tone tone(96000);
    std::unique_ptr<Session> s = loaded(tone);
    const std::uint64_t revision = s->revision();
    // A zero budget is neither idle nor refused: the work is still there, and nothing about the
    // session may move.
    const StepReport none = s->step(0);
    EXPECT_EQ(none.used, 0u);
    EXPECT_FALSE(none.idle);
    EXPECT_FALSE(none.refused);
    EXPECT_TRUE(s->events().empty());
    EXPECT_EQ(s->revision(), revision);

    const StepReport many = s->step(100);
    EXPECT_EQ(many.used, 16u);
    EXPECT_FALSE(many.idle);
    // Copied out as a number, because the next step replaces the event list.
    const std::uint64_t lastOfFirst = s->events().back().sequence;
    s->step(16);
    ASSERT_FALSE(s->events().empty());
    // A call's events are its own.
    for (const Notification& n : s->events())
        EXPECT_GT(n.sequence, lastOfFirst);
}

TEST(SessionStep, UnfitFloatingPointEnvironmentIsRefused)
{
    Tone tone(9600);
    std::unique_ptr<Session> s = loaded(tone);
    // Gets the job under way first, so the refusal has a real job, step and Phase to report.
    s->step(3);
    const std::uint32_t job = s->measurementJob();
    // A copy, taken before the refusal, to show that the fault names the point where the job
    // stood.
    const Phase phase = s->jobProgress(job);
    ASSERT_NE(job, 0u);

    std::fesetround(FE_UPWARD);
    const StepReport r = s->step(16);
    // Restored before any check, so that the rest of the test and the process run in the usual
    // rounding mode.
    std::fesetround(FE_TONEAREST);
    EXPECT_TRUE(r.refused);
    EXPECT_EQ(r.used, 0u);
    EXPECT_FALSE(r.idle);
    ASSERT_EQ(s->events().size(), 1u);
    const Notification& n = s->events()[0];
    EXPECT_EQ(n.kind, NotificationKind::fault);
    // Fault 2 is the refusal; a broken contract, as checked in the budget test below, is fault 1.
    EXPECT_EQ(n.fault, 2);
    EXPECT_EQ(n.faultFact.fact.id, facts::sessionRefusal);
    EXPECT_EQ(n.job, job);
    EXPECT_EQ(n.step, phase.step);
    EXPECT_EQ(n.phaseKind, phase.kind);
    // A refusal costs nothing: the job is still there and can go on once the rounding mode is
    // right again.
    EXPECT_EQ(s->measurementJob(), job);

    // With no work to do, idle comes before the refusal, so the wrong rounding mode raises no
    // fault here.
    std::unique_ptr<Session> empty = Session::create().session;
    std::fesetround(FE_UPWARD);
    const StepReport idle = empty->step(16);
    std::fesetround(FE_TONEAREST);
    EXPECT_TRUE(idle.idle);
    EXPECT_FALSE(idle.refused);
    EXPECT_TRUE(empty->events().empty());
}

TEST(SessionStep, FirstStageIsTheSameForEveryBudget)
{
    Tone tone(96000);
    std::vector<std::vector<std::uint64_t>> runs;
    // The smallest budget, the largest that is not cut, and 7, which does not divide 16, so the
    // calls end at different points of the work.
    for (const std::uint32_t budget : {1u, 7u, 16u})
    {
        std::unique_ptr<Session> s = loaded(tone);
        const std::uint32_t job = s->measurementJob();
        int stageDone = 0;
        int faults = 0;
        int secondStage = 0;
        // The bound keeps a session that never turns idle from hanging the test; the checks after
        // the loop would then fail instead.
        for (int guard = 0; guard < 100000; ++guard)
        {
            const StepReport r = s->step(budget);
            EXPECT_LE(r.used, budget);
            for (const Notification& n : s->events())
            {
                // A true comparison adds 1, so these lines count matching events.
                stageDone += n.kind == NotificationKind::stageDone;
                secondStage += n.kind == NotificationKind::fact && n.fact.fact.id == facts::measurement2;
                // No fault is expected, so this normally never runs. If one does appear, its
                // details are checked here and the count below still fails.
                if (n.kind == NotificationKind::fault)
                {
                    ++faults;
                    EXPECT_EQ(n.fault, 1);
                    EXPECT_EQ(n.faultFact.fact.id, facts::sessionContract);
                    EXPECT_EQ(n.job, job);
                    // The Phase the job had before the drop, and the revision after the fault.
                    EXPECT_EQ(n.phaseKind, PhaseKind::settle);
                    EXPECT_EQ(n.revision, s->revision());
                }
            }
            if (r.idle)
                break;
        }
        EXPECT_EQ(stageDone, 1);
        // The second stage follows and closes the job: no contract fault.
        EXPECT_EQ(faults, 0);
        EXPECT_EQ(secondStage, 1);
        EXPECT_EQ(s->state(), codeOf(SessionState::Measured));
        EXPECT_EQ(s->measurementJob(), 0u);
        runs.push_back(firstStageBits(*s));
    }
    EXPECT_EQ(runs[1], runs[0]);
    EXPECT_EQ(runs[2], runs[0]);
}

TEST(SessionStep, DroppingTheMeasurementJobStopsWhatIsPending)
{
    Tone tone(48000);
    std::unique_ptr<Session> s = loaded(tone);
    // Ends the first stage but leaves the job open, so that some results are ready and others
    // still pending when it is dropped.
    while (s->firstStageRunning())
        ReadingsProbe::step(*s);
    const std::uint32_t job = s->measurementJob();
    const std::uint8_t before = s->state();
    const std::uint64_t revision = s->revision();
    std::vector<std::uint8_t> statusBefore;
    // The statuses are saved before the drop, since they decide what each result must look like
    // afterwards.
    for (std::size_t a = 0; a < kAnalyzerCount; ++a)
        statusBefore.push_back(ReadingsProbe::result(*s, static_cast<Analyzer>(a)).status);
    const std::size_t eventsBefore = s->events().size();

    ReadingsProbe::dropJob(*s, job);
    EXPECT_EQ(s->state(), codeOf(SessionState::Halted));
    EXPECT_EQ(ReadingsProbe::haltedFrom(*s), before);
    EXPECT_EQ(s->measurementJob(), 0u);
    EXPECT_EQ(s->events().size(), eventsBefore);
    EXPECT_EQ(s->revision(), revision);
    for (std::size_t a = 0; a < kAnalyzerCount; ++a)
    {
        const MeasurementResult& r = ReadingsProbe::result(*s, static_cast<Analyzer>(a));
        // The needles belong to a job of their own, so dropping the measurement job sets no
        // expectation for them.
        if (a == static_cast<std::size_t>(Analyzer::needles))
            continue;
        // Only pending results become stopped with the reason cancelled; finished ones keep their
        // status and need not be measured again.
        if (statusBefore[a] == 0)
        {
            EXPECT_EQ(r.status, MeasurementStatus::stopped) << a;
            EXPECT_EQ(r.reason, MeasurementReason::cancelled) << a;
        }
        else
        {
            EXPECT_EQ(r.status, statusBefore[a]) << a;
        }
    }
    EXPECT_EQ(ReadingsProbe::result(*s, Analyzer::loudness).status, MeasurementStatus::ready);

    // Continuing opens a job with a new number, raises the revision by one, which the drop did not
    // do, and returns the session to the state it was halted from.
    const Answer a = s->apply(command::ContinueMeasurement{9});
    EXPECT_EQ(a.code, AnswerCode::Accepted);
    EXPECT_EQ(s->revision(), revision + 1);
    EXPECT_NE(s->measurementJob(), 0u);
    EXPECT_NE(s->measurementJob(), job);
    EXPECT_EQ(s->state(), before);
    for (std::size_t i = 0; i < kAnalyzerCount; ++i)
        if (statusBefore[i] == 0 && i != static_cast<std::size_t>(Analyzer::needles))
            EXPECT_EQ(ReadingsProbe::result(*s, static_cast<Analyzer>(i)).status, MeasurementStatus::pending) << i;
}

TEST(SessionStep, DroppingMidStageResumesWhereItStopped)
{
    Tone tone(96000);
    // The reference run, which goes through the first stage without a break.
    std::unique_ptr<Session> uninterrupted = loaded(tone);
    while (uninterrupted->firstStageRunning())
        ReadingsProbe::step(*uninterrupted);

    std::unique_ptr<Session> s = loaded(tone);
    // Two calls of 16 units stop inside the first stage, which the stopped loudness result and the
    // nonzero fed count confirm.
    s->step(16);
    s->step(16);
    ReadingsProbe::dropJob(*s, s->measurementJob());
    EXPECT_EQ(ReadingsProbe::result(*s, Analyzer::loudness).status, MeasurementStatus::stopped);
    const std::uint64_t fed = ReadingsProbe::readings(*s)->fed;
    EXPECT_GT(fed, 0u);
    ASSERT_EQ(s->apply(command::ContinueMeasurement{2}).code, AnswerCode::Accepted);
    // Continuing must keep what was already fed. Starting again from zero could still give equal
    // bits at the end, so only this check would notice it.
    EXPECT_EQ(ReadingsProbe::readings(*s)->fed, fed);
    while (s->firstStageRunning())
        ReadingsProbe::step(*s);
    EXPECT_EQ(firstStageBits(*s), firstStageBits(*uninterrupted));
}

TEST(SessionStep, DroppingTheNeedlesJobStopsItsResult)
{
    Tone tone(4800);
    std::unique_ptr<Session> s = loaded(tone);
    // A needles job is planted under a number of its own, so that dropping it can be seen to leave
    // the measurement job running.
    SessionProbe::setNeedlesJob(*s, 900, Phase{});
    ReadingsProbe::dropJob(*s, 900);
    const MeasurementResult& needles = ReadingsProbe::result(*s, Analyzer::needles);
    EXPECT_EQ(needles.status, MeasurementStatus::stopped);
    EXPECT_EQ(needles.reason, MeasurementReason::cancelled);
    EXPECT_EQ(s->jobProgress(900).kind, PhaseKind::scan);
    EXPECT_NE(s->measurementJob(), 0u);
}

THREADED_TEST(SessionStep, TwoSessionsOnTwoThreadsMeasureAsOneAlone)
{
    Tone tone(96000);
    // The tone is shared by reference between the threads, but each call makes its own session, so
    // the sessions have no object of the test in common but the tone.
    const auto measure = [&tone] {
        std::unique_ptr<Session> s = loaded(tone);
        for (int guard = 0; guard < 100000 && !s->step(16).idle; ++guard)
        {
        }
        return firstStageBits(*s);
    };
    const std::vector<std::uint64_t> alone = measure();
    std::vector<std::uint64_t> a;
    std::vector<std::uint64_t> b;
    // Each thread writes only its own vector, and the vectors are read after both joins, so no
    // lock is needed.
    std::thread first([&] { a = measure(); });
    std::thread second([&] { b = measure(); });
    first.join();
    second.join();
    EXPECT_EQ(a, alone);
    EXPECT_EQ(b, alone);
}

// Steps one unit a call until the source analysers have started their first stage.
void stepUntilAnalysersStart(Session& s)
{
    for (int guard = 0; guard < 1000; ++guard)
    {
        // Fetched again on every pass, because there may be no source measurement yet.
        const auto* m = SessionProbe::sourceMeasurement(s);
        if (m != nullptr && m->stageStarted)
            return;
        s.step(1);
    }
    ADD_FAILURE() << "the source analysers never started";
}

// Steps one unit a call until the measurement job ends; the analysers in the order they stored.
std::vector<Analyzer> stepToTheEnd(Session& s)
{
    std::vector<Analyzer> stored;
    for (int guard = 0; guard < 100000 && s.measurementJob() != 0; ++guard)
    {
        // One unit a call, with the events read after each, so the stored order is the order in
        // which the analysers finished.
        s.step(1);
        for (const Notification& n : s.events())
            if (n.kind == NotificationKind::analyzer)
                stored.push_back(n.result.analyzer);
    }
    return stored;
}

std::vector<std::uint64_t> sourceAnalyserBits(const Session& s)
{
    std::vector<std::uint64_t> bits;
    // A fixed list, independent of the order in which the analysers ran, so two sessions with
    // different orders can be compared.
    for (const Analyzer a : {Analyzer::lowEnd, Analyzer::lowEnd150, Analyzer::infraLow, Analyzer::forensics,
                             Analyzer::stereo, Analyzer::crest, Analyzer::hum, Analyzer::bursts, Analyzer::tempo})
        appendResultBits(s, a, bits);
    return bits;
}

// The wait mask holds one bit per analyser, at the position of its enum value.
constexpr std::uint32_t kTempoWait = 1u << static_cast<std::uint32_t>(Analyzer::tempo);

TEST(SessionStep, TempoRunsAheadWhenThePlanWaitsForItAndTheOthersResume)
{
    Tone tone(96000);
    std::unique_ptr<Session> plain = loaded(tone);
    std::vector<Analyzer> plainOrder = stepToTheEnd(*plain);
    // The first stage's results and the waveform index come before any source analyser.
    plainOrder.erase(plainOrder.begin(), plainOrder.begin() + 4);
    ASSERT_FALSE(plainOrder.empty());

    std::unique_ptr<Session> s = loaded(tone);
    stepUntilAnalysersStart(*s);
    const auto* m = SessionProbe::sourceMeasurement(*s);
    // Tempo can only jump ahead while the current analyser has not begun, so stage 0 with phase 0
    // is the starting point this test needs.
    ASSERT_EQ(m->stage, 0u);
    ASSERT_EQ(m->phase, 0u);
    SessionProbe::preferTempo(*s, kTempoWait);
    // Tempo is the last of the nine source analysers, stage 8. The stage it displaced, 0, is saved
    // so the run can return there.
    EXPECT_EQ(m->stage, 8u);
    EXPECT_EQ(m->savedStage, 0u);

    // Nothing is erased here: the first stage's results were already stored while stepping to the
    // start of the analysers.
    const std::vector<Analyzer> order = stepToTheEnd(*s);
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front(), Analyzer::tempo);
    // Moving tempo from the front to the back must give the plain order, which shows that the
    // others kept their sequence and none ran twice or was lost.
    std::vector<Analyzer> others(order.begin() + 1, order.end());
    others.push_back(Analyzer::tempo);
    EXPECT_EQ(others, plainOrder);
    EXPECT_EQ(s->state(), codeOf(SessionState::Measured));
    EXPECT_EQ(sourceAnalyserBits(*s), sourceAnalyserBits(*plain));
}

TEST(SessionStep, AGlueThatWaitsForTheTempoLetsItRunFirst)
{
    // Long enough for short-term loudness readings, which the glue's level needs.
    Tone tone(240000);
    std::unique_ptr<Session> s = loaded(tone);
    // The glue is set by hand before the first step, and preferTempo is never called here: the
    // session itself has to find that its plan waits for tempo.
    Project& project = SessionProbe::project(*s);
    project.devices.glue.hand.on = {true, true};
    project.devices.glue.hand.upToDb = {3.0, true};
    std::vector<Analyzer> order = stepToTheEnd(*s);
    // After the first stage's results and the waveform index.
    order.erase(order.begin(), order.begin() + 4);
    // The high-pass waits for the low end as well, so tempo goes ahead right after it.
    EXPECT_EQ(order, (std::vector<Analyzer>{Analyzer::lowEnd, Analyzer::tempo, Analyzer::lowEnd150, Analyzer::infraLow,
                                            Analyzer::forensics, Analyzer::stereo, Analyzer::crest, Analyzer::hum,
                                            Analyzer::bursts}));
    EXPECT_EQ(s->state(), codeOf(SessionState::Measured));
}

TEST(SessionStep, TempoStaysInItsTurnWhenItCannotRunAhead)
{
    Tone tone(96000);
    struct Case
    {
        const char* name;
        std::uint32_t mask;
        bool begun;
        bool tempoEnded;
    };
    // The checks are made at the stereo analyser (stage 4).
    const std::uint32_t stereoWait = 1u << static_cast<std::uint32_t>(Analyzer::stereo);
    // Each case blocks the jump for one reason. In the second, the mask also holds the stereo bit,
    // so the plan needs the current analyser as much as tempo.
    for (const Case& c : {Case{"current analyser begun", kTempoWait, true, false},
                          Case{"plan waits for the current analyser too", kTempoWait | stereoWait, false, false},
                          Case{"tempo no longer pending", kTempoWait, false, true},
                          Case{"plan does not wait for tempo", stereoWait, false, false}})
    {
        std::unique_ptr<Session> s = loaded(tone);
        stepUntilAnalysersStart(*s);
        const auto* m = SessionProbe::sourceMeasurement(*s);
        while (m->stage < 4)
            s->step(1);
        // One more unit moves the analyser off phase 0, which is what counts as begun.
        if (c.begun)
            s->step(1);
        if (c.tempoEnded)
            SessionProbe::result(*s, static_cast<std::size_t>(Analyzer::tempo)).status = code(MeasurementStatus::ready);
        // Confirms that the setup reached the intended point; otherwise an unchanged stage below
        // would prove nothing.
        ASSERT_EQ(m->stage, 4u) << c.name;
        ASSERT_EQ(m->phase != 0, c.begun) << c.name;
        const std::uint32_t phase = m->phase;
        SessionProbe::preferTempo(*s, c.mask);
        EXPECT_EQ(m->stage, 4u) << c.name;
        EXPECT_EQ(m->phase, phase) << c.name;
        // Stages run from 0 to 8, so 9 means that no stage was saved to return to.
        EXPECT_EQ(m->savedStage, 9u) << c.name;
    }
}

TEST(SessionStep, PlacingAgainSkipsTheWaveformAndNeedlesResults)
{
    Tone tone(96000);
    std::unique_ptr<Session> s = loaded(tone);
    stepToTheEnd(*s);
    ASSERT_EQ(SessionProbe::placedFlag(*s), 1);
    Project& project = SessionProbe::project(*s);
    const double placedFq = project.devices.hpf.machine.fq;
    for (const Analyzer a : {Analyzer::waveform, Analyzer::needles})
    {
        // A marker that placing would overwrite; if it survives, placing did not run for this
        // analyser. It is set again on each pass.
        project.devices.hpf.machine.fq = 12345.0;
        SessionProbe::placeAgain(*s, a);
        EXPECT_EQ(project.devices.hpf.machine.fq, 12345.0) << static_cast<int>(a);
    }
    // The counterpart: a hum result does place again and brings back the earlier frequency, so the
    // marker above survived because of the skip.
    SessionProbe::placeAgain(*s, Analyzer::hum);
    EXPECT_EQ(project.devices.hpf.machine.fq, placedFq);
}

TEST(SessionStep, AnUnknownJobOnAnEmptyDamageQueueIsAtTheQueueLength)
{
    std::unique_ptr<Session> s = Session::create().session;
    // A job that is not in the queue gives the index one past the last entry, which is 0 for an
    // empty queue, so callers must compare the index with the length before using it.
    EXPECT_EQ(SessionProbe::damageIndex(*s, 77), 0u);
}

} // namespace
