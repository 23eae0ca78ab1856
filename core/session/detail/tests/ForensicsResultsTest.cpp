/*
 * Feeds generated sample sets to the source analyser and checks the stored numbers about grid,
 * wall and geometry. ForensicsRun sizes the analyser and its store from the same measurement plan,
 * feeds the channels in step and writes the results, so a test only supplies samples and a
 * declared bit length. Expected values are exact where the sample grid or the window arithmetic
 * fixes them. Reason codes are compared as plain numbers.
 */
#include "core/session/detail/results/ForensicsResults.h"

#include "core/session/records/measurement/MeasurementPlan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using korvane::analysis::SourceForensics;
using korvane::session::Analyzer;
using korvane::session::MeasurementNumber;
using korvane::session::MeasurementReason;
using korvane::session::Pcm;
using korvane::session::detail::ForensicsResults;
using korvane::session::detail::MeasurementPlan;
using korvane::session::detail::MeasurementStore;

constexpr std::uint32_t kRate = 48000;

// A xorshift generator with a fixed seed, so each call returns the same sequence and a shorter one
// is the start of a longer one. The seed must not be zero, since the shifts would then yield zero
// forever. Dividing by 2^31 and subtracting 1 maps the state to about -1..1.
std::vector<float> noise(std::size_t frames, double amplitude)
{
    std::uint32_t state = 2463534242u;
    std::vector<float> s(frames);
    for (float& v : s)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        v = static_cast<float>(amplitude * (static_cast<double>(state) / 2147483648.0 - 1.0));
    }
    return s;
}

/** Noise on the 16-bit grid that uses every bit. */
std::vector<float> pcm16(std::size_t frames)
{
    // At amplitude 0.9 no value reaches full scale, so tests can add a full-scale sample of their
    // own. Dividing by a power of two is exact in float and keeps the samples on the grid.
    std::vector<float> s = noise(frames, 0.9);
    for (float& v : s)
        v = std::round(v * 32768.0f) / 32768.0f;
    return s;
}

/** The analyser run over `channels` as the scheduler does, with its store. */
struct ForensicsRun
{
    SourceForensics f;
    MeasurementStore store;

    // All channels must be as long as the first, whose length drives the loop, and at least one is
    // required. A declared length of 0 bits means unknown.
    ForensicsRun(const std::vector<std::vector<float>>& channels, std::int32_t declaredBits)
    {
        std::vector<const float*> data;
        for (const auto& c : channels)
            data.push_back(c.data());
        const Pcm pcm{data.data(), static_cast<std::uint32_t>(channels.size()), channels[0].size(), kRate};
        const auto p = MeasurementPlan::parametersFor(pcm);
        const auto plan = MeasurementPlan::storageFor(pcm, p);
        // The parameters must be in place before prepare, and they come from the same plan that
        // sizes the store below.
        f.parameters = p.forensics;
        EXPECT_TRUE(f.prepare(static_cast<std::int32_t>(channels.size()), kRate));
        for (std::size_t at = 0; at < channels[0].size(); at += 1024)
        {
            std::vector<const float*> block;
            for (const auto& c : channels)
                block.push_back(c.data() + at);
            EXPECT_TRUE(f.feed(block.data(), static_cast<std::int32_t>(block.size()),
                               static_cast<std::int32_t>(std::min<std::size_t>(1024, channels[0].size() - at))));
        }
        f.finish();
        EXPECT_TRUE(store.reserveValues(plan.entry(Analyzer::forensics).resultValues));
        ForensicsResults::write(store, f, declaredBits);
    }

    const MeasurementNumber& number(const std::string& name) const
    {
        // Names are compared by their stored length, without relying on a terminator.
        for (std::uint64_t i = 0; i < store.numberCount(); ++i)
            if (std::string(store.numbers()[i].name, store.numbers()[i].nameLength) == name)
                return store.numbers()[i];
        ADD_FAILURE() << "no number " << name;
        // Static, so the returned reference stays valid after the failure has been recorded.
        static const MeasurementNumber missing;
        return missing;
    }

    double value(const std::string& name) const
    {
        EXPECT_TRUE(number(name).hasValue) << name;
        return number(name).value;
    }
};

TEST(ForensicsResults, GeometryAndNumberCounts)
{
    const std::vector<float> a = pcm16(40000);
    const ForensicsRun stereo({a, a}, 16);
    // There are 16 general numbers, 59 for each channel and 38 for the average: 16 + 2 * 59 + 38 =
    // 172, and 113 for mono.
    EXPECT_EQ(stereo.store.numberCount(), 172u);
    // A 16384-sample window has 16384 / 2 + 1 bins. They are 48000 / 16384 = 2.9296875 Hz apart,
    // and a cell is 17 of them wide, 49.8046875 Hz.
    EXPECT_EQ(stereo.value("bins"), 8193.0);
    EXPECT_EQ(stereo.value("cellCount"), 481.0);
    EXPECT_EQ(stereo.value("cellHz"), 49.8046875);
    EXPECT_EQ(stereo.value("windowSamples"), 16384.0);
    EXPECT_EQ(stereo.value("hopSamples"), 8192.0);
    EXPECT_EQ(stereo.value("searchFromHz"), 40 * 49.8046875);
    EXPECT_EQ(stereo.value("distinctLimit"), 40001.0);
    // Windows starting at 0, 8192 and 16384 reach sample 32768. A fourth would need 40960 samples,
    // so the last 7232 stay uncovered.
    EXPECT_EQ(stereo.value("tailUncoveredSamples"), 40000.0 - 32768.0);
    // The channels' average block comes last, without a channel.
    EXPECT_EQ(std::string(stereo.store.numbers()[171].name, stereo.store.numbers()[171].nameLength), "wall.cutoffHz");
    EXPECT_EQ(std::string(stereo.store.numbers()[16].name, stereo.store.numbers()[16].nameLength), "wall.valid[0]");

    ASSERT_EQ(stereo.store.arrayCount(), 2u);
    const auto& mean = stereo.store.arrays()[0];
    EXPECT_EQ(mean.columns, 2u);
    EXPECT_EQ(mean.expectedRows, 8193u);
    const auto& histogram = stereo.store.arrays()[1];
    EXPECT_EQ(histogram.rows, 27u);
    // Rows hold one value per channel, so in stereo row 15 of the first channel is at 15 * 2.
    EXPECT_EQ(histogram.values[15 * 2], stereo.f.channelRecords[0].gridHistogram[15]);
    // One value per channel is written, so the buffer must have room for both.
    double row[2];
    ForensicsResults::meanPowerRow(stereo.f, 100, row);
    EXPECT_EQ(row[0], stereo.f.meanPower(0, 100));
    EXPECT_GT(row[0], 0.0);

    const ForensicsRun mono({a}, 16);
    EXPECT_EQ(mono.store.numberCount(), 113u);
    EXPECT_EQ(mono.store.arrays()[0].columns, 1u);
}

TEST(ForensicsResults, SixteenBitNoiseDeclaredLonger)
{
    const ForensicsRun run({pcm16(40000)}, 24);
    EXPECT_EQ(run.value("grid.pcmCompatible[0]"), 1.0);
    EXPECT_LE(run.value("grid.gridExponent[0]"), 15.0);
    EXPECT_EQ(run.value("grid.minExactPcmBits[0]"), 16.0);
    // 16 used bits in a declared 24 leave 24 - 16 = 8 low bits at zero.
    EXPECT_EQ(run.value("grid.alwaysZeroLowBits[0]"), 8.0);
    EXPECT_EQ(run.value("grid.robustPcmBits[0]"), 16.0);
    EXPECT_EQ(run.value("grid.reason[0]"), 0.0);

    // Unknown length: withheld until the length is learnt.
    ForensicsRun unknown({pcm16(40000)}, 0);
    const MeasurementNumber& bits = unknown.number("grid.alwaysZeroLowBits[0]");
    EXPECT_FALSE(bits.hasValue);
    EXPECT_EQ(bits.reason, MeasurementReason::unsupported);
    // The length can be supplied after the result was written: metadata updates the stored number
    // in place and returns the unused bits. It can be called again, and 0 takes the number away
    // once more. The return value is 0 both for a full 16-bit source and for an unknown length, so
    // only hasValue tells them apart.
    EXPECT_EQ(ForensicsResults::metadata(unknown.store, 24), 8);
    EXPECT_EQ(unknown.value("grid.alwaysZeroLowBits[0]"), 8.0);
    EXPECT_EQ(ForensicsResults::metadata(unknown.store, 16), 0);
    EXPECT_EQ(unknown.value("grid.alwaysZeroLowBits[0]"), 0.0);
    EXPECT_EQ(ForensicsResults::metadata(unknown.store, 0), 0);
    EXPECT_FALSE(unknown.number("grid.alwaysZeroLowBits[0]").hasValue);
}

TEST(ForensicsResults, GridVerdictsOfOffGridAndOutOfRangeSamples)
{
    struct Case
    {
        const char* what;
        std::vector<float> samples;
        double reason;
        double robustBits;
        bool compatible;
    };
    // On the 16-bit grid +1.0 would be step 32768, one past the largest positive code, while -1.0
    // is the lowest code and fits. The two cases differ only in that sign.
    std::vector<float> positiveOne = pcm16(20000);
    positiveOne[500] = 1.0f;
    std::vector<float> negativeOne = pcm16(20000);
    negativeOne[500] = -1.0f;
    std::vector<float> fewFloats = pcm16(20000);
    for (std::size_t i = 0; i < fewFloats.size(); i += 50)
        fewFloats[i] *= 0.7f; // 2 % float-processed samples
    // The few floats break exact compatibility, yet the robust estimate still finds 16 bits
    // because 98 % of the samples remain on the grid. Silence has no bits to judge, so its
    // estimate is 0.
    const Case cases[] = {
        {"+1.0", positiveOne, 11, 0, false},
        {"-1.0", negativeOne, 0, 16, true},
        {"few floats", fewFloats, 10, 16, false},
        {"silence", std::vector<float>(20000, 0.0f), 9, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const ForensicsRun run({c.samples}, 24);
        EXPECT_EQ(run.value("grid.reason[0]"), c.reason);
        EXPECT_EQ(run.value("grid.robustPcmBits[0]"), c.robustBits);
        EXPECT_EQ(run.value("grid.pcmCompatible[0]"), c.compatible ? 1.0 : 0.0);
        const MeasurementNumber& bits = run.number("grid.minExactPcmBits[0]");
        EXPECT_EQ(bits.hasValue, c.compatible);
        // The tag carries the detailed grid reason, also when the number has a value.
        EXPECT_EQ(bits.tag, static_cast<std::uint32_t>(c.reason));
        if (!c.compatible)
            EXPECT_EQ(bits.reason, MeasurementReason::noSignal);
    }
}

TEST(ForensicsResults, WallFrequencyIsWithheldWithItsReason)
{
    const ForensicsRun silent({std::vector<float>(40000, 0.0f)}, 16);
    EXPECT_EQ(silent.value("wall.reason[0]"), 5.0);
    EXPECT_EQ(silent.value("wall.emptyAboveReason[0]"), 5.0);
    EXPECT_EQ(silent.value("wall.valid"), 0.0);
    const MeasurementNumber& cutoff = silent.number("wall.cutoffHz[0]");
    EXPECT_FALSE(cutoff.hasValue);
    EXPECT_EQ(cutoff.reason, MeasurementReason::noSignal);
    EXPECT_EQ(cutoff.tag, 5u);

    // 16000 samples are fewer than one window of 16384, so no spectrum can be taken.
    const ForensicsRun brief({noise(16000, 0.5)}, 16);
    EXPECT_EQ(brief.number("wall.cutoffHz").reason, MeasurementReason::tooShort);
    EXPECT_EQ(brief.number("wall.cutoffHz").tag, 3u);

    const ForensicsRun open({noise(60000, 0.5)}, 16);
    EXPECT_EQ(open.value("wall.valid[0]"), 0.0);
    const double reason = open.value("wall.reason[0]");
    // White noise reaches up to half the sample rate and has no cutoff to find; either of two
    // codes may say so.
    EXPECT_TRUE(reason == 7.0 || reason == 8.0) << reason;
}

TEST(ForensicsResults, AnAnalyserNeverPreparedIsNotMeasured)
{
    const SourceForensics never;
    MeasurementStore store;
    // No array is declared for this analyser, so no room for values is needed.
    ASSERT_TRUE(store.reserveValues(0));
    ForensicsResults::write(store, never, 16);
    // With no channels prepared, only the general numbers and the average block are left.
    EXPECT_EQ(store.numberCount(), 16u + 38u);
    EXPECT_EQ(store.numbers()[17].value, 2.0); // wall.reason: notMeasured
    EXPECT_EQ(store.arrayCount(), 0u);
}

} // namespace
