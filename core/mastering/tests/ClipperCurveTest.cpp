/*
 * Checks the clipper's static curves and its level histogram as plain numbers, without running a
 * Clipper. Most tests turn parameters into a curve with configure, then read its fields or call
 * transfer on single samples. Exact comparisons are used where not one bit may differ, and
 * tolerances where rounding is allowed. The last test holds transferEach, which bends a run in
 * place, to the single-sample transfer as its reference.
 */
#include "core/mastering/clipper/ClipperCurve.h"
#include "core/mastering/clipper/ClipperLevelHistogram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using korvane::mastering::ClipperCurve;
using korvane::mastering::ClipperLevelHistogram;
using korvane::mastering::ClipperParams;
using korvane::mastering::tanhApprox;

ClipperParams params(std::int32_t shape, float driveDb = 3.0f, float bias = 0.0f)
{
    ClipperParams p;
    p.shape = shape;
    p.driveDb = driveDb;
    p.bias = bias;
    return p;
}

TEST(ClipperCurve, DefaultSettingNumbers)
{
    const ClipperCurve c = ClipperCurve::configure(ClipperParams{});
    // Drive is the linear gain less one: 3 dB is 10^(3/20) = 1.41253754, which leaves 0.41253754.
    // The normaliser is 1 / tanh(drive), so an input of 1 comes out as 1, and the slope at zero is
    // their product, 1.0560957. The default compensation takes back half of that slope in dB: 1 /
    // sqrt(1.0560957) = 0.97307956.
    EXPECT_EQ(c.drive, 0.41253754f);
    EXPECT_FLOAT_EQ(c.normaliser, 2.559999f);
    EXPECT_FLOAT_EQ(ClipperCurve::slope(c), 1.0560957f);
    EXPECT_FLOAT_EQ(c.autoCompGain, 0.97307956f);
    EXPECT_EQ(ClipperCurve::transfer(c, 1.0f), 1.0f);
    EXPECT_EQ(c.mix, 1.0f);
    EXPECT_EQ(c.outputGain, 1.0);
}

TEST(ClipperCurve, TanhApproximationStaysCloseToTanh)
{
    // The approximation clamps its argument at 9.125, so the reference is clamped there too. A
    // result rounded to float would miss this tolerance, since floats just below 1 lie about 6e-8
    // apart.
    for (float u = -12.0f; u <= 12.0f; u += 0.01f)
        EXPECT_NEAR(tanhApprox(u), std::tanh(std::clamp(static_cast<double>(u), -9.125, 9.125)), 5e-11) << u;
    EXPECT_NEAR(tanhApprox(9.125f), 0.99999997632, 1e-11);
    EXPECT_TRUE(std::isnan(tanhApprox(std::numeric_limits<float>::quiet_NaN())));
}

TEST(ClipperCurve, ZeroMapsToZeroForEveryType)
{
    // A biased curve has to take off its own value at zero, or silence would come out as a
    // constant offset.
    for (std::int32_t type = 0; type < 8; ++type)
        for (float driveDb : {-3.0f, 3.0f, 12.0f, 30.0f})
            for (float bias : {-0.7f, 0.0f, 0.3f, 2.0f})
                EXPECT_EQ(ClipperCurve::transfer(ClipperCurve::configure(params(type, driveDb, bias)), 0.0f), 0.0f)
                    << type << " " << driveDb << " " << bias;
}

TEST(ClipperCurve, TypesOutsideTheEightAreTheIdentity)
{
    // -1 and 8 sit just outside the valid range 0 to 7. With 12 dB of drive, an exact identity
    // shows that drive is ignored here.
    for (std::int32_t type : {-1, 8, 1000})
    {
        const ClipperCurve c = ClipperCurve::configure(params(type, 12.0f));
        EXPECT_EQ(ClipperCurve::slope(c), 1.0f);
        EXPECT_EQ(c.normaliser, 1.0f);
        for (float x : {-3.0f, -0.25f, 0.5f, 2.0f})
            EXPECT_EQ(ClipperCurve::transfer(c, x), x);
    }
}

TEST(ClipperCurve, SubstitutesAndClampsSettings)
{
    ClipperParams p = params(3, 6.0f, 2.0f);
    EXPECT_EQ(ClipperCurve::configure(p).bias, 0.95f);
    p.bias = -5.0f;
    EXPECT_EQ(ClipperCurve::configure(p).bias, -0.95f);
    p.bias = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(ClipperCurve::configure(p).bias, 0.0f);

    ClipperParams q;
    // An amount above 1 counts as 1, full compensation, where the gain is the reciprocal of the
    // slope. Below 0 it counts as 0 and the gain stays 1.
    q.autoComp = 3.0f;
    const ClipperCurve full = ClipperCurve::configure(q);
    EXPECT_NEAR(ClipperCurve::slope(full) * full.autoCompGain, 1.0f, 1e-6f);
    q.autoComp = -1.0f;
    EXPECT_EQ(ClipperCurve::configure(q).autoCompGain, 1.0f);

    ClipperParams nan;
    // Each NaN setting falls back to its default, so the result has to match a curve made from
    // untouched parameters.
    nan.driveDb = nan.mix = nan.outputDb = nan.autoComp = std::numeric_limits<float>::quiet_NaN();
    const ClipperCurve d = ClipperCurve::configure(nan);
    const ClipperCurve reference = ClipperCurve::configure(ClipperParams{});
    EXPECT_EQ(d.drive, reference.drive);
    EXPECT_EQ(d.autoCompGain, reference.autoCompGain);
    EXPECT_EQ(d.mix, 1.0f);
    EXPECT_EQ(d.outputGain, 1.0);
}

TEST(ClipperCurve, NoDriveIsNearlyLinear)
{
    // 0 dB would give a drive of 10^0 - 1 = 0, and negative settings less than that. The floor of
    // 0.0001 keeps the normaliser, 1 / tanh(drive), finite.
    for (float driveDb : {0.0f, -1.0f, -40.0f})
    {
        const ClipperCurve c = ClipperCurve::configure(params(0, driveDb));
        EXPECT_EQ(c.drive, 0.0001f);
        for (float x = -1.0f; x <= 1.0f; x += 0.125f)
            EXPECT_NEAR(ClipperCurve::transfer(c, x), x, 1.2e-7f) << x;
    }
}

TEST(ClipperCurve, ShapesReachFullScaleWhereTheyShould)
{
    // At 12 dB the drive is about 2.98, so the cubic reaches full scale at an input of about 0.335
    // and holds it from there; 0.9 lies well inside the flat part.
    const ClipperCurve cubic = ClipperCurve::configure(params(2, 12.0f));
    EXPECT_EQ(cubic.normaliser, 1.0f);
    EXPECT_EQ(ClipperCurve::transfer(cubic, 1.0f / cubic.drive), 1.0f);
    EXPECT_EQ(ClipperCurve::transfer(cubic, 0.9f), 1.0f);

    const ClipperCurve tube = ClipperCurve::configure(params(4, 12.0f));
    EXPECT_NEAR(ClipperCurve::transfer(tube, -1.0f), -1.0f, 1e-6f);
    EXPECT_LT(ClipperCurve::transfer(tube, 1.0f), 0.9f);

    // Bias makes one side larger, and the normaliser follows that side. The test leaves open which
    // one it is.
    const ClipperCurve asym = ClipperCurve::configure(params(3, 9.0f, 0.4f));
    const float up = ClipperCurve::transfer(asym, 1.0f);
    const float down = ClipperCurve::transfer(asym, -1.0f);
    EXPECT_NEAR(std::max(std::fabs(up), std::fabs(down)), 1.0f, 1e-6f);
    EXPECT_LT(std::min(std::fabs(up), std::fabs(down)), 0.9f);

    // The transformer and the tape are tanh as static curves.
    const ClipperCurve tanh = ClipperCurve::configure(params(0, 9.0f));
    const ClipperCurve tape = ClipperCurve::configure(params(7, 9.0f));
    const ClipperCurve transformer = ClipperCurve::configure(params(6, 9.0f));
    // The transformer is scaled to a slope of 1 at zero, not to full scale: at 9 dB the drive is
    // about 1.82, and an input of 1.7 gives only tanh(3.09) / 1.82, about 0.55.
    EXPECT_EQ(transformer.normaliser, 1.0f / transformer.drive);
    for (float x : {-0.8f, 0.3f, 1.7f})
    {
        EXPECT_EQ(ClipperCurve::transfer(tape, x), ClipperCurve::transfer(tanh, x));
        EXPECT_NEAR(ClipperCurve::transfer(transformer, x), std::tanh(x * transformer.drive) / transformer.drive, 1e-6f);
    }
}

// Every shape is non-decreasing and bounded on [-4, 4]; a few float roundings of slack where a
// curve is flat. KORVANE_CURVE_CASES runs more random settings.
TEST(ClipperCurve, EveryShapeIsMonotonicAndBounded)
{
    const char* env = std::getenv("KORVANE_CURVE_CASES");
    const int cases = env ? std::atoi(env) : 40;
    // The fixed seed makes a failure repeatable. Type 8 runs along as the identity.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> drive(-6.0f, 40.0f), bias(-1.2f, 1.2f);
    for (int n = 0; n < cases; ++n)
        for (std::int32_t type = 0; type < 9; ++type)
        {
            const ClipperCurve c = ClipperCurve::configure(params(type, drive(random), bias(random)));
            float previous = ClipperCurve::transfer(c, -4.0f);
            for (int i = 1; i <= 8000; ++i)
            {
                // Computed from i and not summed up, so rounding does not build up over 8000
                // steps.
                const float x = -4.0f + static_cast<float>(i) * 0.001f;
                const float y = ClipperCurve::transfer(c, x);
                ASSERT_TRUE(std::isfinite(y));
                ASSERT_GE(y, previous - 1e-6f * std::max(1.0f, std::fabs(y))) << type << " at " << x;
                ASSERT_LE(std::fabs(y), 2.0f * std::max(1.0f, std::fabs(x))) << type << " at " << x;
                previous = y;
            }
        }
}

TEST(ClipperLevelHistogram, BinsByOctaveAndMantissa)
{
    // Each octave from 2^-12 up has 32 equal bins. Level 1 is twelve octaves up and lands in 12 *
    // 32 = 384, while 0x1.08 is 1 + 1/32, one bin above the start of its octave. Levels of 16 and
    // more are held in the last bin, 511.
    EXPECT_EQ(ClipperLevelHistogram::binOf(0x1p-12f), 0);
    EXPECT_EQ(ClipperLevelHistogram::binOf(0x1.08p-12f), 1);
    EXPECT_EQ(ClipperLevelHistogram::binOf(1.0f), 384);
    EXPECT_EQ(ClipperLevelHistogram::binOf(15.99f), 511);
    EXPECT_EQ(ClipperLevelHistogram::binOf(16.0f), 511);
    EXPECT_EQ(ClipperLevelHistogram::binOf(1e9f), 511);
    EXPECT_EQ(ClipperLevelHistogram::centre(384), 1.015625f);
    for (std::int32_t n : {0, 17, 200, 384, 511})
        EXPECT_EQ(ClipperLevelHistogram::binOf(ClipperLevelHistogram::centre(n)), n);

    ClipperLevelHistogram h;
    // The arguments are the input level and the output level; with an input of 1 the ratio equals
    // the output.
    h.add(1.0f, 0.5f);
    h.add(1.0f, 0.8f);
    EXPECT_EQ(h.bins[384].count, 2u);
    EXPECT_EQ(h.bins[384].minRatio, 0.5f);
    EXPECT_EQ(h.bins[384].ratioSum, 0.5 + static_cast<double>(0.8f));
    // A full counter stays at its maximum, since wrapping to 0 would make the bin look empty.
    h.bins[384].count = UINT32_MAX;
    h.add(1.0f, 1.0f);
    EXPECT_EQ(h.bins[384].count, UINT32_MAX);
}

} // namespace

namespace {

/** Samples that reach every branch of the curves: both sides of each hold or clamp (the cubic's
    full scale, the tanh approximation's clamp and the transistor's limit of 64) and the floats
    next to them, zeros of both signs, subnormals, infinities, NaN, and a spread of ordinary
    levels between them. */
std::vector<float> awkwardSamples(float drive)
{
    std::vector<float> v = {0.0f,
                            -0.0f,
                            std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::denorm_min(),
                            -std::numeric_limits<float>::denorm_min(),
                            1e-30f,
                            -1e30f,
                            1e30f};
    // Dividing by the drive puts the driven value right at the threshold. Stepping toward 2 * edge
    // moves away from zero for either sign.
    for (const float level : {1.0f, 9.125f, 64.0f})
        for (const float edge : {level / drive, -level / drive})
        {
            v.push_back(edge);
            v.push_back(std::nextafter(edge, 0.0f));
            v.push_back(std::nextafter(edge, 2.0f * edge));
        }
    std::mt19937 random(11);
    std::uniform_real_distribution<float> level(-4.0f, 4.0f);
    // 1031 is the longest run, 1027, plus the largest offset, 3, plus one sample after the run
    // that must stay untouched.
    while (v.size() < 1031)
        v.push_back(level(random));
    return v;
}

// Comparing bits tells 0 from -0 and lets a NaN match the same NaN, neither of which == on floats
// does.
std::uint32_t bits(float v)
{
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

} // namespace

TEST(ClipperCurve, BendingARunGivesEverySampleTheBitsOfItsOwnTransfer)
{
    using korvane::session::SaturationType;
    struct Case {
        SaturationType shape;
        float driveDb;
        float bias;
    };
    const Case cases[] = {
        {SaturationType::tanh, 3.0f, 0.0f},        {SaturationType::tanh, 24.0f, 0.0f},
        {SaturationType::tanh, -30.0f, 0.0f},      {SaturationType::atan, 6.0f, 0.0f},
        {SaturationType::cubic, 6.0f, 0.0f},       {SaturationType::asym, 9.0f, 0.4f},
        {SaturationType::asym, 2.0f, -0.95f},      {SaturationType::tube, 12.0f, 0.0f},
        {SaturationType::cubic, -20.0f, 0.0f},     {SaturationType::transistor, 30.0f, 0.0f},
        {SaturationType::transistor, 6.0f, 0.0f},  {SaturationType::transformer, 4.0f, 0.0f},
        {SaturationType::tape, 8.0f, 0.0f},        {SaturationType::tape, 40.0f, 0.0f},
    };
    // Lengths on and around multiples of 4 and 8 try whole groups as well as leftovers, and 0 has
    // to change nothing.
    const std::int32_t lengths[] = {0, 1, 3, 4, 5, 7, 8, 13, 64, 1027};
    for (const Case& k : cases)
    {
        const ClipperCurve c = ClipperCurve::configure(params(static_cast<std::int32_t>(k.shape), k.driveDb, k.bias));
        const std::vector<float> samples = awkwardSamples(c.drive);
        for (std::int32_t offset = 0; offset < 4; ++offset)
            for (const std::int32_t n : lengths)
            {
                std::vector<float> run = samples;
                ClipperCurve::transferEach(c, run.data() + offset, n);
                for (std::size_t i = 0; i < run.size(); ++i)
                {
                    const auto at = static_cast<std::int32_t>(i);
                    const bool inside = at >= offset && at < offset + n;
                    const float expected = inside ? ClipperCurve::transfer(c, samples[i]) : samples[i];
                    ASSERT_EQ(bits(run[i]), bits(expected))
                        << "shape " << static_cast<std::int32_t>(k.shape) << ", drive " << k.driveDb << " dB, offset "
                        << offset << ", length " << n << ", sample " << i << " (" << samples[i] << ")";
                }
            }
    }
}
