/*
 * Runs a session's first measurement stage on generated audio and checks the loudness, clip run
 * and level results that it stores. The usual path is to build an Audio, pass it to loaded, and
 * call toEnd, which steps the session until the stage is over and records events, phases and stage
 * numbers on the way. The tests then look up stored numbers and arrays by name. Signals are chosen
 * so that the expected values follow from arithmetic, such as a sine of known level or pure
 * silence. Some tests also watch single calls, to check the progress reports or to lower the
 * memory budget at a chosen point.
 */
#include "core/session/Session.h"
#include "core/session/tests/ReadingsProbe.h"
#include "core/text/Facts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace korvane::session;
using korvane::session::detail::ReadingsProbe;
namespace facts = korvane::session::text::facts;

constexpr double kPi = 3.14159265358979323846;

// Owns the samples and the pointer table that a Pcm refers to. It has to stay alive, with its
// vectors unresized, for as long as such a Pcm is in use.
struct Audio
{
    std::vector<std::vector<float>> data;
    std::vector<const float*> pointers;

    // Starts as digital silence, which one test uses as it is.
    Audio(std::uint32_t channels, std::uint64_t frames) : data(channels, std::vector<float>(frames, 0.0f)) {}

    // Refills the pointer table on each call. It needs at least one channel, since the frame count
    // is taken from the first.
    Pcm pcm(std::uint32_t rate)
    {
        pointers.clear();
        for (auto& d : data)
            pointers.push_back(d.data());
        return Pcm{pointers.data(), static_cast<std::uint32_t>(data.size()), data[0].size(), rate};
    }
};

// A 1000 Hz sine, the same in all channels, so a stereo pair has correlation 1 and no side signal.
// An amplitude of 0.1 is a peak of -20 dB.
Audio sine(std::uint32_t channels, std::uint64_t frames, double rate, double amplitude)
{
    Audio a(channels, frames);
    for (auto& d : a.data)
        for (std::uint64_t i = 0; i < frames; ++i)
            d[i] = static_cast<float>(amplitude * std::sin(2.0 * kPi * 1000.0 * static_cast<double>(i) / rate));
    return a;
}

// A session together with a record of its steps. The phases and stages get one entry per call and
// share an index, while events is one flat list over all calls.
struct Stage
{
    std::unique_ptr<Session> session;
    std::vector<Notification> events;
    std::vector<Phase> phases;
    std::vector<std::uint32_t> stages;

    const MeasurementResult& result(Analyzer a) const { return ReadingsProbe::result(*session, a); }

    // Compares by the stored length, and returns a copy, or nothing when the session stores no
    // number of that name.
    std::optional<MeasurementNumber> number(Analyzer a, std::string_view name) const
    {
        const MeasurementResult& r = result(a);
        for (std::size_t i = 0; i < r.numberCount; ++i)
            if (std::string_view(r.numbers[i].name, r.numbers[i].nameLength) == name)
                return r.numbers[i];
        return std::nullopt;
    }

    // A missing number, or one without a value, is recorded as a test failure but does not stop
    // the test. A missing one yields NaN, so comparisons with it fail too.
    double value(Analyzer a, std::string_view name) const
    {
        const auto n = number(a, name);
        EXPECT_TRUE(n.has_value()) << name;
        EXPECT_TRUE(n && n->hasValue) << name;
        return n ? n->value : std::nan("");
    }

    // Points into the session's own results and is null while no array of that name is stored, so
    // look it up again after stepping.
    const MeasurementArray* array(Analyzer a, std::string_view name) const
    {
        const MeasurementResult& r = result(a);
        for (std::size_t i = 0; i < r.arrayCount; ++i)
            if (std::string_view(r.arrays[i].name, r.arrays[i].nameLength) == name)
                return &r.arrays[i];
        return nullptr;
    }

    std::size_t facts(korvane::session::text::FactId id) const
    {
        return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [&](const Notification& n) {
            return n.kind == NotificationKind::fact && n.fact.fact.id == id;
        }));
    }

    // Steps the first stage until it is over; `before` runs before every call.
    template <typename Before>
    void toEnd(Before&& before)
    {
        // The guard bounds the loop, so a stage that never ends leads to failed checks and not to
        // a hanging test.
        for (int guard = 0; session->firstStageRunning() && guard < 10'000'000; ++guard)
        {
            // Runs before the step, so it sees the state the coming call starts from. Before the
            // first call there may be no readings state, and the callbacks check for null.
            before(*this);
            const auto e = ReadingsProbe::step(*session);
            events.insert(events.end(), e.begin(), e.end());
            phases.push_back(ReadingsProbe::phase(*session));
            // Read after the step without a null check, so the readings state must exist once a
            // step has run, including the last one.
            stages.push_back(ReadingsProbe::readings(*session)->stage);
        }
    }
    void toEnd()
    {
        toEnd([](Stage&) {});
    }
};

// Takes the audio by reference, so the samples stay with the caller and remain in place while the
// returned session is stepped.
Stage loaded(Audio& audio, std::uint32_t rate, std::uint8_t bits = 24)
{
    Stage run;
    run.session = Session::create().session;
    command::Load load;
    load.id = 1;
    load.pcm = audio.pcm(rate);
    load.name = "take.wav";
    load.fileRate = rate;
    load.fromFile = 1;
    load.bitDepth = bits;
    EXPECT_EQ(run.session->apply(load).code, AnswerCode::Accepted);
    EXPECT_TRUE(run.session->firstStageRunning());
    return run;
}

TEST(SessionReadings, StereoSineAtMinusTwentyDecibels)
{
    Audio audio = sine(2, 480000, 48000.0, 0.1);
    Stage run = loaded(audio, 48000);
    run.toEnd();

    const MeasurementResult& r0 = run.result(Analyzer::loudness);
    EXPECT_EQ(r0.status, MeasurementStatus::ready);
    EXPECT_EQ(r0.reason, MeasurementReason::none);
    EXPECT_TRUE(r0.complete);
    EXPECT_EQ(r0.frames, 480000);
    // Each channel has the mean square 0.1 * 0.1 / 2, and the two add up to 0.01, which is -20 dB.
    // At 1000 Hz the weighting filter's gain about cancels the constant -0.691 of the loudness
    // formula, so the result stays near -20.
    EXPECT_NEAR(run.value(Analyzer::loudness, "integratedLufs"), -20.0, 0.1);
    EXPECT_NEAR(run.value(Analyzer::loudness, "truePeakDb"), -20.0, 0.1);
    // The windows are 0.4 s and 3 s, which at 48000 Hz is 19200 and 144000 frames.
    EXPECT_EQ(run.value(Analyzer::loudness, "momentaryWindowFrames"), 19200.0);
    EXPECT_EQ(run.value(Analyzer::loudness, "shortTermWindowFrames"), 144000.0);
    // 480000 frames divide into blocks of 4800 without a rest, so no tail is left.
    EXPECT_EQ(run.value(Analyzer::loudness, "tailFrames"), 0.0);

    const MeasurementArray* momentary = run.array(Analyzer::loudness, "momentary");
    const MeasurementArray* momentaryReasons = run.array(Analyzer::loudness, "momentaryReasons");
    const MeasurementArray* shortTerm = run.array(Analyzer::loudness, "shortTerm");
    const MeasurementArray* shortTermReasons = run.array(Analyzer::loudness, "shortTermReasons");
    ASSERT_TRUE(momentary && momentaryReasons && shortTerm && shortTermReasons);
    ASSERT_EQ(momentary->rows, 100u);
    EXPECT_TRUE(momentary->complete);
    EXPECT_EQ(momentary->grid.framesPerRow, 4800u);
    for (std::size_t i = 0; i < 100; ++i)
    {
        // A row is valid once its window is full. The momentary window needs 4 blocks, so rows 0
        // to 2 are NaN with reason 4 and row 3 is the first value. The short-term window needs 30
        // blocks, so row 29 is its first.
        const bool early = i < 3;
        EXPECT_EQ(std::isnan(momentary->values[i]), early) << i;
        EXPECT_EQ(momentaryReasons->values[i], early ? 4.0 : 0.0) << i;
        const bool shortEarly = i < 29;
        EXPECT_EQ(std::isnan(shortTerm->values[i]), shortEarly) << i;
        EXPECT_EQ(shortTermReasons->values[i], shortEarly ? 4.0 : 0.0) << i;
    }
    EXPECT_NEAR(momentary->values[50], -20.0, 0.1);
    EXPECT_NEAR(shortTerm->values[99], -20.0, 0.1);

    // The peak of a sine is the square root of 2 times its RMS, which is 3.01 dB.
    EXPECT_NEAR(run.value(Analyzer::loudnessMeasurement, "crestFactorDb[0]"), 3.01, 0.005);
    // Both channels hold identical samples, so these values must come out exact and get no
    // tolerance.
    EXPECT_EQ(run.value(Analyzer::loudnessMeasurement, "stereoCorrelation"), 1.0);
    EXPECT_EQ(run.value(Analyzer::loudnessMeasurement, "stereoBalanceDb"), 0.0);
    EXPECT_EQ(run.value(Analyzer::loudnessMeasurement, "stereoSideToMidRatio"), 0.0);
    EXPECT_EQ(run.result(Analyzer::loudnessMeasurement).status, MeasurementStatus::ready);
    EXPECT_EQ(run.result(Analyzer::clipRuns).status, MeasurementStatus::ready);
    EXPECT_EQ(run.value(Analyzer::clipRuns, "runCount"), 0.0);

    // These totals are for stereo. The mono test expects 13 and 54 for the last two, because
    // numbers for the second channel are left out, so a newly stored number changes the totals in
    // both tests.
    EXPECT_EQ(run.result(Analyzer::loudness).numberCount, 5u);
    EXPECT_EQ(run.result(Analyzer::clipRuns).numberCount, 20u);
    EXPECT_EQ(run.result(Analyzer::loudnessMeasurement).numberCount, 64u);

    // The stage ends once, with the loudness it found, and the three results' events.
    const auto stageDone = std::count_if(run.events.begin(), run.events.end(),
                                         [](const Notification& n) { return n.kind == NotificationKind::stageDone; });
    EXPECT_EQ(stageDone, 1);
    EXPECT_EQ(ReadingsProbe::measurementStage(*run.session), 2u);
    std::vector<Analyzer> stored;
    for (const Notification& n : run.events)
        if (n.kind == NotificationKind::analyzer)
            stored.push_back(n.result.analyzer);
    // The order matters as well as the set: loudness is stored first, then the clip runs, then the
    // loudness measurement.
    EXPECT_EQ(stored, (std::vector<Analyzer>{Analyzer::loudness, Analyzer::clipRuns, Analyzer::loudnessMeasurement}));
    EXPECT_EQ(run.facts(facts::sourceClipping), 0u);

    // Every slot is released, and the result values stay charged.
    const auto* ws = ReadingsProbe::workspace(*run.session);
    ASSERT_NE(ws, nullptr);
    // An exact figure, so a slot that is not given back shows up as extra bytes.
    EXPECT_EQ(ws->bytes(), 248u);
    EXPECT_GT(ReadingsProbe::readings(*run.session)->heldBytes, 0u);
}

TEST(SessionReadings, PhaseFollowsTheFeedThenSettles)
{
    Audio audio = sine(2, 48000, 48000.0, 0.1);
    Stage run = loaded(audio, 48000);
    std::vector<std::uint64_t> fedBefore;
    run.toEnd([&](Stage& r) {
        const auto* state = ReadingsProbe::readings(*r.session);
        // Before the first call there is no state, which counts as nothing fed.
        fedBefore.push_back(state ? state->fed : 0);
    });
    ASSERT_FALSE(run.phases.empty());
    const std::uint64_t capacity = ReadingsProbe::readings(*run.session)->clipCapacity;
    for (std::size_t i = 0; i < run.phases.size(); ++i)
    {
        const Phase& p = run.phases[i];
        const std::uint32_t stage = run.stages[i];
        // The callback recorded the frames fed before each call, so the entry of the next call
        // tells what this call reached. The last call has no successor, and by then all 48000
        // frames are fed.
        const std::uint64_t fed = i + 1 < fedBefore.size() ? fedBefore[i + 1] : 48000;
        // The step number counts calls from 1 and rises by one on each.
        EXPECT_EQ(p.step, i + 1);
        // The clip capacity counts from the call that prepared the detector on.
        EXPECT_EQ(p.steps, (i == 0 ? 0 : capacity) + 48000 + 32);
        if (stage < 5)
        {
            EXPECT_EQ(p.kind, PhaseKind::scan);
            // Reading the source covers the first tenth of the stage: with 24000 of 48000 frames
            // fed, the fraction is 0.05 and the bar 0.5. The comparison is exact, so the order of
            // multiplication and division here has to give the same rounding as the session's.
            EXPECT_EQ(p.fraction, 0.1 * static_cast<double>(fed) / 48000.0) << i;
            ASSERT_TRUE(p.bar.has_value());
            EXPECT_EQ(*p.bar, static_cast<double>(fed) / 48000.0);
        }
        else
        {
            EXPECT_EQ(p.kind, PhaseKind::settle);
            // After the source is read the fraction moves in two fixed jumps, and there is no bar,
            // since no frames are left to count.
            EXPECT_EQ(p.fraction, stage < 9 ? 0.15 : 0.2) << i;
            EXPECT_FALSE(p.bar.has_value());
        }
    }
    EXPECT_EQ(run.phases.back().fraction, 0.2);
}

TEST(SessionReadings, MonoSourceWritesNoSecondChannel)
{
    Audio audio = sine(1, 48000, 48000.0, 0.1);
    // Adds a constant offset of 0.25. The source holds 1000 whole cycles, so the sine averages out
    // and the measured offset is the constant alone.
    for (float& x : audio.data[0])
        x += 0.25f;
    Stage run = loaded(audio, 48000);
    run.toEnd();
    EXPECT_NEAR(run.value(Analyzer::clipRuns, "dcOffset[0]"), 0.25, 1e-6);
    EXPECT_NEAR(run.value(Analyzer::loudnessMeasurement, "dcOffset[0]"), 0.25, 1e-6);
    EXPECT_EQ(run.result(Analyzer::loudness).numberCount, 5u);
    // Fewer numbers than for stereo, because entries of the second channel are not stored at all.
    EXPECT_EQ(run.result(Analyzer::clipRuns).numberCount, 13u);
    EXPECT_EQ(run.result(Analyzer::loudnessMeasurement).numberCount, 54u);
    for (const Analyzer a : {Analyzer::clipRuns, Analyzer::loudnessMeasurement})
    {
        const MeasurementResult& r = run.result(a);
        for (std::size_t i = 0; i < r.numberCount; ++i)
            EXPECT_EQ(std::string_view(r.numbers[i].name, r.numbers[i].nameLength).find("[1]"), std::string_view::npos);
    }
    // The stereo numbers are still stored for mono, but without a value and with a reason, so a
    // reader finds the name and learns why it is empty.
    for (const char* name : {"stereoBalanceDb", "stereoCorrelation", "stereoSideToMidRatio"})
    {
        const auto n = run.number(Analyzer::loudnessMeasurement, name);
        ASSERT_TRUE(n.has_value());
        EXPECT_FALSE(n->hasValue);
        EXPECT_EQ(n->reason, MeasurementReason::unsupported);
        EXPECT_EQ(n->tag, 1u);
    }
}

TEST(SessionReadings, DigitalSilenceFailsTheLoudness)
{
    Audio audio(2, 96000);
    Stage run = loaded(audio, 48000);
    run.toEnd();
    const MeasurementResult& r0 = run.result(Analyzer::loudness);
    EXPECT_EQ(r0.status, MeasurementStatus::willNotCome);
    EXPECT_EQ(r0.reason, MeasurementReason::noSignal);
    // The missing signal is reported as one fact, not once per block.
    EXPECT_EQ(run.facts(407), 1u);
    // With no sound in between, the leading and trailing silence each span the whole source, so
    // the two add up to more than its length.
    EXPECT_EQ(run.value(Analyzer::loudnessMeasurement, "leadingSilenceSamples"), 96000.0);
    EXPECT_EQ(run.value(Analyzer::loudnessMeasurement, "trailingSilenceSamples"), 96000.0);
    EXPECT_EQ(run.value(Analyzer::loudnessMeasurement, "silenceEdges"), 0.0);
    const MeasurementArray* momentary = run.array(Analyzer::loudness, "momentary");
    ASSERT_NE(momentary, nullptr);
    ASSERT_EQ(momentary->rows, 20u);
    // Row 10 lies past the rows whose window is not yet full. Its window is complete but holds no
    // energy, so the value is minus infinity with reason 7, and not NaN with reason 4.
    EXPECT_EQ(momentary->values[10], -std::numeric_limits<double>::infinity());
    EXPECT_EQ(run.array(Analyzer::loudness, "momentaryReasons")->values[10], 7.0);
}

TEST(SessionReadings, SourcesOfOneBlockAndLess)
{
    struct Case
    {
        std::uint64_t frames;
        std::uint64_t rows;
    };
    // 4800 frames are exactly one block; one frame less closes none, and all 4799 frames become
    // the tail.
    for (const Case c : {Case{4800, 1}, Case{4799, 0}})
    {
        Audio audio = sine(2, c.frames, 48000.0, 0.1);
        Stage run = loaded(audio, 48000);
        run.toEnd();
        // The arrays must exist even when no block closed; they then have zero rows.
        const MeasurementArray* momentary = run.array(Analyzer::loudness, "momentary");
        const MeasurementArray* shortTerm = run.array(Analyzer::loudness, "shortTerm");
        ASSERT_TRUE(momentary && shortTerm);
        ASSERT_EQ(momentary->rows, c.rows);
        ASSERT_EQ(shortTerm->rows, c.rows);
        if (c.rows == 1)
        {
            // One block closes but fills neither window, so the single row is there without a
            // value.
            EXPECT_TRUE(std::isnan(momentary->values[0]));
            EXPECT_TRUE(std::isnan(shortTerm->values[0]));
            EXPECT_EQ(run.array(Analyzer::loudness, "momentaryReasons")->values[0], 4.0);
            EXPECT_EQ(run.array(Analyzer::loudness, "shortTermReasons")->values[0], 4.0);
        }
        EXPECT_EQ(run.value(Analyzer::loudness, "tailFrames"), static_cast<double>(c.frames % 4800));
    }
}

TEST(SessionReadings, HardClippedSixteenBitSinePublishesItsRuns)
{
    Audio audio(2, 44100);
    for (auto& d : audio.data)
        for (std::size_t i = 0; i < d.size(); ++i)
        {
            // Twice full scale, so each crest and trough is cut off flat.
            const double x = 2.0 * std::sin(2.0 * kPi * 1000.0 * static_cast<double>(i) / 44100.0);
            // Rounds to the nearest 16-bit step and clamps. The range is uneven: crests stop at
            // 32767 / 32768, while troughs reach exactly -1.
            d[i] = static_cast<float>(std::clamp(std::floor(x * 32768.0 + 0.5), -32768.0, 32767.0) / 32768.0);
        }
    Stage run = loaded(audio, 44100, 16);
    std::vector<std::uint64_t> clipRowsSeen;
    run.toEnd([&](Stage& r) {
        // The array may not be stored yet in the first calls, and those are skipped.
        if (const auto* clips = r.array(Analyzer::clipRuns, "clips"))
            clipRowsSeen.push_back(clips->rows);
    });

    const MeasurementArray* clips = run.array(Analyzer::clipRuns, "clips");
    ASSERT_NE(clips, nullptr);
    EXPECT_EQ(clips->columns, 6u);
    EXPECT_TRUE(clips->complete);
    // One second at 1000 Hz has 1000 crests and 1000 troughs in a channel. The limits of 1900 runs
    // and 990 tops leave a little room.
    ASSERT_GE(clips->rows, 1900u);
    EXPECT_EQ(static_cast<double>(clips->rows), run.value(Analyzer::clipRuns, "runCount"));
    std::size_t tops = 0;
    for (std::uint64_t i = 0; i < clips->rows; ++i)
    {
        const double* row = clips->values + 6 * i;
        // Rows with 1 in this column are the runs at the positive limit, so their level in column
        // 4 is that of a clamped crest.
        if (row[3] == 1.0)
        {
            ++tops;
            EXPECT_EQ(row[4], 32767.0 / 32768.0);
            EXPECT_EQ(row[5], 1.0);
        }
    }
    EXPECT_GE(tops, 990u);
    // However many runs there are, the clipping is reported once.
    EXPECT_EQ(run.facts(facts::sourceClipping), 1u);
    // Runs were published while the source was still fed, at most four a call.
    ASSERT_FALSE(clipRowsSeen.empty());
    // Neighbouring entries are one call apart. The difference is unsigned, so a shrinking count
    // would wrap to a huge number and fail as well.
    for (std::size_t i = 1; i < clipRowsSeen.size(); ++i)
        EXPECT_LE(clipRowsSeen[i] - clipRowsSeen[i - 1], 4u);
    // The peak is exactly 1 because of the troughs at -1; the crests alone would stay just below
    // it.
    EXPECT_EQ(run.value(Analyzer::clipRuns, "samplePeak"), 1.0);
    EXPECT_EQ(run.value(Analyzer::clipRuns, "samplePeakDb"), 0.0);
}

TEST(SessionReadings, EveryCallThatReadsTheSourceReportsTheReadingsSoFar)
{
    // A clipped 16-bit sine: blocks close and clip runs are published while it is read.
    Audio audio(2, 44100);
    for (auto& d : audio.data)
        for (std::size_t i = 0; i < d.size(); ++i)
        {
            const double x = 2.0 * std::sin(2.0 * kPi * 1000.0 * static_cast<double>(i) / 44100.0);
            d[i] = static_cast<float>(std::clamp(std::floor(x * 32768.0 + 0.5), -32768.0, 32767.0) / 32768.0);
        }
    Stage run = loaded(audio, 44100, 16);
    std::uint64_t reports = 0;
    std::uint64_t blocks = 0;
    std::uint64_t published = 0;
    bool sawEnd = false;
    // Steps by hand and not through toEnd, because each call's own events have to be compared with
    // the state before and after that call.
    for (int guard = 0; run.session->firstStageRunning() && guard < 10'000'000; ++guard)
    {
        // The stage has to be read before the step, since the call may move on to the next one. It
        // counts as 0 while no readings state exists.
        const std::uint32_t stageBefore = ReadingsProbe::readings(*run.session)
                                              ? ReadingsProbe::readings(*run.session)->stage
                                              : 0;
        const auto events = ReadingsProbe::step(*run.session);
        const auto progress = std::find_if(events.begin(), events.end(),
                                           [](const Notification& n) { return n.kind == NotificationKind::progress; });
        // Each call must report progress, including those that read nothing.
        ASSERT_NE(progress, events.end());
        const MeasurementStage& m = progress->stage;
        // Stages 3 and 4 are the ones that read the source. In other stages a block size of 0
        // marks the report as carrying no readings.
        if (stageBefore != 3 && stageBefore != 4)
        {
            EXPECT_EQ(m.blockFrames, 0u) << "a call that read nothing reports no readings";
            continue;
        }
        ++reports;
        const korvane::session::detail::ReadingsState& r = *ReadingsProbe::readings(*run.session);
        EXPECT_EQ(m.frames, r.fed);
        EXPECT_EQ(m.blockFrames, 4410u);
        EXPECT_EQ(m.rate, 44100u);
        // The frames since the last closed block: with 10000 fed and blocks of 4410, that is 1180.
        EXPECT_EQ(m.tailFrames, r.fed % 4410);
        EXPECT_EQ(m.clipsCopied, r.clipsCopied);
        EXPECT_LE(m.newClips, 4u);
        published += m.newClips;
        // The sum of the new runs over all calls must equal the running total, so no run is
        // reported twice or left out.
        EXPECT_EQ(m.clipsCopied, published);
        EXPECT_TRUE(m.runsComplete);
        sawEnd = sawEnd || m.fed;
        if (m.blockClosed)
        {
            // Taken by position, so the momentary array has to stay the first one of the loudness
            // result.
            const MeasurementArray* momentary = &ReadingsProbe::result(*run.session, Analyzer::loudness).arrays[0];
            EXPECT_EQ(m.block, blocks);
            // The row is already stored when the call that closed the block returns, and a call
            // closes at most one block, so the rows grow one at a time.
            ASSERT_EQ(momentary->rows, blocks + 1);
            const double v = momentary->values[blocks];
            // The first rows are NaN in both places. NaN does not equal itself, so that pair is
            // accepted separately.
            EXPECT_TRUE(v == m.momentaryLufs || (std::isnan(v) && std::isnan(m.momentaryLufs))) << blocks;
            ++blocks;
        }
    }
    EXPECT_GT(reports, 40u);
    // 44100 frames in blocks of 4410 close 10 blocks and leave no tail.
    EXPECT_EQ(blocks, 10u);
    EXPECT_GE(published, 1900u);
    EXPECT_TRUE(sawEnd);
}

TEST(SessionReadings, BudgetThatRefusesTheLoudnessMeasurement)
{
    Audio audio = sine(2, 48000, 48000.0, 0.1);
    Stage run = loaded(audio, 48000);
    const Pcm pcm = audio.pcm(48000);
    const auto plan = run.session->measurementStorage(pcm);
    // What the loudness measurement needs at its start: its planned work bytes and a further 8192.
    const std::uint64_t slot2 = plan.entry(Analyzer::loudnessMeasurement).workBytes + 8192;
    run.toEnd([&](Stage& r) {
        const auto* state = ReadingsProbe::readings(*r.session);
        // Lowers the budget just before the calls that start from stage 2, to one byte less than
        // needed. Doing it at the load would make earlier allocations fail instead. The limit is
        // not raised again, so the rest of the stage has to finish under it.
        if (state && state->stage == 2)
            ASSERT_EQ(r.session->setCapacity({r.session->liveBytes() + static_cast<double>(slot2) - 1, 1e12}), 0);
    });

    // The refusal reaches further than the measurement that asked for the memory: the loudness
    // result fails with the same reason. The clip runs do not depend on it and complete.
    const MeasurementResult& r0 = run.result(Analyzer::loudness);
    EXPECT_EQ(r0.status, MeasurementStatus::willNotCome);
    EXPECT_EQ(r0.reason, MeasurementReason::memory);
    EXPECT_EQ(run.result(Analyzer::loudnessMeasurement).status, MeasurementStatus::willNotCome);
    EXPECT_EQ(run.result(Analyzer::loudnessMeasurement).reason, MeasurementReason::memory);
    EXPECT_EQ(run.result(Analyzer::clipRuns).status, MeasurementStatus::ready);
    // The shortage must be announced as exactly one fault, although two results are lost to it.
    const auto memory = std::count_if(run.events.begin(), run.events.end(), [](const Notification& n) {
        return n.kind == NotificationKind::fault && n.fault == 3 && n.faultFact.fact.id == facts::sessionMemory;
    });
    EXPECT_EQ(memory, 1);
    EXPECT_EQ(run.facts(303), 1u);
    // A refused measurement does not hold up the stage, which still ends and moves on as usual.
    EXPECT_FALSE(run.session->firstStageRunning());
    EXPECT_EQ(ReadingsProbe::measurementStage(*run.session), 2u);
    // The momentary rows were still measured.
    EXPECT_EQ(run.array(Analyzer::loudness, "momentary")->rows, 10u);
}

} // namespace

namespace {

TEST(SessionReadings, LoudnessRangeAndShortSourcesThroughTheStoredNumbers)
{
    // 20 s at -20 dBFS, then 20 s at -30 dBFS, in both channels.
    Audio twoLevels = sine(2, 1920000, 48000.0, 0.1);
    for (auto& d : twoLevels.data)
        for (std::size_t i = 960000; i < d.size(); ++i)
            d[i] *= static_cast<float>(1.0 / std::sqrt(10.0));
    Stage run = loaded(twoLevels, 48000);
    run.toEnd();
    // The range lies between a low and a high percentile of the short-term loudness. These fall on
    // the quiet and the loud half, so it is about 10 LU. Windows that span the change hold levels
    // in between, hence the wide tolerance.
    EXPECT_NEAR(run.value(Analyzer::loudnessMeasurement, "lraLu"), 10.0, 1.0);

    // Under 3 s: no observation, so percentiles, spread and range are too short (code 6).
    Audio brief = sine(2, 96000, 48000.0, 0.1);
    Stage shortRun = loaded(brief, 48000);
    shortRun.toEnd();
    for (const char* name : {"shortTermP10", "shortTermP50", "shortTermP95", "shortTermSpreadLu", "lraLu"})
    {
        const auto n = shortRun.number(Analyzer::loudnessMeasurement, name);
        ASSERT_TRUE(n.has_value()) << name;
        EXPECT_FALSE(n->hasValue) << name;
        EXPECT_EQ(n->reason, MeasurementReason::tooShort) << name;
        EXPECT_EQ(n->tag, 6u) << name;
    }
    // The count itself is known, so it has the value 0, while the numbers derived from the
    // observations have none.
    EXPECT_EQ(shortRun.value(Analyzer::loudnessMeasurement, "shortTermObservations"), 0.0);
}

} // namespace
