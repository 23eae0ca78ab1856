#include "core/planner/Rules.h"
#include "core/session/Session.h"
#include "core/session/tests/MeasuredTone.h"
#include "core/session/tests/SessionProbe.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace {

using korvane::session::Analyzer;
using korvane::session::code;
using korvane::session::MeasurementNumber;
using korvane::session::MeasurementReason;
using korvane::session::MeasurementStatus;
using korvane::session::Project;
using korvane::session::Session;
using korvane::session::slotOf;
using korvane::session::detail::SessionProbe;

constexpr std::uint32_t bit(unsigned slot)
{
    return 1u << slot;
}

TEST(SessionPlan, WaitsForTheLowEndAndTheNeedlesOfALoadedSource)
{
    std::unique_ptr<Session> s = Session::create().session;
    const Project project = s->project();
    // No source: no result has ended, so every wait stands; the peak clipper waits for needles.
    EXPECT_EQ(s->planWaiting(project) & bit(12), bit(12));

    SessionProbe::setSource(*s, 2, 48000, 180u * 48000u);
    EXPECT_EQ(s->planWaiting(project) & bit(3), bit(3));

    for (std::size_t slot = 0; slot < 14; ++slot) {
        SessionProbe::result(*s, slot).status = code(MeasurementStatus::ready);
        SessionProbe::result(*s, slot).reason = MeasurementReason::none;
    }
    // Ended results are waited for no longer; the needles result agrees with no need while the
    // session keeps no needles job.
    EXPECT_EQ(s->planWaiting(project) & ~bit(12), 0u);
}

TEST(SessionPlan, PlaceWritesTheMachineLayerAndKeepsTheHandLayer)
{
    std::unique_ptr<Session> s = Session::create().session;
    SessionProbe::setSource(*s, 2, 48000, 180u * 48000u);
    static const char kIntegrated[] = "integratedLufs";
    static const char kTruePeak[] = "truePeakDb";
    std::array<MeasurementNumber, 2> loudness{};
    loudness[0] = {kIntegrated, sizeof kIntegrated - 1, -14.0, true, MeasurementReason::none, 0};
    loudness[1] = {kTruePeak, sizeof kTruePeak - 1, -3.0, true, MeasurementReason::none, 0};
    auto& r0 = SessionProbe::result(*s, 0);
    r0.status = code(MeasurementStatus::ready);
    r0.reason = MeasurementReason::none;
    r0.numbers = loudness.data();
    r0.numberCount = loudness.size();

    Project project = s->project();
    project.devices.hpf.hand.slope = {12, true};
    s->place(project);
    const auto floor = korvane::session::detail::rules().row(project.target).hpfFloor.toDouble();
    EXPECT_EQ(project.devices.hpf.machine.fq, floor);
    EXPECT_TRUE(project.devices.hpf.machine.on);
    EXPECT_TRUE(project.devices.hpf.hand.slope.touched);
    EXPECT_EQ(project.devices.hpf.hand.slope.value, 12);
    r0.numbers = nullptr;
    r0.numberCount = 0;
}

TEST(SessionPlan, ReplanKeepsTheViewOfTheSessionsState)
{
    std::unique_ptr<Session> s = Session::create().session;
    s->replan();
    EXPECT_EQ(s->planView().state, korvane::session::PlanState::none);
    EXPECT_TRUE(s->planView().unplaced);
    EXPECT_EQ(s->planView().textCount, 0);

    // A loudness stage that ended without its mandatory readings.
    SessionProbe::setSource(*s, 2, 48000, 180u * 48000u);
    SessionProbe::result(*s, 0).status = code(MeasurementStatus::willNotCome);
    SessionProbe::result(*s, 0).reason = MeasurementReason::noSignal;
    s->replan();
    EXPECT_EQ(s->planView().state, korvane::session::PlanState::mandatoryMissing);
    EXPECT_FALSE(s->placed());

    // Placed with the measurements still running: the plan waits and tells for what.
    SessionProbe::result(*s, 0).status = code(MeasurementStatus::pending);
    SessionProbe::setPlacedFlag(*s, 1);
    s->replan();
    EXPECT_EQ(s->planView().state, korvane::session::PlanState::measuring);
    EXPECT_FALSE(s->placed());
    EXPECT_GT(s->planView().textCount, 0);
}

TEST(SessionPlan, TheAwaitedTemposProgressIsItsFramesFed)
{
    // A glue waits for the tempo. 10240 x 24 frames: the tempo stage feeds 1024 frames a call, so
    // it passes 30 % of the source exactly.
    const korvane::session::tests::MeasuredTone tone(10240 * 24);
    std::unique_ptr<Session> s = tone.loaded();
    Project& project = SessionProbe::project(*s);
    project.devices.glue.hand.on = {true, true};
    project.devices.glue.hand.upToDb = {3.0, true};
    const auto tempo = static_cast<std::uint8_t>(korvane::session::Analyzer::tempo);
    bool sawThirty = false;
    int tempoSteps = 0;
    for (int guard = 0; guard < 100000 && !s->step(1).idle; ++guard) {
        const auto* m = SessionProbe::sourceMeasurement(*s);
        const auto& view = s->planView();
        if (m == nullptr || m->stage != korvane::session::detail::SourceMeasurementState::kTempoStage
            || !view.awaited.hasAnalyzer || view.awaited.analyzer != tempo)
            continue;
        ++tempoSteps;
        EXPECT_EQ(view.progress, static_cast<double>(m->framesFed) / (10240.0 * 24));
        if (m->framesFed == 3 * 1024 * 24) {
            EXPECT_EQ(view.progress, 0.3);
            sawThirty = true;
        }
    }
    EXPECT_GT(tempoSteps, 100);
    EXPECT_TRUE(sawThirty);
    // Measured, the plan awaits nothing and its progress is 0 again.
    EXPECT_EQ(s->planView().progress, 0.0);
}

TEST(SessionPlan, TheAwaitedNeedlesProgressIsTheirJobs)
{
    // Placed, every measurement ended but the needles, whose job is 40 % through.
    std::unique_ptr<Session> s = Session::create().session;
    SessionProbe::setSource(*s, 2, 48000, 180u * 48000u);
    for (std::size_t slot = 0; slot < 14; ++slot) {
        SessionProbe::result(*s, slot).status = slot == slotOf(Analyzer::needles) ? code(MeasurementStatus::pending) : code(MeasurementStatus::ready);
        SessionProbe::result(*s, slot).reason = slot == 12 ? MeasurementReason::pending : MeasurementReason::none;
    }
    SessionProbe::setPlacedFlag(*s, 1);
    korvane::session::Phase phase;
    phase.fraction = 0.4;
    SessionProbe::setNeedlesJob(*s, 9, phase);
    s->replan();
    const auto& view = s->planView();
    ASSERT_TRUE(view.awaited.hasAnalyzer);
    ASSERT_EQ(view.awaited.analyzer, static_cast<std::uint8_t>(korvane::session::Analyzer::needles));
    EXPECT_EQ(view.progress, 0.4);
    // Without a needles job the session does not know how far they are.
    SessionProbe::setNeedlesJob(*s, 0, phase);
    s->replan();
    EXPECT_EQ(s->planView().progress, 0.0);
}

} // namespace
