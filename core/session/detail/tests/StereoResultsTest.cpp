/*
 * Measures short synthetic sources and checks the numbers and rows that StereoResults puts into a
 * store. Building a Measured runs the whole path: the samples go piece by piece into both the
 * columns and the running sums, then write() stores the numbers and row() fills the array. The
 * tests then look numbers up by name, so they cover whole-source figures, per-column values and
 * the reasons given for withheld ones.
 */
#include "core/session/detail/results/StereoResults.h"

#include "core/session/detail/tests/StoreNumber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

namespace {

using korvane::analysis::StereoColumns;
using korvane::session::MeasurementNumber;
using korvane::session::MeasurementReason;
using korvane::session::detail::MeasurementStore;
using korvane::session::detail::StereoResults;
using korvane::session::detail::StereoSums;

/** The stereo result of a source of one or two channels, measured in 1,024-frame pieces. */
struct Measured
{
    StereoColumns columns;
    StereoSums sums;
    MeasurementStore store;

    // A null `right` means one channel. The checks are EXPECT because ASSERT returns from the
    // function, which a constructor does not allow.
    Measured(const std::vector<float>& left, const std::vector<float>* right)
    {
        const std::int32_t channels = right != nullptr ? 2 : 1;
        EXPECT_TRUE(columns.prepare(channels, static_cast<std::int64_t>(left.size()), 1200));
        for (std::size_t at = 0; at < left.size(); at += 1024)
        {
            // The last piece is shorter unless the length is a multiple of 1,024: 20,000 frames
            // end with a piece of 544.
            const std::size_t n = std::min<std::size_t>(1024, left.size() - at);
            const float* p[2] = {left.data() + at, right != nullptr ? right->data() + at : nullptr};
            EXPECT_TRUE(columns.feed(p, channels, static_cast<std::int32_t>(n)));
            StereoResults::accumulate(sums, p[0], p[1], n);
        }
        EXPECT_TRUE(store.reserveValues(3 * 1200));
        StereoResults::write(store, columns, sums, static_cast<std::uint32_t>(channels), left.size(), 48000);
        // Values are reserved before write(), and the rows go in after it, three doubles a column,
        // so column c starts at 3 * c.
        double* values = store.values(0);
        for (std::int32_t c = 0; c < columns.columns(); ++c)
            StereoResults::row(columns, static_cast<std::uint64_t>(c), values + 3 * c);
    }

    // The reference points into this object's store, so it must not outlive the Measured. An
    // unknown name fails the test instead of returning null.
    const MeasurementNumber& number(std::string_view name) const
    {
        return korvane::session::detail::storeNumber(store, name);
    }
    double value(std::string_view name) const { return number(name).value; }
};

std::vector<float> sine(std::size_t frames, double amplitude, double phase)
{
    std::vector<float> x(frames);
    for (std::size_t i = 0; i < frames; ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * 440.0 * double(i) / 48000.0 + phase));
    return x;
}

TEST(StereoResults, OppositeChannelsAreFullWidthAndAntiCorrelated)
{
    const std::vector<float> left = sine(48000, 0.5, 0.0);
    std::vector<float> right(left.size());
    for (std::size_t i = 0; i < left.size(); ++i)
        right[i] = -left[i];
    const Measured m(left, &right);
    EXPECT_EQ(m.value("width"), 1.0);
    EXPECT_EQ(m.value("correlation"), -1.0);
    EXPECT_EQ(m.value("minimumCorrelation"), -1.0);
    EXPECT_EQ(m.value("mono"), 0.0);
    EXPECT_EQ(m.value("dualMono"), 0.0);
    // One second of 440 Hz is 440 whole periods, so the RMS is the amplitude over the square root
    // of two, about 0.3536.
    EXPECT_NEAR(m.value("rms"), 0.5 / std::sqrt(2.0), 1e-6);
    EXPECT_EQ(m.value("columns"), 1200.0);
    ASSERT_EQ(m.store.arrayCount(), 1u);
    const auto& array = m.store.arrays()[0];
    EXPECT_EQ(array.columns, 3u);
    EXPECT_EQ(array.rows, 1200u);
    EXPECT_TRUE(array.complete);
    EXPECT_EQ(array.grid.sourceFrames, 48000u);
    EXPECT_EQ(array.grid.framesPerRow, 0u);
    // Row 7 starts at value 21: width first, then correlation.
    EXPECT_EQ(array.values[3 * 7 + 0], 1.0);
    EXPECT_EQ(array.values[3 * 7 + 1], -1.0);
}

TEST(StereoResults, OneChannelIsMonoWithNoWidth)
{
    const Measured m(sine(20000, 0.5, 0.0), nullptr);
    EXPECT_EQ(m.value("mono"), 1.0);
    EXPECT_EQ(m.value("dualMono"), 0.0);
    EXPECT_EQ(m.value("width"), 0.0);
    EXPECT_EQ(m.value("correlation"), 1.0);
    EXPECT_EQ(m.value("finiteFrames"), 20000.0);
}

TEST(StereoResults, DualMonoNeedsEveryFrameEqual)
{
    struct Case
    {
        const char* what;
        std::size_t changed;
        float value;
        double dualMono;
    };
    const Case cases[] = {
        {"bit-equal channels", 0, 0.0f, 1.0},
        {"one differing frame", 30000, 0.123f, 0.0},
        {"one NaN", 777, std::numeric_limits<float>::quiet_NaN(), 0.0},
    };
    for (const Case& c : cases)
    {
        const std::vector<float> left = sine(40000, 0.3, 1.0);
        std::vector<float> right = left;
        // Index 0 stands for "change nothing", so frame 0 itself cannot be the changed one. At
        // frame 30,000 the left sample is 0.3 * sin(1), about 0.252, so 0.123 really differs.
        if (c.changed != 0)
            right[c.changed] = c.value;
        const Measured m(left, &right);
        EXPECT_EQ(m.value("dualMono"), c.dualMono) << c.what;
    }
}

TEST(StereoResults, NonFiniteFramesAreCountedAndLeftOutOfTheWholeSource)
{
    std::vector<float> left = sine(9600, 0.5, 0.0);
    const std::vector<float> right = left;
    // Only the left sample is bad, yet the frame is dropped as a whole and counted once: 9,600 - 1
    // = 9,599.
    left[5000] = std::numeric_limits<float>::infinity();
    const Measured m(left, &right);
    EXPECT_EQ(m.value("nonFiniteFrames"), 1.0);
    EXPECT_EQ(m.value("finiteFrames"), 9599.0);
    EXPECT_TRUE(m.number("width").hasValue);
    // The infinity still shows in maxRms, so it is kept out of the whole-source figures but not
    // out of this maximum.
    EXPECT_TRUE(std::isinf(m.value("maxRms")));
}

TEST(StereoResults, SilenceWithholdsTheLevelsButKeepsTheCounts)
{
    const std::vector<float> silence(5000, 0.0f);
    const Measured m(silence, &silence);
    // A withheld number is still present under its name, with value 0 and a reason, so readers
    // must test hasValue before using the value.
    for (const char* name : {"width", "correlation", "rms", "minimumCorrelation"})
    {
        EXPECT_FALSE(m.number(name).hasValue) << name;
        EXPECT_EQ(m.number(name).reason, MeasurementReason::noSignal) << name;
        EXPECT_EQ(m.value(name), 0.0) << name;
    }
    // Two silent channels are equal in every frame, so dualMono holds without any signal.
    EXPECT_EQ(m.value("dualMono"), 1.0);
    EXPECT_EQ(m.value("finiteFrames"), 5000.0);
}

} // namespace
