/*
 * Runs whole master jobs on a generated programme and checks the report: the miss against the
 * target, the cost figures, the steering summary, the stored rows and the crest. Data goes from a
 * LoadedSource through its plan into MasterJob, which is stepped until it stops running. Most
 * expected values are recomputed from the job's own solver solution with the same helper
 * functions, so they are compared exactly. Where rows are wanted, a RowStorage is handed over
 * after begin and before the first step. Two tests set the phase byte back to measure one stage
 * again with prepared data.
 */
#include "core/master/MasterJob.h"
#include "core/master/tests/LoadedSource.h"
#include "core/master/tests/RowStorage.h"
#include "core/math/math.h"
#include "core/planner/GlueCurve.h"
#include "core/session/records/Analyzer.h"
#include "core/session/records/measurement/MeasurementCrest.h"
#include "core/session/tests/SessionProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace korvane::session::detail {
namespace {

using mastering::StepResult;

// Steps the job until it is done or has failed. The limit on calls keeps a job that never ends
// from hanging the test; it then returns running, which the callers' checks for done report.
StepResult runJob(MasterJob& job, std::int64_t budget = 1024)
{
    StepResult r = StepResult::running;
    for (std::int64_t calls = 0; r == StepResult::running && calls < 200000000; ++calls)
        r = job.step(budget);
    return r;
}

/** A master request that brings its own chain: the session's placement with the glue (at half
    mix) and the saturation (6 dB of drive) switched on. */
command::Master withDevices(const LoadedSource& s)
{
    command::Master m;
    m.ready = s.plan().ready;
    m.ready.kind = 1;
    // Each device is switched on in two places: its config flag is set and its bypass flag
    // cleared.
    m.ready.config.compressor = true;
    m.ready.config.clipper = true;
    m.ready.params.bypassCompressor = false;
    m.ready.params.bypassClipper = false;
    m.ready.params.clipper.driveDb = 6;
    m.ready.params.compressorMix = 0.5;
    return m;
}

// Begins a job and runs it up to the measured phase, without row storage. It returns a value, so
// it has to use EXPECT: a failure is recorded but the job is still returned to the test.
std::unique_ptr<MasterJob> measured(const LoadedSource& s, const MasterPlan& plan)
{
    auto job = std::make_unique<MasterJob>();
    EXPECT_TRUE(job->begin(*s.session, plan));
    EXPECT_EQ(runJob(*job), StepResult::done);
    EXPECT_EQ(job->phase(), MasterPhase::measured);
    return job;
}

TEST(MasterCost, OnlyALandingOutsideItsToleranceIsAMiss)
{
    LoadedSource s(musicLike(8, 44100), 44100);
    ASSERT_TRUE(s.loaded);
    struct Case {
        double toleranceLu;
        std::uint32_t passes;
    };
    // The default tolerance lands within it; a tolerance no landing meets, in one pass, misses.
    for (const Case c : {Case{0.1, 4}, Case{0.5, 4}, Case{1e-9, 1}}) {
        SCOPED_TRACE(c.toleranceLu);
        // Planned afresh for each case, because the tolerance and the pass limit are changed on
        // the plan before the job begins.
        MasterPlan plan = s.plan();
        ASSERT_EQ(plan.answer, AnswerCode::Accepted);
        plan.landing.toleranceLu = c.toleranceLu;
        plan.landing.passes = c.passes;
        const auto job = measured(s, plan);
        const MasterReport& r = job->report;
        ASSERT_EQ(r.state, MeasurementStatus::ready);
        ASSERT_TRUE(r.integratedLufs.has_value());
        // The gap is always kept; only a real miss is flagged.
        EXPECT_EQ(r.missLu, *r.integratedLufs - r.targetLufs);
        // A zero would suggest the gap had been dropped for a landing within its tolerance.
        EXPECT_NE(r.missLu, 0.0);
        EXPECT_EQ(r.missed, std::fabs(r.missLu) > c.toleranceLu ? 1 : 0);
        // States the flag outright for each case, so the formula above cannot pass with the same
        // answer in all three.
        if (c.toleranceLu >= 0.1)
            EXPECT_EQ(r.missed, 0);
        else
            EXPECT_EQ(r.missed, 1);
    }
}

// Measures the same source twice, first with the plain chain and then with both devices on.
// Figures of a device that did not sound carry a reason instead of a value, so a reader must look
// at the reason before using the number.
TEST(MasterCost, TheLimiterGlueAndSaturationReadings)
{
    LoadedSource s(musicLike(8, 44100), 44100);
    ASSERT_TRUE(s.loaded);
    {
        // The session's plain chain: neither glue nor saturation sounded.
        const auto job = measured(s, s.plan());
        const MasterCost& c = *job->report.cost;
        for (const CostFigure* f : {&c.glueUsualDb, &c.glueLargestDb, &c.saturationLargestDb, &c.saturationUsualDb})
            EXPECT_EQ(f->reason, MeasurementReason::noSignal);
        const mastering::WindowSummary& limiter = job->solver.solution.winnerReadings.limiterReduction;
        ASSERT_TRUE(c.limiterActiveShare.value.has_value());
        // The share and the count behind it come from the winning pass of the solver, not from a
        // new scan of the audio.
        EXPECT_EQ(*c.limiterActiveShare.value, limiter.share);
        EXPECT_EQ(job->costCounts.limiterShare, limiter.count);
        EXPECT_FALSE(job->report.waterfall.has_value()); // no steering asked
    }
    const MasterPlan plan = s.plan(withDevices(s));
    ASSERT_EQ(plan.answer, AnswerCode::Accepted);
    const auto job = measured(s, plan);
    const MasterCost& c = *job->report.cost;
    const mastering::LoudnessSolution& solution = job->solver.solution;
    ASSERT_TRUE(c.glueUsualDb.value && c.glueLargestDb.value);
    // The usual reading is the 95th percentile of the glue's reduction histogram, the largest is
    // the maximum. Both are then converted for the mix of 0.5 that withDevices asked for.
    double p95 = 0;
    ASSERT_TRUE(histogramQuantile(solution.compressorHistogram, 0.95, p95));
    // Through the half mix the glue takes less than its wet path.
    EXPECT_EQ(*c.glueUsualDb.value, glueTakenDb(p95, 0.5));
    EXPECT_EQ(*c.glueLargestDb.value, glueTakenDb(solution.winnerReadings.compressorReduction.max, 0.5));
    EXPECT_LT(*c.glueLargestDb.value, solution.winnerReadings.compressorReduction.max);
    EXPECT_LE(*c.glueUsualDb.value, *c.glueLargestDb.value);
    EXPECT_EQ(job->costCounts.glue, solution.winnerReadings.compressorReduction.count);

    ASSERT_TRUE(job->saturationCaptured);
    ASSERT_TRUE(c.saturationLargestDb.value && c.saturationUsualDb.value);
    const mastering::ClipperLoudLevels& loud = job->clipperLevels;
    // The loss in dB is the plain gain over the gain that was left: a gain of 2 pressed down to 1
    // gives 20 * log10(2), about 6.02 dB. The lowest gain gives the largest loss and the median
    // the usual one.
    EXPECT_EQ(*c.saturationLargestDb.value, 20 * math::log10(loud.gain / loud.lowest));
    EXPECT_EQ(*c.saturationUsualDb.value, 20 * math::log10(loud.gain / loud.median));
    EXPECT_GT(*c.saturationUsualDb.value, 0.0);
    EXPECT_LE(*c.saturationUsualDb.value, *c.saturationLargestDb.value);
    EXPECT_EQ(job->costCounts.saturation, loud.loud);
}

TEST(MasterCost, TheSteeringSummarySharesTheReductionOut)
{
    LoadedSource s(musicLike(8, 44100), 44100);
    ASSERT_TRUE(s.loaded);
    MasterPlan plan = s.plan(withDevices(s));
    ASSERT_EQ(plan.answer, AnswerCode::Accepted);
    // Asked shares summing to 1.5 are scaled to sum to 1.
    plan.landing.machineGlueDb = 0.6;
    plan.landing.machineSaturationDb = 0.6;
    plan.landing.machineNeedlesDb = 0.3;
    const auto job = measured(s, plan);
    ASSERT_TRUE(job->report.waterfall.has_value());
    const MasterWaterfall& w = *job->report.waterfall;
    const MasterCost& c = *job->report.cost;
    ASSERT_TRUE(w.glue.asked && w.saturation.asked && w.cut.asked && w.limiter.asked);
    EXPECT_DOUBLE_EQ(*w.glue.asked, 0.4);
    EXPECT_DOUBLE_EQ(*w.saturation.asked, 0.4);
    EXPECT_DOUBLE_EQ(*w.cut.asked, 0.2);
    EXPECT_EQ(*w.limiter.asked, 0.0);
    // Each device's term is its usual reading; the shares reached sum to the whole.
    ASSERT_TRUE(w.glue.db && w.saturation.db && w.limiter.db && w.totalDb);
    EXPECT_EQ(*w.glue.db, *c.glueUsualDb.value);
    EXPECT_EQ(*w.saturation.db, *c.saturationUsualDb.value);
    // A negative p95 reading counts as no reduction, so the limiter's term does not go below 0.
    EXPECT_EQ(*w.limiter.db, std::max(0.0, *c.limiterP95Db.value));
    ASSERT_GT(*w.totalDb, 0.0);
    ASSERT_TRUE(w.glue.reached && w.saturation.reached && w.cut.reached && w.limiter.reached);
    // The four shares are rounded one by one, so their sum is held to 1 within a small margin and
    // not exactly.
    EXPECT_NEAR(*w.glue.reached + *w.saturation.reached + *w.cut.reached + *w.limiter.reached, 1.0, 1e-12);
    EXPECT_EQ(w.limiter.stop, 8);
    // Passes spent on correcting the balance are reported as extra, with the count taken from the
    // solver.
    EXPECT_EQ(w.extraPasses, job->solver.balance.rebalances);
    // The glue and the saturation were steered to a setting; their stop says how they met the ask.
    EXPECT_TRUE(w.glue.setting.has_value());
    EXPECT_TRUE(w.saturation.setting.has_value());
    for (const WaterfallStage* stage : {&w.glue, &w.saturation, &w.cut})
        EXPECT_LE(stage->stop, 13);
}

TEST(MasterCost, TheMasterFillsItsRowsLoudnessValuesColumnsAndEnvelopeBoxes)
{
    LoadedSource s(musicLike(5, 44100), 44100);
    ASSERT_TRUE(s.loaded);
    const MasterPlan plan = s.plan();
    ASSERT_EQ(plan.answer, AnswerCode::Accepted);
    // Sized from the plan and declared before the job, so it is destroyed after it. The job writes
    // into these buffers and its report keeps views on them.
    RowStorage store(plan);
    auto job = std::make_unique<MasterJob>();
    ASSERT_TRUE(job->begin(*s.session, plan));
    store.give(*job);
    ASSERT_EQ(runJob(*job), StepResult::done);
    const MasterMeterRow& row = job->row;
    // The division rounds down: a last piece shorter than a meter block gets no reading.
    EXPECT_EQ(row.readings, static_cast<std::uint64_t>(plan.deliveryFrames) / plan.meterBlockFrames);
    EXPECT_EQ(row.hopFrames, plan.meterBlockFrames);
    EXPECT_EQ(row.summaryCount, plan.waveColumns);
    ASSERT_TRUE(job->report.cost.has_value());
    EXPECT_EQ(job->report.cost->columns.data(), store.columns.data());
    EXPECT_EQ(job->report.cost->columns.size(), plan.waveCells);
    // The last reading of a steady programme is a loudness, the early momentary ones too.
    EXPECT_TRUE(std::isfinite(store.shortTerm[row.readings - 1]));
    EXPECT_TRUE(std::isfinite(store.momentary[10]));
    // Each box counted its column's frames on the left lane.
    std::uint64_t frames = 0;
    // Summing the counts over the columns must give the delivery's length, so a frame lost or
    // counted twice at a column edge would show.
    for (const WaveSummary& box : store.boxes)
        frames += static_cast<std::uint64_t>(box[0].count);
    EXPECT_EQ(frames, static_cast<std::uint64_t>(plan.deliveryFrames));
}

} // namespace
} // namespace korvane::session::detail

namespace korvane::session::detail {
namespace {

// First runs a normal job, then puts a hand-made crest on the source and on the master and runs
// the grading stage alone. The result must match CostMath::crest called directly on the same data.
TEST(MasterCost, AReadyCrestIsGradedBandByBandAgainstTheSourcesBandCrest)
{
    LoadedSource s(musicLike(6, 44100), 44100);
    ASSERT_TRUE(s.loaded);
    const MasterPlan plan = s.plan();
    ASSERT_EQ(plan.answer, AnswerCode::Accepted);
    constexpr std::uint64_t kBlocks = 50; // s = 2.5: the two largest losses and half the third
    ASSERT_GE(plan.blockSlots, kBlocks);
    RowStorage store(plan);
    auto job = std::make_unique<MasterJob>();
    ASSERT_TRUE(job->begin(*s.session, plan));
    store.give(*job);
    ASSERT_EQ(runJob(*job), StepResult::done);

    // A source crest and a master crest on the same grid: the master lost crest in some blocks
    // and bands, gained it in others (no loss), and one band-3 block is silent in the source.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> level(0.01, 0.5), change(-3.0, 6.0);
    // Each block has ten values, a peak and a mean square for each of four bands and the
    // broadband, and five activity values.
    std::vector<double> sourceBlocks(10 * kBlocks), masterBlocks(10 * kBlocks), activity(5 * kBlocks, 1.0);
    for (std::uint64_t i = 0; i < 10 * kBlocks; i += 2) {
        sourceBlocks[i] = level(rng);
        // A mean square of peak * peak / 8 gives each source block the same crest, 10 * log10(8)
        // or about 9.03 dB. The master keeps the mean square and changes only the peak, so its
        // crest moves by exactly the drawn change: a change of 6 dB multiplies the peak by about
        // 0.501.
        sourceBlocks[i + 1] = sourceBlocks[i] * sourceBlocks[i] / 8;
        masterBlocks[i] = sourceBlocks[i] * std::pow(10.0, -change(rng) / 20);
        masterBlocks[i + 1] = sourceBlocks[i + 1];
    }
    // Block 7, band 3, counting both from 0.
    activity[5 * 7 + 3] = 0.0;
    static const char kBlocksName[] = "blocks", kActive[] = "active", kValid[] = "invalidReason";
    std::array<MeasurementArray, 2> arrays{};
    arrays[0].name = kBlocksName;
    arrays[0].nameLength = sizeof kBlocksName - 1;
    arrays[0].columns = 10;
    arrays[0].values = sourceBlocks.data();
    arrays[0].count = sourceBlocks.size();
    arrays[1].name = kActive;
    arrays[1].nameLength = sizeof kActive - 1;
    arrays[1].columns = 5;
    arrays[1].values = activity.data();
    arrays[1].count = activity.size();
    const MeasurementNumber valid{kValid, sizeof kValid - 1, 0.0, true, MeasurementReason::none, 0};
    // This is the session's own result, and it is given pointers to local arrays. Those must stay
    // alive and unmoved until the job has been stepped to the end.
    MeasurementResult& crest = SessionProbe::result(*s.session, static_cast<std::size_t>(Analyzer::crest));
    crest.analyzer = static_cast<std::uint8_t>(Analyzer::crest);
    crest.status = code(MeasurementStatus::ready);
    crest.arrays = arrays.data();
    crest.arrayCount = arrays.size();
    crest.numbers = &valid;
    crest.numberCount = 1;

    MasterCrest& g = job->report.crest;
    g.state = code(MeasurementStatus::ready);
    g.reason = MeasurementReason::none;
    g.hasValues = true;
    g.blocks = kBlocks;
    g.numbers = masterBlocks;
    g.reference = activity;
    // The job has already passed this stage, so it is sent back to it. The report's crest has to
    // be filled in before, since the scan reads it.
    job->setPhaseByte(static_cast<std::uint8_t>(MasterPhase::crestScan));
    // A budget far below the usual 1024 lets the scan stop and resume, which must not change the
    // result.
    ASSERT_EQ(runJob(*job, 7), StepResult::done);
    ASSERT_EQ(job->phase(), MasterPhase::measured);

    const analysis::BandCrestResult source = MeasurementCrest::view(crest);
    const MasterCrestBlocks master{static_cast<std::uint8_t>(MeasurementStatus::ready), true, kBlocks,
                                   masterBlocks.data(), masterBlocks.size(), activity.data(), activity.size()};
    std::vector<double> scratch(kBlocks);
    const MasterCost& c = *job->report.cost;
    for (int band = 0; band < 5; ++band) {
        SCOPED_TRACE(band);
        // Band 4 is the broadband and has a figure of its own, outside the array of four.
        const CostFigure& f = band < 4 ? c.bandImpactDb[static_cast<std::size_t>(band)] : c.impactDb;
        const CostAnswer want = CostMath::crest(source, master, band, scratch);
        ASSERT_EQ(want.status, CostStatus::graded);
        EXPECT_EQ(f.reason, MeasurementReason::none);
        ASSERT_TRUE(f.value.has_value());
        EXPECT_EQ(*f.value, want.value);
        EXPECT_GT(*f.value, 0.0);
    }
}

} // namespace
} // namespace korvane::session::detail

namespace korvane::session::detail {
namespace {

// The source is at 44100 and the delivery at 48000, so the two crests could not be compared on one
// grid of hops. The late crest therefore renders again at the source rate, through a chain of its
// own.
TEST(MasterLateCrest, AMasterAtAnotherRateIsReRenderedAtTheSourceRate)
{
    // Four seconds, and a length that ends in part of a hop (one more, shorter hop and block).
    for (const double seconds : {4.0, 4.0 + 1234.0 / 44100.0}) {
        SCOPED_TRACE(seconds);
        LoadedSource s(musicLike(seconds, 44100), 44100, "youtube");
        ASSERT_TRUE(s.loaded);
        const MasterPlan plan = s.plan();
        ASSERT_EQ(plan.answer, AnswerCode::Accepted);
        ASSERT_EQ(plan.deliveryRate, 48000u);
        ASSERT_GT(plan.crestBlocks, 0u);
        RowStorage store(plan);
        auto job = std::make_unique<MasterJob>();
        ASSERT_TRUE(job->begin(*s.session, plan));
        store.give(*job);
        ASSERT_EQ(runJob(*job), StepResult::done);
        // No copy can be kept of a delivery at another rate.
        EXPECT_FALSE(job->keepDelivery());
        // Valid once the job has reached measured. It sets the job running again, so a second run
        // is needed to get to finished.
        ASSERT_TRUE(job->beginLateCrest(false));
        ASSERT_EQ(runJob(*job, 1000), StepResult::done);
        EXPECT_EQ(job->phase(), MasterPhase::finished);
        const MasterCrest& c = job->report.crest;
        EXPECT_EQ(c.atSourceRate, 1);
        EXPECT_EQ(c.rate, 44100u);
        EXPECT_TRUE(job->sourceChain.prepared);
        EXPECT_EQ(job->crestLatency, job->sourceChain.latency);
        // The chain delays its output, so latency more frames are pushed in than the source has.
        // The same number is dropped at the start, which is why the analyser below is fed exactly
        // the source's length.
        EXPECT_EQ(job->crestPushed, job->sourceFrames + job->crestLatency);
        EXPECT_EQ(job->bandCrest.framesFed, static_cast<std::uint64_t>(job->sourceFrames));
        // The source's crest is still running: the crest waits for it, with the master's records.
        EXPECT_EQ(c.state, MeasurementStatus::pending);
        EXPECT_EQ(c.reason, MeasurementReason::pending);
        EXPECT_EQ(c.blocks, plan.crestBlocks);
        ASSERT_EQ(c.numbers.size(), plan.crestBlocks * kCrestRecordValues);
        EXPECT_EQ(c.numbers.data(), store.crest.data());
        // Index 8 is the broadband peak of the first block; above zero means real audio was
        // measured.
        EXPECT_GT(c.numbers[8], 0.0);
        // Hops are 4410 frames long and a started hop counts, hence the rounding up; a block spans
        // four hops, which takes off 3. Four seconds are 176400 frames, so 40 hops and 37 blocks.
        // The longer case has 41 hops and 38 blocks.
        EXPECT_EQ(c.blocks, static_cast<std::uint32_t>((job->sourceFrames + 4409) / 4410 - 3));
    }
}

} // namespace
} // namespace korvane::session::detail

namespace korvane::session::detail {
namespace {

// Compares one job before and after it is marked as a curve landing delivered through the glue.
// The glue's pumping must appear as a separate reading while the limiter's stays as it was.
TEST(MasterCost, ACurveLandingThroughTheGlueGradesTheGluesPumpingToo)
{
    LoadedSource s(musicLike(8, 44100), 44100);
    ASSERT_TRUE(s.loaded);
    const MasterPlan plan = s.plan(withDevices(s));
    ASSERT_EQ(plan.answer, AnswerCode::Accepted);
    const auto job = measured(s, plan);
    EXPECT_FALSE(job->gluePumpingDb.has_value()); // a plain landing grades the limiter only
    // Taken as a copy, because the second run writes the report again.
    const std::optional<double> limiterPumping = job->report.cost->pumpingDb.value;

    // The same master as a curve landing's, delivered through the glue: measured once more from
    // the limiter's pumping on.
    job->curveGlueDelivered = true;
    // The curve part of the report has to exist along with the flag, and both are set before the
    // phase is turned back.
    job->report.curve.emplace();
    job->setPhaseByte(static_cast<std::uint8_t>(MasterPhase::pumpLimiter));
    std::vector<MasterPhase> walked;
    StepResult r = StepResult::running;
    while (r == StepResult::running) {
        r = job->step(300);
        // Notes a phase once for as long as it lasts. The phase is read after each step, so the
        // starting one appears only if a step ends while still in it.
        if (walked.empty() || walked.back() != job->phase())
            walked.push_back(job->phase());
    }
    ASSERT_EQ(r, StepResult::done);
    ASSERT_GE(walked.size(), 2u);
    // The first step already finished the limiter's pumping, and the glue's follows directly,
    // before the active share.
    EXPECT_EQ(walked[0], MasterPhase::pumpGlue);
    EXPECT_EQ(walked[1], MasterPhase::activeShare);
    // Graded straight from the glue trace that the solution kept, with the job's own rate and
    // settings, so the two values must be equal to the last bit.
    const CostAnswer want = CostMath::pumping(job->solver.solution.glueTrace, job->deliveryRate, job->costSettings);
    ASSERT_EQ(want.status, CostStatus::graded);
    ASSERT_TRUE(job->gluePumpingDb.has_value());
    EXPECT_EQ(*job->gluePumpingDb, want.value);
    EXPECT_EQ(job->report.cost->pumpingDb.value, limiterPumping);
}

} // namespace
} // namespace korvane::session::detail
