/*
 * Checks how the outcome of a PeakExcursions analysis is turned into a result header with named
 * numbers and arrays. A helper runs a signal through the whole chain of prepare, push, finish and
 * read, and the tests then look up numbers by name. The signals cover silence, a tone with one
 * NaN, a run list beyond its capacity and a bass tone. They show that a non-finite sample fails
 * the result, while a truncated run list only makes it incomplete.
 */
#include "core/session/detail/results/NeedlesResult.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

namespace {

using korvane::analysis::PeakExcursions;
using korvane::session::MeasurementReason;
using korvane::session::MeasurementResult;
using korvane::session::MeasurementStatus;
using korvane::session::detail::NeedlesResult;

constexpr double kRate = 48000.0;

// Runs the complete analysis in its constructor, so a test gets an object whose header is already
// filled. The analysis and the result stay members and live as long as the header that was read
// from them.
struct Read
{
    PeakExcursions analysis;
    std::unique_ptr<NeedlesResult> result = std::make_unique<NeedlesResult>();
    MeasurementResult header;

    // The order matters: threshold and capacity are set before prepare, and finish comes after the
    // last block and before read. The expectations don't stop the constructor, so a failed step is
    // reported and the later ones still run.
    Read(const std::vector<float>& signal, double thresholdDb, std::int32_t capacity = 65536)
    {
        analysis.thresholdDbTp = thresholdDb;
        analysis.runCapacity = capacity;
        EXPECT_TRUE(analysis.prepare(2, kRate));
        // Feeds blocks of 1024 frames with a shorter last one: 30000 frames give 29 full blocks
        // and one of 304.
        for (std::size_t at = 0; at < signal.size(); at += 1024)
        {
            // Both channels point at the same samples. Counts of samples therefore double, while a
            // click that hits both channels at once still counts as one run.
            const float* p[2] = {signal.data() + at, signal.data() + at};
            EXPECT_TRUE(analysis.push(p, 2, static_cast<std::int64_t>(std::min<std::size_t>(1024, signal.size() - at))));
        }
        EXPECT_TRUE(analysis.finish());
        header.analyzer = 12;
        result->read(analysis, header);
    }

    // Searches the header's numbers in order. A number without a value fails the test, and so does
    // an unknown name; the 0.0 returned for the latter can't pass for a measured zero.
    double number(std::string_view name) const
    {
        for (std::size_t i = 0; i < header.numberCount; ++i)
            if (std::string_view(header.numbers[i].name, header.numbers[i].nameLength) == name)
            {
                EXPECT_TRUE(header.numbers[i].hasValue) << name;
                return header.numbers[i].value;
            }
        ADD_FAILURE() << name;
        return 0.0;
    }
};

TEST(NeedlesResult, SilenceIsReadyWithoutRunsOrPeaks)
{
    const Read r(std::vector<float>(48000, 0.0f), -3.0);
    EXPECT_EQ(r.header.status, MeasurementStatus::ready);
    EXPECT_EQ(r.header.reason, MeasurementReason::none);
    EXPECT_EQ(r.header.numberCount, 29u);
    EXPECT_EQ(r.header.arrayCount, 5u);
    EXPECT_EQ(r.header.frames, 48000);
    EXPECT_TRUE(r.header.complete);
    // Silence has no peaks to form a share from, so the densities read -1, which no real share can
    // be. The percentile in contrast reads plain 0.
    EXPECT_EQ(r.number("ceilingDensity"), -1.0);
    EXPECT_EQ(r.number("ceilingDensityAbove"), -1.0);
    EXPECT_EQ(r.number("p90Ms"), 0.0);
    EXPECT_EQ(r.number("valid"), 1.0);
    EXPECT_EQ(r.number("reason"), 0.0);
    // Four measured positions per frame: 48000 frames give 192000.
    EXPECT_EQ(r.number("measuredOs"), 4.0 * 48000);
    EXPECT_EQ(r.number("firstNonFiniteAt"), -1.0);
    const std::uint64_t rows[5] = {2048, 2240, 30, 5, 2};
    const std::uint32_t columns[5] = {1, 1, 3, 3, 1};
    for (std::size_t a = 0; a < 5; ++a)
    {
        EXPECT_EQ(r.header.arrays[a].rows, rows[a]);
        EXPECT_EQ(r.header.arrays[a].columns, columns[a]);
        EXPECT_TRUE(r.header.arrays[a].complete);
    }
    // Band 3's lower edge is 40 Hz; the last class is unbounded.
    EXPECT_DOUBLE_EQ(r.header.arrays[2].values[9], 40.0);
    // The values lie row by row. With 3 columns, index 12 is row 4, column 0, the last of the 5
    // classes, just as index 9 above is row 3, column 0.
    EXPECT_TRUE(std::isinf(r.header.arrays[3].values[12]));
}

TEST(NeedlesResult, ANonFiniteSampleFailsTheResultButKeepsTheAggregates)
{
    std::vector<float> x(30000);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(0.9 * std::sin(2.0 * M_PI * 1000.0 * double(i) / kRate));
    // One NaN in the signal reaches both channels, so two non-finite samples are counted, but at a
    // single position, 2222.
    x[2222] = std::numeric_limits<float>::quiet_NaN();
    const Read r(x, -3.0);
    EXPECT_EQ(r.header.status, MeasurementStatus::willNotCome);
    EXPECT_EQ(r.header.reason, MeasurementReason::nonFinite);
    EXPECT_EQ(r.number("nonFiniteSamples"), 2.0);
    EXPECT_EQ(r.number("firstNonFiniteAt"), 2222.0);
    EXPECT_EQ(r.number("valid"), 0.0);
    EXPECT_EQ(r.number("reason"), 3.0);
    EXPECT_EQ(r.number("aggregatesComplete"), 0.0);
    EXPECT_GT(r.number("runCount"), 0.0);
    // A steady 1 kHz tone: its peaks all sit at the top, within 0.2 dB.
    EXPECT_GT(r.number("ceilingDensity"), 0.99);
}

TEST(NeedlesResult, ARunListOverCapacityIsTruncatedAndIncomplete)
{
    std::vector<float> x(96 * 40, 0.0f);
    // One click every 96 samples, from 50 up to 3794, makes 40 clicks. Each of 0.99 lies well
    // above the threshold of -6 dB, about 0.5, and only 16 runs can be stored.
    for (std::size_t i = 50; i < x.size(); i += 96)
        x[i] = 0.99f;
    const Read r(x, -6.0, 16);
    EXPECT_TRUE(r.result->runsTruncated);
    // Counting goes on after the list is full: 40 runs found, 16 stored.
    EXPECT_EQ(r.number("runCount"), 40.0);
    EXPECT_EQ(r.number("storedRunCount"), 16.0);
    EXPECT_EQ(r.number("runsComplete"), 0.0);
    EXPECT_EQ(r.header.status, MeasurementStatus::ready);
    EXPECT_EQ(r.header.total, 40);
    // A truncated list counts as nothing done, not as 16 of 40. The status stays ready, so a
    // reader has to look at complete to notice the missing runs.
    EXPECT_EQ(r.header.done, 0);
    EXPECT_FALSE(r.header.complete);
    // Clicks of a fraction of a millisecond: short runs, high apparent frequencies, no bass.
    EXPECT_LT(r.number("p90Ms"), 0.5);
    EXPECT_EQ(r.number("bassDoseShare"), 0.0);
    // The rate uses the full count of 40, not the stored 16: 3840 samples last 0.08 s, which gives
    // 30000 runs per minute.
    EXPECT_NEAR(r.number("runsPerMinute"), 40.0 * 60.0 / (double(x.size()) / kRate), 1e-9);
}

TEST(NeedlesResult, BassDoseCountsTheBandsBelowTwoHundredHertz)
{
    // A 60 Hz tone that crosses the threshold for about a quarter period at each crest: runs of
    // a few milliseconds whose apparent frequency lies in the bass bands.
    std::vector<float> x(48000);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(0.9 * std::sin(2.0 * M_PI * 60.0 * double(i) / kRate));
    const Read r(x, -2.0);
    // One second of 60 Hz has 60 positive and 60 negative crests. More than 100 runs is possible
    // only if both polarities are counted.
    EXPECT_GT(r.number("runCount"), 100.0);
    EXPECT_NEAR(r.number("bassDoseShare"), 1.0, 1e-12);
}

} // namespace
