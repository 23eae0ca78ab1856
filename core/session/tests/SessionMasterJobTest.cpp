#include "core/session/Session.h"
#include "core/session/tests/MeasuredTone.h"
#include "core/text/Facts.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvane::session {
namespace {

struct Stepped
{
    std::vector<Notification> events;
    int calls = 0;
};

Stepped stepToIdle(Session& s, std::uint32_t budget)
{
    Stepped run;
    for (; run.calls < 200000; ++run.calls) {
        const StepReport r = s.step(budget);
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
    ASSERT_EQ(s->state(), 3);
    command::Master m;
    m.id = 5;
    const Answer a = s->apply(Command{m});
    ASSERT_EQ(a.code, 0) << int(a.code);
    ASSERT_NE(a.job, 0u);
    EXPECT_EQ(s->job(), a.job);
    EXPECT_EQ(s->mastering(), 1);
    ASSERT_EQ(s->masterJobNotes().size(), 1u);
    EXPECT_EQ(s->masterJobNotes()[0].state, MasterJobState::running);

    const Stepped run = stepToIdle(*s, 16);
    ASSERT_FALSE(run.events.empty());
    double last = 0.0;
    int ones = 0;
    int passFacts = 0;
    bool ready = false;
    for (const Notification& n : run.events) {
        EXPECT_EQ(n.job, a.job);
        if (n.kind == NotificationKind::progress) {
            EXPECT_GE(n.phase.fraction, last);
            last = n.phase.fraction;
            if (n.phase.fraction == 1.0) {
                ++ones;
                EXPECT_EQ(n.phase.kind, PhaseKind::finish);
            } else {
                EXPECT_LE(n.phase.fraction, 0.999999);
            }
        }
        if (n.kind == NotificationKind::fact && n.fact.fact.id == text::facts::masterPass)
            ++passFacts;
        if (n.kind == NotificationKind::fact && n.fact.fact.id == text::facts::masterReady)
            ready = true;
        EXPECT_NE(n.kind, NotificationKind::fault);
    }
    EXPECT_EQ(ones, 1);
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
    EXPECT_EQ(s->takeMaster(token, audio), 1);
    EXPECT_EQ(audio.channels, 2u);
    EXPECT_GT(audio.frames, 0u);
}

} // namespace
} // namespace korvane::session
