/*
 * Checks that the measurements of one session can be taken out as a SourceAnalysis and adopted by
 * other sessions in place of measuring again. A MeasuredTone builds the measured session,
 * sourceAnalysis copies its results, and loadAnalysed of another session gets a plain pointer to
 * them. That call either leaves the session measured at once or refuses and changes nothing.
 * sharedAnalysis gives back the same pointer, and the tests keep the analysis alive past its
 * adopters. Results and waveforms are compared as bit patterns, which tells apart values that ==
 * would call equal, such as 0.0 and -0.0.
 */
#include "core/session/Session.h"
#include "core/session/tests/JobSteps.h"
#include "core/session/tests/MeasuredTone.h"
#include "core/session/tests/ReadingsProbe.h"
#include "core/session/tests/SessionProbe.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

namespace {

using namespace korvane::session;
using korvane::session::detail::ReadingsProbe;
using korvane::session::detail::SessionProbe;
using korvane::session::tests::MeasuredTone;
using korvane::session::tests::resultBits;

// The enumerator doubles as the position of the needles result, which is how adoptedBits can skip
// it by index.
constexpr std::size_t kNeedles = static_cast<std::size_t>(Analyzer::needles);

// A waveform index's boxes, filter states and counters as bit patterns.
std::vector<std::uint64_t> waveformBits(const detail::WaveformIndex& w)
{
    // The counters go in first, so two indexes of different shape differ even when their arrays
    // are null or empty.
    std::vector<std::uint64_t> bits{w.nodeCount, w.leafCount, w.frames, w.framesDone, w.leafFrames, w.finished};
    // Each byte becomes one 64-bit element, so the storage needs no alignment and no size that is
    // a multiple of eight. The whole storage of the objects is taken, with padding if they have
    // any.
    const auto add = [&bits](const void* p, std::size_t bytes) {
        const auto* b = static_cast<const unsigned char*>(p);
        bits.insert(bits.end(), b, b + bytes);
    };
    if (w.nodes)
        add(w.nodes.get(), w.nodeCount * sizeof(detail::EnvelopeBox));
    if (w.leafStates)
        add(w.leafStates.get(), w.leafCount * sizeof(detail::WaveFilterState));
    return bits;
}

// The results of a view but the needles slot, which every session computes for itself.
std::vector<std::uint64_t> adoptedBits(std::span<const MeasurementResult> results)
{
    std::vector<std::uint64_t> bits;
    for (std::size_t a = 0; a < results.size(); ++a)
        if (a != kNeedles)
        {
            // resultBits takes a span, so a single slot is passed as a span of length one.
            const std::vector<std::uint64_t> one = resultBits(results.subspan(a, 1));
            bits.insert(bits.end(), one.begin(), one.end());
        }
    return bits;
}

// Asks for the analysis with no source, before and during the measurement, and after it. Wherever
// both are asked, a storage code other than Accepted goes with a null analysis.
TEST(SessionAnalysis, OnlyAFinishedMeasurementOfTheSessionsOwnIsTaken)
{
    std::unique_ptr<Session> empty = Session::create().session;
    EXPECT_EQ(empty->sourceAnalysisStorage().code, AnswerCode::NoSource);
    EXPECT_EQ(empty->sourceAnalysis(), nullptr);

    const MeasuredTone tone(96000);
    std::unique_ptr<Session> measuring = tone.loaded();
    EXPECT_EQ(measuring->sourceAnalysisStorage().code, AnswerCode::NotMeasured);
    // Forty steps must start the measurement without finishing it. The assertion on the job number
    // stops the test if that no longer holds, since the checks after it would then mean something
    // else.
    for (int i = 0; i < 40; ++i)
        measuring->step(16);
    ASSERT_NE(measuring->measurementJob(), 0u);
    EXPECT_EQ(measuring->sourceAnalysisStorage().code, AnswerCode::NotMeasured);
    EXPECT_EQ(measuring->sourceAnalysis(), nullptr);

    std::unique_ptr<Session> measured = tone.measured();
    ASSERT_EQ(measured->state(), codeOf(SessionState::Measured));
    const SnapshotView v = measured->buildView();
    const Checked storage = measured->sourceAnalysisStorage();
    EXPECT_EQ(storage.code, AnswerCode::Accepted);
    // A field of 255 goes with answers that point at no field of the request.
    EXPECT_EQ(storage.field, 255);
    const detail::WaveformIndex& waveform = measured->waveformState();
    ASSERT_TRUE(waveform.finished);
    ASSERT_NE(waveform.nodes, nullptr);
    // The expected waveform share is a fixed part plus both arrays at their full length, the same
    // arrays that waveformBits compares.
    const std::uint64_t waveformBytes =
        1664 + waveform.nodeCount * sizeof(detail::EnvelopeBox) + waveform.leafCount * sizeof(detail::WaveFilterState);
    // The demand is the sum of three parts: the results, the fixed 224 bytes and the waveform. The
    // analysis must later report this same sum as its own size.
    EXPECT_EQ(storage.bytes, OwnedMeasurements::storageFor(v.measurements) + 224 + waveformBytes);

    // The budget is asked: one byte short refuses.
    Capacity tight;
    // What the session holds plus the demand is one more than this budget. The block budget stays
    // as it was, so only the total can be the cause of the refusal.
    tight.budgetBytes = measured->liveBytes() + static_cast<double>(storage.bytes) - 1;
    tight.blockBytes = measured->capabilities().blockBytes;
    ASSERT_EQ(measured->setCapacity(tight), 0);
    EXPECT_EQ(measured->sourceAnalysisStorage().code, AnswerCode::Memory);
    EXPECT_EQ(measured->sourceAnalysis(), nullptr);
    // One byte more makes live bytes plus demand equal to the budget, so the analysis taken below
    // has to succeed with nothing to spare.
    tight.budgetBytes += 1;
    ASSERT_EQ(measured->setCapacity(tight), 0);

    // Taking the analysis only reads the session: the copy belongs to the caller, so neither the
    // revision nor the live bytes may move.
    const std::uint64_t revision = measured->revision();
    const double live = measured->liveBytes();
    std::unique_ptr<SourceAnalysis> analysis = measured->sourceAnalysis();
    ASSERT_NE(analysis, nullptr);
    EXPECT_EQ(measured->revision(), revision);
    EXPECT_EQ(measured->liveBytes(), live);
    EXPECT_EQ(analysis->bitDepth(), 24);
    EXPECT_EQ(analysis->key(), v.measurements[0].key);
    EXPECT_EQ(analysis->bytes(), 224 + OwnedMeasurements::storageFor(analysis->results()) + waveformBytes);
    ASSERT_NE(analysis->waveform(), nullptr);
    EXPECT_EQ(waveformBits(*analysis->waveform()), waveformBits(waveform));

    // Without a waveform copy the analysis is its record and its results.
    const SourceAnalysis bare;
    EXPECT_EQ(bare.bytes(), 224u);
    EXPECT_EQ(bare.waveform(), nullptr);
    // All slots are compared here, the needles slot too, because the analysis is a plain copy at
    // this point and nothing has adopted it yet.
    EXPECT_EQ(resultBits(analysis->results()), resultBits(v.measurements));
}

// Covers a refusal on an empty session and on one that already holds a measured source. In both
// the session must look as if the call had not been made.
TEST(SessionAnalysis, ALoadOfAnotherSourceOrBitDepthIsRefusedAndChangesNothing)
{
    const MeasuredTone tone(96000);
    // The measured session is a temporary that is destroyed at the end of this statement, so the
    // analysis must not depend on the session it came from.
    std::unique_ptr<SourceAnalysis> analysis = tone.measured()->sourceAnalysis();
    ASSERT_NE(analysis, nullptr);
    const MeasuredTone other(96000, 700.0);

    struct Case
    {
        const char* name;
        command::Load load;
    };
    // The analysis has bit depth 24. The first case offers the same tone at 16, the second another
    // tone of the same length, so each case differs from the analysis in one respect.
    for (const Case& c : {Case{"bit depth", tone.load(16)}, Case{"samples", other.load()}})
    {
        std::unique_ptr<Session> s = Session::create().session;
        const Answer a = s->loadAnalysed(c.load, analysis.get());
        EXPECT_EQ(a.code, AnswerCode::Contract) << c.name;
        EXPECT_EQ(s->revision(), 0u) << c.name;
        EXPECT_EQ(s->state(), codeOf(SessionState::Empty)) << c.name;
        EXPECT_EQ(s->source().channels, 0u) << c.name;
        EXPECT_EQ(s->sharedAnalysis(), nullptr) << c.name;
        // Without the analysis the same Load measures.
        EXPECT_EQ(s->apply(c.load).code, AnswerCode::Accepted) << c.name;
        EXPECT_EQ(s->state(), codeOf(SessionState::Loaded)) << c.name;
    }

    // A session that holds another measured source keeps it.
    std::unique_ptr<Session> s = other.measured();
    // These values are read before the refused load, to be compared with the session afterwards.
    const std::uint64_t revision = s->revision();
    const std::uint64_t key = s->source().key;
    const double live = s->liveBytes();
    // This load differs from the analysis in bit depth and from the held source in its samples. If
    // the old source were dropped before the analysis is checked, its key, state or live bytes
    // would change.
    EXPECT_EQ(s->loadAnalysed(tone.load(16), analysis.get()).code, AnswerCode::Contract);
    EXPECT_EQ(s->revision(), revision);
    EXPECT_EQ(s->source().key, key);
    EXPECT_EQ(s->state(), codeOf(SessionState::Measured));
    EXPECT_EQ(s->liveBytes(), live);
    EXPECT_EQ(s->sharedAnalysis(), nullptr);
}

// Follows an analysis through its whole use: a first adopter, a second one after the first is
// gone, a repeated load that keeps it and a load of another source that drops it.
TEST(SessionAnalysis, AnAdopterIsMeasuredAtOnceAndReadsTheOriginalsResults)
{
    const MeasuredTone tone(96000);
    std::unique_ptr<Session> original = tone.measured();
    // A needles result of the original's own does not travel: the adopter computes its own.
    MeasurementResult& originalNeedles = SessionProbe::result(*original, kNeedles);
    // This is a copy, not a second reference, so the slot can be put back after the analysis is
    // taken.
    const MeasurementResult needlesBefore = originalNeedles;
    // The slot is marked as a result that will not come, only while the analysis is taken. An
    // adopter that copied the slot would show this status and reason instead of its own.
    originalNeedles.status = code(MeasurementStatus::willNotCome);
    originalNeedles.reason = MeasurementReason::notImplemented;
    std::unique_ptr<SourceAnalysis> analysis = original->sourceAnalysis();
    // The slot is restored before the original's view is built, so the needles values compared
    // further down are the real ones.
    originalNeedles = needlesBefore;
    ASSERT_NE(analysis, nullptr);
    const SnapshotView originalView = original->buildView();

    std::unique_ptr<Session> adopter = Session::create().session;
    const Answer a = adopter->loadAnalysed(tone.load(), analysis.get());
    ASSERT_EQ(a.code, AnswerCode::Accepted);
    // Job 0 means that the load started no measurement.
    EXPECT_EQ(a.job, 0u);
    EXPECT_EQ(adopter->state(), codeOf(SessionState::Measured));
    EXPECT_EQ(adopter->measurementJob(), 0u);
    EXPECT_EQ(adopter->sharedAnalysis(), analysis.get());
    // Placed, with a plan that awaits nothing.
    EXPECT_EQ(adopter->column(), 3);
    EXPECT_TRUE(adopter->placed());
    EXPECT_EQ(SessionProbe::placedFlag(*adopter), 1);
    EXPECT_EQ(adopter->jobProgress(0).kind, PhaseKind::scan);
    EXPECT_EQ(adopter->buildView().measurementPhase.fraction, originalView.measurementPhase.fraction);
    const MeasurementResult& needles = ReadingsProbe::result(*adopter, Analyzer::needles);
    EXPECT_EQ(needles.status, needlesBefore.status);
    EXPECT_EQ(needles.reason, needlesBefore.reason);
    EXPECT_EQ(needles.key, needlesBefore.key);
    // The machine values are placed from the adopted measurements.
    EXPECT_EQ(adopter->project().devices.hpf.machine.fq, original->project().devices.hpf.machine.fq);
    EXPECT_EQ(adopter->project().devices.glue.machine.releaseMs, original->project().devices.glue.machine.releaseMs);
    // An adopted analysis is not taken again.
    EXPECT_EQ(adopter->sourceAnalysisStorage().code, AnswerCode::NotMeasured);
    // The analysis counts instead of a measurement of the adopter's own.
    const double held = 210536.0 + 2.0 * 96000 * 4 + 8;
    // The floor is 210536 + 768000 + 8 = 978544 bytes, with the size of the analysis on top. It is
    // only a lower bound, so the session may hold more.
    EXPECT_GE(adopter->liveBytes(), held + static_cast<double>(analysis->bytes()));

    const Snapshot adopted = adopter->sourceSnapshot();
    EXPECT_EQ(adoptedBits(adopted.view().measurements), adoptedBits(originalView.measurements));
    EXPECT_EQ(waveformBits(adopter->waveformState()), waveformBits(original->waveformState()));

    // The analysis outlives its adopters: a third session adopts it after the second is gone.
    adopter.reset();
    std::unique_ptr<Session> third = Session::create().session;
    ASSERT_EQ(third->loadAnalysed(tone.load(), analysis.get()).code, AnswerCode::Accepted);
    // The temporary snapshot lives to the end of the full expression, long enough for adoptedBits
    // to copy the values out.
    EXPECT_EQ(adoptedBits(third->sourceSnapshot().view().measurements), adoptedBits(originalView.measurements));
    EXPECT_EQ(waveformBits(third->waveformState()), waveformBits(original->waveformState()));

    // The same samples again keep the adoption; another source forgets it.
    ASSERT_EQ(third->apply(tone.load()).code, AnswerCode::Accepted);
    // No step has run since the load and apply was not given the analysis, so the state can only
    // come from the adoption that was kept.
    EXPECT_EQ(third->state(), codeOf(SessionState::Measured));
    EXPECT_EQ(third->sharedAnalysis(), analysis.get());
    const MeasuredTone other(96000, 700.0);
    ASSERT_EQ(third->apply(other.load()).code, AnswerCode::Accepted);
    EXPECT_EQ(third->sharedAnalysis(), nullptr);
    EXPECT_EQ(third->state(), codeOf(SessionState::Loaded));
    // The guard ends the loop after 100000 steps, so a session that never becomes idle fails the
    // state check below instead of hanging the test.
    for (int guard = 0; guard < 100000 && !third->step(16).idle; ++guard)
    {
    }
    EXPECT_EQ(third->state(), codeOf(SessionState::Measured));
}

// Passing false to sourceAnalysis leaves the waveform out. The test compares the two forms
// directly, then through a complete master made from each.
TEST(SessionAnalysis, AnAnalysisWithoutTheWaveformKeepsEveryResultAndItsAdoptersMasterTheSame)
{
    const MeasuredTone tone(96000);
    std::unique_ptr<Session> measured = tone.measured();
    ASSERT_EQ(measured->state(), codeOf(SessionState::Measured));
    const SnapshotView v = measured->buildView();
    const Checked storage = measured->sourceAnalysisStorage(false);
    EXPECT_EQ(storage.code, AnswerCode::Accepted);
    EXPECT_EQ(storage.bytes, OwnedMeasurements::storageFor(v.measurements) + 224);
    EXPECT_LT(storage.bytes, measured->sourceAnalysisStorage().bytes);

    // Both forms come from the same session one after the other, so taking an analysis does not
    // use up the measurement.
    std::unique_ptr<SourceAnalysis> whole = measured->sourceAnalysis();
    std::unique_ptr<SourceAnalysis> bare = measured->sourceAnalysis(false);
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(bare, nullptr);
    EXPECT_NE(whole->waveform(), nullptr);
    EXPECT_EQ(bare->waveform(), nullptr);
    EXPECT_EQ(bare->bytes(), 224 + OwnedMeasurements::storageFor(bare->results()));
    EXPECT_EQ(bare->key(), whole->key());
    EXPECT_EQ(bare->bitDepth(), whole->bitDepth());
    EXPECT_EQ(resultBits(bare->results()), resultBits(whole->results()));

    // A master of a session that adopted either is the same master, with the same report.
    struct Made {
        std::vector<float> audio;
        std::vector<std::uint64_t> results;
        std::vector<std::uint64_t> readings;
    };
    // Adopts the analysis, runs a master to its end and copies out what it produced. The session
    // dies on return, before the analysis it points to. EXPECT is used because the ASSERT macros
    // need a function that returns void.
    const auto master = [&tone](const SourceAnalysis& analysis) {
        Made made;
        std::unique_ptr<Session> s = Session::create().session;
        EXPECT_EQ(s->loadAnalysed(tone.load(), &analysis).code, AnswerCode::Accepted);
        EXPECT_EQ(s->sharedAnalysis(), &analysis);
        const std::uint32_t job = tests::finishMaster(*s, 5, true);
        const MasterToken token = s->pendingMaster();
        EXPECT_EQ(token.job, job);
        // The size is given in bytes and the buffer counts floats, hence the division.
        made.audio.resize(s->masterAudioBytes(token) / sizeof(float));
        EXPECT_EQ(s->copyMaster(token, made.audio), 0);
        made.results = adoptedBits(s->sourceSnapshot().view().measurements);
        for (const Kept& row : s->masters())
            if (row.report) {
                // A missing value is recorded as the bits of 0.0, so each row with a report adds
                // two entries before its reading ids.
                made.readings.push_back(std::bit_cast<std::uint64_t>(row.report->integratedLufs.value_or(0.0)));
                made.readings.push_back(std::bit_cast<std::uint64_t>(row.report->truePeakDbTp.value_or(0.0)));
                for (std::uint8_t i = 0; i < row.report->readingCount; ++i)
                    made.readings.push_back(row.report->readings[i].id);
            }
        return made;
    };
    const Made fromWhole = master(*whole);
    const Made fromBare = master(*bare);
    // An empty master would make the comparison below pass without comparing anything.
    ASSERT_FALSE(fromWhole.audio.empty());
    // memcmp reads the length of the first buffer from both, so the sizes must be equal before it
    // runs.
    ASSERT_EQ(fromBare.audio.size(), fromWhole.audio.size());
    EXPECT_EQ(std::memcmp(fromBare.audio.data(), fromWhole.audio.data(), fromWhole.audio.size() * sizeof(float)), 0);
    EXPECT_EQ(fromBare.results, fromWhole.results);
    // Two empty lists would be equal as well, so at least one report must have been read.
    EXPECT_FALSE(fromWhole.readings.empty());
    EXPECT_EQ(fromBare.readings, fromWhole.readings);
}

} // namespace
