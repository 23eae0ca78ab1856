#include "core/master/tests/LoadedSource.h"
#include "core/session/Session.h"
#include "core/session/tests/CountingAllocator.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace korvane::session {
namespace {

struct Ask {
    const char* name;
    const char* target;
    std::optional<LoudnessMode> mode;
};

struct Counted {
    std::uint64_t allocations = 0;
    std::uint64_t steps = 0;
    bool rendered = false;
};

/** Measures the programme, asks for the master and steps it one unit a call until its audio
    is delivered, counting the allocations the steps made. */
Counted countedMaster(const Ask& ask)
{
    const std::vector<float> planar = detail::musicLike(8, 44100);
    const std::uint64_t frames = planar.size() / 2;
    const float* channels[2] = {planar.data(), planar.data() + frames};
    std::unique_ptr<Session> s = Session::create().session;
    command::Load load;
    load.id = 1;
    load.pcm = {channels, 2, frames, 44100};
    load.name = "song.wav";
    load.fileRate = 44100;
    load.fromFile = 1;
    load.bitDepth = 24;
    EXPECT_EQ(s->apply(Command{load}).code, AnswerCode::Accepted) << ask.name;
    EXPECT_EQ(s->apply(Command{command::SetTarget{2, ask.target}}).code, AnswerCode::Accepted) << ask.name;
    if (ask.mode) {
        command::EditTarget edit;
        edit.id = 3;
        edit.loudnessMode = ask.mode;
        EXPECT_EQ(s->apply(Command{edit}).code, AnswerCode::Accepted) << ask.name;
    }
    for (int guard = 0; guard < 1000000 && s->state() < codeOf(SessionState::Measured); ++guard)
        s->step(1 << 16);
    command::Master m;
    m.id = 4;
    EXPECT_EQ(s->apply(Command{m}).code, AnswerCode::Accepted) << ask.name;

    // One unit a call, so that the call that ends the render does no later job's work (the
    // late crest prepares its analyser once the master is delivered).
    Counted c;
    for (int guard = 0; guard < 10000000 && s->pendingMaster().job == 0; ++guard) {
        const std::uint64_t before = tests::allocationCount();
        const bool idle = s->step(1).idle;
        c.allocations += tests::allocationCount() - before;
        ++c.steps;
        if (idle)
            break;
    }
    c.rendered = s->pendingMaster().job != 0;
    return c;
}

TEST(SessionStepAllocation, AMastersStepsAllocateNothingFromItsStartToItsRenderEnd)
{
    const Ask asks[] = {
        {"spotify", "spotify", {}},
        {"cd", "cd", {}},
        {"ebu", "ebu", {}},
        {"a max mode", "maxDense", {}},
        {"a curve mode", "maxDense", LoudnessMode::curveDense},
        {"a curve4 mode", "maxExtreme", LoudnessMode::curve4Dense},
        {"youtube, its passes fed through the resampler to 48 kHz", "youtube", {}},
    };
    for (const Ask& ask : asks) {
        const Counted c = countedMaster(ask);
        ASSERT_TRUE(c.rendered) << ask.name;
        EXPECT_GT(c.steps, 100u) << ask.name;
        EXPECT_EQ(c.allocations, 0u) << ask.name;
    }
}

} // namespace
} // namespace korvane::session
