/*
 * Feeds synthetic audio of known content to the band burst analysis and checks the numbers that
 * come out. The usual path is a generated signal, then run, which prepares, feeds in blocks,
 * finishes and writes to a store, and then a lookup of single results by name. In those names the
 * index [0] stands for mid and [1] for side. One test instead holds the detector's band energy
 * against a reference built here from two crossovers, and the mono test makes the calls itself to
 * check what feed refuses. The signals come from fixed formulas, so repeated runs see the same
 * samples.
 */
#include "core/analysis/BandBurstDetector.h"
#include "core/analysis/StereoBandBursts.h"
#include "core/mastering/stereo/Crossover.h"
#include "core/math/math.h"
#include "core/session/detail/results/BurstsResults.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using korvane::analysis::StereoBandBursts;
using korvane::session::MeasurementReason;
using korvane::session::detail::BurstsResults;
using korvane::session::detail::MeasurementStore;

/** White noise at `level`, louder by `burstDb` for 50 ms at each of `bursts` (seconds). */
std::vector<float> noiseWithBursts(double seconds, double level, double burstDb, const std::vector<double>& bursts)
{
    std::vector<float> out(static_cast<std::size_t>(48000 * seconds));
    std::uint32_t state = 2024;
    // Decibels to an amplitude factor: 12 dB gives about 3.98, 0 dB gives 1 and leaves plain
    // noise.
    const double louder = std::pow(10.0, burstDb / 20.0);
    for (std::size_t i = 0; i < out.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits of the state, divided by 2^23 and lowered by 1, span -1 up to just under
        // 1. The fixed seed makes two calls with the same arguments return identical samples.
        double v = level * (static_cast<double>(state >> 8) / 8388608.0 - 1.0);
        const double t = static_cast<double>(i) / 48000.0;
        // The list needs no order. Bursts that overlap multiply, so two at 12 dB would give 24 dB
        // where they meet.
        for (double b : bursts)
            if (t >= b && t < b + 0.05)
                v *= louder;
        out[i] = static_cast<float>(v);
    }
    return out;
}

// Keeps the analysis beside the store its results are written to, so a test can read named numbers
// and also look at the events behind them.
struct BurstsRun
{
    StereoBandBursts bursts;
    MeasurementStore store;

    /** The stored number of that name; NaN when absent. */
    double number(const std::string& name) const
    {
        for (std::uint64_t i = 0; i < store.numberCount(); ++i)
            if (std::string(store.numbers()[i].name, store.numbers()[i].nameLength) == name)
                return store.numbers()[i].value;
        return std::nan("");
    }
    // A missing name gives pending, so this alone can't tell an absent number from one stored as
    // pending.
    MeasurementReason reason(const std::string& name) const
    {
        for (std::uint64_t i = 0; i < store.numberCount(); ++i)
            if (std::string(store.numbers()[i].name, store.numbers()[i].nameLength) == name)
                return store.numbers()[i].reason;
        return MeasurementReason::pending;
    }
};

// The ASSERT macros return from this function only, so after a failure here the calling test still
// goes on to its own checks. The first channel sets the length; the others must be at least as
// long.
void run(BurstsRun& r, const std::vector<std::vector<float>>& audio)
{
    ASSERT_TRUE(r.bursts.prepare(2, 48000));
    std::vector<const float*> p(audio.size());
    for (std::size_t at = 0; at < audio[0].size(); at += 1024) {
        for (std::size_t c = 0; c < audio.size(); ++c)
            p[c] = audio[c].data() + at;
        // The last block is cut to what is left: 4800 samples go in as four blocks of 1024 and one
        // of 704.
        ASSERT_TRUE(r.bursts.feed(p.data(), static_cast<int>(p.size()), static_cast<int>(std::min<std::size_t>(1024, audio[0].size() - at))));
    }
    r.bursts.finish();
    ASSERT_TRUE(r.store.reserveValues(100000));
    BurstsResults::write(r.store, r.bursts);
}

// The band as two whole crossovers split it, the low one's high output into the high one's
// low output, flushed every 64 samples: its energy over the stream, summed as the detector sums.
double bandEnergyOfSplits(const korvane::analysis::StereoBandBurstsParams& params, const std::vector<float>& x)
{
    korvane::mastering::Crossover low, high;
    low.setup(48000.0, 1);
    high.setup(48000.0, 1);
    low.designWith(static_cast<float>(params.bandLowHz), &korvane::math::tan);
    high.designWith(static_cast<float>(params.bandHighHz), &korvane::math::tan);
    double sum = 0.0, compensation = 0.0;
    int counter = 0;
    for (float in : x)
    {
        // A non-finite sample would stay in the recursive filter state and spoil what follows, so
        // it enters as zero.
        if (!std::isfinite(in))
            in = 0.0f;
        float lowOut = 0, highOut = 0, y = 0, unused = 0;
        low.split(0, in, lowOut, highOut);
        high.split(0, highOut, y, unused);
        if (std::isfinite(y))
        {
            // Compensated summation: what the addition rounds away is taken from the larger
            // operand first and gathered in compensation. The test compares bits, so the order of
            // these operations matters as much as the formula.
            const double v = static_cast<double>(y) * static_cast<double>(y);
            const double t = sum + v;
            compensation += std::fabs(sum) >= std::fabs(v) ? (sum - t) + v : (v - t) + sum;
            sum = t;
        }
        // The flush interval is part of the reference, since flushing at other samples could
        // change the filter state and so the last bits of the sum.
        if (++counter >= 64)
        {
            counter = 0;
            low.flush();
            high.flush();
        }
    }
    return sum + compensation;
}

TEST(StereoBandBursts, TheDetectorsBandIsTheTwoCrossoversSplitBitForBit)
{
    // Bursts of 18 dB lift the level of 0.3 to about 2.4, so the input also goes well beyond full
    // scale.
    std::vector<float> x = noiseWithBursts(6.0, 0.3, 18.0, {0.5, 1.7, 2.2, 4.9});
    // A run of silence, a non-finite sample and a loud stretch that the filters must survive alike.
    for (std::size_t i = 96000; i < 100000; ++i)
        x[i] = 0.0f;
    x[150000] = std::nanf("");
    for (std::size_t i = 200000; i < 210000; ++i)
        x[i] *= 1e6f;
    const korvane::analysis::StereoBandBurstsParams params{};
    korvane::analysis::BandBurstDetector detector;
    ASSERT_TRUE(detector.prepare(params, 1, 48000.0));
    for (const float v : x)
        detector.push(v);
    // Comparing bit patterns is stricter than comparing doubles, which would take 0.0 and -0.0 as
    // equal. The check below rules out that both sides agree merely because both are zero.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(detector.bandEnergy()), std::bit_cast<std::uint64_t>(bandEnergyOfSplits(params, x)));
    EXPECT_GT(detector.bandEnergy(), 0.0);
}

TEST(StereoBandBursts, DomeOfTheDefaultBand)
{
    BurstsRun r;
    // A tenth of a second of silence is enough: the dome figures are expected even though no hop
    // is eligible.
    run(r, {std::vector<float>(4800, 0.0f), std::vector<float>(4800, 0.0f)});
    EXPECT_NEAR(r.number("domeShare"), 0.3992, 0.00005);
    EXPECT_NEAR(r.number("domeHz"), 6791.0, 0.1);
    EXPECT_EQ(r.number("eventsInvalidReason[0]"), 1.0) << "silence has no eligible hop";
}

TEST(StereoBandBursts, RegularBurstsOverAFloor)
{
    std::vector<double> at;
    // Steps of 0.5 are exact in binary, so the loop gives exactly 12 bursts, from 3.0 to 8.5 s.
    for (double t = 3.0; t < 9.0; t += 0.5)
        at.push_back(t);
    at.push_back(1.0); // before the baseline is full: never compared
    const auto left = noiseWithBursts(10, 0.01, 12, at);
    BurstsRun r;
    run(r, {left, left});
    EXPECT_EQ(r.number("eventCount[0]"), 12.0);
    EXPECT_EQ(r.number("onsetCount[0]"), 12.0);
    // 0.5 s between onsets is 50 hops, so a hop is 10 ms or 480 samples. Twelve onsets leave 11
    // intervals.
    EXPECT_EQ(r.number("modalIntervalHops[0]"), 50.0);
    EXPECT_EQ(r.number("intervalCount[0]"), 11.0);
    EXPECT_EQ(r.number("intervalOverflow[0]"), 0.0);
    EXPECT_EQ(r.number("eventsInvalidReason[1]"), 1.0) << "identical channels leave no side";
    ASSERT_GE(r.bursts.band(0).eventCount(), 1);
    // An event may start up to one hop ahead of the burst at 3 s, because hops need not line up
    // with it.
    EXPECT_GE(r.bursts.band(0).events()[0].startSample, 3 * 48000 - 480);
    double row[16];
    BurstsResults::eventRow(r.bursts, 0, 0, row);
    EXPECT_EQ(row[0], static_cast<double>(r.bursts.band(0).events()[0].startSample));
    EXPECT_EQ(row[15], row[2]) << "the side's companion sits at the mid event's peak hop";
}

/** A 7 kHz tone, `riseDb` louder for 50 ms from each of `rises` (seconds). */
std::vector<float> tone(double seconds, double riseDb, const std::vector<double>& rises)
{
    std::vector<float> out(static_cast<std::size_t>(48000 * seconds));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / 48000.0;
        double level = 0.1;
        for (double r : rises)
            if (t >= r && t < r + 0.05)
                level *= std::pow(10.0, riseDb / 20.0);
        // The phase follows from the time alone, so a rise changes the level without breaking the
        // sine.
        out[i] = static_cast<float>(level * std::sin(2.0 * M_PI * 7000.0 * t));
    }
    return out;
}

TEST(StereoBandBursts, ASteadyToneAndSmallRisesOpenNothing)
{
    const auto steady = tone(6, 0, {});
    // A rise of 5 dB takes the tone from 0.1 to about 0.18, which must stay below what opens an
    // event.
    const auto small = tone(6, 5, {3.0, 4.0});
    for (const auto* audio : {&steady, &small}) {
        BurstsRun r;
        run(r, {*audio, *audio});
        EXPECT_EQ(r.number("eventCount[0]"), 0.0);
        // Shows that the zero above comes from hops that were examined and not from a signal with
        // no eligible hop.
        EXPECT_GT(r.number("eligibleHops[0]"), 0.0);
    }
}

TEST(StereoBandBursts, OnsetsFarApartOverflowTheIntervals)
{
    // The onsets lie 5.13 s apart, 513 hops. That gap must be counted as overflow and leave the
    // modal interval at 0.
    const auto left = noiseWithBursts(10, 0.01, 12, {3.0, 3.0 + 5.13});
    BurstsRun r;
    run(r, {left, left});
    EXPECT_EQ(r.number("onsetCount[0]"), 2.0);
    EXPECT_EQ(r.number("intervalOverflow[0]"), 1.0);
    EXPECT_EQ(r.number("modalIntervalHops[0]"), 0.0);
}

TEST(StereoBandBursts, MonoHasNoSide)
{
    StereoBandBursts b;
    ASSERT_TRUE(b.prepare(1, 48000));
    const auto mono = noiseWithBursts(3, 0.01, 0, {});
    const float* p[] = {mono.data()};
    ASSERT_TRUE(b.feed(p, 1, static_cast<int>(mono.size())));
    // The pointer array holds one entry, so feed has to refuse on the channel count before it
    // reads a second one.
    EXPECT_FALSE(b.feed(p, 2, 10));
    b.finish();
    // Finishing closes the input, even for a call with the right channel count.
    EXPECT_FALSE(b.feed(p, 1, 10));
    MeasurementStore store;
    ASSERT_TRUE(store.reserveValues(4096));
    BurstsResults::write(store, b);
    // Without this flag the test would pass if the side's entry were missing altogether; it has to
    // be present, without a value and with its reason.
    bool found = false;
    for (std::uint64_t i = 0; i < store.numberCount(); ++i)
        if (std::string(store.numbers()[i].name, store.numbers()[i].nameLength) == "bandEnergy[1]") {
            found = true;
            EXPECT_FALSE(store.numbers()[i].hasValue);
            EXPECT_EQ(store.numbers()[i].reason, MeasurementReason::unsupported);
        }
    EXPECT_TRUE(found);
    EXPECT_TRUE(b.sideAbsent());
}

} // namespace
