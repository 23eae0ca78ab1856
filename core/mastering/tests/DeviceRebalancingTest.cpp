#include "core/mastering/chain/ChainRender.h"
#include "core/mastering/landing/DeviceRebalancing.h"
#include "core/mastering/landing/LoudnessSolver.h"
#include "core/mastering/landing/SolvePass.h"
#include "core/math/math.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace korvane::mastering {
namespace {

using session::detail::LandingSettings;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

MasteringChainConfig stages(bool compressor, bool clipper, bool startPeakClip)
{
    MasteringChainConfig t;
    t.eq = t.limiter = t.dither = false;
    t.compressor = compressor;
    t.clipper = clipper;
    t.startPeakClip = startPeakClip;
    return t;
}

/** A pass at the target whose limiter took `budgetDb` by its budget reading, whose compressor's
    wet path took `glueWetDb`, and whose limiter stage reported no 95th percentile. */
struct PassFixture {
    SolvePassRecord record;
    PassReadings readings;
    double landed = -14;
    std::uint32_t passesLeft = 8;
    bool reference = false;

    PassFixture(double budgetDb, double glueWetDb)
    {
        record.limiterP95Db = budgetDb;
        record.truePeakDb = -1.2;
        readings.compressorReduction.valid = 1;
        readings.compressorReduction.p95 = glueWetDb;
        readings.limiterP95Db = -1;
        readings.limiterInputPeakDb = -3;
    }

    RebalancePass pass() const { return {record, readings, landed, passesLeft, reference}; }
};

LandingSettings settings()
{
    LandingSettings s;
    s.targetLufs = -14;
    s.ceilingDbTp = -1;
    s.passes = 12;
    s.cutLoudShare = 0.5;
    s.steerDriveDb = 18;
    return s;
}

TEST(ParallelMix, BlendAndItsInverse)
{
    const double blended = blendedReductionDb(6, 0.5);
    EXPECT_EQ(blended, -20 * std::log10(0.5 + 0.5 * std::pow(10.0, -0.3)));
    EXPECT_NEAR(blended, 2.49, 0.005);
    EXPECT_NEAR(mixForReductionDb(6, blended), 0.5, 1e-12);
    EXPECT_EQ(blendedReductionDb(6, 0), 0);
    EXPECT_NEAR(blendedReductionDb(6, 1), 6, 1e-12);
    // A mix that would cancel the signal gives nothing.
    EXPECT_EQ(blendedReductionDb(6, 3), 0);
    EXPECT_EQ(mixForReductionDb(6, 0), 0);
    EXPECT_EQ(mixForReductionDb(6, -1), 0);
    EXPECT_EQ(mixForReductionDb(6, kNaN), 0);
    EXPECT_EQ(mixForReductionDb(6, 6), 1);
    EXPECT_EQ(mixForReductionDb(6, 9), 1);
    EXPECT_EQ(mixForReductionDb(0, 1), 1);
}

/** Glue alone at mix 0.5 over a wet reduction of 6 dB, a limiter at 2 dB. */
struct GlueFixture {
    MasteringChain chain;
    MasteringChainParams params;
    LandingSettings s = settings();
    DeviceBalance balance;
    PassFixture pass{2.0, 6.0};

    GlueFixture()
    {
        EXPECT_TRUE(MasteringChain::prepare(chain, 2, stages(true, false, false), 48000));
        params.compressorMix = 0.5;
    }

    /** The total reduction the shares are taken of: the glue's blend and the limiter. */
    double total() const { return blendedReductionDb(6, 0.5) + 2.0; }
};

TEST(DeviceRebalancing, GlueMixMovesToItsShare)
{
    GlueFixture f;
    f.s.machineGlueDb = 0.3;
    double correction = 1;
    ASSERT_TRUE(rebalanceDevices(f.balance, f.chain, f.params, f.s, f.pass.pass(), correction));
    const double target = 0.3 * f.total();
    EXPECT_EQ(f.params.compressorMix, mixForReductionDb(6, target));
    EXPECT_NEAR(blendedReductionDb(6, f.params.compressorMix), target, 1e-12);
    // The next gain gives back what the glue no longer takes.
    EXPECT_NEAR(correction, blendedReductionDb(6, 0.5) - target, 1e-12);
    EXPECT_EQ(f.chain.pending.compressorMix, f.params.compressorMix);
    EXPECT_TRUE(f.chain.paramsDirty);
    EXPECT_EQ(f.balance.rebalances, 1);

    // Landed at its share: settled, nothing moves.
    GlueFixture g;
    g.s.machineGlueDb = blendedReductionDb(6, 0.5) / g.total();
    EXPECT_FALSE(rebalanceDevices(g.balance, g.chain, g.params, g.s, g.pass.pass(), correction));
    EXPECT_EQ(g.balance.glueSettled, DeviceBalance::withinTolerance);
    EXPECT_EQ(correction, 0);
    EXPECT_EQ(g.balance.rebalances, 0);
}

TEST(DeviceRebalancing, SharesAboveOneAreScaledDown)
{
    // Glue and saturation asked 0.6 each (1.2 in all); the chain has no clipper, so only the glue
    // can move, to 0.6 / 1.2 of the total.
    GlueFixture f;
    f.s.machineGlueDb = 0.6;
    f.s.machineSaturationDb = 0.6;
    double correction = 0;
    ASSERT_TRUE(rebalanceDevices(f.balance, f.chain, f.params, f.s, f.pass.pass(), correction));
    EXPECT_NEAR(blendedReductionDb(6, f.params.compressorMix), 0.5 * f.total(), 1e-12);
    // A share above 1 on its own counts as 1: the glue is to take the whole total.
    GlueFixture g;
    g.s.machineGlueDb = 1.7;
    ASSERT_TRUE(rebalanceDevices(g.balance, g.chain, g.params, g.s, g.pass.pass(), correction));
    EXPECT_NEAR(blendedReductionDb(6, g.params.compressorMix), g.total(), 1e-12);
}

TEST(DeviceRebalancing, BudgetMaxModeSharesTheBudgetOut)
{
    // The limiter is to take its 3 dB budget and the rest is shared; a glue asked for more than
    // its 6 dB capacity is held there.
    struct Case {
        double share;
        double glueDb;
    };
    for (const Case c : {Case{0.5, 3.0}, Case{0.2, 0.75}, Case{0.8, 6.0}}) {
        GlueFixture f;
        f.s.maxMode = true;
        f.s.limiterBudgetDb = 3;
        f.s.machineGlueDb = c.share;
        f.pass.landed = -30;  // Far off counts for nothing in this mode.
        double correction = 0;
        ASSERT_TRUE(rebalanceDevices(f.balance, f.chain, f.params, f.s, f.pass.pass(), correction)) << c.share;
        EXPECT_NEAR(blendedReductionDb(6, f.params.compressorMix), c.glueDb, 1e-9) << c.share;
    }
}

TEST(DeviceRebalancing, SmallMixMovesAreNotMade)
{
    // Wet reduction 30 dB at mix 0.5 and a limiter at 0.5 dB: a share whose mix lies `step`
    // away from 0.5.
    struct Case {
        double step;
        bool moves;
    };
    for (const Case c : {Case{0.015, false}, Case{-0.015, false}, Case{0.025, true}, Case{-0.025, true}}) {
        GlueFixture f;
        f.pass = PassFixture(0.5, 30);
        const double total = blendedReductionDb(30, 0.5) + 0.5;
        f.s.machineGlueDb = blendedReductionDb(30, 0.5 + c.step) / total;
        double correction = 0;
        EXPECT_EQ(rebalanceDevices(f.balance, f.chain, f.params, f.s, f.pass.pass(), correction), c.moves) << c.step;
        if (c.moves) {
            EXPECT_NEAR(f.params.compressorMix, 0.5 + c.step, 1e-9);
            EXPECT_EQ(f.balance.glueSettled, DeviceBalance::open);
        } else {
            EXPECT_EQ(f.params.compressorMix, 0.5);
            EXPECT_EQ(f.balance.glueSettled, DeviceBalance::cannotMove);
            EXPECT_EQ(correction, 0);
        }
    }
}

TEST(DeviceRebalancing, AtMostFourAndOnlyWithFourPassesLeft)
{
    struct Case {
        std::uint8_t made;
        std::uint32_t left;
        bool moves;
    };
    for (const Case c : {Case{3, 4, true}, Case{3, 3, false}, Case{4, 8, false}, Case{0, 4, true}, Case{0, 0, false}}) {
        GlueFixture f;
        f.s.machineGlueDb = 0.3;
        f.balance.rebalances = c.made;
        f.pass.passesLeft = c.left;
        double correction = 7;
        EXPECT_EQ(rebalanceDevices(f.balance, f.chain, f.params, f.s, f.pass.pass(), correction), c.moves)
            << int(c.made) << " " << c.left;
        EXPECT_EQ(f.balance.rebalances, c.moves ? c.made + 1 : c.made);
        EXPECT_EQ(f.params.compressorMix, c.moves ? f.params.compressorMix : 0.5);
        if (!c.moves)
            EXPECT_EQ(correction, 0);
    }
}

TEST(DeviceRebalancing, FarFromTheTarget)
{
    // More than 6 LU away nothing moves and the landing is still moving; between 1 and 6 LU the
    // glue moves but is never called settled.
    GlueFixture f;
    f.s.machineGlueDb = 0.3;
    f.pass.landed = -21;
    double correction = 0;
    EXPECT_FALSE(rebalanceDevices(f.balance, f.chain, f.params, f.s, f.pass.pass(), correction));
    EXPECT_TRUE(f.balance.stillMoving);
    EXPECT_EQ(f.params.compressorMix, 0.5);

    GlueFixture g;
    g.pass.landed = -16;
    g.s.machineGlueDb = blendedReductionDb(6, 0.5) / (blendedReductionDb(6, 0.5) + 2.0 + 2.0);
    EXPECT_FALSE(rebalanceDevices(g.balance, g.chain, g.params, g.s, g.pass.pass(), correction));
    EXPECT_EQ(g.balance.glueSettled, DeviceBalance::open);
    EXPECT_TRUE(g.balance.stillMoving);
}

/** A chain whose clipper ran over loud noise at a drive of 9 dB and full mix. */
struct SaturationFixture {
    MasteringChain chain;
    MasteringChainParams params;
    LandingSettings s = settings();
    DeviceBalance balance;
    PassFixture pass{3.0, 0.0};

    SaturationFixture()
    {
        EXPECT_TRUE(MasteringChain::prepare(chain, 2, stages(false, true, false), 48000));
        params.clipper.driveDb = 9.0f;
        params.clipper.mix = 1.0f;
        MasteringChain::setParams(chain, params);
        std::mt19937 random(7);
        std::uniform_real_distribution<float> n(-0.9f, 0.9f);
        std::vector<float> left(256 * 40), right(256 * 40);
        for (std::size_t k = 0; k < left.size(); ++k) {
            left[k] = n(random);
            right[k] = n(random);
        }
        std::array<float*, 2> p{left.data(), right.data()};
        ChainProbe probe;
        EXPECT_TRUE(MasteringChain::process(chain, p.data(), 2, static_cast<std::int32_t>(left.size()), probe));
    }

    double reduction(double drive, double mix) const
    {
        ClipperParams c = params.clipper;
        c.driveDb = static_cast<float>(drive);
        c.mix = static_cast<float>(mix);
        double r = 0, level = 0, top = 0;
        EXPECT_TRUE(MasteringChain::clipperChangeDb(chain, c, s.cutLoudShare, r, level, top));
        return r;
    }
};

TEST(DeviceRebalancing, SaturationAboveItsShareOnlyLowersTheMix)
{
    SaturationFixture f;
    const double now = f.reduction(9, 1);
    ASSERT_GT(now, 1.0);
    f.s.machineSaturationDb = 0.1;
    const double target = 0.1 * (now + 3.0);
    double correction = 0;
    ASSERT_TRUE(rebalanceDevices(f.balance, f.chain, f.params, f.s, f.pass.pass(), correction));
    EXPECT_EQ(f.params.clipper.driveDb, 9.0f);
    EXPECT_LT(f.params.clipper.mix, 0.98f);
    EXPECT_NEAR(f.reduction(9, f.params.clipper.mix), target, 0.01);
    // Less saturation: the level rises, so the next gain comes down.
    EXPECT_GT(correction, 0);
    EXPECT_TRUE(f.balance.secantValid);
    EXPECT_EQ(f.balance.secantBeforeDb, now);
}

TEST(DeviceRebalancing, SaturationBelowItsShareRaisesTheDrive)
{
    SaturationFixture f;
    const double now = f.reduction(9, 1);
    f.s.machineSaturationDb = 0.9;
    double correction = 0;
    ASSERT_TRUE(rebalanceDevices(f.balance, f.chain, f.params, f.s, f.pass.pass(), correction));
    EXPECT_GT(f.params.clipper.driveDb, 9.1f);
    EXPECT_LE(f.params.clipper.driveDb, 15.0f);
    EXPECT_EQ(f.params.clipper.mix, 1.0f);
    EXPECT_GT(f.reduction(f.params.clipper.driveDb, 1), now);
    EXPECT_LT(correction, 0);

    // With a drive cap at the current drive there is nowhere to go.
    SaturationFixture g;
    g.s.steerDriveDb = 9;
    g.s.machineSaturationDb = 0.9;
    EXPECT_FALSE(rebalanceDevices(g.balance, g.chain, g.params, g.s, g.pass.pass(), correction));
    EXPECT_EQ(g.balance.saturationSettled, DeviceBalance::cannotMove);
    EXPECT_EQ(g.params.clipper.driveDb, 9.0f);
}

TEST(DeviceRebalancing, SaturationWithoutClipperReadingsMovesByItsMix)
{
    // The clipper has seen nothing yet, so it cannot be probed: at mix 0.5 and drive 3 dB it is
    // asked for half of the limiter's 2 dB. The mix goes to 1 and the drive up by the target.
    MasteringChain chain;
    ASSERT_TRUE(MasteringChain::prepare(chain, 2, stages(false, true, false), 48000));
    MasteringChainParams params;
    params.clipper.mix = 0.5f;
    params.clipper.driveDb = 3.0f;
    LandingSettings s = settings();
    s.machineSaturationDb = 0.5;
    DeviceBalance balance;
    const PassFixture pass(2.0, 0.0);
    double correction = 0;
    ASSERT_TRUE(rebalanceDevices(balance, chain, params, s, pass.pass(), correction));
    EXPECT_EQ(params.clipper.mix, 1.0f);
    EXPECT_EQ(params.clipper.driveDb, 4.0f);
    EXPECT_EQ(correction, 0);
    // Capped by the steering drive.
    MasteringChainParams capped;
    capped.clipper.mix = 1.0f;
    capped.clipper.driveDb = 3.0f;
    s.steerDriveDb = 3.5;
    DeviceBalance fresh;
    ASSERT_TRUE(rebalanceDevices(fresh, chain, capped, s, pass.pass(), correction));
    EXPECT_EQ(capped.clipper.driveDb, 3.5f);
    // At the cap nothing moves: the saturation cannot move.
    EXPECT_FALSE(rebalanceDevices(fresh, chain, capped, s, pass.pass(), correction));
    EXPECT_EQ(fresh.saturationSettled, DeviceBalance::cannotMove);
}

TEST(DeviceRebalancing, LimiterPeakCutMovesToItsShare)
{
    // The limiter's own peak clip at a cut of 2 dB took 1 dB at its 95th percentile.
    GlueFixture f;
    f.params.limiter.peakClip = true;
    f.params.peakClipCutDb = 2;
    f.params.peakClipPeakDb = -1;
    f.params.preLimiterGainDb = 4;
    f.pass.readings.limiterP95Db = 1;
    f.s.machineNeedlesDb = 0.5;
    double correction = 0;
    ASSERT_TRUE(rebalanceDevices(f.balance, f.chain, f.params, f.s, f.pass.pass(), correction));
    const double total = f.total() + 1.0;
    EXPECT_NEAR(f.params.peakClipCutDb, std::min(6.0, 0.5 * total / 1.0 * 2), 1e-12);
    EXPECT_EQ(f.params.peakClipPeakDb, -3 - 4);
    EXPECT_FALSE(f.balance.remeasureReference);

    // On the reference pass the cut stays.
    GlueFixture g;
    g.params.limiter.peakClip = true;
    g.params.peakClipCutDb = 2;
    g.pass.readings.limiterP95Db = 1;
    g.pass.reference = true;
    g.s.machineNeedlesDb = 0.5;
    EXPECT_FALSE(rebalanceDevices(g.balance, g.chain, g.params, g.s, g.pass.pass(), correction));
    EXPECT_EQ(g.params.peakClipCutDb, 2);
}

TEST(DeviceRebalancing, StartPeakClipperReferenceTakenOnce)
{
    MasteringChain chain;
    ASSERT_TRUE(MasteringChain::prepare(chain, 2, stages(false, false, true), 48000));
    MasteringChainParams params;
    chain.peakClipper.largestPeak = 0.5f;
    LandingSettings s = settings();
    DeviceBalance balance;
    PassFixture pass(0.0, 0.0);
    double correction = 0;
    ASSERT_TRUE(rebalanceDevices(balance, chain, params, s, pass.pass(), correction));
    EXPECT_EQ(params.startPeakClipPeakDb, 20 * korvane::math::log10(0.5));
    EXPECT_TRUE(balance.remeasureReference);
    EXPECT_EQ(chain.pending.startPeakClipPeakDb, params.startPeakClipPeakDb);
    EXPECT_EQ(correction, 0);
    // Taken: no second time.
    EXPECT_FALSE(rebalanceDevices(balance, chain, params, s, pass.pass(), correction));
    // A delay-only start clipper wants no reference.
    MasteringChainParams delayOnly;
    delayOnly.startPeakClipDelayOnly = true;
    DeviceBalance fresh;
    EXPECT_FALSE(rebalanceDevices(fresh, chain, delayOnly, s, pass.pass(), correction));
    EXPECT_TRUE(std::isnan(delayOnly.startPeakClipPeakDb));
}

/** A compressed programme (a beat over a chord and noise) landed pass by pass at -14 LUFS, the
    devices rebalanced between passes and the next gain stepped by the loudness miss less the
    rebalance's correction. */
struct LandingLoop {
    static constexpr double kRate = 48000;
    MasteringChain chain;
    ChainRender render;
    SolvePass pass;
    PassReadings readings;
    LoudnessSolution candidate;
    MasteringChainParams params;
    std::vector<std::vector<float>> input;
    std::vector<std::vector<float>> output;
    std::array<float*, 2> in{};
    std::array<float*, 2> out{};
    LandingSettings s = settings();
    DeviceBalance balance;

    LandingLoop()
    {
        const auto frames = static_cast<std::size_t>(4 * kRate);
        std::mt19937 rng(11);
        std::normal_distribution<float> noise(0.0f, 0.1f);
        input.assign(2, std::vector<float>(frames));
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double beat = std::fmod(t, 0.5) < 0.02 ? 4.0 : 0.5;
            const double chord = std::sin(2 * 3.141592653589793 * 110 * t) + 0.6 * std::sin(2 * 3.141592653589793 * 277 * t);
            for (std::size_t c = 0; c < 2; ++c)
                input[c][i] = static_cast<float>(0.3 * beat * chord) + noise(rng);
        }
        output.assign(2, std::vector<float>(frames));
        in = {input[0].data(), input[1].data()};
        out = {output[0].data(), output[1].data()};
        MasteringChainConfig topology;
        topology.eq = false;
        EXPECT_TRUE(MasteringChain::prepare(chain, 2, topology, kRate));
        EXPECT_TRUE(render.prepare(2));
        EXPECT_TRUE(pass.prepare(chain));
        params.compressor.thresholdDb = -26;
        params.compressor.ratio = 4;
        params.limiter.ceilingDbTp = -1;
        params.compressorMix = 1;
        s.machineGlueDb = 0.3;
    }

    /** Runs one pass at the current parameters, `budget` work units a call. */
    bool runPass(SolvePassRecord& record, std::int64_t budget)
    {
        PassBinding b;
        b.chain = &chain;
        b.render = &render;
        b.params = &params;
        b.input = in.data();
        b.output = out.data();
        b.channels = 2;
        b.frames = static_cast<std::int32_t>(input[0].size());
        b.readings = &readings;
        b.candidate = &candidate;
        if (!pass.bind(b))
            return false;
        StepResult r = StepResult::running;
        while (r == StepResult::running)
            r = pass.run(budget);
        record = SolvePassRecord{};
        record.gainDb = params.preLimiterGainDb;
        record.integratedLufs = readings.integratedLufs;
        record.truePeakDb = readings.truePeakDbTp;
        record.limiterP95Db = candidate.gatedLimiter.head.valid ? candidate.gatedLimiter.head.p95 : kNaN;
        return r == StepResult::done;
    }

    /** Lands pass by pass until the loudness is within 0.1 LU and the rebalancing leaves the
        glue settled; answers the passes run (0 when it never settled). */
    std::uint32_t land(std::int64_t budget)
    {
        constexpr std::uint32_t kPasses = 12;
        for (std::uint32_t run = 1; run <= kPasses; ++run) {
            SolvePassRecord record;
            if (!runPass(record, budget))
                return 0;
            const double landed = readings.integratedLufs;
            double correction = 0;
            const bool moved =
                rebalanceDevices(balance, chain, params, s, {record, readings, landed, kPasses - run, false}, correction);
            const double miss = s.targetLufs - landed;
            if (!moved && std::fabs(miss) <= 0.1 && balance.glueSettled != DeviceBalance::open)
                return run;
            params.preLimiterGainDb += miss - correction;
        }
        return 0;
    }
};

TEST(DeviceRebalancing, GlueSettlesOnItsShareOverRealPasses)
{
    LandingLoop loop;
    const std::uint32_t passes = loop.land(1 << 20);
    ASSERT_GT(passes, 0u) << "mix " << loop.params.compressorMix;
    EXPECT_GE(loop.balance.rebalances, 1);
    // The compressor's wet path took far more than its share: the mix came down to blend it in.
    const double wet = loop.readings.compressorReduction.p95;
    EXPECT_LT(loop.params.compressorMix, 0.9);
    EXPECT_GT(wet, blendedReductionDb(wet, loop.params.compressorMix) + 1);

    // Another work budget per call lands through the same passes on the same bytes.
    LandingLoop other;
    ASSERT_EQ(other.land(4099), passes);
    EXPECT_EQ(other.params.compressorMix, loop.params.compressorMix);
    EXPECT_EQ(other.params.preLimiterGainDb, loop.params.preLimiterGainDb);
    EXPECT_EQ(other.balance.rebalances, loop.balance.rebalances);
    EXPECT_EQ(other.output, loop.output);
}

/** The same programme landed by the solver itself, with a glue share of 0.3. */
struct SolverLanding {
    LandingLoop loop;
    LoudnessSolver solver;

    StepResult land(std::int64_t budget)
    {
        SolveSetup setup;
        setup.output = loop.out.data();
        setup.channels = 2;
        setup.outputFrames = static_cast<std::int32_t>(loop.input[0].size());
        setup.settings = loop.s;
        setup.settings.planned = true;
        setup.settings.ceilingMarginDb = 0;
        solver.runner = &loop.pass;
        if (!solver.begin(loop.chain, loop.render, loop.params, loop.in.data(),
                          static_cast<std::int64_t>(loop.input[0].size()), LandingLoop::kRate, setup))
            return StepResult::failed;
        StepResult r = StepResult::running;
        while (r == StepResult::running)
            r = solver.step(budget);
        return r;
    }
};

TEST(DeviceRebalancing, TheSolverLandsWithTheGlueOnItsShare)
{
    SolverLanding a;
    ASSERT_EQ(a.land(1 << 20), StepResult::done);
    const LoudnessSolution& s = a.solver.solution;
    EXPECT_TRUE(s.landed);
    EXPECT_LE(s.absErrorLu, 0.1);
    EXPECT_GE(a.solver.balance.rebalances, 1);
    // Within max(0.1, 0.03 T) of its share, or unable to move further.
    EXPECT_NE(a.solver.balance.glueSettled, DeviceBalance::open);
    EXPECT_LT(a.solver.params.compressorMix, 0.9);

    SolverLanding b;
    ASSERT_EQ(b.land(1000), StepResult::done);
    EXPECT_EQ(b.solver.solution.passRecords, s.passRecords);
    EXPECT_EQ(b.solver.solution.landedLufs, s.landedLufs);
    EXPECT_EQ(b.solver.params.compressorMix, a.solver.params.compressorMix);
    EXPECT_EQ(b.loop.output, a.loop.output);
}

} // namespace
} // namespace korvane::mastering
