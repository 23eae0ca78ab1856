/*
 * Runs LoudnessAnalyzer over generated signals whose loudness, peak and range are known
 * beforehand, and checks the failure, error text, frame count and report that come back. Most
 * tests build a Pcm and pass it through analysed(), while those about headers, announced lengths,
 * short reads and failed reads hand their own AudioSource to analyse(). LyingSource and
 * AwkwardSource keep a read position, so each object serves one run, whereas an analyzer may be
 * used again. Recorder listens in on a run to collect progress and partial reports, and can cancel
 * it from inside a callback. The last test feeds ClipRuns directly.
 */
#include "measure/ClipRuns.h"
#include "measure/LoudnessAnalyzer.h"
#include "measure/sources/PcmSource.h"
#include "measure/tests/Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace orvello {
namespace {

using test::Pcm;

// Each call gets a fresh analyzer, so no state passes between measurements. The whole run ends
// before the function returns, so a temporary Pcm as argument lives long enough.
AnalysisOutcome analysed(const Pcm& pcm, AnalysisObserver* observer = nullptr)
{
    PcmSource source(pcm.rate, pcm.pointers(), static_cast<std::int64_t>(pcm.frames()));
    LoudnessAnalyzer analyzer;
    return analyzer.analyse(source, observer);
}

/** Stereo 1 kHz tone in sections of {seconds, dBFS per channel}, as the EBU test sequences are made. */
Pcm sections(std::vector<std::pair<double, double>> parts, double hz = 1000.0, double rate = 48000.0)
{
    // Zero seconds of silence supplies the rate and two empty channels to append to.
    Pcm pcm = test::silence(rate, 2, 0.0);
    // Counts on across the sections, so the sine keeps its phase where the level changes instead
    // of starting again.
    std::size_t n = 0;
    for (const auto& [seconds, dbfs] : parts)
    {
        // Rounding rather than truncating keeps a product such as 20.1 * 48000 at 964800 frames
        // even if it comes out a hair low.
        const auto frames = static_cast<std::size_t>(std::llround(seconds * rate));
        // The level is that of the sine's peak: -20 dBFS gives an amplitude of 0.1.
        const double amplitude = std::pow(10.0, dbfs / 20.0);
        for (std::size_t i = 0; i < frames; ++i, ++n)
        {
            const auto s = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / rate));
            // Equal tones in two channels add 3 dB to the sum, which makes up for a sine's RMS
            // lying 3 dB under its peak. So a section at -23 dBFS reads -23 LUFS.
            pcm.channels[0].push_back(s);
            pcm.channels[1].push_back(s);
        }
    }
    return pcm;
}

TEST(LoudnessAnalyzer, SineInOneChannelReadsMinus23)
{
    // With one channel sounding, nothing makes up for the 3 dB between peak and RMS, so -20 dBFS
    // reads -23.
    const auto outcome = analysed(test::sine(48000.0, 2, 10.0, 997.0, -20.0, {0}));
    ASSERT_EQ(outcome.failure, AnalysisFailure::none);
    ASSERT_TRUE(outcome.report.integrated);
    EXPECT_NEAR(*outcome.report.integrated, -23.0, 0.1);
    EXPECT_NEAR(*outcome.report.truePeak, -20.0, 0.05);
    // Peak to loudness ratio: -20 - (-23) = 3.
    EXPECT_NEAR(*outcome.report.plr, 3.0, 0.15);
    EXPECT_EQ(outcome.report.channels, 2);
    EXPECT_DOUBLE_EQ(outcome.report.seconds, 10.0);
    // Ten seconds give 100 curve values, one per 100 ms hop, and 1000 waveform columns of 10 ms
    // each.
    EXPECT_EQ(outcome.report.shortTerm.size(), 100u);
    EXPECT_EQ(outcome.report.columns.size(), 1000u);
    EXPECT_DOUBLE_EQ(outcome.report.waveColumnSeconds, 0.01);
}

TEST(LoudnessAnalyzer, EbuTech3341Sequences)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<double, double>> parts;
        double integrated;
    };
    // The sequences exercise the gates. In case 3 the ungated mean is about -24.2, so the relative
    // gate 10 below it drops the -36 parts; in case 4 the absolute gate at -70 also drops the -72
    // parts. In case 5 nothing is dropped, and 20.1 s at -20 with 40 s at -26 average in power to
    // -23.
    const Case cases[] = {
        {"1: -23 dBFS, 20 s", {{20.0, -23.0}}, -23.0},
        {"2: -33 dBFS, 20 s", {{20.0, -33.0}}, -33.0},
        {"3: -36/-23/-36", {{10.0, -36.0}, {60.0, -23.0}, {10.0, -36.0}}, -23.0},
        {"4: -72/-36/-23/-36/-72", {{10.0, -72.0}, {10.0, -36.0}, {60.0, -23.0}, {10.0, -36.0}, {10.0, -72.0}}, -23.0},
        {"5: -26/-20/-26", {{20.0, -26.0}, {20.1, -20.0}, {20.0, -26.0}}, -23.0},
    };
    for (const auto& c : cases)
    {
        const auto outcome = analysed(sections(c.parts));
        ASSERT_EQ(outcome.failure, AnalysisFailure::none) << c.name;
        ASSERT_TRUE(outcome.report.integrated) << c.name;
        EXPECT_NEAR(*outcome.report.integrated, c.integrated, 0.1) << c.name;
    }
    // Case 1 also reads -23 on the momentary and short-term scales.
    const auto steady = analysed(sections({{20.0, -23.0}}));
    EXPECT_NEAR(*steady.report.momentaryMax, -23.0, 0.1);
    EXPECT_NEAR(*steady.report.shortTermMax, -23.0, 0.1);
    // The last value shows that the meter still holds the level at the end, which a maximum alone
    // would not.
    EXPECT_NEAR(steady.report.momentary.back(), -23.0, 0.1);
}

TEST(LoudnessAnalyzer, EbuTech3342LoudnessRange)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<double, double>> parts;
        double lra;
    };
    // The range runs between a low and a high percentile of the gated short-term values, so brief
    // transitions between sections hardly matter. In case 4 the mean is about -26.7 and the gate
    // lies 20 below it, which drops the -50 parts but keeps -35: the range is -20 - (-35) = 15.
    const Case cases[] = {
        {"1: -20/-30", {{20.0, -20.0}, {20.0, -30.0}}, 10.0},
        {"2: -20/-15", {{20.0, -20.0}, {20.0, -15.0}}, 5.0},
        {"3: -40/-20", {{20.0, -40.0}, {20.0, -20.0}}, 20.0},
        {"4: -50/-35/-20/-35/-50", {{20.0, -50.0}, {20.0, -35.0}, {20.0, -20.0}, {20.0, -35.0}, {20.0, -50.0}}, 15.0},
    };
    for (const auto& c : cases)
    {
        const auto outcome = analysed(sections(c.parts));
        ASSERT_TRUE(outcome.report.lra) << c.name;
        EXPECT_NEAR(*outcome.report.lra, c.lra, 1.0) << c.name;
    }
}

TEST(LoudnessAnalyzer, TruePeakOfInterSamplePeaks)
{
    struct Case
    {
        double rate, hz, phase, dbfs;
    };
    // Sines whose peaks fall between samples: the sample peak reads low, the true peak must not.
    const Case cases[] = {
        {48000.0, 12000.0, std::numbers::pi / 4, -6.0},
        {48000.0, 8000.0, std::numbers::pi / 6, -3.0},
        {44100.0, 11025.0, std::numbers::pi / 4, 0.0},
        {48000.0, 1000.0, 0.0, -1.0},
    };
    for (const auto& c : cases)
    {
        Pcm pcm = test::silence(c.rate, 2, 1.0);
        const double amplitude = std::pow(10.0, c.dbfs / 20.0);
        // The phase decides where the samples land on the wave. In the first case there are four
        // per cycle, at 45, 135, 225 and 315 degrees, each at 0.707 of the amplitude, so the
        // largest sample is 3 dB under the true peak.
        for (std::size_t i = 0; i < pcm.frames(); ++i)
            pcm.channels[0][i] = pcm.channels[1][i] = static_cast<float>(
                amplitude * std::sin(2.0 * std::numbers::pi * c.hz * static_cast<double>(i) / c.rate + c.phase));
        const auto outcome = analysed(pcm);
        ASSERT_TRUE(outcome.report.truePeak) << c.hz;
        EXPECT_NEAR(*outcome.report.truePeak, c.dbfs, 0.2) << c.hz << " Hz at " << c.rate;
    }
}

TEST(LoudnessAnalyzer, DigitalSilenceHasNoReadings)
{
    const auto outcome = analysed(test::silence(48000.0, 2, 5.0));
    ASSERT_EQ(outcome.failure, AnalysisFailure::none);
    // Single readings stay empty when there is nothing to measure, but the curves keep one value
    // per hop and sit at the floor of -120, so their length still follows the time.
    const auto& r = outcome.report;
    EXPECT_FALSE(r.integrated);
    EXPECT_FALSE(r.truePeak);
    EXPECT_FALSE(r.lra);
    EXPECT_FALSE(r.plr);
    EXPECT_FALSE(r.shortTermMax);
    EXPECT_FALSE(r.momentaryMax);
    ASSERT_EQ(r.shortTerm.size(), 50u);
    for (float v : r.shortTerm)
        EXPECT_EQ(v, -120.0f);
    for (float v : r.momentary)
        EXPECT_EQ(v, -120.0f);
    EXPECT_FALSE(r.damaged);
}

TEST(LoudnessAnalyzer, ShortProgrammes)
{
    // 150 ms: one value per curve, 15 columns, nothing gated.
    const auto brief = analysed(test::sine(48000.0, 2, 0.15, 1000.0, -10.0));
    ASSERT_EQ(brief.failure, AnalysisFailure::none);
    // 150 ms is one and a half hops. The half hop adds no curve value but does add its columns,
    // hence 1 value and 15 columns.
    EXPECT_EQ(brief.report.shortTerm.size(), 1u);
    EXPECT_EQ(brief.report.momentary.size(), 1u);
    EXPECT_EQ(brief.report.columns.size(), 15u);
    // No 400 ms block was ever complete, so there is no integrated loudness, and the ratio that
    // depends on it is missing too. The true peak needs no block.
    EXPECT_FALSE(brief.report.integrated);
    EXPECT_FALSE(brief.report.lra);
    EXPECT_FALSE(brief.report.plr);
    EXPECT_TRUE(brief.report.truePeak);

    // Exactly 400 ms: one gating block and four hops.
    const auto block = analysed(test::sine(48000.0, 2, 0.4, 1000.0, -10.0));
    EXPECT_TRUE(block.report.integrated);
    EXPECT_TRUE(block.report.momentaryMax);
    // The short-term window is 3 s long and never filled, so there is no maximum.
    EXPECT_FALSE(block.report.shortTermMax);

    // Nothing at all.
    const auto empty = analysed(test::silence(48000.0, 2, 0.0));
    // A source without frames counts as a successful run with an empty report, not as a failure.
    ASSERT_EQ(empty.failure, AnalysisFailure::none);
    EXPECT_EQ(empty.report.seconds, 0.0);
    EXPECT_TRUE(empty.report.shortTerm.empty());
    EXPECT_TRUE(empty.report.columns.empty());
    EXPECT_FALSE(empty.report.truePeak);
}

TEST(LoudnessAnalyzer, VeryQuietAudioHasAPeakButNoLoudness)
{
    // The tone reads about -78 LUFS, under the absolute gate at -70, so no block counts. The peak
    // is not gated.
    const auto outcome = analysed(test::sine(48000.0, 2, 5.0, 1000.0, -78.0));
    EXPECT_FALSE(outcome.report.integrated);
    ASSERT_TRUE(outcome.report.truePeak);
    EXPECT_NEAR(*outcome.report.truePeak, -78.0, 0.1);
}

TEST(LoudnessAnalyzer, NonFiniteSamplesCountAsSilenceAndMarkTheReport)
{
    // The tone is in the right channel only, so taking the left one's NaNs as zero leaves the sum
    // unchanged. A NaN let into a recursive filter would stay there and spoil each later value.
    Pcm pcm = test::sine(48000.0, 2, 10.0, 1000.0, -20.0, {1});
    for (std::size_t i = 48000; i < 96000; ++i)
        pcm.channels[0][i] = std::numeric_limits<float>::quiet_NaN();
    const auto outcome = analysed(pcm);
    ASSERT_EQ(outcome.failure, AnalysisFailure::none);
    EXPECT_TRUE(outcome.report.damaged);
    ASSERT_TRUE(outcome.report.integrated);
    EXPECT_NEAR(*outcome.report.integrated, -23.0, 0.1); // the right channel still counts throughout
    EXPECT_NEAR(*outcome.report.truePeak, -20.0, 0.1);
}

TEST(LoudnessAnalyzer, UnsupportedFormats)
{
    struct Case
    {
        double rate;
        int channels;
        const char* text;
    };
    // The range message is for real numbers outside the limits; zero, negative and NaN values get
    // their own. NaN makes every ordered comparison false, so a plain test for "too low" or "too
    // high" would let it through.
    const Case cases[] = {
        {44100.0, 17, "44100 Hz, 17 channel(s): the meters take 8000 to 768000 Hz and 1 to 16 channels"},
        {4000.0, 2, "4000 Hz, 2 channel(s): the meters take 8000 to 768000 Hz and 1 to 16 channels"},
        {800000.0, 1, "800000 Hz, 1 channel(s): the meters take 8000 to 768000 Hz and 1 to 16 channels"},
        // Headers whose numbers are no channel count or rate at all are named as such.
        {48000.0, 0, "the header gives no valid channel count"},
        {48000.0, -1, "the header gives no valid channel count"},
        {0.0, 2, "the header gives no valid sample rate"},
        {std::nan(""), 2, "the header gives no valid sample rate"},
    };
    /** A source whose header says anything. */
    struct HeaderOnly : AudioSource
    {
        SourceFormat said;
        SourceFormat format() const override { return said; }
        // Zero frames means the end of the stream. The refusals have to come from the header
        // alone.
        int read(float* const*, int) override { return 0; }
    };
    for (const auto& c : cases)
    {
        HeaderOnly source;
        source.said = {c.rate, c.channels, 1};
        LoudnessAnalyzer analyzer;
        const auto outcome = analyzer.analyse(source, nullptr);
        EXPECT_EQ(outcome.failure, AnalysisFailure::unsupported);
        EXPECT_EQ(outcome.error, c.text);
    }
    const auto limits = LoudnessAnalyzer::limits();
    EXPECT_EQ(limits.minRate, 8000.0);
    EXPECT_EQ(limits.maxRate, 768000.0);
    EXPECT_EQ(limits.maxChannels, 16);
}

/** A source that announces a length of its own choosing and serves silence until `real` frames. */
class LyingSource : public AudioSource
{
public:
    LyingSource(std::int64_t announced, std::int64_t real) : announced(announced), real(real) {}
    SourceFormat format() const override { return {48000.0, 2, announced}; }
    // Delivers a constant 0.25 in both channels whatever length was announced. Once `real` frames
    // are out, k is 0 and the reader sees the end.
    int read(float* const* channels, int frames) override
    {
        const auto k = static_cast<int>(std::min<std::int64_t>(frames, real - position));
        for (int c = 0; c < 2; ++c)
            std::fill_n(channels[c], k, 0.25f);
        position += k;
        return k;
    }

private:
    std::int64_t announced, real, position = 0;
};

TEST(LoudnessAnalyzer, AnnouncedLengths)
{
    // One analyzer serves all the runs here, so a refused run must leave it fit for the next.
    LoudnessAnalyzer analyzer;
    // Longer than the meters can count: refused before anything is read.
    LyingSource endless(std::int64_t {1} << 62, 48000);
    const auto refused = analyzer.analyse(endless, nullptr);
    EXPECT_EQ(refused.failure, AnalysisFailure::tooLong);
    EXPECT_EQ(refused.error, "the meters cannot hold a programme this long");

    // A header that claims a month of audio reserves no month of memory, and the second
    // that really comes is measured in full. A stream of unknown length is measured too.
    for (std::int64_t announced : {std::int64_t {48000} * 3600 * 24 * 30, std::int64_t {-1}})
    {
        // A new source for each pass, since a run uses up its position.
        LyingSource liar(announced, 48000);
        const auto outcome = analyzer.analyse(liar, nullptr);
        ASSERT_EQ(outcome.failure, AnalysisFailure::none);
        // The duration comes from the frames that arrived, 48000 / 48000 = 1, and not from the
        // header.
        EXPECT_DOUBLE_EQ(outcome.report.seconds, 1.0);
        EXPECT_EQ(outcome.report.shortTerm.size(), 10u);
        EXPECT_EQ(outcome.report.columns.size(), 100u);
        EXPECT_TRUE(outcome.report.integrated);
    }

    // A header that claims less than the stream holds: blocks beyond the room sized from the
    // length (one second more than announced) leave the integrated loudness, the curves go on.
    LyingSource shy(48000, 48000 * 4);
    const auto shyOutcome = analyzer.analyse(shy, nullptr);
    ASSERT_EQ(shyOutcome.failure, AnalysisFailure::none);
    // Four seconds arrived though one was announced, and all 40 hops are on the curve.
    EXPECT_EQ(shyOutcome.report.shortTerm.size(), 40u);
}

TEST(LoudnessAnalyzer, SevenChannelsAreMeasured)
{
    // Checks that an odd channel count is accepted and reported; no level is asserted.
    const auto outcome = analysed(test::sine(44100.0, 7, 1.0, 1000.0, -20.0));
    ASSERT_EQ(outcome.failure, AnalysisFailure::none);
    EXPECT_EQ(outcome.report.channels, 7);
    EXPECT_TRUE(outcome.report.integrated);
}

/** A source that answers at most `chunk` frames a read and fails on the read that would start at `failAt`. */
class AwkwardSource : public AudioSource
{
public:
    // The default of -1 for `failAt` turns the failure off.
    AwkwardSource(const Pcm& p, int c, std::int64_t f = -1) : pcm(p), chunk(c), failAt(f) {}
    SourceFormat format() const override { return {pcm.rate, static_cast<int>(pcm.channels.size()), static_cast<std::int64_t>(pcm.frames())}; }
    int read(float* const* channels, int frames) override
    {
        // Tested before any copying, so the frames already delivered stay valid and `position`
        // does not move.
        if (failAt >= 0 && position >= failAt)
            return -1;
        // The explicit 64-bit type lets the two ints and the remaining length be compared. The
        // result never exceeds `frames`, so the cast back to int loses nothing, and at the end it
        // is 0.
        const auto k = static_cast<int>(std::min<std::int64_t>({frames, chunk, static_cast<std::int64_t>(pcm.frames()) - position}));
        for (std::size_t c = 0; c < pcm.channels.size(); ++c)
            std::copy_n(pcm.channels[c].data() + position, k, channels[c]);
        position += k;
        return k;
    }

private:
    // Only a reference, so the Pcm must outlive the source.
    const Pcm& pcm;
    int chunk;
    std::int64_t failAt;
    std::int64_t position = 0;
};

TEST(LoudnessAnalyzer, ShortReadsFillTheHop)
{
    const Pcm pcm = test::sine(48000.0, 2, 3.5, 440.0, -12.0);
    // 777 does not divide a hop of 4800 frames: six reads give 4662, and a seventh has to supply
    // the remaining 138.
    AwkwardSource source(pcm, 777);
    LoudnessAnalyzer analyzer;
    const auto a = analyzer.analyse(source, nullptr);
    const auto b = analysed(pcm);
    ASSERT_EQ(a.failure, AnalysisFailure::none);
    // Exact equality is meant. The same samples cut into the same hops must give identical
    // results; a short read taken for a whole hop would shift every later one.
    EXPECT_EQ(*a.report.integrated, *b.report.integrated);
    EXPECT_EQ(a.report.shortTerm, b.report.shortTerm);
    EXPECT_EQ(a.report.columns.size(), b.report.columns.size());
    EXPECT_EQ(*a.report.truePeak, *b.report.truePeak);
}

TEST(LoudnessAnalyzer, ReadFailureInTheThirdHop)
{
    const Pcm pcm = test::sine(48000.0, 2, 1.0, 440.0, -12.0);
    // Each read fills one 4800-frame hop, so the failure at 9600 hits the read for the third.
    AwkwardSource source(pcm, 4800, 9600);
    LoudnessAnalyzer analyzer;
    const auto outcome = analyzer.analyse(source, nullptr);
    EXPECT_EQ(outcome.failure, AnalysisFailure::readFailed);
    EXPECT_EQ(outcome.error, "the source failed to read after 9600 frames");
    EXPECT_EQ(outcome.framesRead, 9600);
    // Two hops were read, yet a failed run hands back no partial curves; only `framesRead` tells
    // how far it came.
    EXPECT_EQ(outcome.report.shortTerm.size(), 0u);
}

class Recorder : public AnalysisObserver
{
public:
    std::vector<double> fractions;
    std::vector<LoudnessReport> partials;
    // Not owned. Null means the run is never cancelled; otherwise the analyzer must outlive the
    // run.
    LoudnessAnalyzer* cancelAt50 = nullptr;
    bool partialsWanted = true;

    // Called from within analyse(), so cancel() here arrives while the run is going on.
    void progress(double fraction) override
    {
        fractions.push_back(fraction);
        if (cancelAt50 != nullptr && fraction >= 0.5)
            cancelAt50->cancel();
    }
    bool wantsPartial() override { return partialsWanted; }
    void partial(LoudnessReport report) override { partials.push_back(std::move(report)); }
};

TEST(LoudnessAnalyzer, ProgressAndPartialReports)
{
    const Pcm pcm = test::sine(48000.0, 2, 12.0, 440.0, -12.0);
    Recorder recorder;
    const auto outcome = analysed(pcm, &recorder);
    ASSERT_EQ(outcome.failure, AnalysisFailure::none);
    ASSERT_FALSE(recorder.fractions.empty());
    // Twelve seconds make 120 hops, but progress is told at most once per whole percent: 0 to 100
    // is 101 values.
    EXPECT_LE(recorder.fractions.size(), 101u);
    EXPECT_EQ(recorder.fractions.back(), 1.0);
    for (std::size_t i = 1; i < recorder.fractions.size(); ++i)
        EXPECT_GT(recorder.fractions[i], recorder.fractions[i - 1]);
    // This recorder always wants partials, so one comes with each progress call.
    ASSERT_EQ(recorder.partials.size(), recorder.fractions.size());
    const auto& half = recorder.partials[recorder.partials.size() / 2];
    // A partial report already carries the full length of the programme, while the gated loudness
    // and the true peak are left empty until the end.
    EXPECT_DOUBLE_EQ(half.seconds, 12.0);
    EXPECT_FALSE(half.integrated);
    EXPECT_FALSE(half.truePeak);
    EXPECT_GT(half.shortTerm.size(), 0u);
    EXPECT_LT(half.shortTerm.size(), 120u);
    // With 59 curve values, for example, 60 hops have been read and there are 600 columns.
    EXPECT_EQ(half.columns.size(), (half.shortTerm.size() + 1) * 10); // the hop just read has no curve value yet
    EXPECT_DOUBLE_EQ(half.waveColumnSeconds, 0.01);

    // Without a length there is no progress to tell.
    Recorder none;
    analysed(test::silence(48000.0, 2, 0.0), &none);
    EXPECT_TRUE(none.fractions.empty());
}

TEST(LoudnessAnalyzer, Cancellation)
{
    const Pcm pcm = test::sine(48000.0, 2, 5.0, 440.0, -12.0);
    PcmSource source(pcm.rate, pcm.pointers(), static_cast<std::int64_t>(pcm.frames()));
    LoudnessAnalyzer analyzer;
    analyzer.cancel(); // before the run: ignored
    // A request left over from before must not stop a new run, so this one has to finish normally.
    EXPECT_EQ(analyzer.analyse(source, nullptr).failure, AnalysisFailure::none);

    // The first source has been read to its end, so the second run needs its own.
    PcmSource again(pcm.rate, pcm.pointers(), static_cast<std::int64_t>(pcm.frames()));
    Recorder recorder;
    recorder.partialsWanted = false;
    recorder.cancelAt50 = &analyzer;
    const auto outcome = analyzer.analyse(again, &recorder);
    EXPECT_EQ(outcome.failure, AnalysisFailure::cancelled);
    EXPECT_EQ(outcome.error, "cancelled");
    // Unlike a failed read, a cancelled run reports no frames, although half of them were read.
    EXPECT_EQ(outcome.framesRead, 0);
    // Each of the 50 hops is worth 0.02, so one more hop after the cancel would report 0.52 and
    // miss the tolerance.
    EXPECT_NEAR(recorder.fractions.back(), 0.5, 0.011); // stopped at the next hop
}

TEST(LoudnessAnalyzer, WaveColumnsOfAMonoSource)
{
    const auto outcome = analysed(test::sine(48000.0, 1, 0.5, 1000.0, -6.0));
    ASSERT_EQ(outcome.report.columns.size(), 50u);
    // Column 20 covers 200 to 210 ms, ten whole cycles of the tone, so peak and RMS do not depend
    // on where it was cut. The amplitude is 10^(-6/20) = 0.501.
    const auto& column = outcome.report.columns[20];
    EXPECT_NEAR(column.peak, 0.501f, 0.002f);
    EXPECT_NEAR(column.rms, 0.501f / std::sqrt(2.0f), 0.003f);
    EXPECT_NEAR(column.envelope, 0.48f, 0.03f); // 1/8 ms averages of a 1 kHz sine
    EXPECT_GT(column.middle, column.low);
    EXPECT_GT(column.middle, column.high);
}

TEST(ClipRuns, CountsRunsOfThreeFullScaleSamples)
{
    struct Case
    {
        std::vector<float> left, right;
        int runs;
    };
    const float f = 1.0f, edge = 32767.0f / 32768.0f, nan = std::numeric_limits<float>::quiet_NaN();
    // Runs are counted per channel and once each, whatever their length: four samples left and
    // three right make 2, and five in a row make 1. Two and two with a 0.5 between make none. In
    // the third case 32767/32768 of either sign and NaN all count, but 0.999 does not.
    const Case cases[] = {
        {{f, f, f, f, 0}, {0, -f, -f, -f, 0}, 2},
        {{f, f, 0.5f, f, f}, {0, 0, 0, 0, 0}, 0},
        {{edge, -edge, nan, 0.999f, 0}, {0, 0, 0, 0, 0}, 1},
        {{f, f, f, f, f}, {0, 0, 0, 0, 0}, 1},
    };
    for (const auto& c : cases)
    {
        detail::ClipRuns clips;
        clips.prepare(2);
        const float* channels[] = {c.left.data(), c.right.data()};
        clips.feed(channels, static_cast<int>(c.left.size()));
        EXPECT_EQ(clips.count, c.runs);
    }
    // A run continues across feeds.
    detail::ClipRuns clips;
    clips.prepare(1);
    const float two[] = {f, f};
    const float* channel[] = {two};
    clips.feed(channel, 2);
    // Feeds the first sample of the same buffer again as the third in a row: 2 + 1 reaches three
    // only if the run length is kept between calls.
    clips.feed(channel, 1);
    EXPECT_EQ(clips.count, 1);
}

} // namespace
} // namespace orvello
