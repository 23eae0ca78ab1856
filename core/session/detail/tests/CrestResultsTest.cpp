/*
 * Runs synthetic signals through the crest analyser and checks the numbers, arrays and reasons
 * written from it. Most tests build one Measured, whose constructor does the whole analysis and
 * both passes over the blocks, and then only read its store. The last test skips the analyser and
 * hands a made-up block row straight to the activity decision, to hit its limits exactly.
 */
#include "core/session/detail/results/CrestResults.h"

#include "core/math/math.h"

#include "core/session/detail/tests/StoreNumber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

namespace {

using korvane::analysis::BandCrest;
using korvane::session::MeasurementArray;
using korvane::session::MeasurementNumber;
using korvane::session::MeasurementReason;
using korvane::session::detail::CrestResults;
using korvane::session::detail::MeasurementStore;

constexpr std::uint32_t kRate = 48000;
// A tenth of a second at 48 kHz.
constexpr std::uint64_t kHop = 4800;

/** The crest result of a stereo source whose both channels carry `signal`, written the way the
    scheduler writes it: numbers and arrays, block rows with the programme sums, the programme
    numbers, then the activity rows. */
struct Measured
{
    BandCrest crest;
    MeasurementStore store;

    explicit Measured(const std::vector<float>& signal)
    {
        // Everything happens in the constructor because the steps depend on each other: the
        // analyser must be finished before its blocks are counted, and the store needs its room
        // before rows are written through its pointers.
        const std::uint64_t frames = signal.size();
        EXPECT_TRUE(crest.prepare(2, frames, kRate));
        for (std::uint64_t at = 0; at < frames; at += 1024)
        {
            const float* channels[2] = {signal.data() + at, signal.data() + at};
            // The last feed is shorter when the length is no multiple of 1024; 19200 frames end
            // with a feed of 768.
            EXPECT_TRUE(crest.feed(channels, 2, static_cast<std::int32_t>(std::min<std::uint64_t>(1024, frames - at))));
        }
        crest.finish();
        // Each block takes 10 + 5 + 1 = 16 values over the three arrays, so 16 per hop of capacity
        // is enough, there being no more blocks than hops.
        EXPECT_TRUE(store.reserveValues(16 * crest.capacity));
        CrestResults::write(store, crest, frames, kRate);
        const std::uint64_t k = CrestResults::blockCount(crest);
        double sum = 0.0;
        std::uint64_t counted = 0;
        for (std::uint64_t j = 0; j < k; ++j)
        {
            CrestResults::blockRow(crest, j, store.values(0) + 10 * j, store.values(2) + j);
            // Value 9 of a block row is its plain mean square. Blocks that fail the gate stay out
            // of both the sum and the count.
            if (CrestResults::countsForProgramme(store.values(0)[10 * j + 9]))
            {
                sum += store.values(0)[10 * j + 9];
                ++counted;
            }
        }
        const double power = CrestResults::programme(store, sum, counted);
        // A second pass is needed because the power that activity is judged against is known only
        // after all blocks have been summed.
        for (std::uint64_t j = 0; j < k; ++j)
            CrestResults::activityRow(crest, store.values(0) + 10 * j, store.values(2)[j], power,
                                      store.values(1) + 5 * j);
    }

    const MeasurementNumber& number(std::string_view name) const
    {
        return korvane::session::detail::storeNumber(store, name);
    }
    double value(std::string_view name) const { return number(name).value; }
    const MeasurementArray& array(std::size_t i) const { return store.arrays()[i]; }
};

std::vector<float> sine(double hz, double amplitude, std::uint64_t frames)
{
    std::vector<float> x(frames);
    for (std::uint64_t i = 0; i < frames; ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * double(i) / kRate));
    return x;
}

TEST(CrestResults, FourHopsMakeOneBlockWithOneRowInEveryArray)
{
    // Four hops are the least that fill a block, so this is the smallest source with a result.
    const Measured m(sine(700.0, 0.5, 4 * kHop));
    ASSERT_EQ(m.crest.recordsStored, 4u);
    EXPECT_EQ(m.value("sampleRate"), 48000.0);
    EXPECT_EQ(m.value("hopSamples"), 4800.0);
    EXPECT_EQ(m.value("blockHops"), 4.0);
    EXPECT_EQ(m.value("blockCount"), 1.0);
    EXPECT_EQ(m.value("invalidReason"), 0.0);
    EXPECT_EQ(m.value("widestChannels"), 2.0);
    EXPECT_EQ(m.value("firstNonFiniteAt"), -1.0);
    EXPECT_EQ(m.value("bandEdgeHz[1]"), 2000.0);
    EXPECT_EQ(m.store.numberCount(), 21u);
    ASSERT_EQ(m.store.arrayCount(), 3u);
    const std::uint32_t columns[3] = {10, 5, 1};
    for (std::size_t a = 0; a < 3; ++a)
    {
        EXPECT_EQ(m.array(a).rows, 1u);
        EXPECT_EQ(m.array(a).expectedRows, 1u);
        EXPECT_EQ(m.array(a).columns, columns[a]);
        EXPECT_TRUE(m.array(a).complete);
        EXPECT_EQ(m.array(a).grid.framesPerRow, kHop);
        EXPECT_EQ(m.array(a).grid.sourceFrames, 4 * kHop);
    }
    // The block's peaks are the largest of its hops, its mean squares the sums over all samples.
    const double* block = m.array(0).values;
    // Recomputes the second band's values from the raw hop records, which hold 10 values per hop.
    // The mean square divides the summed squares by the summed sample counts, not the hop means by
    // four, while the plain mean square is the average of the four hop values.
    double peak2 = 0.0, sum2 = 0.0, samples = 0.0, plain = 0.0;
    for (std::size_t h = 0; h < 4; ++h)
    {
        peak2 = std::max(peak2, m.crest.records[10 * h + 2]);
        sum2 += m.crest.records[10 * h + 3];
        samples += static_cast<double>(m.crest.recordCounts[h]);
        plain += m.crest.plainMeanSquares[h];
    }
    EXPECT_EQ(block[2], peak2);
    EXPECT_EQ(block[3], sum2 / samples);
    EXPECT_EQ(block[9], plain / 4.0);
    // A sine of amplitude 0.5 has a mean square of 0.5² / 2 = 0.125, about -9.03 dB.
    EXPECT_NEAR(block[9], 0.125, 1e-3);
    // A 700 Hz tone is band 2's: the block is active there and in no other band.
    const double* active = m.array(1).values;
    EXPECT_EQ(active[0], 0.0);
    EXPECT_EQ(active[1], 1.0);
    EXPECT_EQ(active[3], 0.0);
    EXPECT_EQ(active[4], 1.0);
    EXPECT_NEAR(m.value("programmeMeanSquareDb"), 10.0 * std::log10(0.125), 0.01);
    // The floor lies 42 dB below the programme, here near -51.03 dB.
    EXPECT_NEAR(m.value("activityFloorDb"), 10.0 * std::log10(0.125) - 42.0, 0.01);
    EXPECT_EQ(CrestResults::reasonOf(m.crest), MeasurementReason::none);
}

TEST(CrestResults, SilenceHasNoProgrammeAndNoActiveBlock)
{
    // Blocks overlap and advance one hop at a time, so 10 hops give 10 - 4 + 1 = 7 of them.
    const Measured m(std::vector<float>(10 * kHop, 0.0f));
    EXPECT_EQ(m.value("blockCount"), 7.0);
    const MeasurementNumber& programme = m.number("programmeMeanSquareDb");
    EXPECT_FALSE(programme.hasValue);
    EXPECT_EQ(programme.reason, MeasurementReason::noSignal);
    // With no programme to measure from, the floor comes out at -70 dB.
    EXPECT_EQ(m.value("activityFloorDb"), -70.0);
    for (std::uint64_t i = 0; i < m.array(1).count; ++i)
        EXPECT_EQ(m.array(1).values[i], 0.0) << i;
    // Silence withholds the programme number only; the result as a whole remains valid.
    EXPECT_EQ(CrestResults::reasonOf(m.crest), MeasurementReason::none);
}

TEST(CrestResults, FewerHopsThanABlockAreTooShort)
{
    const Measured m(sine(700.0, 0.5, 2 * kHop));
    EXPECT_EQ(m.value("blockCount"), 0.0);
    EXPECT_EQ(m.value("invalidReason"), 1.0);
    EXPECT_EQ(m.array(0).rows, 0u);
    // With no rows the array has no storage to point to, so readers must look at the row count
    // first.
    EXPECT_EQ(m.array(0).values, nullptr);
    EXPECT_EQ(m.number("programmeMeanSquareDb").reason, MeasurementReason::noSignal);
    EXPECT_EQ(m.value("activityFloorDb"), -70.0);
    EXPECT_EQ(CrestResults::reasonOf(m.crest), MeasurementReason::tooShort);
}

TEST(CrestResults, ANonFiniteSampleIsReportedAndWithholdsTheResult)
{
    std::vector<float> x = sine(700.0, 0.5, 6 * kHop);
    x[12345] = std::numeric_limits<float>::quiet_NaN();
    const Measured m(x);
    EXPECT_EQ(m.value("invalidReason"), 2.0);
    // Both channels carry the same NaN, so it counts twice, while its position is the frame index
    // and is reported once.
    EXPECT_EQ(m.value("nonFiniteSamples"), 2.0);
    EXPECT_EQ(m.value("firstNonFiniteAt"), 12345.0);
    EXPECT_EQ(CrestResults::reasonOf(m.crest), MeasurementReason::nonFinite);
}

TEST(CrestResults, ABandAtExactlyTheShareFloorIsActive)
{
    BandCrest crest;
    // The floor is a power ratio, so -40 dB is 10^(-40/10) = 1e-4 of the reference, which is 1.0
    // in the calls below.
    crest.configured.bandShareFloorDb = -40.0;
    const double share = korvane::math::exp10(-4.0);
    // The odd places up to 7 hold the four bands' mean squares: the first and fourth sit exactly
    // on the limit, the second 0.1 % under it, and the third is zero. The last value, 1e-3, equals
    // the activity power of the first call, so that limit is shown to be inclusive as well.
    double block[10] = {0, share, 0, share * 0.999, 0, 0, 0, share, 0, 1e-3};
    double active[5];
    CrestResults::activityRow(crest, block, 1.0, 1e-3, active);
    EXPECT_EQ(active[0], 1.0);
    EXPECT_EQ(active[1], 0.0);
    EXPECT_EQ(active[2], 0.0);
    EXPECT_EQ(active[3], 1.0);
    EXPECT_EQ(active[4], 1.0);
    // Below the activity power the block and every band are inactive.
    CrestResults::activityRow(crest, block, 1.0, 2e-3, active);
    // The power asked for is now twice the block's own, which switches off even the two bands that
    // still reach their share.
    for (const double v : active)
        EXPECT_EQ(v, 0.0);
}

} // namespace
