#include "core/planner/Rules.h"
#include "core/session/Session.h"
#include "core/session/tests/SessionProbe.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace {

using korvane::session::MeasurementNumber;
using korvane::session::MeasurementReason;
using korvane::session::Project;
using korvane::session::Session;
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
        SessionProbe::result(*s, slot).status = 1;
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
    r0.status = 1;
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
    SessionProbe::result(*s, 0).status = 2;
    SessionProbe::result(*s, 0).reason = MeasurementReason::noSignal;
    s->replan();
    EXPECT_EQ(s->planView().state, korvane::session::PlanState::mandatoryMissing);
    EXPECT_FALSE(s->placed());

    // Placed with the measurements still running: the plan waits and tells for what.
    SessionProbe::result(*s, 0).status = 0;
    SessionProbe::setPlacedFlag(*s, 1);
    s->replan();
    EXPECT_EQ(s->planView().state, korvane::session::PlanState::measuring);
    EXPECT_FALSE(s->placed());
    EXPECT_GT(s->planView().textCount, 0);
}

} // namespace
