/*
 * Runs the tempo detector over synthetic click tracks and inputs it cannot judge, then checks what
 * TempoResults writes for them. Samples pass through detect(), which prepares, feeds and finishes
 * the detector; only then do write(), reasonOf() and row() read it. Good input must give numbers
 * and two filled arrays, and bad input must keep the counts and give a reason.
 */
#include "core/session/detail/results/TempoResults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using korvane::session::MeasurementReason;
using korvane::session::MeasurementResult;
using korvane::session::detail::MeasurementStore;
using korvane::session::detail::TempoResults;
using korvane::tempo::TempoDetector;

// Each click is a 400-frame decaying sine, with silence up to the next. At 120 bpm the period is
// 48,000 * 60 / 120 = 24,000 frames.
std::vector<float> clicks(double seconds, double bpm)
{
    std::vector<float> out(static_cast<std::size_t>(48000 * seconds), 0.0f);
    const auto period = static_cast<std::size_t>(std::llround(48000 * 60.0 / bpm));
    // The second bound cuts a click that starts less than 400 frames before the end.
    for (std::size_t start = 0; start < out.size(); start += period)
        for (std::size_t i = 0; i < 400 && start + i < out.size(); ++i)
            out[start + i] = 0.8f * std::sin(0.3f * static_cast<float>(i)) * std::exp(-static_cast<float>(i) / 60.0f);
    return out;
}

// Feeds the whole signal at once from frame 0, then repeats finishStep() until it reports the end.
// A failed ASSERT leaves only this helper, so the calling test runs on.
void detect(TempoDetector& d, const std::vector<float>& samples)
{
    ASSERT_TRUE(d.prepare(1, samples.size(), 48000));
    const float* p[] = {samples.data()};
    ASSERT_TRUE(d.feed(p, 1, 0, samples.size()));
    while (!d.finishStep()) {
    }
}

/** The stored number of that name, or null. */
const korvane::session::MeasurementNumber* find(const MeasurementStore& s, const std::string& name)
{
    // Names are compared with their stored length, so no terminator is relied on. The pointer
    // leads into the store and lives no longer than it.
    for (std::uint64_t i = 0; i < s.numberCount(); ++i)
        if (std::string(s.numbers()[i].name, s.numbers()[i].nameLength) == name)
            return &s.numbers()[i];
    return nullptr;
}

TEST(TempoResults, AClickTrackWritesItsNumbersAndRows)
{
    TempoDetector d;
    detect(d, clicks(30, 120));
    MeasurementStore store;
    ASSERT_TRUE(store.reserveValues(4096));
    TempoResults::write(store, d, 48000, 48000 * 30);
    EXPECT_EQ(TempoResults::reasonOf(d), MeasurementReason::none);
    EXPECT_EQ(std::string(store.numbers()[0].name, store.numbers()[0].nameLength), "headlineBpm");
    ASSERT_NE(find(store, "headlineAlternative[0]"), nullptr);
    // The alternative is half the headline tempo, and it is expected exactly while the headline
    // may be off by 0.5.
    EXPECT_EQ(find(store, "headlineAlternative[0]")->value, 60.0);
    EXPECT_EQ(find(store, "odfSampleRate")->value, 93.75);
    EXPECT_NEAR(find(store, "headlineBpm")->value, 120.0, 0.5);
    EXPECT_TRUE(find(store, "rangeLowBpm")->hasValue);
    ASSERT_EQ(store.arrayCount(), 2u);
    EXPECT_EQ(store.arrays()[0].rows, static_cast<std::uint64_t>(d.candidateCount()));
    EXPECT_EQ(store.arrays()[1].rows, static_cast<std::uint64_t>(d.curvePoints()));
    double row[6];
    // Array 1 is the curve, one row a point: column 0 holds the time and column 3 the found flag
    // as 1 or 0.
    TempoResults::row(d, 1, 0, row);
    EXPECT_EQ(row[0], d.points()[0].timeSec);
    EXPECT_EQ(row[3], d.points()[0].found ? 1.0 : 0.0);
}

TEST(TempoResults, WithheldResultsKeepTheirCountsPresent)
{
    struct Case { std::vector<float> samples; MeasurementReason reason; };
    auto broken = clicks(10, 120);
    // Sample 500 lies in the silence after the first click, which ends at 399. One infinity is
    // enough to withhold the tempo.
    broken[500] = std::numeric_limits<float>::infinity();
    // The short input is a constant 0.2, so tooShort cannot be mistaken for noSignal.
    for (const Case& c : {Case{std::vector<float>(48000 * 5, 0.0f), MeasurementReason::noSignal},
                          Case{std::vector<float>(1000, 0.2f), MeasurementReason::tooShort},
                          Case{broken, MeasurementReason::nonFinite}}) {
        TempoDetector d;
        detect(d, c.samples);
        MeasurementStore store;
        ASSERT_TRUE(store.reserveValues(16));
        TempoResults::write(store, d, 48000, c.samples.size());
        EXPECT_EQ(TempoResults::reasonOf(d), c.reason);
        EXPECT_FALSE(find(store, "headlineBpm")->hasValue);
        EXPECT_EQ(find(store, "headlineBpm")->reason, c.reason);
        EXPECT_TRUE(find(store, "onsetFrames")->hasValue);
        EXPECT_TRUE(find(store, "nonFiniteSamples")->hasValue);
        EXPECT_EQ(find(store, "candidateCount")->value, 0.0);
        // Alternatives are left out altogether, unlike the headline, which stays present with its
        // reason. Both arrays remain, with no rows.
        EXPECT_EQ(find(store, "headlineAlternative[0]"), nullptr);
        EXPECT_EQ(store.arrays()[0].rows, 0u);
        EXPECT_EQ(store.arrays()[1].rows, 0u);
    }
}

} // namespace
