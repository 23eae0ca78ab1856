/*
 * Drives real master jobs from an accepted command, through bounded steps, to a finished report
 * and pending audio, or to a fault. Each test prepares a session from a measured or merely loaded
 * tone, applies a Master command and steps until the session is idle, collecting the notifications
 * on the way. The job id in the answer links those notifications, the job notes, the masters list
 * and the pending token. A pending master holds back the next one until its audio is taken. Other
 * tests compare results bit by bit across step budgets and check the memory refusal.
 */
#include "core/session/Session.h"
#include "core/session/detail/MasterJobRecord.h"
#include "core/session/tests/MeasuredTone.h"
#include "core/text/Facts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace korvane::session {
namespace {

struct Stepped
{
    std::vector<Notification> events;
    // Counts the steps before the idle one, which breaks out ahead of the increment. A value of
    // 200000 means the session never became idle.
    int calls = 0;
};

Stepped stepToIdle(Session& s, std::uint32_t budget)
{
    Stepped run;
    for (; run.calls < 200000; ++run.calls) {
        const StepReport r = s.step(budget);
        // Copied after each step and before the next, so run.events is one ordered timeline of the
        // whole run.
        for (const Notification& n : s.events())
            run.events.push_back(n);
        if (r.idle)
            break;
    }
    return run;
}

TEST(SessionMasterJob, ADefaultMasterRendersReportsAndHandsItsAudioOver)
{
    const tests::MeasuredTone tone(48000 * 8);
    auto s = tone.measured();
    ASSERT_EQ(s->state(), codeOf(SessionState::Measured));
    command::Master m;
    m.id = 5;
    const Answer a = s->apply(Command{m});
    ASSERT_EQ(a.code, AnswerCode::Accepted) << int(a.code);
    ASSERT_NE(a.job, 0u);
    EXPECT_EQ(s->job(), a.job);
    EXPECT_EQ(s->mastering(), 1);
    ASSERT_EQ(s->masterJobNotes().size(), 1u);
    EXPECT_EQ(s->masterJobNotes()[0].state, MasterJobState::running);

    Stepped run = stepToIdle(*s, 16);
    // The master's own events end with its mastered event; its late crest follows under its id.
    const auto mastered = std::find_if(run.events.begin(), run.events.end(),
                                       [](const Notification& n) { return n.kind == NotificationKind::mastered; });
    ASSERT_NE(mastered, run.events.end());
    // The checks below expect the mastered event to be the last and all events to carry this job's
    // id, so whatever follows it is cut off first.
    run.events.erase(mastered + 1, run.events.end());
    ASSERT_FALSE(run.events.empty());
    double last = 0.0;
    int ones = 0;
    int passFacts = 0;
    std::int64_t lastPass = 0;
    bool ready = false;
    bool gate = false;
    bool miss = false;
    for (const Notification& n : run.events) {
        if (n.kind == NotificationKind::fact && n.fact.fact.id == text::facts::masterPass) {
            // One fact per pass change, with the new total.
            EXPECT_GT(n.fact.fact.args[0].integer, lastPass);
            // Starting from 0, this makes the first pass total at least 1 and each later one
            // strictly larger.
            lastPass = n.fact.fact.args[0].integer;
        }
        if (n.kind == NotificationKind::fact && (n.fact.fact.id == text::facts::masterLandingMiss ||
                                                 n.fact.fact.id == text::facts::masterLandingAbove))
            miss = true;
        if (n.kind == NotificationKind::fact && n.fact.fact.id == text::facts::masterLandingGate)
            gate = true;
        // masterReady closes the report's facts; only the mastered event follows it.
        if (ready)
            EXPECT_EQ(n.kind, NotificationKind::mastered);
        EXPECT_EQ(n.job, a.job);
        if (n.kind == NotificationKind::progress) {
            EXPECT_GE(n.phase.fraction, last);
            last = n.phase.fraction;
            // Exactly 1.0 is reserved for the finish phase and must come once. Any other progress
            // stays at or below 0.999999, so a client can take 1.0 as completion.
            if (n.phase.fraction == 1.0) {
                ++ones;
                EXPECT_EQ(n.phase.kind, PhaseKind::finish);
            } else {
                EXPECT_LE(n.phase.fraction, 0.999999);
            }
        }
        if (n.kind == NotificationKind::fact && n.fact.fact.id == text::facts::masterPass)
            ++passFacts;
        // Set after the check above, so the masterReady fact itself passes and only events after
        // it must be the mastered one.
        if (n.kind == NotificationKind::fact && n.fact.fact.id == text::facts::masterReady)
            ready = true;
        EXPECT_NE(n.kind, NotificationKind::fault);
    }
    EXPECT_EQ(ones, 1);
    // A landing stopped by the gate and one reported as missed or above are exclusive outcomes; a
    // run may have neither.
    EXPECT_FALSE(gate && miss);
    EXPECT_GE(passFacts, 1);
    EXPECT_TRUE(ready);
    EXPECT_EQ(run.events.back().kind, NotificationKind::mastered);
    EXPECT_EQ(run.events.back().master, a.job);

    EXPECT_EQ(s->job(), 0u);
    EXPECT_EQ(s->mastering(), 0);
    ASSERT_EQ(s->masters().size(), 1u);
    EXPECT_EQ(s->masters()[0].master, a.job);
    ASSERT_TRUE(s->masters()[0].report.has_value());
    EXPECT_TRUE(s->masters()[0].landing.has_value());
    EXPECT_EQ(s->masterJobNotes()[0].state, MasterJobState::mastered);

    const MasterToken token = s->pendingMaster();
    EXPECT_EQ(token.job, a.job);
    EXPECT_EQ(token.master, a.job);
    const std::uint64_t bytes = s->masterAudioBytes(token);
    EXPECT_GT(bytes, 0u);
    const double held = s->liveBytes();
    const std::uint64_t revision = s->revision();
    MasterAudio audio;
    EXPECT_EQ(s->takeMaster(token, audio), 0);
    EXPECT_EQ(s->revision(), revision + 1);
    EXPECT_EQ(s->liveBytes(), held - double(bytes));
    // The refused second take leaves the audio from the first in place, which the two checks below
    // still read.
    EXPECT_EQ(s->takeMaster(token, audio), 1);
    EXPECT_EQ(audio.channels, 2u);
    EXPECT_GT(audio.frames, 0u);
}

// Everything a client receives of a master: its audio, its WAV bytes and its report facts, as bits.
std::vector<std::uint64_t> masterBits(std::uint32_t budget, bool adopted = false)
{
    const tests::MeasuredTone tone(48000 * 5, 440.0);
    // The adopting session refers to this very object, as the pointer comparison below shows.
    // Declared before the session, it is destroyed after it.
    std::unique_ptr<SourceAnalysis> analysis;
    std::unique_ptr<Session> s = tone.measured();
    if (adopted) {
        // A later session of the same source takes the first one's measurement.
        analysis = s->sourceAnalysis();
        EXPECT_NE(analysis, nullptr);
        // Replacing the pointer destroys the session that was measured, so the analysis has to
        // stand on its own from here.
        s = Session::create().session;
        EXPECT_EQ(s->loadAnalysed(tone.load(), analysis.get()).code, AnswerCode::Accepted);
        for (int guard = 0; guard < 1000 && !s->step(16).idle; ++guard) {
        }
        EXPECT_EQ(s->sharedAnalysis(), analysis.get());
    }
    command::Master m;
    m.id = 5;
    EXPECT_EQ(s->apply(Command{m}).code, AnswerCode::Accepted);
    const Stepped run = stepToIdle(*s, budget);
    std::vector<std::uint64_t> bits;
    for (const Notification& n : run.events) {
        // Only facts are compared. Progress events may depend on how the work was cut into steps,
        // which is what the callers vary.
        if (n.kind != NotificationKind::fact)
            continue;
        bits.push_back(n.fact.fact.id);
        for (std::size_t i = 0; i < n.fact.fact.count; ++i) {
            // Comparing bit patterns tells 0.0 from -0.0 and lets identical NaNs match, which
            // comparing doubles would not do.
            bits.push_back(std::bit_cast<std::uint64_t>(n.fact.fact.args[i].number));
            bits.push_back(static_cast<std::uint64_t>(n.fact.fact.args[i].integer));
        }
    }
    const MasterToken token = s->pendingMaster();
    const auto audio = s->viewMaster(token);
    EXPECT_FALSE(audio.empty());
    for (float x : audio)
        bits.push_back(std::bit_cast<std::uint32_t>(x));
    const WavPlan plan = s->masterWavPlan(token);
    EXPECT_TRUE(plan);
    std::vector<std::uint8_t> piece(WavWriter::kMostSpanBytes);
    for (std::uint64_t at = 0; at < plan.fileBytes; at += piece.size()) {
        const auto n = std::min<std::uint64_t>(piece.size(), plan.fileBytes - at);
        EXPECT_EQ(s->copyMasterWav(token, at, std::span(piece).first(n)), 0);
        for (std::uint64_t i = 0; i < n; ++i)
            bits.push_back(piece[i]);
    }
    const MasterReport& report = *s->masters()[0].report;
    bits.push_back(std::bit_cast<std::uint64_t>(report.integratedLufs.value_or(0.0)));
    bits.push_back(std::bit_cast<std::uint64_t>(report.truePeakDbTp.value_or(0.0)));
    return bits;
}

TEST(SessionMasterJob, AWaitingMasterFillsAtMostTheMeasurementShareAndAStartTheBudgetRefusesIsAMemoryFault)
{
    const tests::MeasuredTone tone(48000 * 6);
    auto s = tone.loaded();
    // Through the first stage: the source analysers still run, and a master waits for them.
    for (int guard = 0; guard < 10000 && s->state() == codeOf(SessionState::Loaded); ++guard)
        s->step(1);
    ASSERT_EQ(s->state(), codeOf(SessionState::FirstStageMeasured));
    command::Master m;
    m.id = 4;
    const Answer a = s->apply(Command{m});
    ASSERT_EQ(a.code, AnswerCode::Accepted);
    // Past the first stage the job becomes current at once and reports the analyse phase, rather
    // than waiting in the queue.
    ASSERT_FALSE(s->queued(a.job));
    ASSERT_EQ(s->job(), a.job);
    ASSERT_EQ(s->jobProgress(a.job).kind, PhaseKind::analyse);

    // Only what the session holds now: the start's storage is refused once the plan's inputs came.
    Capacity tight;
    // One MiB above current use lets the remaining analysis go on but leaves too little for the
    // render's storage, so the refusal comes at the start of the render.
    tight.budgetBytes = s->liveBytes() + 1024.0 * 1024.0;
    tight.blockBytes = s->capabilities().blockBytes;
    ASSERT_EQ(s->setCapacity(tight), 0);
    const Stepped run = stepToIdle(*s, 16);
    int faults = 0;
    double last = 0.0;
    for (const Notification& n : run.events) {
        // The source measurement shares this timeline, so events of other jobs are passed over.
        if (n.job != a.job)
            continue;
        if (n.kind == NotificationKind::progress) {
            EXPECT_EQ(n.phase.kind, PhaseKind::analyse);
            EXPECT_GE(n.phase.fraction, last);
            // Waiting may fill only the measurement's weight of 0.15 against 1.0 for each pass:
            // with one pass that is 0.15 / 1.15, about 0.13, and with two about 0.07. The small
            // term allows for rounding.
            EXPECT_LE(n.phase.fraction, 0.15 / (0.15 + n.phase.passes * 1.0) + 1e-12);
            last = n.phase.fraction;
        }
        if (n.kind == NotificationKind::fault) {
            ++faults;
            EXPECT_EQ(n.fault, 3);
            EXPECT_EQ(n.faultFact.fact.id, text::facts::sessionMemory);
            EXPECT_GT(n.faultBytes, tight.budgetBytes);
        }
    }
    // Shows that progress was in fact reported, as the bounds in the loop would also hold if there
    // had been none.
    EXPECT_GT(last, 0.0);
    EXPECT_EQ(faults, 1);
    EXPECT_EQ(s->job(), 0u);
    EXPECT_EQ(s->mastering(), 0);
    EXPECT_TRUE(s->masters().empty());
    ASSERT_EQ(s->masterJobNotes().size(), 1u);
    EXPECT_EQ(s->masterJobNotes()[0].state, MasterJobState::failed);
}

TEST(SessionMasterJob, TheGlueTraceShareIsHeldInRangeAtSinglePrecision)
{
    // The expected value is 0.3 rounded to float and widened back to double, so exact equality is
    // right here; a result kept in double would fail.
    EXPECT_EQ(detail::glueTraceShare(0.3), 0.30000001192092896);
    EXPECT_EQ(detail::glueTraceShare(1.5), 1.0);
    EXPECT_EQ(detail::glueTraceShare(-0.2), 0.0);
    EXPECT_EQ(detail::glueTraceShare(1.0), 1.0);
}

TEST(SessionMasterJob, TheStepBudgetChangesNoBitOfTheMaster)
{
    const auto sixteen = masterBits(16);
    EXPECT_EQ(masterBits(1), sixteen);
    EXPECT_EQ(masterBits(7), sixteen);
    // Adopting an earlier session's analysis must give the same bits as measuring the source
    // again.
    EXPECT_EQ(masterBits(16, true), sixteen);
}

TEST(SessionMasterJob, AMasterQueuedWhileMeasuringRendersOnceTheMeasurementAdmitsIt)
{
    const tests::MeasuredTone tone(48000 * 5);
    auto s = tone.loaded();
    ASSERT_EQ(s->column(), 1);
    command::Master m;
    m.id = 8;
    const Answer a = s->apply(Command{m});
    ASSERT_EQ(a.code, AnswerCode::Accepted);
    // Unlike a master applied after the first stage, one applied right after loading waits in the
    // queue.
    ASSERT_TRUE(s->queued(a.job));
    const Stepped run = stepToIdle(*s, 16);
    EXPECT_FALSE(s->queued(a.job));
    ASSERT_EQ(s->masters().size(), 1u);
    EXPECT_EQ(s->masters()[0].master, a.job);
    EXPECT_EQ(s->masterJobNotes()[0].state, MasterJobState::mastered);
    EXPECT_EQ(s->pendingMaster().job, a.job);
    EXPECT_TRUE(std::any_of(run.events.begin(), run.events.end(), [&](const Notification& n) {
        return n.kind == NotificationKind::mastered && n.master == a.job;
    }));
    // Far below the 200000 limit of stepToIdle, so this also proves that the run ended by becoming
    // idle.
    EXPECT_LT(run.calls, 2000);

    // A second master waits for the first one's audio to be taken, then renders.
    const Answer b = s->apply(Command{m});
    ASSERT_EQ(b.code, AnswerCode::Accepted);
    EXPECT_TRUE(s->queued(b.job));
    // A master waiting for the pending slot leaves the session idle, so a loop that steps until
    // idle ends instead of spinning. After the take, the caller has to step again for it to
    // render.
    EXPECT_TRUE(s->step(16).idle);
    MasterAudio audio;
    ASSERT_EQ(s->takeMaster(s->pendingMaster(), audio), 0);
    stepToIdle(*s, 16);
    ASSERT_EQ(s->masters().size(), 2u);
    EXPECT_EQ(s->masters()[1].master, b.job);
    EXPECT_EQ(s->pendingMaster().job, b.job);
}

} // namespace
} // namespace korvane::session
