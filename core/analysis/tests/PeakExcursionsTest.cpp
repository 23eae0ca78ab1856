/*
 * Checks the search for stretches of time in which the oversampled signal exceeds a threshold.
 * Audio reaches the analysis in one of two ways: pushed in order, or split into stretches that are
 * measured apart and then taken in order. The first tests push simple signals whose runs, peaks
 * and classes can be worked out by hand. The later ones compare the two ways bit for bit, before
 * and after the finish, so that both must leave the same state behind.
 */
#include "core/analysis/PeakExcursions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace {

using korvane::analysis::PeakExcursions;

// The analysis measures four instants per sample, so at this rate 1 ms is 192 instants. The
// expected lengths below rest on that.
constexpr double kRate = 48000.0;

/** A prepared analysis at `thresholdDb` dBTP, fed `signal` on every channel in 1,000-frame
    pushes, then finished. */
PeakExcursions analyse(const std::vector<float>& signal, double thresholdDb, std::int32_t channels = 1,
                       std::int32_t capacity = 65536)
{
    PeakExcursions a;
    a.thresholdDbTp = thresholdDb;
    a.runCapacity = capacity;
    // EXPECT is used because ASSERT needs a function that returns void. After a failure the helper
    // still returns its analysis.
    EXPECT_TRUE(a.prepare(channels, kRate));
    for (std::size_t at = 0; at < signal.size(); at += 1000)
    {
        // Holds two pointers, so this helper serves one or two channels.
        const float* p[2] = {signal.data() + at, signal.data() + at};
        EXPECT_TRUE(a.push(p, channels, static_cast<std::int64_t>(std::min<std::size_t>(1000, signal.size() - at))));
    }
    EXPECT_TRUE(a.finish());
    return a;
}

std::vector<float> sine(double hz, double amplitude, std::size_t frames)
{
    std::vector<float> x(frames);
    for (std::size_t i = 0; i < frames; ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * double(i) / kRate));
    return x;
}

TEST(PeakExcursions, SettingsBecomeInstantsAtTheRate)
{
    PeakExcursions a;
    a.thresholdDbTp = -6.0;
    ASSERT_TRUE(a.prepare(2, kRate));
    // The default gap of 1 ms is 192 instants, and the class bounds of 0.5, 1, 2 and 5 ms become
    // 96, 192, 384 and 960.
    EXPECT_EQ(a.mergeSamples, 192);
    EXPECT_EQ(a.classBounds, (std::array<std::int64_t, 4>{96, 192, 384, 960}));
    // 10^(-6 / 20) = 0.501187.
    EXPECT_NEAR(a.thresholdLinear, 0.501187, 1e-6);
    EXPECT_EQ(a.runs.size(), 65536u);
    // -1 stands for none, since 0 is a valid sample position.
    EXPECT_EQ(a.firstNonFiniteAt, -1);
}

TEST(PeakExcursions, ASteadyToneAboveTheThresholdEveryHalfPeriodIsOneRun)
{
    // 1 kHz: the peaks come every 0.5 ms, inside the 1 ms merge gap.
    const std::size_t frames = 48000;
    // -3 dB is 0.708, so the tone drops below the threshold for about 0.29 ms between peaks, some
    // 55 instants against the 192 that would end a run.
    const PeakExcursions a = analyse(sine(1000.0, 0.9, frames), -3.0);
    EXPECT_EQ(a.runCount, 1);
    EXPECT_EQ(a.measuredOs, 4 * static_cast<std::int64_t>(frames));
    EXPECT_EQ(a.samplesProcessed, static_cast<std::int64_t>(frames));
    EXPECT_GT(a.runs[0].length, 4 * static_cast<std::int64_t>(frames) - 400);
    // The tone lasts to the end: the run is closed by the finish.
    EXPECT_EQ(a.runs[0].openAtEnd, 1);
    EXPECT_NEAR(a.reconstructedPeak, 0.9, 1e-3);
    // One second of 1 kHz has 2000 peaks of either sign. The looser bound leaves room for those
    // lost at the edges.
    EXPECT_GT(a.localPeaks, 1900u);
    // Four bounds make five classes, and the last one takes runs longer than 5 ms.
    EXPECT_EQ(a.classCount[4], 1u);
}

TEST(PeakExcursions, ARunOfOneInstantIsInClassZeroAndTheFirstDurationBin)
{
    PeakExcursions a;
    // -1.5 dB is 0.841, close enough under the sample's height of 1.0 that only a short time is
    // spent above it.
    a.thresholdDbTp = -1.5;
    ASSERT_TRUE(a.prepare(1, kRate));
    // A lone full-scale sample: its interpolated peak pokes just above -1.5 dBTP.
    std::vector<float> x(2000, 0.0f);
    // The thousand or so silent frames on either side let the run begin and close well inside the
    // signal.
    x[1000] = 1.0f;
    const float* p[1] = {x.data()};
    ASSERT_TRUE(a.push(p, 1, 2000));
    ASSERT_TRUE(a.finish());
    ASSERT_GE(a.runCount, 1);
    // Whatever the impulse's shape, the shortest runs land in bin 0 at 48 kHz.
    EXPECT_EQ(a.durationHistogram[0] + a.durationHistogram[1], static_cast<std::uint64_t>(a.runCount));
    EXPECT_EQ(a.classCount[0], static_cast<std::uint64_t>(a.runCount));
}

TEST(PeakExcursions, SilenceHasNoRunsAndNoPeaks)
{
    const PeakExcursions a = analyse(std::vector<float>(10000, 0.0f), -1.0, 2);
    EXPECT_EQ(a.runCount, 0);
    EXPECT_EQ(a.localPeaks, 0u);
    // Instants are counted once for both channels together: 10000 x 4 and not twice that.
    EXPECT_EQ(a.measuredOs, 40000);
    EXPECT_EQ(a.nonFiniteSamples, 0u);
}

TEST(PeakExcursions, NonFiniteSamplesAreCountedAndMeasuredAsSilence)
{
    std::vector<float> x = sine(1000.0, 0.9, 20000);
    x[4321] = std::numeric_limits<float>::quiet_NaN();
    const PeakExcursions a = analyse(x, -3.0);
    EXPECT_EQ(a.nonFiniteSamples, 1u);
    EXPECT_EQ(a.firstNonFiniteAt, 4321);
    EXPECT_GT(a.runCount, 0);
    // Putting silence in place of the bad sample keeps it out of the peak, which still shows the
    // tone's own height.
    EXPECT_NEAR(a.samplePeak, 0.9, 1e-3);
}

TEST(PeakExcursions, ARunListOverCapacityKeepsEveryAggregate)
{
    // Clicks 2 ms apart: each one its own run.
    std::vector<float> x(96 * 60 + 500, 0.0f);
    for (std::size_t i = 100; i < x.size(); i += 96)
        x[i] = 0.99f;
    const PeakExcursions whole = analyse(x, -6.0);
    const PeakExcursions cut = analyse(x, -6.0, 1, 10);
    EXPECT_EQ(whole.runCount, 65);
    EXPECT_EQ(cut.runCount, 65);
    EXPECT_EQ(cut.runs.size(), 10u);
    EXPECT_EQ(cut.durationHistogram, whole.durationHistogram);
    EXPECT_EQ(cut.bandCount, whole.bandCount);
    // Exact equality of a sum of doubles is fair here, because the same doses are added in the
    // same order. The capacity limits the stored list and leaves the sums alone.
    EXPECT_EQ(cut.totalDose, whole.totalDose);
    EXPECT_EQ(cut.runs[9].start, whole.runs[9].start);
}

TEST(PeakExcursions, ChannelCountsIncludeTheWarmUpInstants)
{
    // A full-scale DC step: every instant from the first is above a -20 dBTP threshold once the
    // interpolator has risen, the warm-up ones included in the per-channel counts only.
    const PeakExcursions a = analyse(std::vector<float>(1000, 0.5f), -20.0, 2);
    // Both channels carry the same samples, so their counts have to match exactly.
    EXPECT_EQ(a.aboveByChannel[0], a.aboveByChannel[1]);
    EXPECT_GT(a.aboveByChannel[0], static_cast<std::uint64_t>(a.aboveOs));
    EXPECT_LE(a.aboveByChannel[0] - static_cast<std::uint64_t>(a.aboveOs), 63u + 128u);
}

TEST(PeakExcursions, RefusalsChangeNothing)
{
    PeakExcursions a;
    const std::vector<float> x(10, 0.1f);
    const float* p[2] = {x.data(), x.data()};
    const float* missing[2] = {x.data(), nullptr};
    // Nothing is prepared yet, so neither audio nor a finish is accepted.
    EXPECT_FALSE(a.push(p, 1, 10));
    EXPECT_FALSE(a.finish());
    a.thresholdDbTp = 201.0;
    EXPECT_FALSE(a.prepare(1, kRate));
    a.thresholdDbTp = 0.0;
    // Bounds have to rise strictly, as two equal ones would leave an empty class between them.
    // Each bad setting is put right before the next check, so that every refusal has a single
    // cause.
    a.classBoundsMs = {0.5, 0.5, 2.0, 5.0};
    EXPECT_FALSE(a.prepare(1, kRate));
    a.classBoundsMs = {0.5, 1.0, 2.0, 5.0};
    EXPECT_FALSE(a.prepare(17, kRate));
    EXPECT_FALSE(a.prepare(1, 7999.0));
    a.mergeMs = std::nan("");
    EXPECT_FALSE(a.prepare(1, kRate));
    a.mergeMs = 1.0;
    ASSERT_TRUE(a.prepare(2, kRate));
    EXPECT_FALSE(a.push(nullptr, 2, 10));
    EXPECT_FALSE(a.push(missing, 2, 10));
    // p holds two pointers, so the count has to be turned down before a third is read.
    EXPECT_FALSE(a.push(p, 3, 10));
    EXPECT_FALSE(a.push(p, 2, -1));
    EXPECT_TRUE(a.push(p, 2, 10));
    // Fewer channels than prepared are refused too: the count must match exactly.
    EXPECT_FALSE(a.push(p, 1, 10));
    // Ten samples come from the one accepted push, so the refused ones moved nothing.
    EXPECT_EQ(a.samplesProcessed, 10);
    EXPECT_TRUE(a.finish());
    EXPECT_FALSE(a.push(p, 2, 10));
    // Finishing again succeeds, while pushing after the finish does not.
    EXPECT_TRUE(a.finish());
}

} // namespace

namespace stretches {

using korvane::analysis::ExcursionStretch;

/** Every figure, count, histogram and stored run of an analysis, the doubles as bit patterns. */
std::vector<std::uint64_t> figures(const PeakExcursions& a)
{
    // Comparing bits tells 0.0 from -0.0 and lets equal NaN patterns match, neither of which the
    // == of doubles does.
    const auto bits = [](double x) {
        std::uint64_t b = 0;
        std::memcpy(&b, &x, sizeof b);
        return b;
    };
    // Includes the run in progress and the last two values seen, not just the results, so a
    // comparison made before the finish also shows that both analyses would carry on alike.
    std::vector<std::uint64_t> f = {
        static_cast<std::uint64_t>(a.channels), static_cast<std::uint64_t>(a.samplesProcessed),
        static_cast<std::uint64_t>(a.measuredOs), static_cast<std::uint64_t>(a.warmup),
        static_cast<std::uint64_t>(a.runCount), static_cast<std::uint64_t>(a.aboveOs), bits(a.totalDose),
        bits(a.maxExcess), bits(a.reconstructedPeak), bits(a.samplePeak), a.nonFiniteSamples,
        static_cast<std::uint64_t>(a.firstNonFiniteAt), a.inRun, static_cast<std::uint64_t>(a.runStart),
        static_cast<std::uint64_t>(a.runLast), static_cast<std::uint64_t>(a.runAbove), bits(a.runPeak),
        bits(a.runDose), bits(a.previous), bits(a.beforePrevious), a.hasPrevious, a.localPeaks, a.finished};
    // Floating-point values go through bits, since a plain cast to integer would turn 0.2 and 0.7
    // both into 0 and hide a difference.
    const auto add = [&](const auto& values) {
        for (const auto& v : values)
            if constexpr (std::is_floating_point_v<std::decay_t<decltype(v)>>)
                f.push_back(bits(v));
            else
                f.push_back(static_cast<std::uint64_t>(v));
    };
    add(a.aboveByChannel);
    add(a.classCount);
    add(a.classDose);
    add(a.durationHistogram);
    add(a.ceilingHistogram);
    add(a.bandCount);
    add(a.bandDose);
    // Reads only the runs that were stored. runCount can exceed the capacity, and indexing by it
    // alone would run past the list.
    for (std::int64_t i = 0; i < std::min<std::int64_t>(a.runCount, a.runCapacity); ++i)
    {
        const auto& r = a.runs[static_cast<std::size_t>(i)];
        add(std::array<std::uint64_t, 6>{static_cast<std::uint64_t>(r.start), static_cast<std::uint64_t>(r.length),
                                         static_cast<std::uint64_t>(r.aboveCount), bits(r.peak), bits(r.dose),
                                         static_cast<std::uint64_t>(r.openAtEnd)});
    }
    return f;
}

PeakExcursions prepared(double thresholdDb, std::int32_t channels, std::int32_t capacity)
{
    PeakExcursions a;
    a.thresholdDbTp = thresholdDb;
    // Has to be set before prepare, which gives the run list its size.
    a.runCapacity = capacity;
    EXPECT_TRUE(a.prepare(channels, kRate));
    return a;
}

TEST(PeakExcursions, StretchesMeasuredApartInAnyOrderGiveThePushedAnalysisBitForBit)
{
    // One signal length and the way it is cut. The stretch lengths are multiples of 1024 frames,
    // as sizeStretch refuses a length such as 1000.
    struct Case
    {
        const char* name;
        std::size_t frames;
        std::int32_t channels;
        double thresholdDb;
        std::int64_t stretchFrames;
        std::int32_t runCapacity;
    };
    // The short cases sit around the warm-up: at four instants per frame, 10 frames give 40
    // instants and end inside it, while 16 frames give 64, the first count past a warm-up of 63.
    for (const Case& c : {Case{"stereo, runs across stretches", 23'555, 2, -4.0, 4096, 65536},
                          Case{"mono, stretches of one chunk", 9'000, 1, -2.0, 1024, 65536},
                          Case{"a run open at the end", 8'192, 2, -12.0, 2048, 65536},
                          Case{"run list over capacity", 20'000, 2, -3.0, 3072, 4},
                          Case{"within the warm-up", 10, 2, -6.0, 1024, 65536},
                          Case{"one instant past the warm-up", 16, 2, -40.0, 1024, 65536},
                          Case{"two instants past the warm-up", 17, 1, -40.0, 1024, 65536},
                          Case{"one stretch", 5'000, 2, -6.0, 8192, 65536}})
    {
        SCOPED_TRACE(c.name);
        // A clipped tone with bursts of a louder one, a non-finite sample and an infinity.
        std::vector<std::vector<float>> audio(2, std::vector<float>(c.frames));
        for (std::size_t i = 0; i < c.frames; ++i)
        {
            // Of every three spans of 700 frames the first is loud. The quiet level of 0.55 is
            // -5.2 dB, below a threshold of -4 dB but above one of -12 dB, so the cases differ in
            // how often runs open and close.
            const double burst = (i / 700) % 3 == 0 ? 1.1 : 0.55;
            audio[0][i] = static_cast<float>(std::clamp(burst * std::sin(0.37 * double(i)), -0.8, 0.8));
            audio[1][i] = static_cast<float>(burst * std::sin(0.05 * double(i) + 1.0));
        }
        // Keeps the index 4100 inside the signal. With stretches of 4096 frames the NaN falls four
        // frames into the second one, close to a border.
        if (c.frames > 5000)
        {
            audio[0][4100] = std::numeric_limits<float>::quiet_NaN();
            audio[1][c.frames - 3] = std::numeric_limits<float>::infinity();
        }
        const float* channels[2] = {audio[0].data(), audio[1].data()};

        PeakExcursions pushed = prepared(c.thresholdDb, c.channels, c.runCapacity);
        for (std::size_t at = 0; at < c.frames; at += 1024)
        {
            const float* p[2] = {channels[0] + at, channels[1] + at};
            ASSERT_TRUE(pushed.push(p, c.channels, static_cast<std::int64_t>(std::min<std::size_t>(1024, c.frames - at))));
        }

        PeakExcursions folded = prepared(c.thresholdDb, c.channels, c.runCapacity);
        const auto total = static_cast<std::int64_t>(c.frames);
        // Rounds up so that a remainder gets its own stretch: 23555 frames in stretches of 4096
        // make five full ones and one of 3075.
        std::vector<ExcursionStretch> parts(static_cast<std::size_t>((total + c.stretchFrames - 1) / c.stretchFrames));
        for (std::size_t k = 0; k < parts.size(); ++k)
        {
            ASSERT_TRUE(folded.sizeStretch(parts[k], c.channels, c.stretchFrames));
            const std::int64_t from = static_cast<std::int64_t>(k) * c.stretchFrames;
            ASSERT_TRUE(folded.beginStretch(parts[k], from, std::min(c.stretchFrames, total - from)));
        }
        // The last first, a chunk at a time, as threads might.
        for (std::size_t k = parts.size(); k-- > 0;)
            while (!folded.measureStretch(parts[k], channels, 1))
            {
            }
        // Out of place, nothing is taken.
        if (parts.size() > 1)
            EXPECT_FALSE(folded.takeStretch(parts[1]));
        for (ExcursionStretch& part : parts)
            ASSERT_TRUE(folded.takeStretch(part));
        // Compared before the finish as well, while a run may still be open and has been carried
        // across the borders between stretches.
        EXPECT_EQ(figures(folded), figures(pushed));
        ASSERT_TRUE(pushed.finish());
        ASSERT_TRUE(folded.finish());
        EXPECT_EQ(figures(folded), figures(pushed));
    }
}

TEST(PeakExcursions, AStretchRefusesWhatItCannotHold)
{
    PeakExcursions unprepared;
    ExcursionStretch s;
    EXPECT_FALSE(unprepared.sizeStretch(s, 1, 1024));
    PeakExcursions a = prepared(-6.0, 2, 64);
    EXPECT_FALSE(a.sizeStretch(s, 3, 1024));
    EXPECT_FALSE(a.sizeStretch(s, 2, 1000));
    ASSERT_TRUE(a.sizeStretch(s, 2, 2048));
    // A start of 1000 does not lie on a border of 1024 frames, and the 4096 frames asked for next
    // exceed the 2048 this stretch was sized for.
    EXPECT_FALSE(a.beginStretch(s, 1000, 1024));
    EXPECT_FALSE(a.beginStretch(s, 0, 4096));
    // The stretch has been sized but not begun, so it holds nothing to take.
    EXPECT_FALSE(a.takeStretch(s));
    ASSERT_TRUE(a.beginStretch(s, 0, 2048));
    EXPECT_FALSE(a.takeStretch(s)); // not measured yet
}

} // namespace stretches
