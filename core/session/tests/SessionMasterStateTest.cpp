/*
 * Checks that a master is the same bit for bit whether it is asked for right after loading, during
 * the measurement or after it. Each run creates its own session, loads the same samples, sets the
 * target, steps to the wanted state, asks for the master and hashes what it delivers. The hash of
 * the fully measured run is the reference for the two earlier states.
 */
#include "core/master/tests/LoadedSource.h"
#include "core/session/Session.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace korvane::session {
namespace {

/** The 64-bit FNV-1a hash of a master's samples and shape. */
std::uint64_t hashOf(const MasterAudio& audio, std::uint64_t frames, std::uint32_t channels)
{
    std::uint64_t h = 14695981039346656037ull;
    // Feeds the value's eight bytes lowest first, so the hash does not depend on the machine's
    // byte order.
    const auto mix = [&h](std::uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            h ^= (v >> (8 * i)) & 0xff;
            h *= 1099511628211ull;
        }
    };
    // The shape goes in first, so equal samples split differently into frames and channels hash
    // differently.
    mix(frames);
    mix(channels);
    for (std::uint64_t i = 0; i < frames * channels; ++i)
        mix(std::bit_cast<std::uint32_t>(audio.samples[i]));
    return h;
}

// One kind of master to ask for; without both optional values no target edit is sent.
struct Ask {
    const char* name;
    const char* target;
    std::optional<double> lufs;
    std::optional<double> tp;
};

/** Loads the programme, steps its measurement until the session reaches `state` (1: the first
    stage runs, 2: the second runs, 3: measured), asks for the master and steps it to its end:
    the hash of the delivered master. */
std::uint64_t masterAsked(const std::vector<float>& planar, const Ask& ask, SessionState state)
{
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
    EXPECT_EQ(s->apply(Command{load}).code, AnswerCode::Accepted);
    EXPECT_EQ(s->apply(Command{command::SetTarget{2, ask.target}}).code, AnswerCode::Accepted);
    if (ask.lufs || ask.tp) {
        command::EditTarget edit;
        edit.id = 3;
        edit.lufs = ask.lufs;
        edit.tp = ask.tp;
        EXPECT_EQ(s->apply(Command{edit}).code, AnswerCode::Accepted);
    }
    // Single steps keep the session from running past the wanted state, and the comparison relies
    // on state codes that rise as the measurement goes on.
    for (int guard = 0; guard < 1000000 && s->state() < codeOf(state); ++guard)
        s->step(1);
    EXPECT_EQ(s->state(), codeOf(state)) << ask.name;
    command::Master m;
    m.id = 4;
    const Answer a = s->apply(Command{m});
    EXPECT_EQ(a.code, AnswerCode::Accepted) << ask.name << " at " << int(state);
    for (int guard = 0; guard < 1000000 && !s->step(1 << 16).idle; ++guard) {
    }
    const MasterToken token = s->pendingMaster();
    EXPECT_EQ(token.job, a.job) << ask.name << " at " << int(state);
    MasterAudio audio;
    // A return of 0 marks a master that could not be taken; the test rejects it for the reference
    // run, so two failures cannot pass as equal.
    if (s->takeMaster(token, audio) != 0)
        return 0;
    return hashOf(audio, audio.frames, audio.channels);
}

TEST(SessionMasterState, AMastersBytesDoNotDependOnTheStateItWasAskedAt)
{
    const std::vector<float> song = detail::musicLike(8, 44100);
    const Ask asks[] = {
        {"spotify", "spotify", {}, {}},
        {"cd", "cd", {}, {}},
        {"ebu", "ebu", {}, {}},
        {"a max mode", "maxDense", {}, {}},
        {"own", "spotify", -10.0, -2.0},
    };
    for (const Ask& ask : asks) {
        const std::uint64_t measured = masterAsked(song, ask, SessionState::Measured);
        ASSERT_NE(measured, 0u) << ask.name;
        for (const SessionState state : {SessionState::Loaded, SessionState::FirstStageMeasured})
            EXPECT_EQ(masterAsked(song, ask, state), measured) << ask.name << " asked at state " << int(state);
    }
}

} // namespace
} // namespace korvane::session
