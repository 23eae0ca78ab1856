#include "core/session/Session.h"
#include "core/session/tests/MeasuredTone.h"

#include <gtest/gtest.h>

#include <cmath>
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
    EXPECT_EQ(a.code, 0);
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
    ASSERT_EQ(m.session->takeMaster(m.session->pendingMaster(), audio), 0);
    command::Master again;
    again.id = 6;
    ASSERT_EQ(m.session->apply(Command{again}).code, 0);
    for (int guard = 0; guard < 200000 && !m.session->step(16).idle; ++guard) {
    }
    ASSERT_EQ(m.session->masters().size(), 2u);
    const MasterCost& first = *m.session->masters()[0].report->cost;
    ASSERT_EQ(first.columns.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(first.columns[i].startFrame, before[i].startFrame);
        EXPECT_EQ(first.columns[i].rms, before[i].rms);
    }
    EXPECT_NE(m.session->masters()[1].report->cost->columns.data(), first.columns.data());
}

} // namespace
} // namespace korvane::session
