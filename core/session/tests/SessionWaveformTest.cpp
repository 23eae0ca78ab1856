/*
 * Steps a session by hand through the building of its waveform index, the work between the first
 * stage and the source analysers. measuredFirstStage loads a sine and stops where the index has
 * not started yet. From there each test calls step(1) and reads the events, the index state and
 * the stored result. The cases are a stereo source, a mono source and a budget too small for the
 * index, which must end the index without ending the stage.
 */
#include "core/session/Session.h"
#include "core/planner/Readings.h"
#include "core/session/tests/ReadingsProbe.h"
#include "core/text/Facts.h"
#include "core/text/Terms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace korvane::session;
using korvane::session::detail::ReadingsProbe;
namespace facts = korvane::session::text::facts;
namespace terms = korvane::session::text::terms;

/** A source of `channels` channels of `frames` frames at 48 kHz, its first stage measured. */
std::unique_ptr<Session> measuredFirstStage(std::vector<float>& samples, std::uint32_t channels, std::size_t frames)
{
    // The caller owns the samples and declares them before the session, so they are destroyed
    // after it.
    samples.resize(frames);
    for (std::size_t i = 0; i < frames; ++i)
        samples[i] = static_cast<float>(0.25 * std::sin(2.0 * M_PI * 440.0 * double(i) / 48000.0));
    // Both entries point at one buffer: a stereo source has identical channels, and a mono one
    // uses only the first entry.
    const float* p[2] = {samples.data(), samples.data()};
    command::Load l;
    l.id = 1;
    l.pcm = {p, channels, frames, 48000};
    l.name = "wave.wav";
    l.fileRate = 48000;
    l.fromFile = 1;
    l.bitDepth = 24;
    std::unique_ptr<Session> s = Session::create().session;
    EXPECT_EQ(s->apply(l).code, AnswerCode::Accepted);
    while (s->firstStageRunning())
        ReadingsProbe::step(*s);
    return s;
}

TEST(SessionWaveform, TheIndexIsBuiltAStepPer1024FramesBeforeTheSourceAnalysers)
{
    std::vector<float> samples;
    const std::size_t frames = 5000;
    std::unique_ptr<Session> s = measuredFirstStage(samples, 2, frames);
    ASSERT_FALSE(s->waveformState().started);
    // Taken before the index allocates, so the growth checked at the end is the index alone: 10496
    // + 1280 + 256 = 12032 bytes.
    const double before = s->liveBytes();
    std::vector<std::uint32_t> steps;
    int calls = 0;
    std::vector<Notification> last;
    while (!s->waveformState().finished && calls < 100)
    {
        s->step(1);
        ++calls;
        last.assign(s->events().begin(), s->events().end());
        ASSERT_FALSE(last.empty());
        EXPECT_EQ(last.back().kind, NotificationKind::progress);
        steps.push_back(last.back().phase.step);
        EXPECT_EQ(last.back().phase.steps, 5u + 1u);
    }
    // The start, then five pushes; the stage's own steps run from 1.
    EXPECT_EQ(calls, 6);
    // 5000 frames make four pushes of 1024 and one of 904. The call that starts the index reports
    // step 1, the next four report 2 to 5, and the closing push stays at 5 of 6.
    EXPECT_EQ(steps, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 5}));
    EXPECT_DOUBLE_EQ(last.back().phase.fraction, 0.05);
    // The closing step tells the result first, then its sentence, and its progress record last.
    ASSERT_EQ(last.size(), 3u);
    EXPECT_EQ(last[0].kind, NotificationKind::analyzer);
    EXPECT_EQ(last[0].result.analyzer, Analyzer::waveform);
    EXPECT_EQ(last[0].result.status, MeasurementStatus::ready);
    EXPECT_EQ(last[1].fact.fact.id, facts::analyzerStatus);
    EXPECT_EQ(last[1].fact.fact.args[0].termId, terms::analyzerWaveform);
    EXPECT_EQ(last[1].fact.fact.args[1].termId, terms::measurementStatusReady);

    const MeasurementResult& r = ReadingsProbe::result(*s, Analyzer::waveform);
    EXPECT_EQ(r.frames, 5000);
    EXPECT_TRUE(r.complete);
    // 19 leaves of 258 frames cover 4902 frames and a twentieth holds the other 98. Halving
    // upwards gives 20 + 10 + 5 + 3 + 2 + 1 = 41 nodes.
    EXPECT_EQ(detail::readingOf(r, "leafFrames"), 258.0);
    EXPECT_EQ(detail::readingOf(r, "envelopeBoxFrames"), 6.0);
    EXPECT_EQ(detail::readingOf(r, "rightPresent"), 1.0);
    // The channels are identical, so the side signal is zero throughout, yet its lane counts as
    // present: presence does not depend on content.
    EXPECT_EQ(detail::readingOf(r, "sidePresent"), 1.0);
    // 20 leaves, 41 nodes.
    EXPECT_EQ(s->liveBytes(), before + 41 * 256 + 20 * 64 + 256);
    // The source analysers follow.
    EXPECT_TRUE(s->sourceStageRunning());
}

TEST(SessionWaveform, AMonoSourceHasNoRightOrSideLane)
{
    std::vector<float> samples;
    std::unique_ptr<Session> s = measuredFirstStage(samples, 1, 2000);
    while (!s->waveformState().finished)
        s->step(1);
    const MeasurementResult& r = ReadingsProbe::result(*s, Analyzer::waveform);
    EXPECT_EQ(r.status, MeasurementStatus::ready);
    EXPECT_EQ(detail::readingOf(r, "rightPresent"), 0.0);
    EXPECT_EQ(detail::readingOf(r, "sidePresent"), 0.0);
    const detail::WaveformIndex& w = s->waveformState();
    // The last node spans the whole source. Lane 1 has counted nothing, while lane 2 is filled for
    // mono too, with all 2000 frames.
    EXPECT_EQ(w.nodes[w.nodeCount - 1].lanes[1].count, 0);
    EXPECT_EQ(w.nodes[w.nodeCount - 1].lanes[2].count, 2000);
}

TEST(SessionWaveform, ARefusedBudgetEndsTheIndexForMemoryAndTheStageGoesOn)
{
    std::vector<float> samples;
    std::unique_ptr<Session> s = measuredFirstStage(samples, 2, 5000);
    // The capacity is set to what the session already holds, so the first allocation of the index
    // has no room.
    ASSERT_EQ(s->setCapacity({std::floor(s->liveBytes()), std::floor(s->liveBytes())}), 0);
    s->step(1);
    EXPECT_TRUE(s->waveformState().finished);
    // Finished does not imply ready: an index that was refused its memory is finished as well.
    EXPECT_FALSE(s->waveformState().ready);
    const MeasurementResult& r = ReadingsProbe::result(*s, Analyzer::waveform);
    EXPECT_EQ(r.status, MeasurementStatus::willNotCome);
    EXPECT_EQ(r.reason, MeasurementReason::memory);
    const auto events = s->events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].fact.fact.args[1].termId, terms::measurementStatusMemory);
    EXPECT_TRUE(s->sourceStageRunning());
}

} // namespace
