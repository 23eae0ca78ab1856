/*
 * Renders masters on a measured tone, then checks what the session reports on the way and what its
 * row keeps afterwards. events() holds the notifications of the latest step, so they are gathered
 * after each step() and before idle ends the loop; otherwise the last batch would be lost.
 * Progress from the late crest measurement can still arrive under a master's job id after the
 * hand-over, so the progress tests leave it out. Two tests write into a job through SessionProbe
 * to bring about cases with chosen numbers.
 */
#include "core/session/Session.h"
#include "core/master/MasterJob.h"
#include "core/session/tests/MeasuredTone.h"
#include "core/session/tests/SessionProbe.h"
#include "core/text/Facts.h"
#include "core/text/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace korvane::session {
namespace {

struct Mastered
{
    std::unique_ptr<Session> session;
    std::vector<Notification> events;
    std::uint32_t job = 0;
};

Mastered masterOf(const tests::MeasuredTone& tone)
{
    Mastered m;
    m.session = tone.measured();
    command::Master master;
    master.id = 5;
    const Answer a = m.session->apply(Command{master});
    EXPECT_EQ(a.code, AnswerCode::Accepted);
    m.job = a.job;
    for (int guard = 0; guard < 200000; ++guard) {
        const StepReport r = m.session->step(16);
        for (const Notification& n : m.session->events())
            m.events.push_back(n);
        if (r.idle)
            break;
    }
    return m;
}

TEST(SessionMasterRow, ARunningMasterTellsTheShareOfItsCurrentStep)
{
    const tests::MeasuredTone tone(48000 * 6);
    const Mastered m = masterOf(tone);
    int withBar = 0;
    int finishes = 0;
    for (const Notification& n : m.events) {
        // The late crest that follows the hand-over reports under the master's id too.
        if (n.kind != NotificationKind::progress || n.job != m.job || n.phase.kind == PhaseKind::lateCrest)
            continue;
        if (n.phase.kind == PhaseKind::finish) {
            // The render has ended: no step is in flight.
            EXPECT_FALSE(n.phase.bar.has_value());
            ++finishes;
        }
        if (n.phase.bar) {
            // Of the phases left, land is the only one allowed a bar; progress in another phase
            // has to come without one.
            EXPECT_EQ(n.phase.kind, PhaseKind::land);
            EXPECT_GE(*n.phase.bar, 0.0);
            EXPECT_LE(*n.phase.bar, 1.0);
            ++withBar;
        }
    }
    EXPECT_EQ(finishes, 1);
    // The passes and the master's own measurement tell their share.
    EXPECT_GT(withBar, 10);
}

TEST(SessionMasterRow, TheRowKeepsTheMastersColumnsSectionsAndCostReadings)
{
    const tests::MeasuredTone tone(48000 * 8);
    const Mastered m = masterOf(tone);
    ASSERT_EQ(m.session->masters().size(), 1u);
    const Kept& row = m.session->masters()[0];
    ASSERT_TRUE(row.report && row.report->cost);
    const MasterCost& cost = *row.report->cost;

    // Two channels side by side per column, covering the delivery without gaps.
    ASSERT_FALSE(cost.columns.empty());
    ASSERT_EQ(cost.columns.size() % 2, 0u);
    std::uint64_t counted[2] = {0, 0};
    for (std::size_t i = 0; i < cost.columns.size(); ++i) {
        const MasterColumn& c = cost.columns[i];
        EXPECT_EQ(c.channel, i % 2);
        // Entries 2k and 2k + 1 are the two channels of one column, so the previous entry of the
        // same channel is at i - 2.
        if (i >= 2)
            EXPECT_EQ(c.startFrame, cost.columns[i - 2].endFrame);
        EXPECT_EQ(c.count, c.endFrame - c.startFrame);
        EXPECT_LE(c.minimum, c.maximum);
        EXPECT_GE(c.rms, 0.0);
        EXPECT_LE(c.rms, std::max(std::fabs(c.minimum), std::fabs(c.maximum)) + 1e-12);
        counted[c.channel] += c.count;
    }
    EXPECT_EQ(counted[0], cost.deliveryFrames);
    EXPECT_EQ(counted[1], cost.deliveryFrames);

    // With the row's storage the shape and activity are measured, not refused.
    EXPECT_EQ(cost.shapeLu.reason, MeasurementReason::none);
    EXPECT_TRUE(cost.shapeLu.value.has_value());
    EXPECT_EQ(cost.activeWindowShare.reason, MeasurementReason::none);
    EXPECT_FALSE(cost.sections.empty());
    for (const MasterSection& s : cost.sections)
        EXPECT_LT(s.startFrame, s.endFrame);

    // A second master leaves the first row's spans where they were, unchanged.
    const std::vector<MasterColumn> before(cost.columns.begin(), cost.columns.end());
    MasterAudio audio;
    // The first audio has to be taken, or the second Master would wait in the queue and the loop
    // would go idle with one row.
    ASSERT_EQ(m.session->takeMaster(m.session->pendingMaster(), audio), 0);
    command::Master again;
    again.id = 6;
    ASSERT_EQ(m.session->apply(Command{again}).code, AnswerCode::Accepted);
    for (int guard = 0; guard < 200000 && !m.session->step(16).idle; ++guard) {
    }
    ASSERT_EQ(m.session->masters().size(), 2u);
    // Looked up afresh: adding a row may move the list, and cost refers to the row where it was
    // before.
    const MasterCost& first = *m.session->masters()[0].report->cost;
    ASSERT_EQ(first.columns.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(first.columns[i].startFrame, before[i].startFrame);
        EXPECT_EQ(first.columns[i].rms, before[i].rms);
    }
    // Both masters come from the same tone, so equal values could also mean one shared buffer;
    // different addresses rule that out.
    EXPECT_NE(m.session->masters()[1].report->cost->columns.data(), first.columns.data());
}

TEST(SessionMasterRow, ARule4MasterTooHotToDeliverAsIsSaysSoBeforeItsLanding)
{
    const tests::MeasuredTone tone(48000 * 4);
    std::unique_ptr<Session> s = tone.measured();
    command::Master master;
    master.id = 5;
    const std::uint32_t job = s->apply(Command{master}).job;
    ASSERT_NE(job, 0u);
    std::vector<Notification> events;
    for (int guard = 0; guard < 200000; ++guard) {
        // Steps of one unit leave a gap between the start of the job and its landing, in which the
        // plan can be altered below.
        const bool idle = s->step(1).idle;
        for (const Notification& n : s->events())
            events.push_back(n);
        if (idle)
            break;
        // Null while no master is running. The fields are written again after each step, yet the
        // fact may be told just once, which the count further down checks.
        if (detail::MasterJob* running = detail::SessionProbe::runningMaster(*s)) {
            // The plan's as-is test found the source as loud as its mode but too hot.
            running->planned.asIsTooHot = true;
            running->planned.asIsAtLufs = -9.0;
            running->planned.asIsRestDb = 4.5;
        }
    }
    EXPECT_EQ(s->masters().size(), 1u);
    std::vector<text::FactId> facts;
    // Pass facts are left out, so the front of the list is the first other fact and must be the
    // too-hot one.
    for (const Notification& n : events)
        if (n.kind == NotificationKind::fact && n.fact.fact.id != text::facts::masterPass)
            facts.push_back(n.fact.fact.id);
    ASSERT_FALSE(facts.empty());
    EXPECT_EQ(facts.front(), text::facts::rule4AsIsTooHot);
    EXPECT_EQ(std::count(facts.begin(), facts.end(), text::facts::rule4AsIsTooHot), 1);
    for (const Notification& n : events)
        if (n.kind == NotificationKind::fact && n.fact.fact.id == text::facts::rule4AsIsTooHot)
            EXPECT_EQ(text::Text::text(n.fact.fact, text::Lang::en),
                      "The source is already at or above the as-is level of \u22129.0\u00A0LUFS, but its peaks are 4.5\u00A0dB over the "
                      "ceiling: mastered.");
}

TEST(SessionMasterRow, ACurveMastersBarRisesToOneOnlyAtItsEnd)
{
    const tests::MeasuredTone tone(48000 * 4);
    std::unique_ptr<Session> s = tone.measured();
    command::EditTarget edit;
    edit.id = 2;
    edit.loudnessMode = LoudnessMode::curveDense;
    ASSERT_EQ(s->apply(Command{edit}).code, AnswerCode::Accepted);
    command::Master master;
    master.id = 5;
    const Answer a = s->apply(Command{master});
    ASSERT_EQ(a.code, AnswerCode::Accepted) << int(a.code);
    double last = 0.0;
    int ones = 0;
    std::uint32_t passes = 0;
    bool mastered = false;
    for (int guard = 0; guard < 400000; ++guard) {
        const bool idle = s->step(16).idle;
        for (const Notification& n : s->events()) {
            // The late crest measurement that follows the hand-over has a bar of its own.
            mastered = mastered || n.kind == NotificationKind::mastered;
            if (mastered || n.kind != NotificationKind::progress || n.job != a.job)
                continue;
            EXPECT_GE(n.phase.fraction, last);
            last = n.phase.fraction;
            ones += n.phase.fraction == 1.0 ? 1 : 0;
            // A fraction short of 1 is held to 0.999999 at most, so 1.0 can be read as the end;
            // the count in ones makes sure it is told once.
            if (n.phase.fraction < 1.0)
                EXPECT_LE(n.phase.fraction, 0.999999);
            EXPECT_GE(n.phase.steps, n.phase.step);
            passes = std::max(passes, n.phase.passes);
        }
        if (idle)
            break;
    }
    EXPECT_EQ(ones, 1);
    EXPECT_GE(passes, 1u);
    ASSERT_EQ(s->masters().size(), 1u);
    EXPECT_TRUE(s->masters()[0].report->curve.has_value());
}

TEST(SessionMasterRow, TheWaitingBarIsTheMeasurementsShareOfItsSteps)
{
    const tests::MeasuredTone tone(48000 * 6);
    struct Case
    {
        std::uint32_t step, steps, nextStep, nextSteps;
    };
    // In the first case one step moves 0 of 3 to 1 of 3. In the second the total is 0 and the step
    // is one below the 32-bit maximum: the step stays there and the total becomes 4294967295, so
    // it remains above the step and neither wraps to 0.
    for (const Case& c : {Case{0, 3, 1, 3}, Case{4294967294u, 0, 4294967294u, 4294967295u}}) {
        std::unique_ptr<Session> s = tone.loaded();
        // Single steps stop right where the first stage ends, with the rest of the measurement
        // still to run; the Master below is therefore found waiting in analyse.
        for (int guard = 0; guard < 10000 && s->state() == codeOf(SessionState::Loaded); ++guard)
            s->step(1);
        ASSERT_EQ(s->state(), codeOf(SessionState::FirstStageMeasured));
        // A manual landing expects four passes.
        command::EditTarget edit;
        edit.id = 3;
        edit.loudnessMode = LoudnessMode::manual;
        ASSERT_EQ(s->apply(Command{edit}).code, AnswerCode::Accepted);
        command::Master m;
        m.id = 4;
        const Answer a = s->apply(Command{m});
        ASSERT_EQ(a.code, AnswerCode::Accepted);
        Phase waiting = s->jobProgress(a.job);
        ASSERT_EQ(waiting.kind, PhaseKind::analyse);
        waiting.step = c.step;
        waiting.steps = c.steps;
        // Writes the altered phase back into the job, so the one step that follows counts on from
        // it.
        detail::SessionProbe::setMasterJob(*s, a.job, waiting);
        s->step(1);
        std::optional<Phase> shown;
        for (const Notification& n : s->events())
            if (n.kind == NotificationKind::progress && n.job == a.job)
                shown = n.phase;
        ASSERT_TRUE(shown.has_value());
        EXPECT_EQ(shown->kind, PhaseKind::analyse);
        EXPECT_EQ(shown->step, c.nextStep);
        EXPECT_EQ(shown->steps, c.nextSteps);
        EXPECT_EQ(shown->passes, 4u);
        // The measurement weighs 0.15 of a pass beside the four passes, 4.15 in all. One of its
        // three steps gives 1/3 * 0.15 / 4.15, about 0.012.
        if (c.step == 0)
            EXPECT_EQ(shown->fraction, 0.15 / (3 * 4.15));
    }
}

} // namespace
} // namespace korvane::session
