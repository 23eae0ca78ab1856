/*
 * Runs whole masters in the curve4 loudness modes over synthetic programmes with declared loudness
 * and peak figures, and compares plan, landing record, report and samples with expected numbers.
 * planIn turns a loaded source and a mode into a MasterPlan; a MasterJob begins on that plan, and
 * run steps it until it stops answering running. The tests then read the job's report, its
 * curveLanding and its delivery buffer. One test stops the stepping at the saturation phase and
 * rewrites the landing's probe record, so that a single further step decides from known numbers.
 */
#include "core/master/MasterJob.h"
#include "core/master/tests/LoadedSource.h"
#include "core/mastering/landing/PassReadings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace korvane::session::detail {
namespace {

using mastering::StepResult;

MasterPlan planIn(const LoadedSource& s, LoudnessMode mode, const command::Master& master = {})
{
    // The mode is written into a local copy of the project, after place() has worked on it, so one
    // loaded session can be planned in several modes or with several targets in turn.
    Project project = s.session->project();
    s.session->place(project);
    project.targetEdits.loudnessMode = {mode, true};
    return MasterJob::plan(*s.session, master, project);
}

StepResult run(MasterJob& job, std::int64_t budget)
{
    StepResult r = StepResult::running;
    // The call count is bounded, so a job that goes on answering running is handed back as running
    // and fails the caller's check for done.
    for (std::int64_t calls = 0; r == StepResult::running && calls < 2000000000; ++calls)
        r = job.step(budget);
    return r;
}

TEST(MasterJobRule4, ACurve4DenseMasterStaysUnderItsLoudnessCeilingAndTruePeak)
{
    // A -14 LUFS programme, -6 dBTP peaks; the dense character's loudness ceiling is -9 LUFS.
    LoadedSource s(musicLike(8, 44100), 44100, "spotify", -14.0, -6.0);
    ASSERT_TRUE(s.loaded);
    const MasterPlan plan = planIn(s, LoudnessMode::curve4Dense);
    ASSERT_EQ(plan.answer, AnswerCode::Accepted);
    ASSERT_TRUE(plan.curve);
    ASSERT_TRUE(plan.rule4);
    EXPECT_EQ(plan.delivery, DeliveryMode::mastered);
    EXPECT_EQ(plan.rule4Rules.ceilingLufs, -9.0);
    // The passes belong to the landing of the curve and are fixed by the plan, before a job
    // exists; the probes counted further down come from the job's own walk.
    EXPECT_EQ(plan.curveLanding.passes, 32u);
    // The dense character saturates with the cubic curve unless the project names another.
    EXPECT_EQ(plan.curveParams.clipper.shape, static_cast<std::int32_t>(SaturationType::cubic));

    std::vector<float> first;
    // The two budgets cut the work into very different steps. The first round keeps its samples in
    // `first`, and the second must match them byte for byte, so no result may depend on where a
    // step happens to stop.
    for (const std::int64_t budget : {1024, 100000}) {
        SCOPED_TRACE(budget);
        MasterJob job;
        ASSERT_TRUE(job.begin(*s.session, plan));
        ASSERT_EQ(run(job, budget), StepResult::done);
        ASSERT_TRUE(job.curveLanding);
        const Rule4Landing& r4 = job.curveLanding->rule4;
        EXPECT_TRUE(r4.on);
        EXPECT_GE(r4.record.probes, 2);
        EXPECT_TRUE(r4.saturation.done);
        EXPECT_GE(r4.record.rowCount, 1);
        const MasterReport& r = job.report;
        ASSERT_TRUE(r.integratedLufs.has_value());
        ASSERT_TRUE(r.truePeakDbTp.has_value());
        // The ceiling is held with a tolerance of 0.1 LU, so up to -8.9 LUFS passes. There is no
        // target to hit from below; the next check asks just that the result is louder than the
        // source's -14.
        EXPECT_LE(*r.integratedLufs, -9.0 + 0.1);
        EXPECT_GT(*r.integratedLufs, -14.0); // the walks made it louder
        EXPECT_LE(*r.truePeakDbTp, -1.0);
        EXPECT_FALSE(job.curveLanding->fellBack);
        ASSERT_TRUE(r.curve.has_value());
        ASSERT_TRUE(r.curve->curve4.has_value());
        const MasterCurve4& c4 = *r.curve->curve4;
        EXPECT_EQ(c4.lambda, 0.8);
        EXPECT_EQ(c4.pushDb, 0.4);
        EXPECT_EQ(c4.pumpCapDb, 0.25);
        EXPECT_EQ(c4.ceilingLufs, -9.0);
        ASSERT_TRUE(c4.heldLu.has_value());
        EXPECT_GE(*c4.heldLu, 0.0);
        const std::size_t n = static_cast<std::size_t>(job.channels) * static_cast<std::size_t>(job.deliveryFrames);
        std::vector<float> out(job.delivery.get(), job.delivery.get() + n);
        if (first.empty())
            first = out;
        else
            EXPECT_EQ(0, std::memcmp(first.data(), out.data(), n * sizeof(float)));
    }
}

TEST(MasterJobRule4, TheWinningParametersMakeTheDeliveredMaster)
{
    // The damage grading, the late crest and the session's chain record render the master again
    // from the winning parameters, so these must hold the rule-4 try's input gain.
    for (const LoudnessMode mode : {LoudnessMode::curve4Clean, LoudnessMode::curve4Dense}) {
        SCOPED_TRACE(static_cast<int>(mode));
        LoadedSource s(musicLike(6, 48000), 48000, "spotify", -14.0, -6.0);
        ASSERT_TRUE(s.loaded);
        const MasterPlan plan = planIn(s, mode);
        ASSERT_EQ(plan.answer, AnswerCode::Accepted);
        ASSERT_TRUE(plan.rule4);
        MasterJob job;
        ASSERT_TRUE(job.begin(*s.session, plan));
        ASSERT_EQ(run(job, 100000), StepResult::done);
        // The loop below feeds source samples straight into a chain prepared for 48000 Hz. That
        // equals the job's render only while source and delivery share one rate, with no resampler
        // between them.
        ASSERT_EQ(job.sourceRate, job.deliveryRate);
        const std::int64_t frames = job.deliveryFrames;

        mastering::MasteringChain chain;
        ASSERT_TRUE(mastering::MasteringChain::prepare(chain, 2, plan.ready.config, 48000.0));
        // The order matters: prepare sets the chain up from the plan's configuration, setParams
        // gives it the winning values, and reset then starts it from a cleared state with those
        // values in place.
        mastering::MasteringChain::setParams(chain, job.winningParams());
        mastering::MasteringChain::reset(chain);
        const std::int64_t latency = chain.latency;
        std::vector<float> again(static_cast<std::size_t>(2 * frames));
        std::vector<float> block(2 * 1024);
        // The chain delays its output by `latency` frames, so the loop pushes that many frames
        // more than the programme has. Past the end of the source the block is filled with zeros,
        // which drives the last real frames out of the chain.
        for (std::int64_t at = 0; at < frames + latency; at += 1024) {
            const std::int32_t n = static_cast<std::int32_t>(std::min<std::int64_t>(1024, frames + latency - at));
            for (std::int32_t c = 0; c < 2; ++c)
                for (std::int32_t i = 0; i < n; ++i)
                    block[static_cast<std::size_t>(c * 1024 + i)] =
                        at + i < frames ? s.pointers[static_cast<std::size_t>(c)][at + i] : 0.0f;
            float* channels[2] = {block.data(), block.data() + 1024};
            mastering::ChainProbe probe{};
            ASSERT_TRUE(mastering::MasteringChain::process(chain, channels, 2, n, probe));
            // Output is shifted back by the latency: with a latency of 300, output frame 300
            // becomes frame 0 of `again`, and earlier output is dropped. As at + i stays below
            // frames + latency, the index stays inside its channel's half of the buffer.
            for (std::int32_t c = 0; c < 2; ++c)
                for (std::int32_t i = 0; i < n; ++i)
                    if (at + i >= latency)
                        again[static_cast<std::size_t>(c * frames + at + i - latency)] = channels[c][i];
        }
        double worst = 0;
        for (std::size_t i = 0; i < again.size(); ++i)
            worst = std::max(worst, static_cast<double>(std::fabs(again[i] - job.delivery.get()[i])));
        // 1e-6 is about eight steps of 24 bits (one is 1/8388608, near 1.2e-7), so rounding
        // passes. A gain wrong by 0.1 dB would not: at a level of 0.1 it moves a sample by about
        // 0.0012.
        EXPECT_LT(worst, 1e-6);
    }
}

TEST(MasterJobRule4, TheBarOfARule4LandingNeverFalls)
{
    LoadedSource s(musicLike(4, 44100), 44100, "spotify", -14.0, -6.0);
    ASSERT_TRUE(s.loaded);
    const MasterPlan plan = planIn(s, LoudnessMode::curve4Dense);
    ASSERT_EQ(plan.answer, AnswerCode::Accepted);
    MasterJob job;
    ASSERT_TRUE(job.begin(*s.session, plan));
    double bar = 0;
    bool probed = false;
    StepResult r = StepResult::running;
    while (r == StepResult::running && job.curveRunning()) {
        // The last bar goes back in as an argument, and the new one is read before the step, so
        // each state of the landing is looked at once, including the one that begin left.
        const double next = job.curveProgress(bar, 0.15).bar;
        ASSERT_GE(next, bar);
        ASSERT_LT(next, 1.0);
        // Noted so that the run is known to have passed through the saturation phase; without it
        // the checks could hold on a landing that skipped the walk.
        probed = probed || job.phase() == MasterPhase::rule4Saturation;
        bar = next;
        r = job.step(1024);
    }
    EXPECT_TRUE(probed);
    EXPECT_GT(bar, 0.5);
}

TEST(MasterJobRule4, TheSaturationWalkHasRoomForAHundredAndTwentyEightProbes)
{
    LoadedSource s(musicLike(2, 44100), 44100, "spotify", -14.0, -6.0);
    ASSERT_TRUE(s.loaded);
    const MasterPlan plan = planIn(s, LoudnessMode::curve4Dense);
    ASSERT_EQ(plan.answer, AnswerCode::Accepted);
    // 128 probes 0.1 dB apart, climbing 1 LU per dB far under the ceiling: the walk asks for a 129th drive,
    // unless the drive cap ends it at the 128th.
    for (const double cap : {1000.0, 12.75}) {
        SCOPED_TRACE(cap);
        MasterJob job;
        ASSERT_TRUE(job.begin(*s.session, plan));
        // The phase is tested before the step, so the job is left standing at the start of the
        // saturation phase, with its own record not yet used. A job that ends early also leaves
        // the loop and is caught by the assertion.
        while (job.phase() != MasterPhase::rule4Saturation && job.step(1024) == StepResult::running) {
        }
        ASSERT_EQ(job.phase(), MasterPhase::rule4Saturation);
        Rule4Landing& r = job.curveLanding->rule4;
        r.rules.driveMaxDb = cap;
        r.rules.driveStepDb = 0.1;
        r.rules.ceilingLufs = 100.0;
        // The last row, i = 127, has a drive of 12.7 dB and -27.3 LUFS, far under the ceiling of
        // 100 set above. With a step of 0.1 dB the next drive is 12.8, which a cap of 12.75
        // forbids and a cap of 1000 allows.
        for (int i = 0; i < Rule4Record::kProbes; ++i) {
            r.record.driveDb[static_cast<std::size_t>(i)] = 0.1 * i;
            r.record.loudLufs[static_cast<std::size_t>(i)] = -40.0 + 0.1 * i;
            r.record.peakDb[static_cast<std::size_t>(i)] = -20.0;
            r.record.samplePeakDb[static_cast<std::size_t>(i)] = -20.0;
        }
        r.record.probes = Rule4Record::kProbes;
        const StepResult next = job.step(1024);
        // With the high cap the walk wants one probe more than the record can hold, and the job
        // must fail instead of writing past its end. With the low cap it settles on the last drive
        // probed and goes on to the solve phase.
        if (cap > 200) {
            EXPECT_EQ(next, StepResult::failed);
            EXPECT_EQ(job.phase(), MasterPhase::failed);
        } else {
            EXPECT_EQ(next, StepResult::running);
            EXPECT_TRUE(r.saturation.capped);
            // Exact equality holds because the expected value is computed by the same product, 0.1
            // times 127, that filled the record.
            EXPECT_EQ(r.record.usedDb, 0.1 * 127);
            EXPECT_EQ(job.phase(), MasterPhase::solve);
        }
    }
}

TEST(MasterJobRule4, ASourceAlreadyAsLoudIsDeliveredPeaksOnly)
{
    // -8 LUFS with peaks at -0.5 dBTP under a -1 dBTP ceiling: only the peaks are limited.
    LoadedSource s(musicLike(4, 44100), 44100, "spotify", -8.0, -0.5);
    ASSERT_TRUE(s.loaded);
    const MasterPlan plan = planIn(s, LoudnessMode::curve4Dense);
    ASSERT_EQ(plan.answer, AnswerCode::Accepted);
    EXPECT_EQ(plan.delivery, DeliveryMode::peaksOnly);
    EXPECT_TRUE(plan.asIsRule4);
    EXPECT_EQ(plan.rule4Mode, LoudnessMode::curve4Dense);
    // The peak has to go from -0.5 to 0.15 dB under the -1 dBTP ceiling: -0.5 + 1.0 + 0.15 = 0.65
    // dB. The hot source below gives 1.5 + 1.0 + 0.15 = 2.65 dB by the same sum, and that is too
    // much for limiting alone.
    EXPECT_NEAR(plan.asIsLimiterDb, 0.65, 1e-9);
    EXPECT_EQ(plan.asIsGainDb, 0.0);
    EXPECT_FALSE(plan.curve);
    MasterJob job;
    ASSERT_TRUE(job.begin(*s.session, plan));
    ASSERT_EQ(run(job, 1024), StepResult::done);
    ASSERT_TRUE(job.report.truePeakDbTp.has_value());
    EXPECT_LE(*job.report.truePeakDbTp, -1.0);
    EXPECT_FALSE(job.curveLanding);

    // Too hot to trim: mastered.
    LoadedSource hot(musicLike(4, 44100), 44100, "spotify", -8.0, 1.5);
    ASSERT_TRUE(hot.loaded);
    const MasterPlan mastered = planIn(hot, LoudnessMode::curve4Dense);
    ASSERT_EQ(mastered.answer, AnswerCode::Accepted);
    EXPECT_EQ(mastered.delivery, DeliveryMode::mastered);
    EXPECT_TRUE(mastered.asIsTooHot);
    EXPECT_NEAR(mastered.asIsRestDb, 2.65, 1e-9);
}

/** The programme's integrated loudness and true peak by the project's meters. */
std::pair<double, double> measured(const std::vector<float>& planar, std::uint32_t rate)
{
    // The samples are planar stereo: the left channel fills the first half and the right one the
    // second, so a channel's length is half the vector and the right pointer starts `frames`
    // further on.
    const std::int64_t frames = static_cast<std::int64_t>(planar.size() / 2);
    analysis::LoudnessMeter loudness;
    analysis::TruePeakMeter peaks;
    loudness.prepare(2, rate, static_cast<double>(frames));
    peaks.prepare(1024, 2, rate);
    for (std::int64_t i = 0; i < frames; i += 1024) {
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(1024, frames - i));
        const float* at[2] = {planar.data() + i, planar.data() + frames + i};
        loudness.feed(at, 2, n);
        peaks.feed(at, 2, n);
    }
    // The peak meter is flushed before its values are read, and the greater of sample peak and
    // true peak counts. The loudness is integrated in portions, so the empty loop below repeats
    // the call until it reports that it has finished.
    peaks.flush();
    loudness.resetIntegration();
    double lufs = 0;
    std::int32_t steps = 0;
    while (!loudness.integrated(4096, lufs, steps)) {
    }
    return {lufs, mastering::peakLevelDb(std::max(peaks.samplePeak, peaks.truePeak))};
}

TEST(MasterJobRule4, AMenuTargetAskedAsARule4TargetIsMastered)
{
    // The front ends ask a service's numbers as the rule-4 target of the dense character.
    struct Case {
        double lufs;
        double tp;
    };
    for (const Case c : {Case{-14.0, -1.0}, Case{-9.0, -0.3}}) {
        SCOPED_TRACE(c.lufs);
        const std::vector<float> audio = musicLike(6, 44100, 0.2);
        const auto [lufs, peak] = measured(audio, 44100);
        // The source is declared with its measured figures, so the plan works from numbers that
        // match the audio and the closing comparison with `lufs` is meaningful.
        LoadedSource s(audio, 44100, "spotify", lufs, peak);
        ASSERT_TRUE(s.loaded);
        s.session->setRule4Target(c.lufs, c.tp);
        const MasterPlan plan = planIn(s, LoudnessMode::curve4Dense);
        ASSERT_EQ(plan.answer, AnswerCode::Accepted);
        MasterJob job;
        ASSERT_TRUE(job.begin(*s.session, plan));
        ASSERT_EQ(run(job, 1024), StepResult::done);
        const MasterReport& r = job.report;
        ASSERT_TRUE(r.integratedLufs.has_value());
        ASSERT_TRUE(r.truePeakDbTp.has_value());
        EXPECT_LE(*r.truePeakDbTp, c.tp);
        EXPECT_LE(*r.integratedLufs, c.lufs + 0.1);
        // A master must be more than 1 LU louder than its source, which a delivery passed through
        // unchanged would not be.
        EXPECT_GT(*r.integratedLufs, lufs + 1.0);
    }
}

TEST(MasterJobRule4, RefusalsOfTheRule4Plan)
{
    LoadedSource s(musicLike(2, 44100), 44100, "spotify", -14.0, -6.0);
    ASSERT_TRUE(s.loaded);
    EXPECT_EQ(planIn(s, LoudnessMode::curve4Nuke).answer, AnswerCode::MandatoryUnavailable);
    // One bad half is enough for a refusal: here the loudness of 0.1 LUFS beside an ordinary peak,
    // next a peak of -25 dBTP beside an ordinary loudness. The target stays in the session, so
    // each call replaces the one before.
    s.session->setRule4Target(0.1, -1.0);
    EXPECT_EQ(planIn(s, LoudnessMode::curve4Dense).answer, AnswerCode::OutOfDomain);
    s.session->setRule4Target(-12.0, -25.0);
    EXPECT_EQ(planIn(s, LoudnessMode::curve4Dense).answer, AnswerCode::OutOfDomain);
    // A valid asked target replaces the mode's loudness ceiling.
    s.session->setRule4Target(-10.0, -1.5);
    const MasterPlan asked = planIn(s, LoudnessMode::curve4Dense);
    ASSERT_EQ(asked.answer, AnswerCode::Accepted);
    EXPECT_TRUE(asked.rule4);
    EXPECT_EQ(asked.rule4Rules.ceilingLufs, -10.0);
    EXPECT_EQ(asked.curveLanding.targetLufs, -10.0);
    EXPECT_EQ(asked.landing.ceilingDbTp, -1.5);
    // A target quieter than every character's ceiling is reached by gain, its peaks held.
    s.session->setRule4Target(-12.0, -1.5);
    const MasterPlan quiet = planIn(s, LoudnessMode::curve4Dense);
    ASSERT_EQ(quiet.answer, AnswerCode::Accepted);
    EXPECT_FALSE(quiet.rule4);
    EXPECT_EQ(quiet.delivery, DeliveryMode::peaksOnly);
    EXPECT_TRUE(quiet.quietHeld);
    EXPECT_EQ(quiet.quietTargetLufs, -12.0);
    // From -14 to -12 LUFS takes 2 dB of gain. The declared peaks of -6 dBTP rise to -4, still
    // under the asked -1.5.
    EXPECT_NEAR(quiet.asIsGainDb, 2.0, 1e-9);
}

} // namespace
} // namespace korvane::session::detail
