#include "core/session/Session.h"
#include "core/session/tests/ReadingsProbe.h"
#include "core/text/Facts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace korvane::session;
using korvane::session::detail::ReadingsProbe;
namespace facts = korvane::session::text::facts;

// Two seconds of a stereo 48 kHz sine at `amplitude`, with `dc` added to the left channel.
struct Source
{
    std::vector<float> left;
    std::vector<float> right;
    const float* channels[2];

    Source(double amplitude, double dc) : left(96000), right(96000)
    {
        for (std::size_t i = 0; i < left.size(); ++i)
        {
            const double v = amplitude * std::sin(2.0 * M_PI * 1000.0 * double(i) / 48000.0);
            left[i] = static_cast<float>(v + dc);
            right[i] = static_cast<float>(v);
        }
        channels[0] = left.data();
        channels[1] = right.data();
    }

    std::unique_ptr<Session> load() const
    {
        command::Load l;
        l.id = 1;
        l.pcm = {channels, 2, left.size(), 48000};
        l.name = "sine.wav";
        l.fileRate = 48000;
        l.fromFile = 1;
        l.bitDepth = 24;
        std::unique_ptr<Session> s = Session::create().session;
        EXPECT_EQ(s->apply(l).code, 0);
        while (s->firstStageRunning())
            ReadingsProbe::step(*s);
        return s;
    }
};

// The sentences of one step(1) call, and the count of its other events.
struct Call
{
    std::vector<text::FactId> sentences;
    std::size_t others = 0;
};

Call stepOnce(Session& s)
{
    s.step(1);
    Call c;
    for (const Notification& n : s.events())
    {
        if (n.kind == NotificationKind::fact)
            c.sentences.push_back(n.fact.fact.id);
        else
            ++c.others;
    }
    return c;
}

TEST(SourceMeasurements, WithoutWarningsTheFirstStageClosesOnTheThirdCall)
{
    const Source source(0.25, 0.0);
    std::unique_ptr<Session> s = source.load();
    ASSERT_TRUE(s->sourceStageRunning());
    EXPECT_EQ(s->state(), 1);

    const Call first = stepOnce(*s);
    EXPECT_TRUE(first.sentences.empty());
    EXPECT_EQ(first.others, 0u);
    const Call second = stepOnce(*s);
    EXPECT_TRUE(second.sentences.empty());
    EXPECT_EQ(second.others, 0u);
    EXPECT_EQ(s->state(), 1);

    const std::uint64_t revision = s->revision();
    const Call third = stepOnce(*s);
    ASSERT_EQ(third.sentences.size(), 1u);
    EXPECT_EQ(third.sentences[0], facts::measurement1);
    EXPECT_EQ(s->state(), 2);
    EXPECT_GT(s->revision(), revision);
}

TEST(SourceMeasurements, WarningsAreDeliveredOneACallBeforeTheNeedles)
{
    // About -63 LUFS with a 0.01 offset on the left: the gain-only and DC sentences.
    const Source source(0.001, 0.01);
    std::unique_ptr<Session> s = source.load();
    ASSERT_TRUE(s->sourceStageRunning());

    EXPECT_TRUE(stepOnce(*s).sentences.empty());
    const Call quiet = stepOnce(*s);
    ASSERT_EQ(quiet.sentences.size(), 1u);
    EXPECT_EQ(quiet.sentences[0], facts::sourceGainOnly);
    const Call dc = stepOnce(*s);
    ASSERT_EQ(dc.sentences.size(), 1u);
    EXPECT_EQ(dc.sentences[0], facts::sourceDc);
    EXPECT_TRUE(stepOnce(*s).sentences.empty());
    const Call closed = stepOnce(*s);
    ASSERT_EQ(closed.sentences.size(), 1u);
    EXPECT_EQ(closed.sentences[0], facts::measurement1);
}

TEST(SourceMeasurements, TheStageClosesWithTheSecondSentenceAndEndsUnbuiltAnalysers)
{
    const Source source(0.25, 0.0);
    std::unique_ptr<Session> s = source.load();
    const std::uint32_t job = s->measurementJob();
    int second = 0;
    for (int guard = 0; guard < 1000 && s->measurementJob() != 0; ++guard)
    {
        s->step(1);
        for (const Notification& n : s->events())
            if (n.kind == NotificationKind::fact && n.fact.fact.id == facts::measurement2)
            {
                ++second;
                EXPECT_EQ(n.job, job);
                EXPECT_EQ(n.phaseKind, PhaseKind::analyse);
                EXPECT_EQ(n.step, 1u);
                EXPECT_EQ(n.steps, 1u);
            }
    }
    EXPECT_EQ(second, 1);
    EXPECT_EQ(s->state(), 3);
    EXPECT_FALSE(s->hasWork());
    EXPECT_FALSE(s->sourceStageRunning());
    for (const Analyzer a : {Analyzer::lowEnd, Analyzer::lowEnd150, Analyzer::infraLow, Analyzer::forensics,
                             Analyzer::stereo, Analyzer::crest, Analyzer::hum, Analyzer::bursts, Analyzer::tempo})
    {
        const MeasurementResult& r = ReadingsProbe::result(*s, a);
        EXPECT_EQ(r.status, 2) << static_cast<int>(a);
        EXPECT_EQ(r.reason, MeasurementReason::notImplemented) << static_cast<int>(a);
    }
    EXPECT_EQ(ReadingsProbe::result(*s, Analyzer::loudness).status, 1);
}

} // namespace
