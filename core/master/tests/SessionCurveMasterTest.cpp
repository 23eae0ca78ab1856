/*
 * Drives a measured session through a whole master, once per loudness mode. An edit picks the
 * mode, a master command returns the job number, and repeated steps do the work until the session
 * is idle. The gathered notifications are then checked in their order, and the finished master's
 * report after them.
 */
#include "core/session/Session.h"
#include "core/session/tests/MeasuredTone.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvane::session {
namespace {

TEST(SessionCurveMaster, ASessionRendersACurveMasterWithItsCurveReport)
{
    for (const LoudnessMode mode : {LoudnessMode::curveDense, LoudnessMode::curve3Dense}) {
        SCOPED_TRACE(static_cast<int>(mode));
        const tests::MeasuredTone tone(48000 * 4);
        auto s = tone.measured();
        ASSERT_EQ(s->state(), codeOf(SessionState::Measured));
        command::EditTarget edit;
        edit.loudnessMode = mode;
        ASSERT_EQ(s->apply(Command{edit}).code, AnswerCode::Accepted);
        command::Master m;
        m.id = 7;
        const Answer a = s->apply(Command{m});
        ASSERT_EQ(a.code, AnswerCode::Accepted) << int(a.code);

        std::vector<Notification> events;
        // The bound keeps a session that never goes idle from hanging the test.
        for (int calls = 0; calls < 200000; ++calls) {
            const StepReport r = s->step(16);
            for (const Notification& n : s->events())
                events.push_back(n);
            // Tested only after the events are gathered, so those of the idle step count too.
            if (r.idle)
                break;
        }
        // The master's progress never falls until it is mastered (its late crest measurement
        // reports a bar of its own after that).
        double last = 0.0;
        bool mastered = false;
        for (const Notification& n : events) {
            // Stands before the job filter, so a fault of any job fails the test.
            EXPECT_NE(n.kind, NotificationKind::fault);
            if (n.job != a.job)
                continue;
            if (n.kind == NotificationKind::progress && !mastered) {
                EXPECT_GE(n.phase.fraction, last);
                last = n.phase.fraction;
            }
            mastered = mastered || n.kind == NotificationKind::mastered;
        }
        EXPECT_TRUE(mastered);
        // Fatal checks, since the lines after them index the list and dereference the optionals.
        ASSERT_EQ(s->masters().size(), 1u);
        ASSERT_TRUE(s->masters()[0].report.has_value());
        const MasterReport& report = *s->masters()[0].report;
        ASSERT_TRUE(report.curve.has_value());
        ASSERT_TRUE(report.truePeakDbTp.has_value());
        EXPECT_LE(*report.truePeakDbTp, report.ceilingDbTp);
        EXPECT_EQ(report.loudnessMode, mode);
        EXPECT_EQ(s->masterJobNotes()[0].state, MasterJobState::mastered);
    }
}

} // namespace
} // namespace korvane::session
