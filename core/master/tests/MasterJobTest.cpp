/*
 * Covers the life of a MasterJob: begin on a plan, step until done, then read delivery and report,
 * with extra phases for measurement, cost and the late crest. The helpers at the top load a
 * source, step a job to its end and meter the delivery afresh, so reports are checked against
 * independent readings. Much of it compares runs bit for bit: across step budgets, across threads,
 * and between one-thread work and work split into units. Other tests edit a plan, a phase or a
 * report field by hand to reach a branch directly, which relies on the job reading those fields at
 * its next step.
 */
#include "core/master/MasterJob.h"

#include "core/analysis/LoudnessMeter.h"
#include "core/analysis/TruePeakMeter.h"
#include "core/damage/Damage.h"
#include "core/master/LandingOps.h"
#include "core/mastering/landing/PassReadings.h"
#include "core/session/Session.h"
#include "core/master/tests/EachAllocationFails.h"
#include "core/master/tests/FailingAllocator.h"
#include "core/master/tests/LoadedSource.h"
#include "core/session/tests/SessionProbe.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace korvane::session::detail {
namespace {

using mastering::StepResult;
// Used for figures that are absent: an unknown floor or landing, and readings a report does not
// have.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

/** A loaded source of the master tests: the commands must have been accepted. */
struct Loaded : LoadedSource {
    Loaded(std::vector<float> audio, std::uint32_t sourceRate, const char* target = "spotify",
           double sourceLufs = -20.0, double sourceTruePeak = -6.0, double lra = 5.0)
        : LoadedSource(std::move(audio), sourceRate, target, sourceLufs, sourceTruePeak, lra)
    {
        // A constructor cannot use the ASSERT macros, as they return from the function. The
        // failure is therefore recorded and the test goes on with the source as it is.
        EXPECT_TRUE(loaded);
    }
};

/** Steps a job with `budget` until it ends. */
StepResult run(MasterJob& job, std::int64_t budget = 1024)
{
    StepResult r = StepResult::running;
    // The bound turns a job that does not end into a result of running, which fails the caller's
    // comparison with done.
    for (std::int64_t calls = 0; r == StepResult::running && calls < 2000000000; ++calls)
        r = job.step(budget);
    return r;
}

// The delivery is one planar buffer, channel after channel, so channel c starts c times
// deliveryFrames in. The pointers lead into the job's own buffer and are of use only while the job
// holds it.
std::vector<float*> deliveryChannels(MasterJob& job)
{
    std::vector<float*> p;
    for (std::uint32_t c = 0; c < job.channels; ++c)
        p.push_back(job.delivery.get() + c * static_cast<std::uint64_t>(job.deliveryFrames));
    return p;
}

/** Fresh meters over a delivery: its integrated loudness and its true peak (dBTP). */
std::pair<double, double> freshReadings(MasterJob& job)
{
    const auto frames = static_cast<std::int32_t>(job.deliveryFrames);
    analysis::LoudnessMeter loudness;
    analysis::TruePeakMeter peaks;
    EXPECT_TRUE(loudness.prepare(job.channels, job.deliveryRate, frames));
    EXPECT_TRUE(peaks.prepare(1024, static_cast<std::int32_t>(job.channels), job.deliveryRate));
    auto p = deliveryChannels(job);
    std::vector<const float*> at(p.size());
    // Blocks of 700 frames differ on purpose from the usual step of 1024: callers compare these
    // readings with the report bit for bit, so the figures must not depend on how the audio was
    // cut up.
    for (std::int32_t i = 0; i < frames; i += 700) {
        const std::int32_t n = std::min(700, frames - i);
        for (std::size_t c = 0; c < p.size(); ++c)
            at[c] = p[c] + i;
        EXPECT_TRUE(loudness.feed(at.data(), static_cast<std::int32_t>(at.size()), n));
        EXPECT_TRUE(peaks.feed(at.data(), static_cast<std::int32_t>(at.size()), n));
    }
    // The peak meter is flushed before it is read. The loudness is integrated afterwards in
    // portions of 256, and the loop repeats the call until it answers true.
    peaks.flush();
    loudness.resetIntegration();
    double lufs = 0;
    std::int32_t steps = 0;
    while (!loudness.integrated(256, lufs, steps)) {
    }
    return {lufs, mastering::peakLevelDb(std::max(peaks.samplePeak, peaks.truePeak))};
}

/** The integrated loudness of a loaded source by a fresh meter. */
double lufsOfSource(const LoadedSource& s)
{
    analysis::LoudnessMeter meter;
    EXPECT_TRUE(meter.prepare(2, s.rate, static_cast<double>(s.frames)));
    const float* at[2] = {s.samples.data(), s.samples.data() + s.frames};
    EXPECT_TRUE(meter.feed(at, 2, static_cast<std::int32_t>(s.frames)));
    meter.resetIntegration();
    double lufs = 0;
    std::int32_t steps = 0;
    while (!meter.integrated(256, lufs, steps)) {
    }
    return lufs;
}

// Stricter than ==: it tells 0.0 from -0.0, and it accepts two NaNs with the same bits.
bool sameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

std::vector<float> deliveryOf(const MasterJob& job)
{
    const std::size_t n = job.channels * static_cast<std::size_t>(job.deliveryFrames);
    return std::vector<float>(job.delivery.get(), job.delivery.get() + n);
}

TEST(MasterJob, ManualMasterLandsOnItsTargetAndFreshMetersGiveTheReport)
{
    Loaded s(musicLike(20, 44100), 44100);
    const MasterPlan plan = s.plan();
    ASSERT_EQ(plan.answer, AnswerCode::Accepted);
    ASSERT_EQ(plan.delivery, DeliveryMode::mastered);
    ASSERT_EQ(plan.mode, LoudnessMode::manual);
    auto job = std::make_unique<MasterJob>();
    ASSERT_TRUE(job->begin(*s.session, plan));
    EXPECT_EQ(job->phase(), MasterPhase::solve);
    EXPECT_EQ(run(*job), StepResult::done);
    EXPECT_EQ(job->phase(), MasterPhase::measured);
    const MasterReport& r = job->report;
    EXPECT_EQ(r.state, MeasurementStatus::ready);
    EXPECT_EQ(r.targetLufs, -14.0);
    ASSERT_TRUE(r.integratedLufs && r.truePeakDbTp);
    // The landing aims at -14 LUFS, so the sum is the distance from the target, and 0.1 LU either
    // way passes. The peak below has no such leeway and must be at or under the ceiling.
    EXPECT_LE(std::fabs(*r.integratedLufs + 14.0), 0.1);
    EXPECT_LE(*r.truePeakDbTp, r.ceilingDbTp);
    EXPECT_EQ(r.ceilingDbTp, plan.landing.ceilingDbTp);
    EXPECT_EQ(r.withinCeiling, 1);
    EXPECT_EQ(r.deliverable, 1);
    EXPECT_EQ(r.peaksAboveCeiling, 0);
    EXPECT_EQ(r.deliveryMode, DeliveryMode::mastered);
    // The crest is measured late: pending on the source's grid.
    EXPECT_EQ(r.crest.state, MeasurementStatus::pending);
    EXPECT_EQ(r.crest.reason, MeasurementReason::pending);
    EXPECT_EQ(r.crest.rate, 44100u);
    EXPECT_EQ(r.crest.gridLength, s.frames);
    EXPECT_EQ(r.crest.atSourceRate, 0);
    ASSERT_TRUE(r.cost.has_value());
    EXPECT_NE(r.cost->pumpingDb.reason, MeasurementReason::notImplemented);
    ASSERT_TRUE(r.gainDb.has_value());
    // The source was declared at -20 LUFS, so the gain is the landed loudness plus 20: a master
    // landing at -14.0 reports 6 dB.
    EXPECT_DOUBLE_EQ(*r.gainDb, *r.integratedLufs + 20.0);
    // The loudness range against the source's 5 LU.
    ASSERT_TRUE(r.lraLu && r.damage.lraChangeLu && r.damage.lraChangePercent);
    EXPECT_EQ(r.damage.lraReason, MeasurementReason::none);
    EXPECT_EQ(r.damage.sourceLra, 5.0);
    EXPECT_EQ(r.damage.masterLra, r.lraLu);
    EXPECT_DOUBLE_EQ(*r.damage.lraChangeLu, *r.lraLu - 5.0);

    const auto [lufs, peak] = freshReadings(*job);
    EXPECT_TRUE(sameBits(lufs, *r.integratedLufs));
    EXPECT_TRUE(sameBits(peak, *r.truePeakDbTp));
    // The landing's own reading and the solver's must be the same number, not merely close ones,
    // since both describe the one render that was delivered.
    EXPECT_EQ(job->landingMeasure().landedLufs, job->solver.solution.landedLufs);
    EXPECT_TRUE(std::isfinite(job->landingMeasure().landedLufs));
    if (plan.preLimiterCacheBytes > 0)
        EXPECT_TRUE(job->solver.cacheOn);
    ASSERT_EQ(job->deliveryBits, 24u);
    for (const float x : deliveryOf(*job)) {
        // 8388608 is 2 to the power 23, the number of 24-bit steps up to full scale. A sample
        // rounded to 24 bits times that is a whole number, and a float holds it exactly, so
        // equality with its floor proves the rounding.
        const double q = static_cast<double>(x) * 8388608.0;
        ASSERT_EQ(q, std::floor(q));
    }
    // A master delivered later keeps returning done.
    EXPECT_EQ(job->step(1024), StepResult::done);
    EXPECT_EQ(job->step(0), StepResult::done);
}

/** Everything of a finished master that must not depend on how it was stepped. */
struct Outcome {
    std::vector<float> delivery;
    std::vector<double> report;
    /** The pass rows, field by field, each number as its bit pattern (a row's padding is no part of it). */
    std::vector<std::uint64_t> rows;
    bool operator==(const Outcome&) const = default;
};

/** What `Outcome` keeps of a finished job. */
Outcome outcomeOf(MasterJob& job)
{
    Outcome o;
    o.delivery = deliveryOf(job);
    const MasterReport& r = job.report;
    // The optional readings are flattened to plain numbers so that whole reports can be compared
    // in one go; one that is absent is written as -1.
    o.report = {r.integratedLufs.value_or(-1), r.truePeakDbTp.value_or(-1), r.lraLu.value_or(-1),
                r.plrDb.value_or(-1), r.gainDb.value_or(-1), r.missLu, static_cast<double>(r.withinCeiling),
                static_cast<double>(r.deliverable), static_cast<double>(r.state)};
    std::vector<LandingPass> rows(12);
    // There is room for twelve rows to be filled in; the list is then cut to the passes the solver
    // recorded, so unused rows do not enter the comparison.
    EXPECT_TRUE(LandingOps::passRows(job.solver.solution, rows));
    rows.resize(static_cast<std::size_t>(job.solver.solution.passRecords));
    // Comparing bits and not values lets two runs with NaN in the same field count as equal, while
    // the smallest difference in any other number still shows.
    const auto bitsOf = [](double x) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &x, sizeof bits);
        return bits;
    };
    // Whether limiterP95Db is present is stored beside its value, so an absent figure and a real
    // 0.0 give different rows.
    for (const LandingPass& p : rows)
        o.rows.insert(o.rows.end(), {bitsOf(p.gainDb), bitsOf(p.ceilingAimDb), bitsOf(p.integratedLufs),
                                     bitsOf(p.truePeakDb), bitsOf(p.limiterMaxDb), std::uint64_t{p.withinCeiling},
                                     std::uint64_t{p.overBudget}, std::uint64_t{p.limiterP95Db.has_value()},
                                     bitsOf(p.limiterP95Db.value_or(0.0)), std::uint64_t{p.kind}});
    return o;
}

Outcome master(const Loaded& s, const MasterPlan& plan, std::int64_t budget)
{
    auto job = std::make_unique<MasterJob>();
    EXPECT_TRUE(job->begin(*s.session, plan));
    EXPECT_EQ(run(*job, budget), StepResult::done);
    return outcomeOf(*job);
}

THREADED_TEST(MasterJob, TheSameMasterForEveryStepBudgetRunAndThread)
{
    Loaded s(musicLike(4, 44100), 44100);
    const MasterPlan plan = s.plan();
    ASSERT_EQ(plan.answer, AnswerCode::Accepted);
    const Outcome first = master(s, plan, 1024);
    EXPECT_FALSE(first.rows.empty());
    // A budget of 1 stops the work at the finest grain and 65536 at a coarse one. Neither may
    // change a sample, a reading or a pass row.
    for (const std::int64_t budget : {1, 7, 1000, 1024, 65536}) {
        SCOPED_TRACE(budget);
        EXPECT_TRUE(master(s, plan, budget) == first);
    }
    // Two sessions mastering at once on two threads.
    Loaded t(musicLike(4, 44100), 44100);
    Outcome a;
    Outcome b;
    // Each thread masters from its own session and writes its own Outcome, and both are read only
    // after the joins. The second uses another budget as well and must still give the first
    // result.
    std::thread one([&] { a = master(s, plan, 1024); });
    std::thread two([&] { b = master(t, t.plan(), 4096); });
    one.join();
    two.join();
    EXPECT_TRUE(a == first);
    EXPECT_TRUE(b == first);
}

/** A landed master as `master` keeps it, with the confirmation's 16x reading and last gain and
    the number of the confirmation's measuring rounds it ran (one unit a channel each). */
struct LandedOutcome {
    Outcome outcome;
    std::uint64_t fineBits = 0;
    /** The last gain the confirmation took off (0 or negative). */
    double lastGainDb = 0;
    std::int32_t confirmations = 0;
};

/** Steps a landing on one thread (`units` off), in units whose rounds the job's own next step
    closes, or in units each stepped on a thread of its own (`threads`). */
LandedOutcome masterStepped(const Loaded& s, const MasterPlan& plan, bool units, bool threads)
{
    auto job = std::make_unique<MasterJob>();
    // The way of working is chosen before begin, so that the whole landing is done in the one way.
    job->pass.units = units;
    EXPECT_TRUE(job->begin(*s.session, plan));
    LandedOutcome u;
    StepResult r = StepResult::running;
    for (std::int64_t calls = 0; r == StepResult::running && calls < 100000000; ++calls) {
        r = job->step(1024);
        // After a step the job says how many units its open round has; zero means that there is no
        // round and the step did the work itself.
        const std::int32_t count = job->unitCount();
        if (count == 0)
            continue;
        // In the solve phase the verifyFeed state marks the confirmation, which has one unit a
        // channel. Each such round is counted, and the caller compares the count with the number
        // it expects.
        if (job->phase() == MasterPhase::solve && job->solver.state == mastering::LandingDecision::verifyFeed) {
            EXPECT_EQ(count, static_cast<std::int32_t>(job->channels));
            u.confirmations += 1;
        }
        if (!threads)
            continue;
        using korvane::units::StepResult;
        std::vector<std::thread> crew;
        std::vector<StepResult> ended(static_cast<std::size_t>(count), StepResult::running);
        for (std::int32_t k = 0; k < count; ++k)
            crew.emplace_back([&, k] {
                StepResult x = StepResult::running;
                // A unit may answer waiting when it cannot go on yet. It is asked again after a
                // yield, just as for running, so a unit that waits for another gets on as soon as
                // that one has moved. This is why all units of a round run at once.
                while ((x = job->runUnit(k, 1024)) == StepResult::running || x == StepResult::waiting)
                    std::this_thread::yield();
                ended[static_cast<std::size_t>(k)] = x;
            });
        // The crew is joined before the results are read and before the job is stepped again, so
        // no thread is still inside a unit when step closes the round.
        for (std::thread& t : crew)
            t.join();
        for (const StepResult x : ended)
            EXPECT_EQ(x, StepResult::done);
    }
    EXPECT_EQ(r, StepResult::done);
    u.outcome = outcomeOf(*job);
    u.fineBits = std::bit_cast<std::uint64_t>(job->solver.solution.finePeakDbTp);
    u.lastGainDb = job->solver.solution.lastGainDb;
    return u;
}

THREADED_TEST(MasterJob, ALandingConfirmedInUnitsIsTheLandingOnOneThreadBitForBit)
{
    struct Case {
        const char* name;
        const char* target;
        /** A tone near the top of the band in one channel, whose peaks fall between the 4x
            values and make that channel's peaks the master's. */
        double tone;
        std::size_t toneChannel;
        /** The 16x peak is over the ceiling: a last gain, and the render measured again. */
        bool lastGain;
    };
    for (const Case& c : {Case{"landed under the ceiling", "spotify", 0, 0, false},
                          Case{"a tone at 19 kHz on the left, turned down once more", "club", 0.1, 0, true},
                          Case{"a tone at 19 kHz on the right, turned down once more", "club", 0.1, 1, true}}) {
        SCOPED_TRACE(c.name);
        std::vector<float> audio = musicLike(3, 44100);
        const std::size_t frames = audio.size() / 2;
        // The condition includes the tone's level, so the case with level 0 leaves the audio
        // untouched. In the others a 19 kHz sine of 0.1 is added to one half of the planar buffer,
        // that is to one channel.
        for (std::size_t i = 0; c.tone > 0 && i < frames; ++i)
            audio[c.toneChannel * frames + i] +=
                static_cast<float>(c.tone * std::sin(2 * 3.141592653589793 * 19000 * static_cast<double>(i) / 44100));
        Loaded s(std::move(audio), 44100, c.target);
        const MasterPlan plan = s.plan();
        ASSERT_EQ(plan.answer, AnswerCode::Accepted);
        const LandedOutcome one = masterStepped(s, plan, false, false);
        // On one thread no rounds are opened, so nothing is counted, yet the landing is confirmed
        // all the same. Its figures are the reference for both ways of working in units.
        EXPECT_EQ(one.confirmations, 0);
        EXPECT_EQ(one.lastGainDb < 0, c.lastGain) << one.lastGainDb;
        for (const bool threads : {false, true}) {
            SCOPED_TRACE(threads ? "units on threads" : "units left to the job's own step");
            const LandedOutcome units = masterStepped(s, plan, true, threads);
            // One round measures the render. If its 16x peak is over the ceiling a last gain is
            // taken off and the render is measured again, which makes two.
            EXPECT_EQ(units.confirmations, c.lastGain ? 2 : 1);
            EXPECT_EQ(units.fineBits, one.fineBits);
            EXPECT_EQ(units.lastGainDb, one.lastGainDb);
            EXPECT_TRUE(units.outcome.report == one.outcome.report);
            EXPECT_TRUE(units.outcome.delivery == one.outcome.delivery) << "the delivery's samples differ";
        }
    }
}

TEST(MasterJob, AnAsIsDeliveryIsTheSourceBitForBit)
{
    Loaded s(musicLike(3, 44100), 44100, "spotify", -14.2, -1.3, 6.5);
    MasterPlan plan = s.plan();
    ASSERT_EQ(plan.answer, AnswerCode::Accepted);
    // The plan is turned into an as-is one by hand, whatever the planner chose for this source.
    // Rate and length must be set to the source's own, as the delivery is a plain copy.
    plan.delivery = DeliveryMode::asIs;
    plan.deliveryRate = 44100;
    plan.deliveryFrames = static_cast<std::int32_t>(s.frames);
    plan.landing.ceilingDbTp = -1.0;
    plan.sourceLufs = -14.2;
    MasterJob job;
    ASSERT_TRUE(job.begin(*s.session, plan));
    EXPECT_EQ(job.phase(), MasterPhase::copySource);
    // Copying needs no processing, so the chain stays unprepared.
    EXPECT_FALSE(job.chain.prepared);
    EXPECT_EQ(run(job, 1000), StepResult::done);
    EXPECT_EQ(job.phase(), MasterPhase::finished);
    EXPECT_EQ(std::memcmp(job.delivery.get(), s.samples.data(), s.samples.size() * sizeof(float)), 0);
    const MasterReport& r = job.report;
    EXPECT_EQ(r.state, MeasurementStatus::ready);
    EXPECT_EQ(r.deliveryMode, DeliveryMode::asIs);
    EXPECT_EQ(r.integratedLufs, -14.2);
    EXPECT_EQ(r.truePeakDbTp, -1.3);
    EXPECT_EQ(r.lraLu, 6.5);
    EXPECT_EQ(r.lraReason, MeasurementReason::none);
    ASSERT_TRUE(r.plrDb.has_value());
    // The figures are the declared ones of the source, not new measurements: the peak of -1.3 less
    // the loudness of -14.2 gives 12.9 dB.
    EXPECT_DOUBLE_EQ(*r.plrDb, -1.3 + 14.2);
    EXPECT_EQ(r.gainDb, 0.0);
    EXPECT_EQ(r.withinCeiling, 1);
    EXPECT_EQ(r.deliverable, 1);
    EXPECT_EQ(r.crest.state, MeasurementStatus::willNotCome);
    EXPECT_EQ(r.crest.reason, MeasurementReason::unsupported);
    MasterDamage same;
    // The expected damage is produced by the same helper that describes a master identical to its
    // source, so the test follows any change to that description.
    Damage::identical(44100, s.frames, same);
    EXPECT_EQ(r.damage.state, same.state);
    EXPECT_EQ(r.damage.basis, same.basis);
    EXPECT_EQ(r.damage.grade, same.grade);
    EXPECT_EQ(r.damage.windowsGraded, same.windowsGraded);
}

/** A peaks-only plan over a loaded source: no stages but what `setUp` switches on. */
MasterPlan peaksOnly(const Loaded& s, double ceiling, std::uint8_t bits)
{
    MasterPlan plan = s.plan();
    // The answer is overwritten too, so the helper gives a plan that a job can begin whatever the
    // planner said about the source.
    plan.answer = codeOf(AnswerCode::Accepted);
    plan.delivery = DeliveryMode::peaksOnly;
    plan.deliveryRate = s.rate;
    plan.deliveryFrames = static_cast<std::int32_t>(s.frames);
    auto& cfg = plan.ready.config;
    // With the stages off and the gains at zero the samples pass with nothing but the rounding to
    // `bits`, so a test can switch on the one stage it is about and know the cause of a change.
    cfg.eq = cfg.monoBass = cfg.stereoAir = cfg.compressor = cfg.clipper = cfg.limiter = cfg.dither = false;
    cfg.startPeakClip = false;
    plan.ready.params.inputGainDb = 0;
    plan.ready.params.preLimiterGainDb = 0;
    plan.ready.deliveryBits = bits;
    plan.asIsGainDb = 0;
    plan.asIsLimiterDb = 0;
    plan.asIsDither = false;
    plan.quietHeld = false;
    plan.landing.ceilingDbTp = ceiling;
    return plan;
}

/** Switches a peaks-only plan's limiter on under a quiet hold topped up toward -14 LUFS. */
void limitQuietlyToward14(MasterPlan& plan)
{
    plan.ready.config.limiter = true;
    plan.ready.params.bypassLimiter = false;
    plan.ready.params.limiter.peakClip = false;
    // The limiter aims 0.15 dB lower than the -1.0 dBTP that the callers set as the ceiling of the
    // delivery, which leaves that much room between the two.
    plan.ready.params.limiter.ceilingDbTp = -1.15;
    plan.quietHeld = true;
    plan.asIsLimiterDb = 1.0;
    plan.quietTargetLufs = -14.0;
    plan.quietGainDb = 40.0;
    plan.landing.targetLufs = -14.0;
}

struct PeaksRun {
    StepResult result;
    bool retried;
    double gainDb;
    /** The gain taken off after the 4x rule, its 16x peak being over the ceiling (0 or negative). */
    double lastGainDb;
    MasterReport report;
};

PeaksRun runPeaks(const Loaded& s, const MasterPlan& plan)
{
    auto job = std::make_unique<MasterJob>();
    EXPECT_TRUE(job->begin(*s.session, plan));
    // At the source's own rate a peaks-only job starts with its render; at another rate it would
    // start with resampling, so this helper suits plans that keep the rate.
    EXPECT_EQ(job->phase(), MasterPhase::render);
    const StepResult r = run(*job);
    EXPECT_EQ(job->phase(), MasterPhase::finished);
    return {r, job->retried, job->deliveryGainDb, job->lastGainDb, job->report};
}

TEST(MasterJob, PeaksOnlyRendersOnceMoreOnlyWhenItsPeaksReachTheLastHundredthUnderTheCeiling)
{
    Loaded s(musicLike(2, 44100, 0.2), 44100);
    // A first run under a ceiling of 0 dBTP finds the peak this programme has by itself. The next
    // check makes sure it lies well under that ceiling, so the run was not turned down and `tp`
    // can serve as the base for the exact ceilings below.
    const PeaksRun open = runPeaks(s, peaksOnly(s, 0.0, 24));
    ASSERT_EQ(open.result, StepResult::done);
    ASSERT_TRUE(open.report.truePeakDbTp.has_value());
    const double tp = *open.report.truePeakDbTp;
    ASSERT_LT(tp, -0.5);
    EXPECT_FALSE(open.retried);

    // Exactly 0.01 dB under the ceiling: delivered as it is.
    double ceiling = tp + 0.01;
    // Adding 0.01 and taking it off again need not give `tp` back in floating point. The two loops
    // move the ceiling by single representable steps, first up and then down, until the
    // subtraction gives exactly `tp`. The test needs the edge itself: one step lower and the
    // delivery would be rendered again.
    while (ceiling - 0.01 < tp)
        ceiling = std::nextafter(ceiling, 1.0);
    while (ceiling - 0.01 > tp)
        ceiling = std::nextafter(ceiling, -1.0);
    ASSERT_EQ(ceiling - 0.01, tp);
    // The 16x peak of this programme stands above its 4x one, so that each delivery below is
    // turned down once more after the 4x rule, by what takes its 16x peak under the ceiling.
    const PeaksRun exact = runPeaks(s, peaksOnly(s, ceiling, 24));
    EXPECT_FALSE(exact.retried);
    EXPECT_LT(exact.lastGainDb, 0);
    // There was no second render under the 4x rule, so the whole gain is what the 16x check took
    // off.
    EXPECT_DOUBLE_EQ(exact.gainDb, exact.lastGainDb);
    ASSERT_TRUE(exact.report.truePeakDbTp.has_value() && exact.report.finePeakDbTp.has_value());
    EXPECT_NEAR(*exact.report.truePeakDbTp, tp + exact.lastGainDb, 0.002);
    EXPECT_LE(*exact.report.finePeakDbTp, ceiling);
    EXPECT_EQ(exact.report.deliverable, 1);

    // 0.005 dB above that: the smallest cut, 0.01 dB, and one more render.
    const PeaksRun above = runPeaks(s, peaksOnly(s, tp + 0.005, 24));
    // With the ceiling at tp + 0.005 the allowed peak is tp - 0.005. The delivery is 0.005 dB over
    // that, less than the smallest cut, so 0.01 dB is taken off.
    EXPECT_TRUE(above.retried);
    EXPECT_DOUBLE_EQ(above.gainDb, -0.01 + above.lastGainDb);
    EXPECT_EQ(above.report.gainDb, above.gainDb);
    ASSERT_TRUE(above.report.truePeakDbTp.has_value());
    EXPECT_NEAR(*above.report.truePeakDbTp, tp - 0.01 + above.lastGainDb, 0.002);
    EXPECT_LE(*above.report.finePeakDbTp, tp + 0.005);
    EXPECT_EQ(above.report.withinCeiling, 1);
    EXPECT_EQ(above.report.deliverable, 1);
}

TEST(MasterJob, APeaksOnlyDeliveryStillOverAfterItsRetryIsReportedAsItIs)
{
    // One 16-bit step of signal: 0.011 dB less gain rounds back to the same samples.
    std::vector<float> lsb(2 * 44100);
    // Both channels alternate between plus and minus one 16-bit step every 20 samples. That is the
    // smallest signal 16 bits can hold, so a tiny cut has nowhere to go but back to the same
    // values.
    for (std::size_t i = 0; i < lsb.size(); ++i)
        lsb[i] = (i / 20) % 2 == 0 ? 1.0f / 32768 : -1.0f / 32768;
    Loaded s(std::move(lsb), 44100);
    const PeaksRun open = runPeaks(s, peaksOnly(s, 0.0, 16));
    ASSERT_TRUE(open.report.truePeakDbTp.has_value());
    const double tp = *open.report.truePeakDbTp;
    const PeaksRun over = runPeaks(s, peaksOnly(s, tp - 0.001, 16));
    EXPECT_EQ(over.result, StepResult::done);
    EXPECT_TRUE(over.retried);
    // The ceiling is 0.001 dB under the peak, and with the margin of 0.01 the cut is 0.011 dB. One
    // step times 0.9987 still rounds to one step, so the second render has the same peak. The job
    // does not try a third time and reports the delivery as over the ceiling.
    EXPECT_NEAR(over.gainDb, -0.011, 1e-12);
    EXPECT_EQ(over.report.truePeakDbTp, tp);
    EXPECT_EQ(over.report.withinCeiling, 0);
    EXPECT_EQ(over.report.deliverable, 0);
}

TEST(MasterJob, A24BitDeliveryOfFullScaleIsHeldUnderFullScale)
{
    std::vector<float> full(2 * 4410, 0.0f);
    full[100] = 1.0f;
    full[4410 + 200] = -1.0f;
    Loaded s(std::move(full), 44100);
    auto job = std::make_unique<MasterJob>();
    // A ceiling of 6 dBTP keeps the peak rule out of the way, so any change to the two full-scale
    // samples comes from the rounding to 24 bits.
    ASSERT_TRUE(job->begin(*s.session, peaksOnly(s, 6.0, 24)));
    EXPECT_EQ(run(*job), StepResult::done);
    // In 24 bits the largest positive value is 8388607, so +1.0, which would be 8388608, is held
    // one step lower. The negative side reaches -8388608, and -1.0 stays as it is.
    EXPECT_EQ(job->delivery[100], 8388607.0f / 8388608.0f);
    EXPECT_EQ(job->delivery[4410 + 200], -1.0f);
}

TEST(MasterJob, APeaksOnlyDeliveryAtAnotherRateIsResampledThenRenderedInPlace)
{
    Loaded s(musicLike(2, 44100, 0.2), 44100);
    MasterPlan plan = peaksOnly(s, -1.0, 24);
    plan.deliveryRate = 48000;
    // 48000 to 44100 is 160 to 147. Adding 146 before the division rounds up, so a last part of a
    // frame still gets a place: 88200 source frames give exactly 96000, and 88201 give 96002.
    plan.deliveryFrames = static_cast<std::int32_t>((s.frames * 160 + 146) / 147);
    plan.asIsGainDb = -2.0;
    plan.ready.params.inputGainDb = -2.0;
    auto job = std::make_unique<MasterJob>();
    ASSERT_TRUE(job->begin(*s.session, plan));
    EXPECT_EQ(job->phase(), MasterPhase::resample);
    EXPECT_EQ(job->step(1024), StepResult::running);
    EXPECT_EQ(run(*job), StepResult::done);
    EXPECT_EQ(job->phase(), MasterPhase::finished);
    EXPECT_FALSE(job->retried);
    const double peak = freshReadings(*job).second;
    EXPECT_TRUE(sameBits(peak, *job->report.truePeakDbTp));
    EXPECT_LE(peak, -1.0);
    // The source's loudness lowered by the plain gain, as the plan counts it.
    EXPECT_EQ(job->report.integratedLufs, -22.0);
    EXPECT_EQ(job->report.gainDb, -2.0);
    EXPECT_EQ(job->report.deliveryMode, DeliveryMode::peaksOnly);
}

TEST(MasterJob, AQuietPeaksOnlyDeliveryIsToppedUpOnceTowardsItsTarget)
{
    Loaded s(musicLike(4, 44100, 0.05), 44100);
    MasterPlan plan = peaksOnly(s, -1.0, 24);
    limitQuietlyToward14(plan);
    auto job = std::make_unique<MasterJob>();
    ASSERT_TRUE(job->begin(*s.session, plan));
    EXPECT_TRUE(job->peaksWithLimiter);
    EXPECT_EQ(run(*job), StepResult::done);
    EXPECT_TRUE(job->toppedUp);
    EXPECT_TRUE(job->retried);
    EXPECT_GT(job->deliveryGainDb, 0.0);
    const MasterReport& r = job->report;
    ASSERT_TRUE(r.integratedLufs && r.truePeakDbTp && r.quietTake);
    const auto [lufs, peak] = freshReadings(*job);
    EXPECT_TRUE(sameBits(lufs, *r.integratedLufs));
    EXPECT_EQ(r.missed, 1);
    EXPECT_DOUBLE_EQ(r.missLu, *r.integratedLufs + 14.0);
    // The take counts both parts of the lift: the 1.0 dB that the plan gave the limiter and the
    // gain added by the top-up.
    EXPECT_DOUBLE_EQ(*r.quietTake, 1.0 + job->deliveryGainDb);
    EXPECT_GT(*r.integratedLufs, lufsOfSource(s));
    EXPECT_EQ(r.damage.state == DamageState::pending || r.damage.state == DamageState::notGraded, true);
    EXPECT_EQ(job->damageWanted, plan.damage.possible != 0);
}

/** A peaks-only run's delivery, report figures and the phases it went through, in order. */
struct PeaksTrace {
    StepResult result = StepResult::failed;
    std::vector<float> delivery;
    // The figures are stored as bit patterns so that an absent one, written as NaN, still compares
    // equal between two runs.
    std::vector<std::uint64_t> figures;
    std::vector<MasterPhase> phases;
    bool retried = false;
    std::int32_t windows = 0;

    bool operator==(const PeaksTrace&) const = default;
};

/** How a peaks-only job is stepped: on one thread as it always was, in units whose windows are
    closed by the job's own step, or in units stepped on two threads at once. */
enum class Stepping { oneThread, unitsHere, unitsOnTwoThreads };

PeaksTrace tracePeaks(const Loaded& s, const MasterPlan& plan, Stepping stepping)
{
    auto job = std::make_unique<MasterJob>();
    job->pass.units = stepping != Stepping::oneThread;
    PeaksTrace t;
    EXPECT_TRUE(job->begin(*s.session, plan));
    t.phases.push_back(job->phase());
    StepResult r = StepResult::running;
    for (std::int64_t calls = 0; r == StepResult::running && calls < 100000000; ++calls) {
        r = job->step(1024);
        // A phase is noted when it changes and not at each step, so traces with a different number
        // of steps can be compared.
        if (job->phase() != t.phases.back())
            t.phases.push_back(job->phase());
        const std::int32_t units = job->unitCount();
        if (units == 0)
            continue;
        t.windows += 1;
        EXPECT_EQ(units, 2);
        if (stepping != Stepping::unitsOnTwoThreads)
            continue;
        using korvane::units::StepResult;
        std::array<StepResult, 2> ended{};
        std::thread back([&] {
            StepResult u = StepResult::running;
            while ((u = job->runUnit(1, 1024)) == StepResult::running || u == StepResult::waiting)
                std::this_thread::yield();
            ended[1] = u;
        });
        StepResult u = StepResult::running;
        // Unit 0 is stepped on this thread and is expected to go straight through: the loop
        // repeats on running alone, so an answer of waiting would end it and fail the check for
        // done. Unit 1 may have to wait, and yields when it does.
        while ((u = job->runUnit(0, 1024)) == StepResult::running) {
        }
        ended[0] = u;
        // The second thread is joined before its result is read and before the next step, so the
        // job is not stepped while a unit is still at work.
        back.join();
        EXPECT_EQ(ended[0], StepResult::done);
        EXPECT_EQ(ended[1], StepResult::done);
    }
    t.result = r;
    t.delivery = deliveryOf(*job);
    const MasterReport& rep = job->report;
    for (const double x : {rep.integratedLufs.value_or(kNaN), rep.truePeakDbTp.value_or(kNaN), rep.gainDb.value_or(kNaN),
                           job->deliveryGainDb, job->deliveryLufs, job->limiterDb})
        t.figures.push_back(std::bit_cast<std::uint64_t>(x));
    t.retried = job->retried;
    t.figures.push_back(rep.withinCeiling);
    return t;
}

THREADED_TEST(MasterJob, APeaksOnlyRenderInUnitsIsTheRenderOnOneThreadBitForBit)
{
    Loaded s(musicLike(4, 44100, 0.05), 44100);
    struct Case {
        const char* name;
        std::uint32_t rate;
        std::uint8_t bits;
        bool limiter;
        bool dither;
    };
    for (const Case& c : {Case{"limited and topped up", 44100, 24, true, false},
                          Case{"resampled and rendered in place", 48000, 24, true, false},
                          Case{"dithered to 16 bits", 44100, 16, false, true},
                          Case{"plain gain to 20 bits", 44100, 20, false, false}}) {
        SCOPED_TRACE(c.name);
        MasterPlan plan = peaksOnly(s, -1.0, c.bits);
        plan.deliveryRate = c.rate;
        // Rounds the length up at the new rate. At 44100 Hz the added 44099 is lost in the
        // division and the length stays that of the source; at 48000 Hz a last part of a frame
        // gets a place.
        plan.deliveryFrames = static_cast<std::int32_t>((s.frames * c.rate + 44099) / 44100);
        plan.asIsGainDb = plan.ready.params.inputGainDb = 6.0;
        if (c.limiter)
            limitQuietlyToward14(plan);
        plan.ready.config.dither = plan.asIsDither = c.dither;
        const PeaksTrace one = tracePeaks(s, plan, Stepping::oneThread);
        ASSERT_EQ(one.result, StepResult::done);
        EXPECT_EQ(one.windows, 0);
        // The limited delivery comes out short and is topped up: a second render.
        EXPECT_EQ(one.retried, c.limiter);
        ASSERT_GE(one.phases.size(), 3u);
        EXPECT_EQ(one.phases.back(), MasterPhase::finished);
        for (const Stepping stepping : {Stepping::unitsHere, Stepping::unitsOnTwoThreads}) {
            // The one-thread trace is the reference. Figures and samples must match it, and so
            // must the order of the phases: splitting the work must not be visible from outside.
            const PeaksTrace units = tracePeaks(s, plan, stepping);
            // Each render in three windows.
            EXPECT_EQ(units.windows, (one.retried ? 2 : 1) * 3);
            EXPECT_EQ(units.retried, one.retried);
            EXPECT_EQ(units.phases, one.phases);
            EXPECT_EQ(units.figures, one.figures);
            EXPECT_TRUE(units.delivery == one.delivery) << "the delivery's samples differ";
        }
    }
}

TEST(MasterJob, AMasterAtAnotherRateIsResampledAndLanded)
{
    Loaded s(musicLike(6, 44100), 44100, "youtube");
    const MasterPlan plan = s.plan();
    ASSERT_EQ(plan.answer, AnswerCode::Accepted);
    ASSERT_EQ(plan.deliveryRate, 48000u);
    auto job = std::make_unique<MasterJob>();
    ASSERT_TRUE(job->begin(*s.session, plan));
    EXPECT_EQ(job->deliveryFrames, static_cast<std::int64_t>((s.frames * 160 + 146) / 147));
    EXPECT_EQ(run(*job), StepResult::done);
    EXPECT_EQ(job->report.state, MeasurementStatus::ready);
    ASSERT_TRUE(job->report.integratedLufs.has_value());
    EXPECT_LE(std::fabs(*job->report.integratedLufs + 14.0), 0.1);
    const auto [lufs, peak] = freshReadings(*job);
    EXPECT_TRUE(sameBits(lufs, *job->report.integratedLufs));
    EXPECT_LE(peak, job->report.ceilingDbTp);
}

TEST(MasterJob, AMaxModeLandingUnderTheFloorLandsOnceMoreOnTheFloor)
{
    Loaded s(musicLike(4, 44100), 44100);
    MasterPlan plan = s.plan();
    ASSERT_EQ(plan.answer, AnswerCode::Accepted);
    // A max-mode landing aimed under its floor: the first landing stops at -16 LUFS.
    plan.mode = LoudnessMode::maxClean;
    plan.maxFloorLufs = -14.0;
    plan.landing.targetLufs = -16.0;
    auto job = std::make_unique<MasterJob>();
    ASSERT_TRUE(job->begin(*s.session, plan));
    EXPECT_EQ(run(*job), StepResult::done);
    EXPECT_TRUE(job->floorRan);
    EXPECT_FALSE(job->cleanRan);
    EXPECT_LE(std::fabs(job->firstLandedLufs + 16.0), 0.1);
    ASSERT_TRUE(job->report.integratedLufs.has_value());
    EXPECT_LE(std::fabs(*job->report.integratedLufs + 14.0), 0.1);
    EXPECT_NE(job->report.maxStop, 0);
    // The rows of the first landing are moved to a table before the second begins. All of them are
    // counted as passes before, and the first still shows the aim of -16 LUFS and not the floor.
    EXPECT_GT(job->passTableRows, 0u);
    EXPECT_EQ(job->passesBefore, static_cast<std::int32_t>(job->passTableRows));
    EXPECT_NEAR(job->passTable[0].integratedLufs, -16.0, 3.0);

    // The floor is strict: a landing exactly at floor - tolerance is not landed again.
    struct Floor {
        double floor;
        double landed;
        bool below;
    };
    // The floor has a tolerance of 0.1 LU: -14.1 is just inside, and the next representable number
    // below it is already under the floor. An unknown floor or an unknown landing counts as not
    // below, so a NaN does not start a second landing.
    const Floor floors[] = {{-14.0, -14.1, false}, {-14.0, std::nextafter(-14.0 - 0.1, -20.0), true},
                            {-14.0, -14.05, false}, {-14.0, -16.0, true}, {kNaN, -16.0, false},
                            {-14.0, kNaN, false}};
    for (const Floor& f : floors)
        EXPECT_EQ(belowFloor(f.floor, 0.1, f.landed), f.below) << f.floor << ' ' << f.landed;

    // A first landing within the tolerance of the floor is not landed again.
    plan.landing.targetLufs = -14.05;
    auto near = std::make_unique<MasterJob>();
    ASSERT_TRUE(near->begin(*s.session, plan));
    EXPECT_EQ(run(*near), StepResult::done);
    // Aimed at -14.05, the landing may itself be off by a tenth and end under -14.1. The second
    // landing is then right, so the check applies only when the first one came out inside the
    // tolerance.
    if (near->solver.solution.landedLufs >= -14.1)
        EXPECT_FALSE(near->floorRan);
}

TEST(MasterJob, ACleanerLandingIsFollowedByTheMainOneAtItsLoudness)
{
    Loaded s(musicLike(4, 44100), 44100);
    MasterPlan plan = s.plan();
    ASSERT_EQ(plan.answer, AnswerCode::Accepted);
    plan.mode = LoudnessMode::maxClean;
    plan.maxFloorLufs = -14.0;
    plan.cleaner = true;
    plan.cleanerParams = plan.ready.params;
    // The cleaner set differs from the main one in the compressor's mix alone, so the check at the
    // end can tell which of the two sets the job worked with last.
    plan.cleanerParams.compressorMix = 0.0;
    auto job = std::make_unique<MasterJob>();
    ASSERT_TRUE(job->begin(*s.session, plan));
    EXPECT_EQ(run(*job), StepResult::done);
    EXPECT_TRUE(job->cleanRan);
    EXPECT_FALSE(job->floorRan);
    ASSERT_TRUE(job->cleanFirstLufs.has_value());
    // The loudness that the cleaner landing reached becomes the target of the main one, in place
    // of the plan's own target.
    EXPECT_EQ(job->report.targetLufs, *job->cleanFirstLufs);
    EXPECT_NE(job->report.maxStop, 0);
    EXPECT_GT(job->passTableRows, 0u);
    EXPECT_EQ(job->workParams.compressorMix, plan.ready.params.compressorMix);
}

TEST(MasterJob, FingerprintsTellRequestsApart)
{
    Loaded s(musicLike(1, 44100), 44100);
    const MasterPlan a = s.plan();
    const MasterPlan b = s.plan();
    ASSERT_EQ(a.answer, AnswerCode::Accepted);
    const std::uint64_t f = MasterJob::fingerprint(a.ready);
    // Two plans made separately from one source must agree, so the fingerprint may depend only on
    // what was requested and not on when or where the plan was built.
    EXPECT_EQ(MasterJob::fingerprint(b.ready), f);
    using Change = void (*)(command::MasterReady&);
    const Change changes[] = {
        [](command::MasterReady& r) { r.params.inputGainDb += 0.1; },
        [](command::MasterReady& r) { r.params.limiter.ceilingDbTp -= 0.01; },
        [](command::MasterReady& r) { r.params.eqBands[5].lanes[2].gainDb = 1.5; },
        [](command::MasterReady& r) { r.params.compressor.ratio = 3; },
        [](command::MasterReady& r) { r.params.clipper.driveDb += 1; },
        [](command::MasterReady& r) { r.params.peakClipCutDb = 1.0; },
        [](command::MasterReady& r) { r.params.dither.shaping = 2; },
        [](command::MasterReady& r) { r.config.internalBlock = 512; },
        [](command::MasterReady& r) { r.deliveryRate = 96000; },
        [](command::MasterReady& r) { r.deliveryBits = 16; },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        // Each change is made on a fresh copy, so a difference in the fingerprint is due to that
        // one field.
        command::MasterReady r = a.ready;
        changes[i](r);
        EXPECT_NE(MasterJob::fingerprint(r), f) << i;
    }
    // The start peak clipper's values count only while it is on.
    command::MasterReady off = a.ready;
    off.config.startPeakClip = false;
    command::MasterReady offChanged = off;
    offChanged.params.startPeakClipCutDb = 2.0;
    EXPECT_EQ(MasterJob::fingerprint(offChanged), MasterJob::fingerprint(off));
    command::MasterReady on = off;
    on.config.startPeakClip = true;
    command::MasterReady onChanged = on;
    onChanged.params.startPeakClipCutDb = 2.0;
    EXPECT_NE(MasterJob::fingerprint(on), MasterJob::fingerprint(off));
    EXPECT_NE(MasterJob::fingerprint(onChanged), MasterJob::fingerprint(on));
}

TEST(MasterJob, StepsRefuseBadBudgetsAndPhasesAndASolverFailureFinishes)
{
    Loaded s(musicLike(2, 44100), 44100);
    const MasterPlan plan = s.plan();
    ASSERT_EQ(plan.answer, AnswerCode::Accepted);
    auto job = std::make_unique<MasterJob>();
    ASSERT_TRUE(job->begin(*s.session, plan));
    // A negative budget is refused without touching the phase, so the job can be stepped on
    // afterwards. A budget of zero is valid and does nothing but report the state.
    EXPECT_EQ(job->step(-1), StepResult::failed);
    EXPECT_EQ(job->phase(), MasterPhase::solve);
    EXPECT_EQ(job->step(0), StepResult::running);
    EXPECT_EQ(job->phase(), MasterPhase::solve);

    // The landing ends without a master: settled, failed once, then finished.
    job->solver.failWith(code(mastering::SolveStatus::cancelled));
    // The failure is told once, by the step that settles the job. From then on the job is finished
    // and answers done, though a negative budget is still refused.
    EXPECT_EQ(job->step(1024), StepResult::failed);
    EXPECT_EQ(job->phase(), MasterPhase::finished);
    EXPECT_EQ(job->step(1024), StepResult::done);
    EXPECT_EQ(job->step(0), StepResult::done);
    EXPECT_EQ(job->step(-1), StepResult::failed);
    EXPECT_EQ(job->report.crest.state, MeasurementStatus::willNotCome);
    EXPECT_EQ(job->report.crest.reason, MeasurementReason::notImplemented);
    EXPECT_NE(job->report.state, MeasurementStatus::ready);

    for (const std::uint8_t byte : {std::uint8_t{26}, std::uint8_t{255}, std::uint8_t{22}, std::uint8_t{21}}) {
        // Sets the phase directly, to reach values from which a step has nothing to carry on with;
        // each must answer failed.
        job->setPhaseByte(byte);
        EXPECT_EQ(job->step(1024), StepResult::failed) << int(byte);
    }
    job->setPhaseByte(20);
    EXPECT_EQ(job->step(0), StepResult::failed);
}

TEST(MasterJob, TheLoudnessRangeChangeAgainstTheSource)
{
    std::array<MeasurementNumber, 1> numbers{};
    static const char kLra[] = "lraLu";
    static const char kOther[] = "integratedLufs";
    std::array<MeasurementResult, 3> results{};
    results[slotOf(Analyzer::loudness)].status = code(MeasurementStatus::ready);
    results[slotOf(Analyzer::loudness)].numbers = numbers.data();
    results[slotOf(Analyzer::loudness)].numberCount = 1;
    std::vector<float> audio(2 * 100, 0.0f);
    // The job is begun on a hand-built source and not on a session, so the test controls the one
    // measured number that settleLra looks up. The source refers to these arrays, which is why
    // each case can change the number in place.
    MasterSource source{{audio.data(), audio.data() + 100}, 2, 44100, 100, results.data(), results.size(), 0};
    MasterPlan plan;
    plan.answer = codeOf(AnswerCode::Accepted);
    plan.delivery = DeliveryMode::asIs;
    plan.deliveryRate = 44100;
    plan.deliveryFrames = 100;

    struct Case {
        const char* name;
        double sourceLu;
        std::optional<double> masterLu;
        std::uint8_t status;
        std::optional<double> change;
        bool percent;
    };
    // Going from 6.0 to 4.5 LU is a change of -1.5, which is -25 percent. With a source range of 0
    // the change of 4.5 stands, but there is nothing to take a percentage of. Without the source's
    // number, or without the master's, there is no change at all, and the status says why.
    const Case cases[] = {
        {kLra, 6.0, 4.5, 0, -1.5, true},
        {kLra, 0.0, 4.5, 7, 4.5, false},
        {kOther, 6.0, 4.5, 3, std::nullopt, false},
        {kLra, 6.0, std::nullopt, static_cast<std::uint8_t>(MeasurementReason::tooShort), std::nullopt, false},
    };
    for (const Case& c : cases) {
        numbers[0] = {c.name, std::strlen(c.name), c.sourceLu, true, MeasurementReason::none, 0};
        MasterJob job;
        ASSERT_TRUE(job.begin(source, plan));
        // The master's range is written into the report by hand, as settleLra reads it from there.
        // It must come through unchanged, which the last check of the case confirms.
        job.report.lraLu = c.masterLu;
        job.report.lraReason = c.masterLu ? MeasurementReason::none : MeasurementReason::tooShort;
        const LraSettlement out = job.settleLra();
        EXPECT_EQ(out.status, c.status) << c.name << ' ' << c.sourceLu;
        const MasterDamage& d = job.report.damage;
        EXPECT_EQ(d.lraReason, c.status);
        EXPECT_EQ(d.lraChangeLu, c.change);
        EXPECT_EQ(d.masterLra, c.masterLu);
        EXPECT_EQ(d.lraChangePercent.has_value(), c.percent);
        if (c.percent)
            EXPECT_DOUBLE_EQ(*d.lraChangePercent, -25.0);
        EXPECT_EQ(job.report.lraLu, c.masterLu);
    }
}

TEST(MasterJob, PeakClipperUsualCut)
{
    std::array<std::uint64_t, 128> bins{};
    // The bins are 0.1 dB wide and the answer is the upper edge of the bin in which 95 percent of
    // the counts are reached. No counts give 0; counts in bin 127 alone give 128 times 0.1, that
    // is 12.8.
    EXPECT_EQ(peakClipP95Of(bins.data(), bins.size()), 0.0);
    bins[127] = 50;
    EXPECT_DOUBLE_EQ(peakClipP95Of(bins.data(), bins.size()), 12.8);
    bins.fill(0);
    bins[0] = 90;
    bins[3] = 10; // 95 of 100 are reached at bin 3
    EXPECT_DOUBLE_EQ(peakClipP95Of(bins.data(), bins.size()), 0.4);
    bins[0] = 95;
    // Now 95 of the 100 counts lie in bin 0, so the share is reached there and the answer is its
    // upper edge, 0.1.
    bins[3] = 5;
    EXPECT_DOUBLE_EQ(peakClipP95Of(bins.data(), bins.size()), 0.1);
}

TEST(MasterJob, WinningParamsOfAPlainDeliveryAreThePlans)
{
    std::vector<float> audio(2 * 4410, 0.1f);
    Loaded s(std::move(audio), 44100);
    MasterPlan plan = peaksOnly(s, -1.0, 24);
    plan.ready.params.inputGainDb = -0.5;
    MasterJob job;
    ASSERT_TRUE(job.begin(*s.session, plan));
    const mastering::MasteringChainParams p = job.winningParams();
    // A peaks-only job has no landing whose gain or steering could be added, so the set must be
    // the plan's to the last byte. Comparing memory covers fields that this test does not name.
    EXPECT_EQ(std::memcmp(&p, &plan.ready.params, sizeof p), 0);
}

TEST(MasterJob, BeginRefusesWhenAnyOfItsAllocationsFails)
{
    Loaded s(musicLike(1, 44100), 44100);
    MasterPlan mastered = s.plan();
    ASSERT_EQ(mastered.answer, AnswerCode::Accepted);
    const MasterPlan plans[] = {mastered, peaksOnly(s, -1.0, 24)};
    for (const MasterPlan& plan : plans)
        expectBeginRefusesEachFailedAllocation(*s.session, plan);
}

/** Row storage for a plan's master measurement, as the session provides it. */
struct RowStore {
    std::vector<MasterColumn> columns;
    std::vector<WaveSummary> summaries;
    std::vector<double> momentary, shortTerm, work;
    std::vector<MasterSection> sections;

    // The sizes come from the plan, so a store must be built from the same plan its job was begun
    // on.
    explicit RowStore(const MasterPlan& plan)
        : columns(plan.waveCells), summaries(plan.waveColumns), momentary(plan.meterBlocks),
          shortTerm(plan.meterBlocks), work(plan.blockSlots), sections(plan.blockSlots)
    {
    }

    void give(MasterJob& job)
    {
        job.row = {columns, summaries, 0, momentary, shortTerm, 0, 0};
        job.sectionStore = sections;
        job.costWork = work;
    }
};

TEST(MasterJob, APlainMasterWalksItsMeasurementAndCostPhases)
{
    Loaded s(musicLike(12, 44100, 2), 44100);
    // The source's short-term curve and momentary windows, one per 100 ms.
    const std::size_t hops = s.frames / 4410;
    // There is one value per 4410 frames, which is 100 ms at 44100 Hz; twelve seconds give 120.
    std::vector<double> shortTerm(hops, -20.0), momentary(hops, -20.0), reasons(hops, 0.0);
    for (std::size_t i = 0; i < hops; i += 10)
        momentary[i] = -75.0; // below the activity threshold
    reasons[3] = 7.0;
    static const char kShort[] = "shortTerm", kMomentary[] = "momentary", kReasons[] = "momentaryReasons";
    std::array<MeasurementArray, 3> arrays{};
    const auto array = [&](MeasurementArray& a, const char* name, std::size_t length, const std::vector<double>& v) {
        a.name = name;
        a.nameLength = length;
        // The row counts agree and the array is marked complete, so that it looks like a finished
        // measurement and not one still being filled.
        a.rows = a.expectedRows = a.count = v.size();
        a.complete = true;
        a.values = v.data();
    };
    array(arrays[0], kShort, sizeof kShort - 1, shortTerm);
    array(arrays[1], kMomentary, sizeof kMomentary - 1, momentary);
    array(arrays[2], kReasons, sizeof kReasons - 1, reasons);
    const MasterPlan plan = s.plan();
    ASSERT_EQ(plan.answer, AnswerCode::Accepted);
    auto job = std::make_unique<MasterJob>();
    ASSERT_TRUE(job->begin(*s.session, plan));
    // The source's arrays come once the job has begun, as a measurement still running would.
    MeasurementResult& result = SessionProbe::result(*s.session, 0);
    result.arrays = arrays.data();
    result.arrayCount = arrays.size();

    RowStore store(plan);
    store.give(*job);
    std::vector<MasterPhase> walked;
    StepResult r = StepResult::running;
    while (r == StepResult::running) {
        r = job->step(1024);
        // The solve phase is left out and a phase is added only when it changes, so the list
        // begins with the first phase after the landing and does not depend on how many steps each
        // one took.
        if (job->phase() != MasterPhase::solve && (walked.empty() || walked.back() != job->phase()))
            walked.push_back(job->phase());
    }
    EXPECT_EQ(r, StepResult::done);
    const std::vector<MasterPhase> expected{MasterPhase::measure,     MasterPhase::cost,      MasterPhase::columnRms,
                                            MasterPhase::pumpLimiter, MasterPhase::activeShare, MasterPhase::shape,
                                            MasterPhase::sections,    MasterPhase::crestScan, MasterPhase::settleLra,
                                            MasterPhase::measured};
    EXPECT_EQ(walked, expected);

    // Only whole meter blocks give a reading; the division drops a last part of a block.
    EXPECT_EQ(job->row.readings, static_cast<std::uint64_t>(job->deliveryFrames) / plan.meterBlockFrames);
    EXPECT_EQ(job->row.hopFrames, plan.meterBlockFrames);
    ASSERT_TRUE(job->report.cost.has_value());
    const MasterCost& c = *job->report.cost;
    EXPECT_EQ(c.columns.size(), plan.waveCells);
    EXPECT_EQ(c.columns.back().endFrame, static_cast<std::uint64_t>(job->deliveryFrames));
    EXPECT_GT(c.columns[0].rms, 0.0);
    EXPECT_NE(c.pumpingDb.reason, MeasurementReason::notImplemented);
    // 10 % of the windows are below the threshold; the one without signal is compared only.
    ASSERT_TRUE(c.activeWindowShare.value.has_value());
    // Of 120 windows, 12 are quiet (every tenth, rounded up) and one more has no signal, which
    // leaves 107 active. The one without signal stays in the total, so the share is 107 / 120,
    // about 0.89.
    EXPECT_DOUBLE_EQ(*c.activeWindowShare.value,
                     static_cast<double>(hops - (hops + 9) / 10 - 1) / static_cast<double>(hops));
    ASSERT_TRUE(c.shapeLu.value.has_value());
    EXPECT_FALSE(c.sections.empty());
    EXPECT_TRUE(c.sectionLu.has_value());
    EXPECT_FALSE(c.largestSection.has_value()); // no more than two sections compared
    for (const CostFigure& f : c.bandImpactDb)
        EXPECT_EQ(f.reason, job->report.crest.reason);

    // A crest still pending when the scan comes gives all five readings its reason.
    job->report.crest.state = code(MeasurementStatus::pending);
    job->report.crest.reason = MeasurementReason::pending;
    // The job is put back to the scan after its crest was changed by hand. The phases from there
    // on can run again on the finished report and end in the measured phase as before.
    job->setPhaseByte(static_cast<std::uint8_t>(MasterPhase::crestScan));
    EXPECT_EQ(run(*job), StepResult::done);
    EXPECT_EQ(job->phase(), MasterPhase::measured);
    for (const CostFigure& f : job->report.cost->bandImpactDb)
        EXPECT_EQ(f.reason, MeasurementReason::pending);
    EXPECT_EQ(job->report.cost->impactDb.reason, MeasurementReason::pending);
}

TEST(MasterJob, WithoutRowStorageTheMeasurementGivesReasons)
{
    Loaded s(musicLike(4, 44100, 2), 44100);
    const MasterPlan plan = s.plan();
    auto job = std::make_unique<MasterJob>();
    ASSERT_TRUE(job->begin(*s.session, plan));
    EXPECT_EQ(run(*job), StepResult::done);
    EXPECT_EQ(job->phase(), MasterPhase::measured);
    ASSERT_TRUE(job->report.cost.has_value());
    // No RowStore is given here. The job must still finish, and the figures that need the rows
    // carry a reason in place of a value.
    EXPECT_EQ(job->report.cost->shapeLu.reason, MeasurementReason::unsupported);
    EXPECT_EQ(job->report.cost->activeWindowShare.reason, MeasurementReason::unsupported);
    EXPECT_EQ(job->row.readings, 0u);
}

bool histogramQuantileOf(const std::vector<double>& values, double q, double& out)
{
    mastering::Histogram h;
    // The bins are 0.5 wide from 0 to 10, so 3.3 falls into the one from 3.0 to 3.5.
    EXPECT_TRUE(h.reset(0.0, 10.0, 0.5));
    for (const double v : values)
        h.add(v);
    return histogramQuantile(h, q, out);
}

TEST(MasterJob, HistogramQuantiles)
{
    double out = -1;
    ASSERT_TRUE(histogramQuantileOf({3.3, 3.3, 3.3}, 0.5, out));
    // The middle of that bin is 3.25, below the smallest value added. The answer does not leave
    // the range of the values, so it is 3.3.
    EXPECT_EQ(out, 3.3);
    ASSERT_TRUE(histogramQuantileOf({1.2, 2.2, 3.2, 4.2}, 0.5, out));
    EXPECT_EQ(out, 2.25); // the middle of the bin where the count reaches 2
    ASSERT_TRUE(histogramQuantileOf({1.2, 2.2, 3.2, 4.2}, 1.0, out));
    // The last value lies in the bin from 4.0 to 4.5 with its middle at 4.25, above the largest
    // value added, so the answer is 4.2.
    EXPECT_EQ(out, 4.2);
    // Half of three counts is 1.5, and the two values under 0 already reach it. No bin covers that
    // place, so there is no answer, just as for an empty histogram or a share above 1.
    EXPECT_FALSE(histogramQuantileOf({-5, -5, 2}, 0.5, out)); // the target lies below the range
    EXPECT_FALSE(histogramQuantileOf({}, 0.5, out));
    EXPECT_FALSE(histogramQuantileOf({1}, 1.5, out));
}

TEST(MasterJob, TheLateCrestOnTheKeptDeliveryWritesItsRecordsWhileTheSourceCrestRuns)
{
    Loaded s(musicLike(6, 44100, 2), 44100);
    const MasterPlan plan = s.plan();
    ASSERT_EQ(plan.answer, AnswerCode::Accepted);
    ASSERT_GT(plan.crestBlocks, 0u);
    auto job = std::make_unique<MasterJob>();
    ASSERT_TRUE(job->begin(*s.session, plan));
    // Two things are needed before a delivery can be kept: the job must have reached the measured
    // phase and the crest storage must have been given. The calls here and after the run lack one
    // of them in turn.
    EXPECT_FALSE(job->keepDelivery()); // not measured yet
    EXPECT_FALSE(job->beginLateCrest(false));
    EXPECT_EQ(run(*job), StepResult::done);
    ASSERT_EQ(job->phase(), MasterPhase::measured);
    EXPECT_FALSE(job->keepDelivery()); // no crest storage
    EXPECT_FALSE(job->beginLateCrest(true));

    std::vector<double> records(plan.crestBlocks * kCrestRecordValues), source(plan.crestBlocks * 5);
    job->crestStore = records;
    job->crestSourceStore = source;
    ASSERT_TRUE(job->keepDelivery());
    EXPECT_EQ(std::memcmp(job->keptDelivery.get(), job->delivery.get(),
                          job->channels * static_cast<std::size_t>(job->deliveryFrames) * sizeof(float)),
              0);
    ASSERT_TRUE(job->beginLateCrest(true));
    EXPECT_EQ(job->phase(), MasterPhase::lateCrestPrepare);
    // The kept share is held while any of it is still to be read, and let go once it has been
    // read to its end; the delivery itself stays the job's.
    for (int guard = 0; guard < 100000 && job->phase() != MasterPhase::finished; ++guard) {
        const bool feeding = job->phase() == MasterPhase::lateCrestPrepare || job->phase() == MasterPhase::lateCrestFeed;
        // Checked before each step: the kept share must be there while the phase prepares or
        // feeds, and gone in the phases after that. Holding it longer would keep the memory of a
        // whole master for nothing.
        ASSERT_EQ(job->keptDelivery != nullptr, feeding) << static_cast<int>(job->phase());
        // The step that enters the finished phase still answers running; done comes from the call
        // after it, which the run below makes.
        ASSERT_EQ(job->step(700), StepResult::running);
    }
    EXPECT_EQ(run(*job, 700), StepResult::done);
    EXPECT_EQ(job->phase(), MasterPhase::finished);
    EXPECT_FALSE(job->keptDelivery);
    // With the kept share let go, the job's own pointer is the last owner of the samples.
    EXPECT_EQ(job->delivery.use_count(), 1);
    const MasterCrest& c = job->report.crest;
    EXPECT_EQ(c.state, MeasurementStatus::pending);
    EXPECT_EQ(c.reason, MeasurementReason::pending);
    EXPECT_EQ(c.atSourceRate, 0);
    EXPECT_EQ(c.blocks, plan.crestBlocks);
    ASSERT_EQ(c.numbers.size(), plan.crestBlocks * kCrestRecordValues);
    EXPECT_GT(c.numbers[8], 0.0); // the broadband peak of the first block
    EXPECT_TRUE(c.reference.empty());
    // The crest is fed as many frames as the source has, so that its blocks lie on the source's
    // grid and can be set against the source's own.
    EXPECT_EQ(job->bandCrest.framesFed, static_cast<std::uint64_t>(job->sourceFrames));
}

TEST(MasterJob, TheLateCrestReRenderPushesTheLatencyAndFeedsTheSourceFrames)
{
    Loaded s(musicLike(3, 44100, 2), 44100);
    const MasterPlan plan = s.plan();
    auto job = std::make_unique<MasterJob>();
    ASSERT_TRUE(job->begin(*s.session, plan));
    EXPECT_EQ(run(*job), StepResult::done);
    std::vector<double> records(plan.crestBlocks * kCrestRecordValues);
    job->crestStore = records;
    // Without a kept delivery the job renders the source through its chain again. It has to push
    // the chain's latency on top of the source frames to get the end out, but the crest is fed the
    // source's length alone, so the delay does not shift its blocks.
    ASSERT_TRUE(job->beginLateCrest(false));
    EXPECT_EQ(run(*job, 1024), StepResult::done);
    EXPECT_EQ(job->crestLatency, job->chain.latency);
    EXPECT_GT(job->crestLatency, 0);
    EXPECT_EQ(job->crestPushed, job->sourceFrames + job->crestLatency);
    EXPECT_EQ(job->bandCrest.framesFed, static_cast<std::uint64_t>(job->sourceFrames));
    EXPECT_EQ(job->report.crest.state, MeasurementStatus::pending);
    EXPECT_EQ(job->report.crest.numbers.size(), plan.crestBlocks * kCrestRecordValues);
}

TEST(MasterJob, WithoutCrestStorageTheLateCrestIsUnavailableAsTooShort)
{
    Loaded s(musicLike(3, 44100, 2), 44100);
    const MasterPlan plan = s.plan();
    auto job = std::make_unique<MasterJob>();
    ASSERT_TRUE(job->begin(*s.session, plan));
    EXPECT_EQ(run(*job), StepResult::done);
    // Unlike a late crest from a kept delivery, which is refused without storage, the one by a new
    // render is accepted. It runs to its end and then says that no crest will come, with a reason
    // in place of numbers.
    ASSERT_TRUE(job->beginLateCrest(false));
    EXPECT_EQ(run(*job), StepResult::done);
    EXPECT_EQ(job->phase(), MasterPhase::finished);
    EXPECT_EQ(job->report.crest.state, MeasurementStatus::willNotCome);
    EXPECT_EQ(job->report.crest.reason, MeasurementReason::tooShort);
}

} // namespace
} // namespace korvane::session::detail
