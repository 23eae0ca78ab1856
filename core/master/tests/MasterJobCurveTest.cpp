/*
 * Runs curve-mode masters of generated audio end to end and checks the landing, its bookkeeping,
 * its memory use and its failure paths. A test loads a source, gets a plan from `planIn`, hands it
 * to `MasterJob::begin` and then calls `step` until the job stops running, mostly through `run`.
 * On the way the job scans for needles, makes a front pass if the scan decides on a cut, solves
 * one or more tries and ends in the measured phase. The tests read that progress from
 * `job.curveLanding`, whose state outlives the solving, and the outcome from `job.report`.
 * Planning and `begin` come first, because the landing that some tests inspect or alter exists
 * only after `begin`.
 */
#include "core/master/MasterJob.h"
#include "core/master/tests/EachAllocationFails.h"
#include "core/master/tests/LoadedSource.h"
#include "core/master/tests/RowStorage.h"

#include <gtest/gtest.h>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
// `__GLIBC__` comes from glibc's own headers and not from the compiler, so this check has to stay
// below an include that pulls one of them in. The macro gates both the page counter and the test
// that uses it.
#define VANTREL_RESIDENT_PAGES 1
#endif

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace korvane::session::detail {
namespace {

using mastering::StepResult;

/** The plan of a master of `s` in `mode`. */
MasterPlan planIn(const LoadedSource& s, LoudnessMode mode)
{
    // The mode is set on a local copy, so the session keeps its own project and one loaded source
    // can be planned in several modes in turn.
    Project project = s.session->project();
    s.session->place(project);
    project.targetEdits.loudnessMode = {mode, true};
    return MasterJob::plan(*s.session, command::Master{}, project);
}

// Steps the job until it reports something other than running. The cap on calls turns a job that
// makes no progress into a returned `running`, which then fails the caller's check for `done`.
StepResult run(MasterJob& job, std::int64_t budget = 1024)
{
    StepResult r = StepResult::running;
    for (std::int64_t calls = 0; r == StepResult::running && calls < 2000000000; ++calls)
        r = job.step(budget);
    return r;
}

// Compares bit patterns, which is stricter than `==`: 0.0 and -0.0 differ here, while two NaNs
// with the same bits are equal.
bool sameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

struct CurveMode {
    const char* name;
    LoudnessMode mode;
};

// The name goes into SCOPED_TRACE, so that a failure inside a loop over the modes tells which one
// it came from.
const CurveMode kModes[] = {{"curveDense", LoudnessMode::curveDense}, {"curve3Dense", LoudnessMode::curve3Dense}};

TEST(MasterJobCurve, CurveMastersLandUnderTheCeilingWithACurveReport)
{
    for (const CurveMode& m : kModes) {
        SCOPED_TRACE(m.name);
        LoadedSource s(musicLike(8, 44100), 44100);
        ASSERT_TRUE(s.loaded);
        const MasterPlan plan = planIn(s, m.mode);
        ASSERT_EQ(plan.answer, AnswerCode::Accepted);
        ASSERT_TRUE(plan.curve);
        // The main settings keep the max twin's ceiling loudness; the curve landing aims at the target.
        EXPECT_EQ(plan.landing.targetLufs, -5.0);
        EXPECT_EQ(plan.curveLanding.targetLufs, -14.0);
        EXPECT_TRUE(plan.curveLanding.curveSettings);
        EXPECT_EQ(plan.curveUMax, 2.0);

        MasterJob job;
        ASSERT_TRUE(job.begin(*s.session, plan));
        // `begin` leaves the job at the needle scan; no audio has been worked on before the first
        // `step`.
        EXPECT_EQ(job.phase(), MasterPhase::curveNeedles);
        ASSERT_TRUE(job.curveLanding);
        EXPECT_TRUE(job.curveRunning());
        ASSERT_EQ(run(job), StepResult::done);
        EXPECT_EQ(job.phase(), MasterPhase::measured);
        EXPECT_FALSE(job.curveRunning());

        const CurveLanding& l = *job.curveLanding;
        // These have to be ASSERTs: `chosen` indexes `tries` just below, and it is -1 when the
        // master fell back to the plain landing.
        ASSERT_GE(l.begun, 1);
        ASSERT_LE(l.begun, CurveLanding::kTries);
        ASSERT_GE(l.chosen, 0);
        EXPECT_FALSE(l.fellBack);
        const CurveTry& chosen = l.tries[static_cast<std::size_t>(l.chosen)];
        EXPECT_TRUE(chosen.underCeiling);
        EXPECT_TRUE(chosen.met);

        const MasterReport& r = job.report;
        ASSERT_TRUE(r.curve.has_value());
        ASSERT_TRUE(r.truePeakDbTp.has_value());
        ASSERT_TRUE(r.integratedLufs.has_value());
        // The delivered peak is held to the ceiling itself, while the limiter of a curve plan is
        // set 0.15 dB lower, at -1.15 dBTP. A small overshoot past the limiter's setting therefore
        // still passes.
        EXPECT_LE(*r.truePeakDbTp, -1.0);
        EXPECT_NEAR(*r.integratedLufs, -14.0, 0.1);
        EXPECT_EQ(r.targetLufs, -14.0);
        EXPECT_EQ(r.curve->steeringStop, l.stop);

        // Every try's rows are kept, the chosen one's last: the earlier ones in the table, its own
        // in the solution.
        std::int32_t passes = 0;
        // With two tries of 5 and 4 passes and the second one chosen, the sum is 9: the report
        // counts 9 renders, `passesBefore` and the table rows are 5, and the solution holds the
        // last 4.
        for (std::int32_t i = 0; i < l.begun; ++i)
            passes += l.tries[static_cast<std::size_t>(i)].passes;
        EXPECT_EQ(r.curve->wholeRenders + r.curve->replayedRenders, static_cast<std::uint32_t>(passes));
        EXPECT_EQ(job.passesBefore, passes - chosen.passes);
        EXPECT_EQ(job.passTableRows, static_cast<std::uint32_t>(job.passesBefore));
        // The session counts every try's passes.
        EXPECT_EQ(job.solver.passCount + job.passesBefore, passes);
        EXPECT_EQ(job.solver.solution.passRecords, chosen.passes);
        // The delivered parameters are the chosen try's.
        const mastering::MasteringChainParams won = job.winningParams();
        EXPECT_EQ(won.clipper.mix, l.tryParams[static_cast<std::size_t>(l.chosen)].clipper.mix);
        EXPECT_EQ(won.clipper.driveDb, l.tryParams[static_cast<std::size_t>(l.chosen)].clipper.driveDb);
    }
}

#ifdef VANTREL_RESIDENT_PAGES
/** Resident pages among the whole pages of `bytes` at `at`. */
std::size_t residentPages(const void* at, std::size_t bytes)
{
    // The range is shrunk to whole pages, since `mincore` needs an aligned start and a page shared
    // with a neighbouring allocation would count that one's writes. With 4096-byte pages, 10000
    // bytes at address 4100 give from = 8192 and to = 12288, so one page is looked at.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto from = (reinterpret_cast<std::uintptr_t>(at) + page - 1) / page * page;
    const auto to = (reinterpret_cast<std::uintptr_t>(at) + bytes) / page * page;
    // A buffer that spans no whole page gives 0, which looks the same as an untouched one. Callers
    // that expect 0 need a buffer of many pages.
    if (to <= from)
        return 0;
    std::vector<unsigned char> in((to - from) / page);
    // A failed query counts the whole range as resident, so that a check for 0 pages fails instead
    // of passing without having measured anything.
    if (::mincore(reinterpret_cast<void*>(from), to - from, in.data()) != 0)
        return in.size();
    std::size_t n = 0;
    // Only the lowest bit of each `mincore` byte tells whether the page is resident; the other
    // bits are masked off.
    for (unsigned char c : in)
        n += c & 1;
    return n;
}
#endif

TEST(MasterJobCurve, TheBestTryCopyTakesNoMemoryUntilALaterTryNeedsIt)
{
#ifndef VANTREL_RESIDENT_PAGES
    GTEST_SKIP() << "resident pages are read on Linux only";
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The test sets glibc's mmap threshold so that the copy's pages come untouched from the
    // system; a sanitizer's allocator takes no such setting and hands out pages of its own.
    GTEST_SKIP() << "a sanitizer replaces glibc's allocator, whose mmap threshold the test sets";
#else
    // Buffers this large come straight from the system, untouched until written.
    ASSERT_EQ(::mallopt(M_MMAP_THRESHOLD, 256 * 1024), 1);
    // Pages that earlier tests freed into the heap go back to the system, so that a buffer the
    // heap hands out again is untouched too.
    ::malloc_trim(0);
    // Everything from here on allocates after the threshold is set and the heap trimmed. Loading
    // or beginning earlier would let the buffers land in heap pages that were already written to.
    LoadedSource s(musicLike(8, 44100), 44100);
    ASSERT_TRUE(s.loaded);
    const MasterPlan plan = planIn(s, LoudnessMode::curveDense);
    ASSERT_EQ(plan.answer, AnswerCode::Accepted);
    MasterJob job;
    ASSERT_TRUE(job.begin(*s.session, plan));
    const CurveLanding& l = *job.curveLanding;
    // The size is taken in bytes from the capacity, and the 1 MiB floor below keeps the copy well
    // above the 256 KiB mmap threshold and makes it span many whole pages, so a count of 0 means
    // something.
    const std::size_t bytes = l.landed.capacity * sizeof(float);
    ASSERT_GE(bytes, std::size_t{1} << 20);
    EXPECT_EQ(residentPages(l.landed.audio.get(), bytes), 0u) << "the copy takes memory before any try";
    EXPECT_EQ(residentPages(job.solver.spare.get(), job.solver.spareSize * sizeof(float)), 0u)
        << "the keep buffer takes memory before any pass";
    // Two tries, the first kept aside while the second ran: only then was the copy written.
    ASSERT_EQ(run(job), StepResult::done);
    // The last check depends on the course of this particular master: with a single try there
    // would be nothing to keep aside and the copy would stay unwritten. If a change to the
    // steering alters the number of tries, this source has to be chosen anew.
    ASSERT_EQ(l.begun, 2);
    ASSERT_EQ(l.keptIndex, 0);
    EXPECT_TRUE(l.landed.valid);
    EXPECT_GT(residentPages(l.landed.audio.get(), bytes), 0u);
#endif
}

TEST(MasterJobCurve, AfterTheHandOverTheLateCrestHoldsNoLandingStorageAndMeasuresTheSame)
{
    LoadedSource s(musicLike(8, 44100), 44100);
    ASSERT_TRUE(s.loaded);
    const MasterPlan plan = planIn(s, LoudnessMode::curveDense);
    ASSERT_EQ(plan.answer, AnswerCode::Accepted);
    ASSERT_GT(plan.preLimiterCacheBytes, 0u);
    ASSERT_GT(plan.crestBlocks, 0u);
    std::vector<double> crest[2];
    // The same plan is mastered twice, first with the landing storage left in place as the
    // reference and then with it dropped before the late crest. Any read of released storage by
    // the crest would show up as a difference or a crash.
    for (const bool drop : {false, true}) {
        SCOPED_TRACE(drop);
        RowStorage store(plan);
        MasterJob job;
        ASSERT_TRUE(job.begin(*s.session, plan));
        // The row storage is handed over after `begin` and before the first step, and `store` is
        // declared before `job` so that it is destroyed after it.
        store.give(job);
        ASSERT_EQ(run(job), StepResult::done);
        ASSERT_EQ(job.phase(), MasterPhase::measured);
        // The order matters: the delivery is kept while the landing is still whole, then the
        // landing may be dropped, and only then does the late crest begin. The pointer saved here
        // shows later that the drop neither freed nor moved the kept copy.
        ASSERT_TRUE(job.keepDelivery());
        const float* kept = job.keptDelivery.get();
        if (drop) {
            job.dropLanding();
            EXPECT_EQ(job.solver.cache.data.capacity, 0u);
            EXPECT_FALSE(job.solver.cache.data.data);
            EXPECT_FALSE(job.solver.spare);
            EXPECT_FALSE(job.curveLanding->landed.audio);
            EXPECT_FALSE(job.curveLanding->scanColumns);
            EXPECT_EQ(job.solver.solution.limiterTrace.records.capacity(), 0u);
            EXPECT_EQ(job.solver.solution.glueTrace.records.capacity(), 0u);
            EXPECT_EQ(job.keptDelivery.get(), kept) << "the copy the crest reads stays";
        }
        ASSERT_TRUE(job.beginLateCrest(true));
        ASSERT_EQ(run(job, 1000), StepResult::done);
        EXPECT_EQ(job.phase(), MasterPhase::finished);
        // `store` ends with this pass of the loop, so its rows are copied out for the comparison
        // after it.
        crest[drop ? 1 : 0] = store.crest;
    }
    ASSERT_FALSE(crest[0].empty());
    EXPECT_EQ(std::memcmp(crest[0].data(), crest[1].data(), crest[0].size() * sizeof(double)), 0);
}

TEST(MasterJobCurve, TheSameMasterForEveryStepBudgetAndRun)
{
    for (const CurveMode& m : kModes) {
        SCOPED_TRACE(m.name);
        LoadedSource s(musicLike(4, 44100), 44100);
        ASSERT_TRUE(s.loaded);
        const MasterPlan plan = planIn(s, m.mode);
        ASSERT_EQ(plan.answer, AnswerCode::Accepted);
        std::vector<float> first;
        double lufs = 0;
        std::int32_t tries = 0;
        // The first run at 1024 is the reference. 7 and 1000 end calls at frames that do not fall
        // on powers of two, 65536 makes very long calls, and the repeated 1024 catches a
        // difference between runs that has nothing to do with the budget.
        for (const std::int64_t budget : {1024, 7, 1000, 65536, 1024}) {
            SCOPED_TRACE(budget);
            MasterJob job;
            ASSERT_TRUE(job.begin(*s.session, plan));
            ASSERT_EQ(run(job, budget), StepResult::done);
            // The delivery holds `deliveryFrames` samples per channel, so this covers the whole of
            // it. It is copied because the job and its buffer end with this pass of the loop.
            const std::size_t n = job.channels * static_cast<std::size_t>(job.deliveryFrames);
            const std::vector<float> out(job.delivery.get(), job.delivery.get() + n);
            ASSERT_TRUE(job.report.integratedLufs.has_value());
            if (first.empty()) {
                first = out;
                lufs = *job.report.integratedLufs;
                tries = job.curveLanding->begun;
                continue;
            }
            EXPECT_TRUE(out == first);
            EXPECT_TRUE(sameBits(*job.report.integratedLufs, lufs));
            EXPECT_EQ(job.curveLanding->begun, tries);
        }
    }
}

TEST(MasterJobCurve, CurvePlansPriceTheirLandingAndItsNeedleWork)
{
    LoadedSource s(musicLike(2, 48000), 48000);
    ASSERT_TRUE(s.loaded);
    // The max mode on the same source gives the baseline: its price has no curve landing in it, so
    // the difference to a curve plan is what the landing adds.
    const MasterPlan twin = planIn(s, LoudnessMode::maxDense);
    ASSERT_EQ(twin.answer, AnswerCode::Accepted);
    ASSERT_FALSE(twin.curve);
    // Two channels of 4-byte floats: 96000 delivery frames, for example, make 768000 bytes.
    const std::uint64_t audio = 2ull * static_cast<std::uint64_t>(twin.deliveryFrames) * 4;
    for (const CurveMode& m : kModes) {
        SCOPED_TRACE(m.name);
        const MasterPlan plan = planIn(s, m.mode);
        ASSERT_EQ(plan.answer, AnswerCode::Accepted);
        // The landing record, a landed copy of the delivery, and the needle columns on top.
        EXPECT_GE(plan.storageBytes, twin.storageBytes + 76488 + audio);
        // The margin comes off the ceiling once, in both parameter sets.
        EXPECT_DOUBLE_EQ(plan.curveParams.limiter.ceilingDbTp, -1.0 - 0.15);
        EXPECT_DOUBLE_EQ(plan.ready.params.limiter.ceilingDbTp, -1.0 - 0.15);
        // The needle clipper is on in the chain and only measures until a try sets its cut.
        EXPECT_TRUE(plan.ready.config.startPeakClip);
        EXPECT_TRUE(plan.curveParams.startPeakClipDelayOnly);
        // The gains ahead of the needle clipper simply add up in dB: with an input gain of 2 dB
        // and a reference gain of 3 dB the expected peak is -6 + 2 + 3 = -1 dB.
        EXPECT_DOUBLE_EQ(plan.curvePeakDb, -6.0 + plan.curveParams.inputGainDb + plan.landing.referenceGainDb);
    }
}

TEST(MasterJobCurve, ACurve3MasterTakesTheSessionsRuleFourStart)
{
    LoadedSource s(musicLike(2, 48000), 48000);
    ASSERT_TRUE(s.loaded);
    experiment::Rule4 rule4;
    rule4.lambda = 0.5;
    // The rule is set on the session before planning, since the plan takes its copy of the values
    // then. It stays set for the second plan below, which shows that the mode and not the
    // session's state decides whether it is used.
    s.session->setRule4(rule4);
    const MasterPlan curve3 = planIn(s, LoudnessMode::curve3Dense);
    ASSERT_EQ(curve3.answer, AnswerCode::Accepted);
    EXPECT_TRUE(curve3.rule4);
    EXPECT_EQ(curve3.rule4Rules.lambda, 0.5);
    EXPECT_EQ(curve3.curveLanding.passes, 32u);
    // The plain curve modes take no rule-4 start.
    const MasterPlan curve = planIn(s, LoudnessMode::curveDense);
    EXPECT_EQ(curve.answer, AnswerCode::Accepted);
    EXPECT_FALSE(curve.rule4);
}

TEST(MasterJobCurve, AJobWithoutACurveLandingRefusesTheCurvePhases)
{
    LoadedSource s(musicLike(2, 48000), 48000);
    ASSERT_TRUE(s.loaded);
    const MasterPlan plan = planIn(s, LoudnessMode::manual);
    ASSERT_EQ(plan.answer, AnswerCode::Accepted);
    // The phase byte is forced because a manual plan gives the job no curve landing to work on in
    // these phases. Each phase gets a fresh job, as the first refused step leaves the job failed.
    for (std::uint8_t phase : {21, 22}) {
        MasterJob job;
        ASSERT_TRUE(job.begin(*s.session, plan));
        job.setPhaseByte(phase);
        EXPECT_EQ(job.step(1024), StepResult::failed);
        EXPECT_EQ(job.phase(), MasterPhase::failed);
    }
}

/** Planar stereo of a steady 440 Hz tone: no needles stand out of it. */
std::vector<float> tone(double seconds, std::uint32_t rate)
{
    // The channels follow one another: 4 seconds at 44100 Hz are 176400 frames, so the vector
    // holds 352800 samples and the second channel starts at index 176400. Both channels carry the
    // same signal.
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<float> planar(frames * 2);
    for (std::size_t i = 0; i < frames; ++i)
        planar[i] = planar[frames + i] =
            static_cast<float>(0.3 * std::sin(2 * 3.141592653589793 * 440 * static_cast<double>(i) / rate));
    return planar;
}

TEST(MasterJobCurve, TheNeedleScanDecidesWhetherAFrontPassRuns)
{
    struct Case {
        const char* name;
        std::vector<float> audio;
        bool front;
    };
    const Case cases[] = {{"tone", tone(4, 44100), false}, {"music", musicLike(4, 44100), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedSource s(c.audio, 44100);
        ASSERT_TRUE(s.loaded);
        const MasterPlan plan = planIn(s, LoudnessMode::curveDense);
        ASSERT_EQ(plan.answer, AnswerCode::Accepted);
        MasterJob job;
        ASSERT_TRUE(job.begin(*s.session, plan));
        // The whole scan in one call.
        ASSERT_EQ(job.step(static_cast<std::int64_t>(s.frames)), StepResult::running);
        // The reference stays useful while the job moves on, so the checks after later steps read
        // the current state of the landing and not a snapshot.
        const CurveLanding& l = *job.curveLanding;
        EXPECT_EQ(l.needleFrames, static_cast<std::int64_t>(s.frames));
        if (!c.front) {
            // A cut of 0 dB goes straight to the first try.
            EXPECT_EQ(l.cutDb, 0.0);
            EXPECT_EQ(job.phase(), MasterPhase::solve);
            EXPECT_EQ(l.begun, 1);
        } else {
            // With needles to cut, the scan ends in the front pass and no try has begun yet,
            // because the first try needs the peak that this pass measures.
            EXPECT_GT(l.cutDb, 0.0);
            EXPECT_EQ(job.phase(), MasterPhase::curveFront);
            EXPECT_EQ(l.begun, 0);
            while (job.phase() == MasterPhase::curveFront)
                ASSERT_EQ(job.step(1024), StepResult::running);
            EXPECT_EQ(job.phase(), MasterPhase::solve);
            ASSERT_EQ(l.begun, 1);
            // The first try cuts the needles by the decided depth under the peak the front pass
            // measured.
            ASSERT_TRUE(std::isfinite(l.scanPeakDb));
            EXPECT_EQ(l.tries[0].cutPeakDb, l.scanPeakDb);
            EXPECT_EQ(l.tryParams[0].startPeakClipPeakDb, l.scanPeakDb);
            EXPECT_EQ(l.tryParams[0].startPeakClipCutDb, l.cutDb);
            EXPECT_FALSE(l.tryParams[0].startPeakClipDelayOnly);
        }
        ASSERT_EQ(run(job), StepResult::done);
        ASSERT_TRUE(job.report.truePeakDbTp.has_value());
        EXPECT_LE(*job.report.truePeakDbTp, -1.0);
        if (c.front) {
            // The cut is checked again at the end: the chosen try must have held it, and the
            // report must state the depth the scan decided.
            EXPECT_TRUE(l.tries[static_cast<std::size_t>(l.chosen)].cutHeld);
            EXPECT_EQ(job.report.curve->cut.planned, l.cutDb);
        }
    }
}

TEST(MasterJobCurve, ACurveMasterAtAnotherRateResamplesItsFrontPass)
{
    LoadedSource s(musicLike(4, 44100), 44100, "youtube");
    ASSERT_TRUE(s.loaded);
    const MasterPlan plan = planIn(s, LoudnessMode::curveDense);
    ASSERT_EQ(plan.answer, AnswerCode::Accepted);
    ASSERT_EQ(plan.deliveryRate, 48000u);
    MasterJob job;
    ASSERT_TRUE(job.begin(*s.session, plan));
    bool front = false;
    StepResult r = StepResult::running;
    // The phase is read before each step, so a front pass that lasts across at least one call is
    // noticed. A single `run` would show only the final phase.
    while (r == StepResult::running) {
        front = front || job.phase() == MasterPhase::curveFront;
        r = job.step(1024);
    }
    ASSERT_EQ(r, StepResult::done);
    EXPECT_TRUE(front);
    EXPECT_TRUE(std::isfinite(job.curveLanding->scanPeakDb));
    ASSERT_TRUE(job.report.truePeakDbTp.has_value());
    // The limits come from the report here, because this preset brings its own ceiling and target.
    EXPECT_LE(*job.report.truePeakDbTp, job.report.ceilingDbTp);
    ASSERT_TRUE(job.report.integratedLufs.has_value());
    EXPECT_NEAR(*job.report.integratedLufs, job.report.targetLufs, 0.1);
}

TEST(MasterJobCurve, WithoutAUsableTryTheMasterFallsBackToAPlainLandingUnlessTheLeverIsFixed)
{
    LoadedSource s(musicLike(3, 48000), 48000);
    ASSERT_TRUE(s.loaded);
    const MasterPlan plan = planIn(s, LoudnessMode::curve3Dense);
    ASSERT_EQ(plan.answer, AnswerCode::Accepted);
    for (const bool fixed : {false, true}) {
        SCOPED_TRACE(fixed);
        MasterJob job;
        ASSERT_TRUE(job.begin(*s.session, plan));
        // Without its limiter no try can reach 0 LUFS under a ceiling of -1 dBTP.
        CurveLanding& l = *job.curveLanding;
        // The landing is altered between `begin` and the first step, so the tries see the
        // impossible target while `plan` stays as it was. The fallback can therefore still end
        // under the ceiling, and the next pass of the loop starts from an unaltered plan.
        l.settings.targetLufs = 0.0;
        l.base.bypassLimiter = true;
        if (fixed)
            l.fixedU = 0.5;
        const StepResult r = run(job);
        if (fixed) {
            EXPECT_EQ(r, StepResult::failed);
            EXPECT_EQ(job.phase(), MasterPhase::failed);
            continue;
        }
        ASSERT_EQ(r, StepResult::done);
        EXPECT_TRUE(l.fellBack);
        EXPECT_EQ(l.chosen, -1);
        ASSERT_TRUE(job.report.curve.has_value());
        EXPECT_EQ(job.report.curve->steeringStop, 7);
        // The fallback's passes come on top of the tries'.
        std::int32_t tries = 0;
        // The render counts still include the tries that were given up: tries of 4 and 5 passes
        // and a fallback of 6 make 15. The pass table and `passesBefore` are back at 0, since the
        // solution now belongs to the fallback alone.
        for (std::int32_t i = 0; i < l.begun; ++i)
            tries += l.tries[static_cast<std::size_t>(i)].passes;
        EXPECT_EQ(job.report.curve->wholeRenders + job.report.curve->replayedRenders,
                  static_cast<std::uint32_t>(tries + job.solver.solution.passRecords));
        EXPECT_EQ(job.passTableRows, 0u);
        EXPECT_EQ(job.passesBefore, 0);
        ASSERT_TRUE(job.report.truePeakDbTp.has_value());
        EXPECT_LE(*job.report.truePeakDbTp, -1.0);
    }
}

TEST(MasterJobCurve, TheCurveBarNeverFallsAndStaysUnderOne)
{
    LoadedSource s(musicLike(3, 44100), 44100);
    ASSERT_TRUE(s.loaded);
    const MasterPlan plan = planIn(s, LoudnessMode::curveDense);
    ASSERT_EQ(plan.answer, AnswerCode::Accepted);
    MasterJob job;
    ASSERT_TRUE(job.begin(*s.session, plan));
    double last = 0;
    double done = 0;
    StepResult r = StepResult::running;
    // Progress is read only while the curve landing runs, before each step, and compared with the
    // previous reading; equal values are allowed.
    while (r == StepResult::running && job.curveRunning()) {
        const CurveBarValue v = job.curveProgress(0.0, 0.5);
        EXPECT_GE(v.bar, last);
        EXPECT_LT(v.bar, 1.0);
        EXPECT_GE(v.done, done);
        last = v.bar;
        done = v.done;
        r = job.step(1024);
    }
    // A bar stuck at 0 would pass the checks in the loop, so it must also have come past the
    // middle.
    EXPECT_GT(last, 0.5);
}

TEST(MasterJobCurve, BeginRefusesWhenAnyOfItsAllocationsFails)
{
    LoadedSource s(musicLike(1, 44100), 44100);
    ASSERT_TRUE(s.loaded);
    for (const CurveMode& m : kModes) {
        SCOPED_TRACE(m.name);
        // The plan is made before the helper is called, so it is a complete, accepted plan that
        // `begin` has to refuse when an allocation fails.
        const MasterPlan plan = planIn(s, m.mode);
        ASSERT_EQ(plan.answer, AnswerCode::Accepted);
        expectBeginRefusesEachFailedAllocation(*s.session, plan);
    }
}

} // namespace
} // namespace korvane::session::detail
