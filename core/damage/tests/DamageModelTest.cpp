/*
 * Feeds pairs of reference and master signals straight into the perceptual model and checks its
 * framing, tables, network and status codes. A model is prepared once for a channel count and a
 * largest length, then goes through reset, push and finish for each window, with the outcome left
 * in result. Several tests read the model's arena by offset, so its layout is part of what they
 * pin. Expected figures are mostly worked out by hand from the 2,048-sample frame and its
 * 1,024-sample step.
 */
#include "core/damage/DamageModel.h"
#include "core/damage/DamageTables.h"
#include "core/dsp/Fft.h"
#include "core/math/math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using korvane::session::detail::DamageModel;
using korvane::session::detail::DamageWindow;
using korvane::session::detail::WindowStatus;

namespace {

/** Two signals of one channel, pushed in blocks of 1,000. */
DamageWindow gradeMono(DamageModel& model, const std::vector<float>& reference, const std::vector<float>& master)
{
    // The reset lets one prepared model grade signal after signal. The master must be at least as
    // long as the reference, whose size drives the loop. Empty signals push nothing and go
    // straight to finish.
    model.reset();
    for (std::size_t at = 0; at < reference.size(); at += 1000) {
        const std::int32_t n = static_cast<std::int32_t>(std::min<std::size_t>(1000, reference.size() - at));
        const float* r[1] = {reference.data() + at};
        const float* m[1] = {master.data() + at};
        EXPECT_TRUE(model.push(r, m, 1, n));
    }
    model.finish();
    return model.result;
}

std::vector<float> noise(std::size_t frames, double amplitude, std::uint32_t seed)
{
    std::vector<float> out(frames);
    for (float& v : out) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(amplitude * (static_cast<double>(seed >> 8) / 8388608.0 - 1.0));
    }
    return out;
}

/** Partials from 100 Hz to 15 kHz falling 3 dB an octave: music-like, band-limited content. */
std::vector<float> tones(std::size_t frames, double amplitude, std::uint32_t seed)
{
    std::vector<double> mix(frames, 0.0);
    double f = 100.0;
    double peak = 0.0;
    // The step of 1.137 puts the fortieth partial at about 14.95 kHz, just inside the limit, so
    // all 40 are used. An amplitude of 1 / sqrt(f / 100) gives 1 at 100 Hz and 0.5 at 400 Hz.
    for (int p = 0; p < 40 && f < 15000.0; ++p, f *= 1.137) {
        seed = seed * 1664525u + 1013904223u;
        const double phase = static_cast<double>(seed >> 8) / 16777216.0 * 2.0 * M_PI;
        const double a = 1.0 / std::sqrt(f / 100.0);
        for (std::size_t i = 0; i < frames; ++i)
            mix[i] += a * std::sin(2.0 * M_PI * f * static_cast<double>(i) / 48000.0 + phase);
    }
    for (double v : mix)
        peak = std::max(peak, std::fabs(v));
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = static_cast<float>(amplitude * mix[i] / peak);
    return out;
}

} // namespace

TEST(DamageModel, PlanCountsArenaAndFrames)
{
    // Beyond the first 2,048 samples, each 1,024 or part of them adds a frame: 48,000 gives 1 + 45
    // = 46. A shorter signal still takes one frame, and no samples take none.
    EXPECT_EQ(DamageModel::framesFor(0), 0);
    EXPECT_EQ(DamageModel::framesFor(1000), 1);
    EXPECT_EQ(DamageModel::framesFor(2048), 1);
    EXPECT_EQ(DamageModel::framesFor(2049), 2);
    EXPECT_EQ(DamageModel::framesFor(48000), 46);
    const DamageModel::Plan p = DamageModel::plan(2, 480000);
    EXPECT_TRUE(p.ok);
    // For 480,000 samples there are 468 frames, so the arena holds 11,696 + 12,601 + 11,700 =
    // 35,997 doubles.
    EXPECT_EQ(p.doubles, 5848 * 2 + 12601 + DamageModel::framesFor(480000) * 25);
    EXPECT_EQ(p.complexValues, 2816);
    EXPECT_FALSE(DamageModel::plan(3, 10).ok);
    // The length limit is inclusive: 2^40 samples can be planned and one more cannot.
    EXPECT_FALSE(DamageModel::plan(1, (std::uint64_t{1} << 40) + 1).ok);
    EXPECT_TRUE(DamageModel::plan(1, std::uint64_t{1} << 40).ok);
    DamageModel m;
    EXPECT_FALSE(m.prepare(0, 100));
    ASSERT_TRUE(m.prepare(1, 100000));
    EXPECT_EQ(static_cast<std::int64_t>(m.arena.size()), DamageModel::plan(1, 100000).doubles);
}

TEST(DamageModel, FramesProcessedAndPadded)
{
    DamageModel m;
    ASSERT_TRUE(m.prepare(1, 10000));
    // The cases share one prepared model and run long after short, so a frame count left over from
    // the case before would show.
    const struct {
        std::size_t samples;
        std::int64_t frames;
    } cases[] = {{2048, 1}, {2049, 2}, {1000, 1}, {0, 0}, {3072, 2}, {4096, 3}};
    for (const auto& c : cases) {
        std::vector<float> s = noise(c.samples, 0.1, 7);
        gradeMono(m, s, s);
        EXPECT_EQ(m.frames, c.frames) << c.samples;
    }
    // The frame of 2,048 samples is processed by the push itself.
    std::vector<float> s = noise(2048, 0.1, 7);
    m.reset();
    const float* p[1] = {s.data()};
    ASSERT_TRUE(m.push(p, p, 1, 2048));
    EXPECT_EQ(m.frames, 1);
}

TEST(DamageModel, CalibrationSinePeaksAt92Db)
{
    DamageModel m;
    ASSERT_TRUE(m.prepare(1, 2048));
    std::vector<std::complex<double>> buffer(2048);
    double peak = 0.0;
    // The tone at 1,019.5 Hz falls at bin 43.499, almost halfway between two bins, so the highest
    // bin depends on the phase. The peak is taken over ten frames, 1,024 samples apart, to catch
    // the largest.
    for (int t = 0; t < 10; ++t) {
        for (int n = 0; n < 2048; ++n) {
            const double k = 1024.0 * t + n;
            // The first 2,048 arena values are the analysis window with the calibration gain in
            // it; moving them in the arena breaks this test.
            buffer[static_cast<std::size_t>(n)] = {korvane::math::sin(((k * 1019.5) / 48000.0) * 6.283185307179586) * m.arena[static_cast<std::size_t>(n)], 0.0};
        }
        korvane::dsp::fft(buffer, -1);
        for (int k = 0; k <= 1024; ++k)
            peak = std::max(peak, std::abs(buffer[static_cast<std::size_t>(k)]));
    }
    // 92 dB is 10^(92/20) = 39,810.717.
    EXPECT_NEAR(peak, 39810.717055349725, 1e-6);
}

TEST(DamageModel, BandEdgesToBins)
{
    DamageModel m;
    ASSERT_TRUE(m.prepare(1, 2048));
    EXPECT_EQ(m.firstBin[0], 3);
    EXPECT_EQ(m.lastBin[0], 4);
    const double df = 23.4375;
    // A bin reaches half a bin to each side, so bins 3 and 4 meet at 3.5 * 23.4375 = 82.03 Hz. The
    // first band, from 80 to 103.445 Hz, takes 0.087 of bin 3 and 0.914 of bin 4.
    EXPECT_DOUBLE_EQ(m.arena[static_cast<std::size_t>(m.firstFractionAt)], (3.5 * df - 80.0) / df);
    EXPECT_DOUBLE_EQ(m.arena[static_cast<std::size_t>(m.lastFractionAt)], (103.445 - 3.5 * df) / df);
    // Neighbouring bands share the exact same edge value, so no energy is lost or counted twice
    // between them.
    for (int j = 0; j + 1 < 109; ++j)
        EXPECT_EQ(korvane::session::detail::damagetables::bandUpper[j], korvane::session::detail::damagetables::bandLower[j + 1]) << j;
    EXPECT_EQ(korvane::session::detail::damagetables::bandCentre[100], 13296.848);
    EXPECT_EQ(m.lastBin[108], 768);
}

TEST(DamageModel, NetworkFigures)
{
    using namespace korvane::session::detail::damagetables;
    // An index of 0 gives the midpoint of the range from -3.98 to 0.22. A higher index means less
    // damage, and the two extreme inputs at the end show that the curve levels off at those
    // limits.
    EXPECT_NEAR(DamageModel::odgOf(0.0), -1.88, 1e-12);
    const double di = DamageModel::network(inputMin);
    EXPECT_NEAR(di, 2.569415, 1e-6);
    EXPECT_NEAR(DamageModel::odgOf(di), -0.078758, 1e-6);
    const double dmax = DamageModel::network(inputMax);
    EXPECT_NEAR(dmax, -4.120588, 1e-6);
    EXPECT_NEAR(DamageModel::odgOf(dmax), -3.912902, 1e-6);
    EXPECT_NEAR(DamageModel::odgOf(1e9), 0.22, 1e-12);
    EXPECT_NEAR(DamageModel::odgOf(-1e9), -3.98, 1e-12);
}

TEST(DamageModel, BoundaryDetector)
{
    DamageModel m;
    ASSERT_TRUE(m.prepare(1, 20000));
    std::vector<float> constant(3000, 0.002f);
    gradeMono(m, constant, constant);
    EXPECT_EQ(m.boundaryStart, 0);
    // The end is the index of the last audible sample, inclusive, and -1 stands for no audible
    // data.
    EXPECT_EQ(m.boundaryEnd, 2999);

    std::vector<float> silent(3000, 0.0f);
    gradeMono(m, silent, silent);
    EXPECT_EQ(m.boundaryStart, -1);
    EXPECT_EQ(m.result.status, code(WindowStatus::noAudibleData));

    // Audible data from sample 2,047 lies in frame 0; from 2,048 on, in frame 1.
    for (const auto& [start, frame] : {std::pair<std::size_t, std::int64_t>{2047, 0}, {2048, 1}}) {
        std::vector<float> s(12000, 0.0f);
        // At a full scale of 32,768 the value 0.0014 is 45.9, so five samples sum to 229 and four
        // to 184. Frame 0 ends at sample 2,047, which is why a start one sample later moves
        // firstFrame to 1. The 12,000 samples make 11 frames, so the last is 10.
        for (std::size_t i = start; i < s.size(); ++i)
            s[i] = 0.0014f; // five samples just above the detector's sum of 200, four below
        gradeMono(m, s, s);
        EXPECT_EQ(m.boundaryStart, static_cast<std::int64_t>(start));
        EXPECT_EQ(m.result.lastFrame, 10);
        EXPECT_EQ(m.result.firstFrame, frame) << start;
    }
}

TEST(DamageModel, StatusPrecedenceAndRefusals)
{
    DamageModel m;
    ASSERT_TRUE(m.prepare(1, 5000));
    std::vector<float> r = noise(4000, 0.1, 3);
    std::vector<float> t = r;
    // Non-finite samples outrank the 9.0 beside them. They are counted in both signals: the NaN in
    // the master and the infinity in the reference make 2.
    t[10] = std::numeric_limits<float>::quiet_NaN();
    t[20] = 9.0f;
    r[30] = std::numeric_limits<float>::infinity();
    EXPECT_EQ(gradeMono(m, r, t).status, code(WindowStatus::nonFiniteSamples));
    EXPECT_EQ(m.nonFinite, 2);

    r = noise(4000, 0.1, 3);
    t = r;
    // Three values are out of range but the count is 2, as two of them share sample position 5.
    t[5] = 8.5f;
    r[5] = -8.5f;
    t[6] = 8.5f;
    EXPECT_EQ(gradeMono(m, r, t).status, code(WindowStatus::overRange));
    EXPECT_EQ(m.overRange, 2);

    m.reset();
    const float* p[1] = {r.data()};
    const float* none[1] = {nullptr};
    EXPECT_FALSE(m.push(p, p, 2, 10));
    EXPECT_FALSE(m.push(p, none, 1, 10));
    EXPECT_FALSE(m.push(p, p, 1, -1));
    EXPECT_TRUE(m.push(p, p, 1, 0));
    // With 4,000 of 5,000 samples used, a push of 1,001 is refused for being one too long. After
    // finish even a single sample is refused, although there is room, until the next reset.
    ASSERT_TRUE(m.push(p, p, 1, 4000));
    EXPECT_FALSE(m.push(p, p, 1, 1001));
    m.finish();
    EXPECT_FALSE(m.push(p, p, 1, 1));
    DamageModel unprepared;
    EXPECT_FALSE(unprepared.push(p, p, 1, 1));
}

TEST(DamageModel, IdenticalIsTransparentAndClippedIsDamaged)
{
    const std::size_t frames = 240000; // 5 s
    DamageModel m;
    ASSERT_TRUE(m.prepare(2, frames));
    const std::vector<float> left = tones(frames, 0.5, 5);
    const std::vector<float> right = tones(frames, 0.5, 6);
    auto run = [&](const std::vector<float>& ml, const std::vector<float>& mr) {
        m.reset();
        for (std::size_t at = 0; at < frames; at += 1024) {
            const std::int32_t n = static_cast<std::int32_t>(std::min<std::size_t>(1024, frames - at));
            const float* ref[2] = {left.data() + at, right.data() + at};
            const float* mas[2] = {ml.data() + at, mr.data() + at};
            EXPECT_TRUE(m.push(ref, mas, 2, n));
        }
        m.finish();
        return m.result;
    };
    const DamageWindow same = run(left, right);
    EXPECT_EQ(same.status, code(WindowStatus::transparent));
    EXPECT_EQ(same.gradeOdg, 0.0);
    // Without any difference the ratio's logarithm is minus infinity. The raw odg still has to be
    // finite, while gradeOdg is the fixed 0 of a transparent window.
    EXPECT_EQ(same.noiseRatioDb[0], -std::numeric_limits<double>::infinity());
    EXPECT_LT(same.totalNmrDb[0], -90.0);
    EXPECT_TRUE(std::isfinite(same.odg));

    auto clip = [](std::vector<float> v, float ceiling) {
        for (float& x : v)
            x = std::clamp(x, -ceiling, ceiling);
        return v;
    };
    // The tones peak at 0.5, so a ceiling of 0.4 cuts about 2 dB and 0.1 about 14 dB. The harder
    // cut must show a lower ODG and more noise.
    const DamageWindow light = run(clip(left, 0.4f), clip(right, 0.4f));
    const DamageWindow hard = run(clip(left, 0.1f), clip(right, 0.1f));
    EXPECT_EQ(light.status, code(WindowStatus::graded));
    EXPECT_EQ(hard.status, code(WindowStatus::graded));
    EXPECT_LT(hard.odg, light.odg);
    EXPECT_LT(hard.odg, -1.5);
    EXPECT_GT(hard.totalNmr, light.totalNmr);

    // The same input gives the same bits.
    const DamageWindow again = run(clip(left, 0.1f), clip(right, 0.1f));
    EXPECT_EQ(std::memcmp(&again.distortionIndex, &hard.distortionIndex, sizeof(double)), 0);
}

TEST(DamageModel, SilentMasterBandwidthsAndNoiseRatio)
{
    // A master with no power above bin 920 has a zero threshold of 0: every bin passes.
    DamageModel m;
    ASSERT_TRUE(m.prepare(1, 8192));
    const std::vector<float> ref = tones(8192, 0.5, 3);
    const std::vector<float> silent(8192, 0.0f);
    const DamageWindow w = gradeMono(m, ref, silent);
    ASSERT_EQ(m.frames, 7);
    for (std::int64_t f = 0; f < m.frames; ++f) {
        // The per-frame rows hold 11 values each, and 4 and 5 are the two bandwidths. The
        // threshold comes from the master, so a silent master lifts the reference's bandwidth to
        // 921 as well.
        EXPECT_EQ(m.arena[static_cast<std::size_t>(m.rowsAt + f * 11 + 4)], 921.0);
        EXPECT_EQ(m.arena[static_cast<std::size_t>(m.rowsAt + f * 11 + 5)], 921.0);
    }
    // With a silent master the difference is the reference itself, an energy ratio of 1, which is
    // 0 dB.
    EXPECT_NEAR(w.noiseRatioDb[0], 0.0, 1e-9);
    // A silent reference has no audible data, whatever the master holds.
    gradeMono(m, silent, ref);
    EXPECT_EQ(m.result.status, code(WindowStatus::noAudibleData));
    EXPECT_EQ(m.result.firstFrame, -1);
}
