/*
 * Checks the Kit's three drawing curves against the planner and clipper code they draw from, and
 * against small worked inputs. Buffers are filled with -7 beforehand, so a test can tell which
 * elements a call left alone. Besides the values, the tests fix which inputs are invalid, what a
 * short buffer reports and that a refused call does not write. The last test runs all three curves
 * on a thread with a changed floating-point mode.
 */
#include "core/kit/Kit.h"
#include "core/mastering/clipper/ClipperCurve.h"
#include "core/planner/ChainWriter.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>
#include <xmmintrin.h>

namespace korvane::session {
namespace {

// A set of values that all pass the domain checks. Tests copy it and spoil one field at a time, so
// a refusal can be traced to that field.
KitEq usualEq()
{
    KitEq eq;
    eq.hpf = {true, 30.0, 24};
    eq.tilt = {true, 1.0};
    eq.low = {true, 0.5};
    eq.bands = {1.0, -1.0, 0.5, 0.0, 2.0, true};
    return eq;
}

TEST(KitCurves, EqCurveIsThePlannersCurve)
{
    const KitEq eq = usualEq();
    // 72 more points than the curve needs; the loop below checks that they keep their fill.
    std::vector<EqPoint> points(200, EqPoint{-7.0, -7.0});
    const KitEqCurve c = Kit::eqCurve(eq, 48000.0, points);
    ASSERT_EQ(c.status, KitStatus::ok);
    for (std::size_t i = 128; i < points.size(); ++i)
        EXPECT_EQ(points[i].hz, -7.0);

    // Builds the same stage directly, with reset before write, so the Kit's result is compared
    // with the planner's own and not with copied numbers.
    detail::EqStage stage;
    detail::resetStage(stage);
    detail::writeEq(eq.hpf, eq.tilt, eq.low, eq.bands, detail::rules(), stage);
    std::array<EqPoint, 128> planner{};
    detail::eqCurve(stage, 48000.0, planner);
    for (std::size_t i = 0; i < 128; ++i) {
        // Comparing bits is stricter than ==, which treats 0.0 and -0.0 as equal.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(points[i].hz), std::bit_cast<std::uint64_t>(planner[i].hz));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(points[i].db), std::bit_cast<std::uint64_t>(planner[i].db));
    }
    const EqFinding f = detail::eqFinding(stage, detail::rules(), 48000.0);
    EXPECT_EQ(c.finding.hz, f.hz);
    EXPECT_EQ(c.finding.db, f.db);
    EXPECT_EQ(c.finding.device, f.device);
}

TEST(KitCurves, EqCurveChecksEveryValue)
{
    std::vector<EqPoint> points(128, EqPoint{-7.0, -7.0});
    EXPECT_EQ(Kit::eqCurve(usualEq(), 48000.0, std::span<EqPoint>(points).first(127)).status, KitStatus::tooSmall);
    // Each rate fails for its own reason: a fraction, below 8000, NaN, and above the 32-bit range.
    for (const double rate : {44100.5, 7999.0, std::nan(""), 5e9})
        EXPECT_EQ(Kit::eqCurve(usualEq(), rate, points).status, KitStatus::invalid) << rate;
    KitEq eq = usualEq();
    eq.hpf.fq = 30000.0;
    EXPECT_EQ(Kit::eqCurve(eq, 48000.0, points).status, KitStatus::invalid);
    eq = usualEq();
    eq.hpf.slope = 20;
    EXPECT_EQ(Kit::eqCurve(eq, 48000.0, points).status, KitStatus::invalid);
    // Only the slope changes here, so the ok that follows proves that 20 was the cause of the
    // refusal.
    eq.hpf.slope = 18;
    EXPECT_EQ(Kit::eqCurve(eq, 48000.0, points).status, KitStatus::ok);
    eq = usualEq();
    // A positive mud value lies outside its domain.
    eq.bands.mud = 1.0;
    EXPECT_EQ(Kit::eqCurve(eq, 48000.0, points).status, KitStatus::invalid);
    eq = usualEq();
    eq.tilt.db = NAN;
    EXPECT_EQ(Kit::eqCurve(eq, 48000.0, points).status, KitStatus::invalid);
    eq = usualEq();
    eq.low.db = 5.0; // beyond the travel, inside the domain
    EXPECT_EQ(Kit::eqCurve(eq, 48000.0, points).status, KitStatus::ok);
}

TEST(KitCurves, SaturationTransfer)
{
    // 129 pairs of x and y.
    std::vector<double> out(258, -7.0);
    EXPECT_EQ(Kit::saturationCurve(SaturationType::atan, 3.0, 1.0, out).status, KitStatus::invalid);
    // One past the last accepted number, 7.
    EXPECT_EQ(Kit::saturationCurve(static_cast<SaturationType>(8), 3.0, 1.0, out).status, KitStatus::invalid);
    EXPECT_EQ(Kit::saturationCurve(SaturationType::tape, -0.5, 1.0, out).status, KitStatus::invalid);
    EXPECT_EQ(Kit::saturationCurve(SaturationType::tape, 3.0, 1.2, out).status, KitStatus::invalid);
    // Finite as an input, but 10 to the power of 50000 overflows, so the drive is no longer
    // finite.
    EXPECT_EQ(Kit::saturationCurve(SaturationType::tape, 1e6, 1.0, out).status, KitStatus::invalid);
    // One double short. The reported count is in pairs, and the first element shows that nothing
    // was written.
    std::vector<double> small(257, -7.0);
    const KitCurve tooSmall = Kit::saturationCurve(SaturationType::tape, 3.0, 1.0, small);
    EXPECT_EQ(tooSmall.status, KitStatus::tooSmall);
    EXPECT_EQ(tooSmall.count, 129u);
    EXPECT_EQ(small[0], -7.0);

    // With a mix of zero the shaper drops out, leaving a straight line scaled by the output gain.
    const KitCurve dry = Kit::saturationCurve(SaturationType::tanh, 6.0, 0.0, out);
    ASSERT_EQ(dry.status, KitStatus::ok);
    EXPECT_EQ(dry.count, 129u);
    const mastering::ClipperCurve curve =
        mastering::ClipperCurve::configure(detail::clipperParams(detail::rules(), SaturationType::tanh, 6.0, 0.0));
    for (std::size_t i = 0; i < 129; ++i) {
        const auto x = static_cast<float>(static_cast<double>(i) / 64.0 - 1.0);
        EXPECT_EQ(out[2 * i], x);
        // Multiplied in float and widened afterwards, as a product taken in double could differ in
        // its last bits.
        EXPECT_EQ(out[2 * i + 1], static_cast<double>(x * static_cast<float>(curve.outputGain)));
    }
    EXPECT_EQ(out[0], -1.0);
    EXPECT_EQ(out[256], 1.0);

    ASSERT_EQ(Kit::saturationCurve(SaturationType::asym, 4.0, 0.05, out).status, KitStatus::ok);
    // Negative zero counts as no drive and not as a negative one.
    EXPECT_EQ(Kit::saturationCurve(SaturationType::cubic, -0.0, 1.0, out).status, KitStatus::ok);
}

TEST(KitCurves, LowEndSpectrumInsideItsBand)
{
    const std::vector<double> hz = {20.0, 40.0, 80.0, 160.0};
    const std::vector<double> power = {1.0, 0.0, 0.01, 1.0};
    std::vector<double> out(8, -7.0);
    // The band keeps 40 and 80 Hz. The zero power at 40 becomes minus infinity and 0.01 at 80
    // becomes -20 dB; the fifth element keeps its fill because only two pairs are written.
    const KitCurve c = Kit::lowEndCurve(hz, power, 30.0, 100.0, out);
    ASSERT_EQ(c.status, KitStatus::ok);
    EXPECT_EQ(c.count, 2u);
    EXPECT_EQ(out[0], 40.0);
    EXPECT_EQ(out[1], -std::numeric_limits<double>::infinity());
    EXPECT_EQ(out[2], 80.0);
    EXPECT_NEAR(out[3], -20.0, 1e-12);
    EXPECT_EQ(out[4], -7.0);

    std::fill(out.begin(), out.end(), -7.0);
    // Only 40 Hz lies inside, and a single point counts as no curve: the count is 0 and nothing is
    // written.
    EXPECT_EQ(Kit::lowEndCurve(hz, power, 30.0, 50.0, out).count, 0u);
    EXPECT_EQ(out[0], -7.0);
    // Equal edges are a valid band, here holding just the 80 Hz bin.
    EXPECT_EQ(Kit::lowEndCurve(hz, power, 80.0, 80.0, out).count, 0u);
    // Seven doubles hold three pairs while four are needed.
    const KitCurve small = Kit::lowEndCurve(hz, power, 0.0, 1000.0, std::span<double>(out).first(7));
    EXPECT_EQ(small.status, KitStatus::tooSmall);
    EXPECT_EQ(small.count, 4u);

    std::vector<double> nanPower = power;
    // The bad bin is at 160 Hz, outside the band asked for, and still spoils the whole call.
    nanPower[3] = NAN;
    EXPECT_EQ(Kit::lowEndCurve(hz, nanPower, 30.0, 100.0, out).status, KitStatus::invalid);
    std::vector<double> negative = hz;
    negative[0] = -20.0;
    EXPECT_EQ(Kit::lowEndCurve(negative, power, 30.0, 100.0, out).status, KitStatus::invalid);
    EXPECT_EQ(Kit::lowEndCurve(hz, power, 100.0, 30.0, out).status, KitStatus::invalid);
    EXPECT_EQ(Kit::lowEndCurve(hz, std::span<const double>(power).first(3), 30.0, 100.0, out).status,
              KitStatus::invalid);
    // Empty spectra are valid input and give an empty curve.
    EXPECT_EQ(Kit::lowEndCurve({}, {}, 30.0, 100.0, out).count, 0u);
}

THREADED_TEST(KitCurves, AnUnfitEnvironmentWritesNothing)
{
    std::vector<EqPoint> points(128, EqPoint{-7.0, -7.0});
    std::vector<double> out(258, -7.0);
    // Passed as both frequency and power below; its positive values are legal for either, so only
    // the environment can cause the refusal.
    const std::vector<double> hz = {40.0, 80.0};
    KitStatus eq{}, saturation{}, low{};
    std::thread t([&] {
        // Sets the denormals-are-zero bit of MXCSR, on this worker thread only.
        _mm_setcsr(_mm_getcsr() | 0x0040u);
        eq = Kit::eqCurve(usualEq(), 48000.0, points).status;
        saturation = Kit::saturationCurve(SaturationType::tape, 3.0, 1.0, out).status;
        low = Kit::lowEndCurve(hz, hz, 0.0, 100.0, out).status;
    });
    // The statuses and buffers are shared by reference, so they are read only after the join.
    t.join();
    EXPECT_EQ(eq, KitStatus::environment);
    EXPECT_EQ(saturation, KitStatus::environment);
    EXPECT_EQ(low, KitStatus::environment);
    EXPECT_EQ(points[0].hz, -7.0);
    EXPECT_EQ(out[0], -7.0);
}

} // namespace
} // namespace korvane::session
