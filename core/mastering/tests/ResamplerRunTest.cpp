/*
 * Runs the resampler's whole-buffer path, where beginRun takes the buffers and stepRun is called
 * until it no longer answers running, and compares the results bit for bit between step budgets
 * and, on the first channel, with the streaming push path. The convert helper drives such a run
 * from start to end for most of the comparisons. Further tests cover the output length, samples
 * that are not finite, refused runs and the block bound of hand-built routes.
 */
#include "core/mastering/resampler/Resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using korvane::mastering::Resampler;
using korvane::mastering::SolveProgress;
using korvane::mastering::StepResult;
using Planar = std::vector<std::vector<float>>;

Planar noise(std::int64_t frames, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-0.9f, 0.9f);
    Planar p(2, std::vector<float>(static_cast<std::size_t>(frames)));
    for (auto& c : p)
        for (float& x : c)
            x = d(rng);
    return p;
}

/** Converts a whole buffer with stepRun calls of `budget` frames. */
Planar convert(Resampler& r, const Planar& in, std::int64_t budget)
{
    // The resampler must be prepared by now: without a route runOutputFrames answers -1, and the
    // cast below would turn that into an enormous size.
    const std::int64_t frames = r.runOutputFrames(static_cast<std::int64_t>(in[0].size()));
    // The noise stays within 0.9, so the fill value 7 marks an output frame that the run never
    // wrote.
    Planar out(2, std::vector<float>(static_cast<std::size_t>(frames), 7.0f));
    const float* ip[2] = {in[0].data(), in[1].data()};
    float* op[2] = {out[0].data(), out[1].data()};
    EXPECT_TRUE(r.beginRun(ip, 2, static_cast<std::int64_t>(in[0].size()), op, frames));
    StepResult s = StepResult::running;
    // The cap ends the loop if a run never finishes. At a budget of 1, 5000 frames from 44.1 to 48
    // kHz need on the order of 5443 steps, far below it.
    for (int calls = 0; s == StepResult::running && calls < 10000000; ++calls)
        s = r.stepRun(budget);
    // An EXPECT and not an ASSERT, because GoogleTest's ASSERT macros return without a value and
    // cannot stand in a function that returns one.
    EXPECT_EQ(s, StepResult::done);
    return out;
}

TEST(ResamplerRun, OutputLengthFollowsTheReducedRates)
{
    Resampler r;
    EXPECT_EQ(r.runOutputFrames(10), -1); // no route yet
    ASSERT_TRUE(r.prepare({44100, 48000, 0.9070294784580499, 146}, 2, 1024));
    EXPECT_EQ(r.runOutputFrames(0), 0);
    // 48000 / 44100 reduces to 160 / 147 after dividing by 300, so 147 frames in give exactly 160
    // out.
    EXPECT_EQ(r.runOutputFrames(147), 160);
    EXPECT_EQ(r.runOutputFrames(148), 162); // ceil(148 x 160 / 147)
    // About 4.6e18 frames times 160 does not fit in 64 bits, so the answer must be -1 and not a
    // wrapped length.
    EXPECT_EQ(r.runOutputFrames(std::numeric_limits<std::int64_t>::max() / 2), -1);
    Resampler same;
    ASSERT_TRUE(same.prepare({48000, 48000, 0.9070294784580499, 146}, 1, 1024));
    EXPECT_EQ(same.runOutputFrames(12345), 12345);
}

TEST(ResamplerRun, StepsGiveTheLatencyCompensatedStreamInAnyBudget)
{
    const Planar in = noise(5000, 11);
    Resampler r;
    ASSERT_TRUE(r.prepare({44100, 48000, 0.9070294784580499, 146}, 2, 512));
    const Planar whole = convert(r, in, 1 << 30);
    const std::int64_t latency = r.runLatency;
    EXPECT_GT(latency, 0);
    // The same resampler is run again for each budget without a reset between, so beginRun has to
    // start from a fresh state for the bytes to match.
    for (std::int64_t budget : {1LL, 7LL, 1024LL, 1000000LL}) {
        const Planar part = convert(r, in, budget);
        for (std::size_t c = 0; c < 2; ++c)
            EXPECT_EQ(std::memcmp(part[c].data(), whole[c].data(), whole[c].size() * sizeof(float)), 0) << budget;
    }

    // The same input pushed as a stream, then flushed: the run is that stream moved by the latency.
    r.reset();
    // The stream lags the run by the latency, so the last frames of the programme come out only
    // after silence has been pushed behind them.
    Planar flushed = in;
    for (auto& c : flushed)
        c.resize(c.size() + 4096, 0.0f);
    std::vector<float> stream[2];
    std::vector<float> a(2048), b(2048);
    for (std::size_t pos = 0; pos < flushed[0].size(); pos += 256) {
        const float* ip[2] = {flushed[0].data() + pos, flushed[1].data() + pos};
        float* op[2] = {a.data(), b.data()};
        std::int32_t made = 0;
        ASSERT_TRUE(r.push(ip, 2, 256, op, 2048, made));
        stream[0].insert(stream[0].end(), a.begin(), a.begin() + made);
        stream[1].insert(stream[1].end(), b.begin(), b.begin() + made);
    }
    for (std::size_t i = 0; i < whole[0].size(); ++i)
        ASSERT_EQ(whole[0][i], stream[0][i + static_cast<std::size_t>(latency)]) << i;
}

TEST(ResamplerRun, NonFiniteInputBecomesSilenceAndIsCounted)
{
    Planar in = noise(3000, 2);
    in[0][10] = std::numeric_limits<float>::quiet_NaN();
    in[1][20] = -std::numeric_limits<float>::infinity();
    // The expected result is that of the same noise with plain zeros where the two bad samples
    // were.
    Planar clean = in;
    clean[0][10] = 0;
    clean[1][20] = 0;
    for (double rate : {48000.0, 96000.0}) {
        Resampler r;
        ASSERT_TRUE(r.prepare({48000, rate, 0.9070294784580499, 146}, 2, 1024));
        const Planar a = convert(r, in, 999);
        EXPECT_EQ(r.runNonFinite, 2u);
        const Planar b = convert(r, clean, 999);
        EXPECT_EQ(std::memcmp(a[0].data(), b[0].data(), a[0].size() * sizeof(float)), 0);
        if (rate == 48000.0)
            EXPECT_EQ(std::memcmp(b[1].data(), clean[1].data(), b[1].size() * sizeof(float)), 0);
    }
}

TEST(ResamplerRun, RefusesBadRuns)
{
    Resampler r;
    ASSERT_TRUE(r.prepare({44100, 48000, 0.9070294784580499, 146}, 2, 1024));
    Planar in = noise(147, 1);
    Planar out(2, std::vector<float>(160));
    const float* ip[2] = {in[0].data(), in[1].data()};
    float* op[2] = {out[0].data(), out[1].data()};
    EXPECT_FALSE(r.beginRun(ip, 2, 147, op, 159));  // not the route's length
    EXPECT_FALSE(r.beginRun(ip, 1, 147, op, 160));  // not the prepared channels
    EXPECT_FALSE(r.beginRun(ip, 2, -1, op, 0));
    // With 160 frames per channel the first output covers 0 to 159 and the second starts at 100,
    // so they share 100 to 159. The refusal must come before any write.
    float* same[2] = {out[0].data(), out[0].data() + 100};
    EXPECT_FALSE(r.beginRun(ip, 2, 147, same, 160)); // outputs overlap
    float* onInput[2] = {in[0].data(), out[1].data()};
    EXPECT_FALSE(r.beginRun(ip, 2, 147, onInput, 160));
    EXPECT_EQ(r.stepRun(10), StepResult::failed); // nothing running

    SolveProgress progress;
    // A hook that returns false asks for a stop, which makes beginRun itself fail and leaves the
    // mark in progress.stopped.
    progress.hook = [](void*, const korvane::mastering::ProgressPhase&) { return false; };
    EXPECT_FALSE(r.beginRun(ip, 2, 147, op, 160, &progress));
    EXPECT_TRUE(progress.stopped);

    ASSERT_TRUE(r.beginRun(ip, 2, 0, op, 0));
    EXPECT_EQ(r.stepRun(10), StepResult::done); // nothing to make: finished at once
    ASSERT_TRUE(r.beginRun(ip, 2, 147, op, 160));
    // A negative budget is refused without ending the run: the step of 0 after it still finds the
    // run going.
    EXPECT_EQ(r.stepRun(-1), StepResult::failed);
    EXPECT_EQ(r.stepRun(0), StepResult::running);
}

/** A converter with a hand-made route of unit taps, to check the block bound alone. */
Resampler handMade(std::initializer_list<std::pair<int, int>> stages)
{
    Resampler r;
    // The fields are set directly, without prepare(), so the object serves to ask for the block
    // bound and not to convert audio.
    r.prepared = true;
    r.channels = 1;
    r.route.valid = true;
    int s = 0;
    for (auto [l, m] : stages) {
        r.route.stages[s].up = l;
        r.route.stages[s].down = m;
        ++s;
    }
    r.route.stageCount = s;
    return r;
}

TEST(ResamplerRun, BlockBoundFollowsEachStage)
{
    // The numbers fit floor(n x up / down) + 1 for each stage. Here 101 / 2 gives 50, plus 1 is
    // 51. Below, 10 becomes 21 and 21 becomes 43, so the first stage's spare frame is doubled by
    // the second.
    EXPECT_EQ(handMade({{1, 2}}).maxOutputFrames(101), 51);
    EXPECT_EQ(handMade({{2, 1}, {2, 1}}).maxOutputFrames(10), 43);
}

} // namespace
