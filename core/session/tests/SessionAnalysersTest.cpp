/*
 * Loads a short sine into a session, steps it until its measurement job ends, and checks the
 * events and stored results on the way. A shared source object supplies the samples and a session
 * that stands at the start of the source measurements. The tests read the event list after a step
 * and before the next one, which starts a new list. Several tests get their expected values by
 * running the same analysers directly over the same samples, with parameters from the session's
 * own plan, and compare them bit for bit.
 */
#include "core/session/Session.h"
#include "core/analysis/StereoBandBursts.h"
#include "core/analysis/BandCrest.h"
#include "core/math/math.h"
#include "core/analysis/LowEnd.h"
#include "core/analysis/SourceForensics.h"
#include "core/session/detail/results/BurstsResults.h"
#include "core/session/detail/results/ForensicsResults.h"
#include "core/session/detail/results/LowEndResults.h"
#include "core/session/detail/results/CrestResults.h"
#include "core/session/records/measurement/MeasurementPlan.h"
#include "core/session/detail/results/TempoResults.h"
#include "core/session/tests/ReadingsProbe.h"
#include "core/session/tests/SessionProbe.h"
#include "core/tempo/TempoDetector.h"
#include "core/text/Facts.h"
#include "core/text/Terms.h"
#include "core/text/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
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
    // Points into left and right, so a copied Source would still refer to the vectors of the first
    // one.
    const float* channels[2];

    Source(double amplitude, double dc) : left(96000), right(96000)
    {
        for (std::size_t i = 0; i < left.size(); ++i)
        {
            // 1,000 Hz at 48,000 frames per second repeats every 48 frames.
            const double v = amplitude * std::sin(2.0 * M_PI * 1000.0 * double(i) / 48000.0);
            // With dc at 0 both channels get the same bits, which the dual-mono checks on the
            // stereo result rely on.
            left[i] = static_cast<float>(v + dc);
            right[i] = static_cast<float>(v);
        }
        channels[0] = left.data();
        channels[1] = right.data();
    }

    // Brings a new session to the start of the source measurements: applies the load, runs the
    // first stage to its end, then steps until the waveform is finished. The state is still Loaded
    // when it returns.
    std::unique_ptr<Session> load() const
    {
        command::Load l;
        l.id = 1;
        // The direct runs in later tests repeat this rate and the bit depth of 24, so a change
        // here must be made there too.
        l.pcm = {channels, 2, left.size(), 48000};
        l.name = "sine.wav";
        l.fileRate = 48000;
        l.fromFile = 1;
        l.bitDepth = 24;
        std::unique_ptr<Session> s = Session::create().session;
        EXPECT_EQ(s->apply(l).code, AnswerCode::Accepted);
        // The probe drives the measurement step alone; the session's full step() takes over for
        // the waveform.
        while (s->firstStageRunning())
            ReadingsProbe::step(*s);
        while (!s->waveformState().finished)
            s->step(1);
        return s;
    }
};

// The sentences of one step(1) call, and the count of its other events.
struct Call
{
    std::vector<text::FactId> sentences;
    // Counts events that are not sentences, such as progress and analyser results; a quiet call
    // has 0.
    std::size_t others = 0;
};

// Collects the events straight after the step, before a later step replaces them.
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
    EXPECT_EQ(s->state(), codeOf(SessionState::Loaded));

    // Two silent calls come before the closing one. Each warning adds a call: the next test has
    // two warnings and closes on call 5.
    const Call first = stepOnce(*s);
    EXPECT_TRUE(first.sentences.empty());
    EXPECT_EQ(first.others, 0u);
    const Call second = stepOnce(*s);
    EXPECT_TRUE(second.sentences.empty());
    EXPECT_EQ(second.others, 0u);
    EXPECT_EQ(s->state(), codeOf(SessionState::Loaded));

    // Taken before the closing call, which must raise the revision along with the change of state.
    const std::uint64_t revision = s->revision();
    const Call third = stepOnce(*s);
    ASSERT_EQ(third.sentences.size(), 1u);
    EXPECT_EQ(third.sentences[0], facts::measurement1);
    EXPECT_EQ(s->state(), codeOf(SessionState::FirstStageMeasured));
    EXPECT_GT(s->revision(), revision);
}

TEST(SourceMeasurements, WarningsAreDeliveredOneACallBeforeTheNeedles)
{
    // About -63 LUFS with a 0.01 offset on the left: the gain-only and DC sentences.
    const Source source(0.001, 0.01);
    std::unique_ptr<Session> s = source.load();
    ASSERT_TRUE(s->sourceStageRunning());

    // Calls 1 and 4 are silent, calls 2 and 3 deliver one warning each, gain before DC, and call 5
    // closes the stage.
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

TEST(SourceMeasurements, TheStageClosesWithTheSecondSentence)
{
    const Source source(0.25, 0.0);
    std::unique_ptr<Session> s = source.load();
    // Read before stepping, because the id turns 0 when the job ends and the closing sentence must
    // still carry this one.
    const std::uint32_t job = s->measurementJob();
    int second = 0;
    // The analyser of every status sentence, then 0 for the second sentence.
    std::vector<text::Term> sentences;
    // The guard bounds the loop, so a job that does not end fails the checks below instead of
    // hanging the test.
    for (int guard = 0; guard < 1000 && s->measurementJob() != 0; ++guard)
    {
        s->step(1);
        for (const Notification& n : s->events())
        {
            // Argument 0 of a status sentence names the analyser; argument 1, used in later tests,
            // names the outcome.
            if (n.kind == NotificationKind::fact && n.fact.fact.id == facts::analyzerStatus)
                sentences.push_back(n.fact.fact.args[0].termId);
            if (n.kind == NotificationKind::fact && n.fact.fact.id == facts::measurement2)
            {
                ++second;
                // The 0 marks the place of the closing sentence, so the comparison below also
                // proves that it comes after the nine status sentences.
                sentences.push_back(0);
                EXPECT_EQ(n.job, job);
                EXPECT_EQ(n.phaseKind, PhaseKind::analyse);
                EXPECT_EQ(n.step, 1u);
                EXPECT_EQ(n.steps, 1u);
                EXPECT_EQ(n.state, codeOf(SessionState::Measured));
            }
        }
    }
    namespace terms = text::terms;
    // Nine analysers report in stage order. Loudness and waveform have results as well but add no
    // status sentence in this job.
    EXPECT_EQ(sentences, (std::vector<text::Term>{terms::analyzerLowEnd, terms::analyzerLowEnd150,
                                                  terms::analyzerInfraLow, terms::analyzerForensics,
                                                  terms::analyzerStereo, terms::analyzerCrest, terms::analyzerHum,
                                                  terms::analyzerBursts, terms::analyzerTempo, 0}));
    EXPECT_EQ(second, 1);
    EXPECT_EQ(s->state(), codeOf(SessionState::Measured));
    EXPECT_FALSE(s->hasWork());
    EXPECT_FALSE(s->sourceStageRunning());
    // Only these four must be ready without a reason. Others may end differently on a source this
    // short, as hum does with tooShort.
    for (const Analyzer a : {Analyzer::lowEnd, Analyzer::lowEnd150, Analyzer::infraLow, Analyzer::forensics})
    {
        const MeasurementResult& r = ReadingsProbe::result(*s, a);
        EXPECT_EQ(r.status, MeasurementStatus::ready) << static_cast<int>(a);
        EXPECT_EQ(r.reason, MeasurementReason::none) << static_cast<int>(a);
    }
    EXPECT_EQ(ReadingsProbe::result(*s, Analyzer::loudness).status, MeasurementStatus::ready);
    // No source result is left pending or not implemented.
    for (const Analyzer a : {Analyzer::lowEnd, Analyzer::lowEnd150, Analyzer::infraLow, Analyzer::forensics,
                             Analyzer::stereo, Analyzer::crest, Analyzer::hum, Analyzer::bursts, Analyzer::tempo,
                             Analyzer::waveform})
        EXPECT_NE(ReadingsProbe::result(*s, a).reason, MeasurementReason::notImplemented) << static_cast<int>(a);
}

// Tempo is the last of nine stages, numbered 8. When it is asked for while stage 4 is current, it
// must run next, hand back to stage 4 and be left out at the end.
TEST(SourceMeasurements, TempoMovedAheadFromTheStereoStageResumesItAndIsNotRunAgain)
{
    const Source source(0.25, 0.0);
    std::unique_ptr<Session> s = source.load();
    const detail::SourceMeasurementState* m = nullptr;
    std::vector<Analyzer> closed;
    // Records analysers in the order they close. The events stay readable until the next step, so
    // the second loop can search the same list again for the closing sentence.
    const auto stepCollecting = [&] {
        s->step(1);
        for (const Notification& n : s->events())
            if (n.kind == NotificationKind::analyzer)
                closed.push_back(n.result.analyzer);
    };
    for (int guard = 0; guard < 10000; ++guard)
    {
        // The state can be null, so it is fetched and tested anew on each round.
        m = detail::SessionProbe::sourceMeasurement(*s);
        if (m != nullptr && m->stage == 4)
            break;
        stepCollecting();
    }
    ASSERT_NE(m, nullptr);
    // The switch is made at phase 0 of the stage, before stereo has reported a result.
    ASSERT_EQ(m->phase, 0u);
    // The request is a mask with one bit per analyser, at the position of its enum value.
    detail::SessionProbe::preferTempo(*s, 1u << static_cast<std::uint32_t>(Analyzer::tempo));
    // The pointer still leads to the live state, so the change shows without fetching it again: 8
    // is tempo, 4 the stage to resume.
    EXPECT_EQ(m->stage, 8u);
    EXPECT_EQ(m->savedStage, 4u);
    int second = 0;
    for (int guard = 0; guard < 10000 && s->measurementJob() != 0; ++guard)
    {
        stepCollecting();
        for (const Notification& n : s->events())
            second += n.kind == NotificationKind::fact && n.fact.fact.id == facts::measurement2;
    }
    EXPECT_EQ(closed, (std::vector<Analyzer>{Analyzer::lowEnd, Analyzer::lowEnd150, Analyzer::infraLow,
                                             Analyzer::forensics, Analyzer::tempo, Analyzer::stereo, Analyzer::crest,
                                             Analyzer::hum, Analyzer::bursts}));
    EXPECT_EQ(second, 1);
    EXPECT_EQ(s->state(), codeOf(SessionState::Measured));
}

TEST(SourceMeasurements, TempoIsStoredAsTheDetectorFindsItWithProgressAndItsStatusSentence)
{
    const Source source(0.25, 0.0);
    std::unique_ptr<Session> s = source.load();
    const std::uint64_t frames = source.left.size();
    // Steps of one stage: 96,000 frames make 94 slices of at most 1,024, and 4 more steps give g =
    // 98. Nine stages make 882.
    const std::uint64_t g = (frames + 1023) / 1024 + 4;
    std::vector<Notification> tempoEvents;
    bool halfway = false;
    for (int guard = 0; guard < 10000 && s->measurementJob() != 0; ++guard)
    {
        s->step(1);
        for (const Notification& n : s->events())
        {
            // The test for presence comes first because a progress event need not name analysers.
            // A count of 1 selects reports that concern tempo alone.
            if (n.kind == NotificationKind::progress && n.phase.analyzers && n.phase.analyzers->count == 1 &&
                n.phase.analyzers->items[0].analyzer == Analyzer::tempo)
            {
                EXPECT_EQ(n.phase.steps, 9 * g);
                EXPECT_EQ(n.phaseKind, PhaseKind::analyse);
                // The overall fraction weighs stages by cost, not by steps. The eight earlier
                // stages sum to 8,791.301 of 9,128.631, so a half-finished tempo stage already
                // stands at about 0.98.
                const double f = *n.phase.analyzers->items[0].fraction;
                // Tempo starts at step 8 * 98 = 784. Rounding restores the frame count behind the
                // fraction: 48,128 of 96,000 frames are 47 slices, which gives step 831.
                EXPECT_EQ(n.phase.step, 8 * g + static_cast<std::uint64_t>(std::llround(f * double(frames))) / 1024);
                // Every stage before tempo is done.
                EXPECT_NEAR(n.phase.fraction,
                            (3 * 570.597 + 927.09 + 108.662 + 4501.161 + 1078.918 + 463.679 + f * 337.33) / 9128.631,
                            1e-12);
                // One slice moves the fraction by 1,024 / 96,000, about 0.0107, so reports made
                // after each slice cannot jump over this window; 47 slices give 0.501.
                halfway = halfway || (f >= 0.5 && f < 0.52);
            }
            // The middle condition keeps the sentences that close the first stage and the job. The
            // last one reads argument 0 of status sentences alone, because other facts have
            // matched by then.
            if ((n.kind == NotificationKind::analyzer && n.result.analyzer == Analyzer::tempo) ||
                (n.kind == NotificationKind::fact && n.fact.fact.id != facts::analyzerStatus) ||
                (n.kind == NotificationKind::fact && n.fact.fact.args[0].termId == text::terms::analyzerTempo))
                tempoEvents.push_back(n);
        }
    }
    EXPECT_TRUE(halfway);
    // measurement1, the tempo result and its sentence, measurement2.
    ASSERT_EQ(tempoEvents.size(), 4u);
    EXPECT_EQ(tempoEvents[1].kind, NotificationKind::analyzer);
    EXPECT_EQ(tempoEvents[1].result.analyzer, Analyzer::tempo);
    EXPECT_EQ(tempoEvents[1].result.frames, static_cast<std::int64_t>(frames));
    EXPECT_EQ(tempoEvents[2].fact.fact.id, facts::analyzerStatus);
    EXPECT_EQ(tempoEvents[2].fact.fact.args[0].termId, text::terms::analyzerTempo);
    EXPECT_EQ(tempoEvents[3].fact.fact.id, facts::measurement2);

    // The same detector run directly over the source gives the stored result bit for bit.
    const float* channels[2] = {source.left.data(), source.right.data()};
    const Pcm pcm{channels, 2, frames, 48000};
    korvane::tempo::TempoDetector d;
    // The settings must come from the same plan as the session's, or the bits could not be
    // expected to agree.
    d.settings = detail::MeasurementPlan::parametersFor(pcm).tempo;
    ASSERT_TRUE(d.prepare(2, frames, 48000.0));
    // The whole source goes in at once here, while the session works in slices, so equal bits also
    // show that the slicing leaves the result unchanged.
    ASSERT_TRUE(d.feed(channels, 2, 0, frames));
    // The closing work comes in portions; results are read once finishStep() has returned true.
    while (!d.finishStep())
    {
    }
    const MeasurementResult& r = ReadingsProbe::result(*s, Analyzer::tempo);
    // The expected outcome is taken from the detector itself. The test does not assume that a
    // steady sine has a tempo, only that status, reason and sentence agree with what the detector
    // says.
    const MeasurementReason why = detail::TempoResults::reasonOf(d);
    EXPECT_EQ(r.status, why == MeasurementReason::none ? MeasurementStatus::ready : MeasurementStatus::willNotCome);
    EXPECT_EQ(r.reason, why);
    EXPECT_EQ(tempoEvents[2].fact.fact.args[1].termId,
              why == MeasurementReason::none     ? text::terms::measurementStatusReady
              : why == MeasurementReason::noSignal ? text::terms::measurementStatusNoSignal
                                                   : text::terms::measurementStatusShort);
    ASSERT_EQ(r.arrayCount, 2u);
    // Must be at least as wide as the wider of the two arrays, since a whole row is written into
    // it.
    std::vector<double> row(6);
    for (std::size_t a = 0; a < r.arrayCount; ++a)
    {
        const MeasurementArray& array = r.arrays[a];
        for (std::uint64_t i = 0; i < array.rows; ++i)
        {
            detail::TempoResults::row(d, static_cast<int>(a), i, row.data());
            // Values lie row by row: in an array of six columns, row 2, column 3 is element 15.
            // Comparing bits tells 0.0 from -0.0 and lets NaNs with the same bits match, which
            // comparing doubles would not.
            for (std::uint32_t c = 0; c < array.columns; ++c)
                EXPECT_EQ(std::bit_cast<std::uint64_t>(array.values[i * array.columns + c]),
                          std::bit_cast<std::uint64_t>(row[c]))
                    << a << " " << i << " " << c;
        }
    }
    EXPECT_GT(r.numberCount, 10u);
}

TEST(SourceMeasurements, ARefusedDemandClosesEachAnalyserWithTheMemoryTerm)
{
    const Source source(0.25, 0.0);
    std::unique_ptr<Session> s = source.load();
    // A budget of what the session holds now refuses every further demand.
    ASSERT_EQ(s->setCapacity({std::floor(s->liveBytes()), std::floor(s->liveBytes())}), 0);
    int memoryTerms = 0;
    std::vector<std::string> rendered;
    for (int guard = 0; guard < 10000 && s->measurementJob() != 0; ++guard)
    {
        s->step(1);
        for (const Notification& n : s->events())
            if (n.kind == NotificationKind::fact && n.fact.fact.id == facts::analyzerStatus)
            {
                EXPECT_EQ(n.fact.fact.args[1].termId, text::terms::measurementStatusMemory);
                // The first three sentences are enough to check the wording for the low-end trio,
                // while the count goes on to nine.
                if (memoryTerms < 3)
                    rendered.push_back(text::Text::text(n.fact.fact, text::Lang::en));
                ++memoryTerms;
            }
    }
    EXPECT_EQ(memoryTerms, 9);
    // One refusal closes the whole low-end trio.
    EXPECT_EQ(rendered, (std::vector<std::string>{"Low end below 120 Hz: not measured: insufficient memory.",
                                                  "Low end below 150 Hz: not measured: insufficient memory.",
                                                  "Infra-low: not measured: insufficient memory."}));
    for (const Analyzer a : {Analyzer::lowEnd, Analyzer::lowEnd150, Analyzer::infraLow, Analyzer::forensics,
                             Analyzer::stereo, Analyzer::crest, Analyzer::hum, Analyzer::bursts, Analyzer::tempo})
    {
        EXPECT_EQ(ReadingsProbe::result(*s, a).status, MeasurementStatus::willNotCome);
        EXPECT_EQ(ReadingsProbe::result(*s, a).reason, MeasurementReason::memory);
    }
    // Refused memory does not stop the job: the analysers close as willNotCome with the memory
    // reason, and the session still reaches Measured.
    EXPECT_EQ(s->state(), codeOf(SessionState::Measured));
}

TEST(SourceMeasurements, BuiltStagesCloseInStageOrderWithTheDetectorsRows)
{
    const Source source(0.25, 0.0);
    std::unique_ptr<Session> s = source.load();
    // Holds the analysers in the order their results arrive, which without a request for tempo is
    // the plain stage order.
    std::vector<Analyzer> closed;
    for (int guard = 0; guard < 10000 && s->measurementJob() != 0; ++guard)
    {
        s->step(1);
        for (const Notification& n : s->events())
            if (n.kind == NotificationKind::analyzer)
                closed.push_back(n.result.analyzer);
    }
    EXPECT_EQ(closed, (std::vector<Analyzer>{Analyzer::lowEnd, Analyzer::lowEnd150, Analyzer::infraLow,
                                             Analyzer::forensics, Analyzer::stereo, Analyzer::crest, Analyzer::hum,
                                             Analyzer::bursts, Analyzer::tempo}));
    // Bit-equal channels: a dual-mono file, every one of its 1,200 columns copied.
    const MeasurementResult& stereo = ReadingsProbe::result(*s, Analyzer::stereo);
    EXPECT_EQ(stereo.status, MeasurementStatus::ready);
    ASSERT_EQ(stereo.arrayCount, 1u);
    EXPECT_EQ(stereo.arrays[0].rows, 1200u);
    EXPECT_EQ(stereo.done, 1200);
    for (std::size_t i = 0; i < stereo.numberCount; ++i)
    {
        const std::string_view name(stereo.numbers[i].name, stereo.numbers[i].nameLength);
        if (name == "dualMono" || name == "correlation")
            EXPECT_EQ(stereo.numbers[i].value, 1.0) << name;
        if (name == "width")
            EXPECT_EQ(stereo.numbers[i].value, 0.0);
    }
    // A row has three values, so 3 * 1199 + 1 is the middle value of the last of the 1,200 rows.
    EXPECT_EQ(stereo.arrays[0].values[3 * 1199 + 1], 1.0);
    // The limit lies just under the RMS of the sine, 0.25 / sqrt(2), about 0.177.
    EXPECT_GT(stereo.arrays[0].values[3 * 1199 + 2], 0.17);
    // Two seconds give the hum detector too few spectrum frames.
    EXPECT_EQ(ReadingsProbe::result(*s, Analyzer::hum).status, MeasurementStatus::willNotCome);
    EXPECT_EQ(ReadingsProbe::result(*s, Analyzer::hum).reason, MeasurementReason::tooShort);
    const MeasurementResult& r = ReadingsProbe::result(*s, Analyzer::bursts);
    EXPECT_EQ(r.status, MeasurementStatus::ready);
    EXPECT_EQ(r.frames, static_cast<std::int64_t>(source.left.size()));

    const std::uint64_t frames = source.left.size();
    const float* channels[2] = {source.left.data(), source.right.data()};
    const Pcm pcm{channels, 2, frames, 48000};
    korvane::analysis::StereoBandBursts d;
    d.params = detail::MeasurementPlan::parametersFor(pcm).bursts;
    ASSERT_TRUE(d.prepare(2, 48000.0));
    // 93 full slices cover 95,232 frames, and the last one takes the remaining 768.
    for (std::uint64_t at = 0; at < frames; at += 1024)
    {
        const float* slice[2] = {channels[0] + at, channels[1] + at};
        ASSERT_TRUE(d.feed(slice, 2, static_cast<std::int32_t>(std::min<std::uint64_t>(1024, frames - at))));
    }
    // The detector has to be finished before its event rows are compared with the stored ones.
    d.finish();
    std::vector<double> row(16);
    // Only the even arrays are compared, against the detector's event rows. Halving the position
    // gives the index on the detector's side: array 4 belongs to index 2.
    for (std::size_t a = 0; a < r.arrayCount; a += 2)
    {
        const MeasurementArray& array = r.arrays[a];
        for (std::uint64_t i = 0; i < array.rows; ++i)
        {
            detail::BurstsResults::eventRow(d, static_cast<int>(a / 2), i, row.data());
            for (std::uint32_t c = 0; c < array.columns; ++c)
                EXPECT_EQ(std::bit_cast<std::uint64_t>(array.values[i * array.columns + c]),
                          std::bit_cast<std::uint64_t>(row[c]));
        }
    }
}

TEST(SourceMeasurements, CrestIsStoredAsTheAnalyserMeasuresItWithItsRowPhases)
{
    const Source source(0.25, 0.0);
    std::unique_ptr<Session> s = source.load();
    std::vector<std::uint32_t> crestSteps;
    for (int guard = 0; guard < 10000 && s->measurementJob() != 0; ++guard)
    {
        s->step(1);
        for (const Notification& n : s->events())
            if (n.kind == NotificationKind::progress && n.phase.analyzers && n.phase.analyzers->count == 1 &&
                n.phase.analyzers->items[0].analyzer == Analyzer::crest)
                crestSteps.push_back(n.phase.step);
    }
    // Prepare, 94 feeds, finish, the block rows and the activity rows report progress; the status
    // call closes the analyser instead.
    const std::uint64_t frames = source.left.size();
    const std::uint64_t g = (frames + 1023) / 1024 + 4;
    // 1 + 94 + 3 = 98 reports, the same as the g steps that a stage takes up in the overall count.
    EXPECT_EQ(crestSteps.size(), 1 + (frames + 1023) / 1024 + 3);
    // Five stages come before crest, so its first report stands at step 5 * 98 = 490.
    EXPECT_EQ(crestSteps.front(), 5 * g);

    const float* channels[2] = {source.left.data(), source.right.data()};
    const Pcm pcm{channels, 2, frames, 48000};
    korvane::analysis::BandCrest crest;
    crest.params = detail::MeasurementPlan::parametersFor(pcm).crest;
    ASSERT_TRUE(crest.prepare(2, frames, 48000.0));
    // The frames go in with a single call here, against 94 feeds in the session, and the results
    // must still agree in every compared bit.
    ASSERT_TRUE(crest.feed(channels, 2, static_cast<std::int32_t>(frames)));
    crest.finish();
    const std::uint64_t k = detail::CrestResults::blockCount(crest);
    ASSERT_EQ(k, 17u);

    const MeasurementResult& r = ReadingsProbe::result(*s, Analyzer::crest);
    EXPECT_EQ(r.status, MeasurementStatus::ready);
    EXPECT_EQ(r.reason, MeasurementReason::none);
    EXPECT_EQ(r.frames, static_cast<std::int64_t>(frames));
    EXPECT_TRUE(r.complete);
    ASSERT_EQ(r.arrayCount, 3u);
    double sum = 0.0;
    std::uint64_t counted = 0;
    // Array 0 holds ten values per block and array 2 one mean square per block. Block 3 therefore
    // starts at element 30 of the first and is element 3 of the other.
    for (std::uint64_t j = 0; j < k; ++j)
    {
        double block[10];
        double meanSquare = 0.0;
        detail::CrestResults::blockRow(crest, j, block, &meanSquare);
        for (int c = 0; c < 10; ++c)
            EXPECT_EQ(std::bit_cast<std::uint64_t>(r.arrays[0].values[10 * j + c]), std::bit_cast<std::uint64_t>(block[c]));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(r.arrays[2].values[j]), std::bit_cast<std::uint64_t>(meanSquare));
        // The tenth value is summed as it is, and the conversion to decibels follows once after
        // averaging; a mean of decibel values would give another result.
        sum += block[9];
        ++counted;
    }
    // The programme level is the mean of the counted blocks; the 1 kHz sine is active in band 2.
    const MeasurementNumber* programme = nullptr;
    // Looked up by name, so the test does not depend on the position of this number in the list.
    for (std::size_t i = 0; i < r.numberCount; ++i)
        if (std::string_view(r.numbers[i].name, r.numbers[i].nameLength) == "programmeMeanSquareDb")
            programme = &r.numbers[i];
    ASSERT_NE(programme, nullptr);
    // Uses the project's own log10 because exact equality is asked for, and another implementation
    // may round the last bit differently.
    EXPECT_EQ(programme->value, 10.0 * korvane::math::log10(sum / double(counted)));
    EXPECT_EQ(r.arrays[1].values[1], 1.0);
    EXPECT_EQ(r.arrays[1].values[4], 1.0);
    EXPECT_EQ(r.arrays[1].values[0], 0.0);
}

/** The numbers of two results are equal bit for bit, with their reasons and tags. */
void expectSameNumbers(const MeasurementResult& r, const detail::MeasurementStore& direct)
{
    // The count is compared first because the loop indexes both lists with it. A failed ASSERT
    // returns from this function only; the calling test goes on.
    ASSERT_EQ(r.numberCount, direct.numberCount());
    for (std::size_t i = 0; i < r.numberCount; ++i)
    {
        const MeasurementNumber& a = r.numbers[i];
        const MeasurementNumber& b = direct.numbers()[i];
        // Names are compared position by position, so the same numbers in another order do not
        // pass.
        ASSERT_EQ(std::string_view(a.name, a.nameLength), std::string_view(b.name, b.nameLength));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(a.value), std::bit_cast<std::uint64_t>(b.value))
            << std::string_view(a.name, a.nameLength);
        EXPECT_EQ(a.reason, b.reason);
        EXPECT_EQ(a.tag, b.tag);
    }
}

TEST(SourceMeasurements, LowEndAndForensicsAreStoredAsTheAnalysersMeasureThem)
{
    const Source source(0.25, 0.0);
    std::unique_ptr<Session> s = source.load();
    std::vector<std::string> sentences;
    std::vector<Analyzer> closed;
    for (int guard = 0; guard < 10000 && s->measurementJob() != 0; ++guard)
    {
        s->step(1);
        for (const Notification& n : s->events())
        {
            if (n.kind == NotificationKind::analyzer)
            {
                closed.push_back(n.result.analyzer);
                // The first three results to close are the low-end analysers, and each must cover
                // the whole source.
                if (closed.size() <= 3)
                    EXPECT_EQ(n.result.frames, static_cast<std::int64_t>(source.left.size()));
            }
            if (n.kind == NotificationKind::fact && n.fact.fact.id == facts::analyzerStatus && sentences.size() < 4)
                sentences.push_back(text::Text::text(n.fact.fact, text::Lang::en));
        }
    }
    ASSERT_GE(closed.size(), 4u);
    EXPECT_EQ(std::vector<Analyzer>(closed.begin(), closed.begin() + 4),
              (std::vector<Analyzer>{Analyzer::lowEnd, Analyzer::lowEnd150, Analyzer::infraLow, Analyzer::forensics}));
    EXPECT_EQ(sentences, (std::vector<std::string>{"Low end below 120 Hz: measurement ready.",
                                                   "Low end below 150 Hz: measurement ready.",
                                                   "Infra-low: measurement ready.", "Source evidence: measurement ready."}));

    // The same analysers run directly over the source give the stored results bit for bit.
    const std::uint64_t frames = source.left.size();
    const float* channels[2] = {source.left.data(), source.right.data()};
    const Pcm pcm{channels, 2, frames, 48000};
    const auto p = detail::MeasurementPlan::parametersFor(pcm);
    // Tells how many values each result needs, so that the stores filled directly below reserve
    // the amount the plan sets.
    const auto plan = detail::MeasurementPlan::storageFor(pcm, p);
    korvane::analysis::LowEnd trio[3];
    const Analyzer slots[] = {Analyzer::lowEnd, Analyzer::lowEnd150, Analyzer::infraLow};
    trio[0].parameters = p.lowEnd;
    trio[1].parameters = p.lowEnd150;
    trio[2].parameters = p.infraLow;
    korvane::analysis::SourceForensics forensics;
    forensics.parameters = p.forensics;
    // Only the first of the trio is prepared with the flag set, and feed() below repeats the same
    // choice. It supplies the spectrum that the other two adopt later.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(trio[i].prepare(2, i == 0, 48000.0));
    ASSERT_TRUE(forensics.prepare(2, 48000.0));
    for (std::uint64_t at = 0; at < frames; at += 1024)
    {
        const float* slice[2] = {channels[0] + at, channels[1] + at};
        const auto n = static_cast<std::int32_t>(std::min<std::uint64_t>(1024, frames - at));
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(trio[i].feed(slice, 2, n, i == 0));
        ASSERT_TRUE(forensics.feed(slice, 2, n));
    }
    // The first analyser has to finish before the others can take over its spectrum. For those
    // two, adoptSpectrum() is the last step, with no finish() call of their own.
    trio[0].finish();
    ASSERT_TRUE(trio[1].adoptSpectrum(trio[0]));
    ASSERT_TRUE(trio[2].adoptSpectrum(trio[0]));
    forensics.finish();
    // Eight elements hold one block row of a low-end analyser; the forensics rows at the end use
    // the first two.
    std::vector<double> row(8);
    for (int i = 0; i < 3; ++i)
    {
        // Adds the index to failure messages, since the checks are the same for the three
        // analysers.
        SCOPED_TRACE(i);
        // Each analyser gets a new store, so its numbers start at index 0 as they do in the
        // session's result. Space is reserved before write() fills it.
        detail::MeasurementStore direct;
        ASSERT_TRUE(direct.reserveValues(plan.entry(slots[i]).resultValues));
        detail::LowEndResults::write(direct, trio[i], detail::LowEndResults::engineRules());
        const MeasurementResult& r = ReadingsProbe::result(*s, slots[i]);
        EXPECT_EQ(r.status, MeasurementStatus::ready);
        expectSameNumbers(r, direct);
        ASSERT_EQ(r.arrayCount, 3u);
        const MeasurementArray& blocks = r.arrays[0];
        EXPECT_EQ(blocks.rows, 200u);
        for (std::uint64_t k = 0; k < blocks.rows; ++k)
        {
            detail::LowEndResults::blockRow(trio[i], k, row.data());
            for (std::uint32_t c = 0; c < 8; ++c)
                EXPECT_EQ(std::bit_cast<std::uint64_t>(blocks.values[k * 8 + c]), std::bit_cast<std::uint64_t>(row[c]));
        }
    }
    detail::MeasurementStore direct;
    ASSERT_TRUE(direct.reserveValues(plan.entry(Analyzer::forensics).resultValues));
    // The 24 repeats the bit depth that load() declares; the session's numbers were made with that
    // value.
    detail::ForensicsResults::write(direct, forensics, 24);
    const MeasurementResult& r = ReadingsProbe::result(*s, Analyzer::forensics);
    EXPECT_EQ(r.status, MeasurementStatus::ready);
    expectSameNumbers(r, direct);
    ASSERT_EQ(r.arrayCount, 2u);
    const MeasurementArray& mean = r.arrays[0];
    EXPECT_EQ(mean.rows, 8193u);
    // A row has two values, so the last row, 8192, starts at element 16,384.
    for (std::uint64_t k = 0; k < mean.rows; ++k)
    {
        detail::ForensicsResults::meanPowerRow(forensics, k, row.data());
        for (std::uint32_t c = 0; c < 2; ++c)
            EXPECT_EQ(std::bit_cast<std::uint64_t>(mean.values[k * 2 + c]), std::bit_cast<std::uint64_t>(row[c]));
    }
}

} // namespace
