/*
 * Checks three cost measures on synthetic data whose answers can be worked out by hand: the crest
 * loss per band, the loudness shape over time and the pumping of a gain-reduction trace. Each
 * measure has a one-call form in CostMath and a resumable scan that is started once and stepped
 * with a budget until it reports the end. The helpers build inputs and run either form, and
 * several tests demand the same answer from both, down to the bits of the value. Refusals are told
 * apart by their status.
 */
#include "core/master/CostMath.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace korvane::session::detail {
namespace {

// Serves both as a bad input value and as a trap that shows whether a value was read.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- impact ----

/** A source and a master on one grid whose band-`band` loss of block b is losses[b] dB. */
struct CrestFixture {
    // The views built below hold raw pointers into these vectors, so source, master and activity
    // may be edited in place but not resized.
    std::vector<double> source, master, activity, scratch;
    analysis::BandCrestResult sourceView;
    MasterCrestBlocks masterView;

    explicit CrestFixture(const std::vector<double>& losses)
    {
        const std::size_t n = losses.size();
        // A block takes ten values, a peak and an energy for each of five bands, while activity
        // has one weight per band and so five per block.
        source.assign(10 * n, 0.5);
        master.assign(10 * n, 0.5);
        activity.assign(5 * n, 1.0);
        scratch.assign(n, 0.0);
        for (std::size_t b = 0; b < n; ++b)
            for (int band = 0; band < 5; ++band) {
                const std::size_t at = 10 * b + 2 * static_cast<std::size_t>(band);
                source[at] = 1.0;
                source[at + 1] = 0.01;
                master[at] = 1.0;
                // Both peaks are 1, so raising the master's energy lowers its crest by the same
                // amount. A loss of 3 dB takes the energy from 0.01 to about 0.02 and the crest
                // from 20 to 17 dB.
                master[at + 1] = 0.01 * std::pow(10.0, losses[b] / 10.0);
            }
        sourceView.invalidReason = 0;
        sourceView.blocks = source.data();
        sourceView.blockCount = source.size();
        masterView.state = code(MeasurementStatus::ready);
        masterView.hasData = true;
        masterView.blocks = n;
        masterView.values = master.data();
        masterView.valueCount = master.size();
        masterView.activity = activity.data();
        masterView.activityCount = activity.size();
    }

    CostAnswer once(int band = 1) { return CostMath::crest(sourceView, masterView, band, scratch); }

    CostAnswer scanned(std::int64_t budget, int band = 1)
    {
        CrestScan scan;
        scan.start(sourceView, masterView, band, scratch);
        // The step returns true once the answer is final, which includes refused inputs. The views
        // and the scratch buffer have to stay the same from start to the last step.
        while (!scan.step(sourceView, masterView, scratch, budget)) {
        }
        return scan.answer();
    }
};

// 37 shares no factor with the sizes used here (19, 40 and 50), so the remainders visit each of
// 0..n-1 once. The largest loss is therefore 0.25 + (n - 1) * 0.1.
std::vector<double> spreadLosses(std::size_t n)
{
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = 0.25 + static_cast<double>((i * 37) % n) * 0.1; // distinct, out of order
    return v;
}

void expectSame(const CostAnswer& a, const CostAnswer& b)
{
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.hasValue, b.hasValue);
    // Comparing the bits also lets two equal NaN values match, which a plain comparison would
    // reject, and it tells 0.0 from -0.0.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.value), std::bit_cast<std::uint64_t>(b.value));
    EXPECT_EQ(a.count, b.count);
}

TEST(ImpactCost, TheWorstFivePercentOfTheActiveBlocks)
{
    for (const std::size_t n : {19u, 40u, 50u}) {
        CrestFixture f(spreadLosses(n));
        const double l1 = 0.25 + static_cast<double>(n - 1) * 0.1;
        const double l2 = l1 - 0.1, l3 = l2 - 0.1;
        // Five percent of 19 blocks is 0.95, which is held to one whole block. Of 40 blocks it is
        // 2, and of 50 it is 2.5, so the third worst loss enters with half a weight.
        const double expected = n == 19 ? l1 : n == 40 ? (l1 + l2) / 2.0 : (l1 + l2 + 0.5 * l3) / 2.5;
        const CostAnswer a = f.once();
        ASSERT_EQ(a.status, CostStatus::graded) << n;
        EXPECT_TRUE(a.hasValue);
        EXPECT_NEAR(a.value, expected, 1e-9) << n;
        EXPECT_EQ(a.count, n);
        for (const std::int64_t budget : {1, 3, 1024})
            expectSame(f.scanned(budget), a);
    }
}

TEST(ImpactCost, ALargerMasterCrestCountsAsNoLoss)
{
    // The master's crest is larger in all three blocks. The losses are held at 0 and do not turn
    // negative, yet the blocks are still counted.
    CrestFixture f({-3.0, -1.0, -2.0});
    const CostAnswer a = f.once();
    ASSERT_EQ(a.status, CostStatus::graded);
    EXPECT_EQ(a.value, 0.0);
    EXPECT_EQ(a.count, 3u);
}

TEST(ImpactCost, InactiveBlocksAreLeftOutAndNoneLeftIsNothingComparable)
{
    CrestFixture f({1.0, 9.0, 2.0});
    // This is the weight of block 1 in band 1, the one with the 9 dB loss. The blocks left lose 1
    // and 2 dB, and the worst of them gives the answer.
    f.activity[5 * 1 + 1] = 0.0;
    EXPECT_NEAR(f.once().value, 2.0, 1e-12);
    EXPECT_EQ(f.once().count, 2u);
    for (double& w : f.activity)
        w = 0.0;
    EXPECT_EQ(f.once().status, CostStatus::nothingComparable);
    EXPECT_EQ(f.scanned(1).status, CostStatus::nothingComparable);
}

TEST(ImpactCost, AGridMismatchRefusesBeforeAnyValueIsRead)
{
    CrestFixture f({1.0, 2.0, 3.0});
    for (double& v : f.master)
        v = kNaN; // a value read would stop with 5
    // The three sizes agree with each other for two blocks, so the only thing wrong is that the
    // source has three.
    f.masterView.blocks = 2;
    f.masterView.valueCount = 20;
    f.masterView.activityCount = 10;
    EXPECT_EQ(f.once().status, CostStatus::unfit);
    EXPECT_EQ(f.scanned(1).status, CostStatus::unfit);
}

TEST(ImpactCost, RefusalsOfTheInputs)
{
    CrestFixture f({1.0, 2.0});
    // Bands run from 0 to 4. Each cause below is undone before the next one is set, so that every
    // refusal has a single reason.
    EXPECT_EQ(f.once(5).status, CostStatus::unfit);
    f.masterView.state = code(MeasurementStatus::pending);
    EXPECT_EQ(f.once().status, CostStatus::unfit);
    f.masterView.state = code(MeasurementStatus::ready);
    f.sourceView.invalidReason = 1;
    EXPECT_EQ(f.once().status, CostStatus::unfit);
    f.sourceView.invalidReason = 0;
    // The scratch buffer needs room for one loss per block, and here there are two blocks.
    f.scratch.resize(1);
    EXPECT_EQ(f.once().status, CostStatus::unfit);
}

TEST(ImpactCost, ANonPositiveValueStopsWithTheCountSoFar)
{
    CrestFixture f({1.0, 2.0, 3.0, 4.0});
    // This zeroes the energy of block 2 in band 1 while its peak stays at 1, so it does not pass
    // as silence. Blocks 0 and 1 were already counted.
    f.master[10 * 2 + 2 * 1 + 1] = 0.0;
    const CostAnswer a = f.once();
    EXPECT_EQ(a.status, CostStatus::nonFinite);
    EXPECT_FALSE(a.hasValue);
    EXPECT_EQ(a.count, 2u);
    expectSame(f.scanned(1), a);
}

TEST(ImpactCost, ABandSilentInABlockIsLeftOutOfTheComparison)
{
    // A band-limited source (nothing above its cutoff) or a master whose band went to digital
    // zero: the silent blocks have no crest, the others are still compared.
    struct Case {
        const char* name;
        bool source, master;
    };
    for (const Case c : {Case{"source", true, false}, Case{"master", false, true}, Case{"both", true, true}}) {
        SCOPED_TRACE(c.name);
        for (const int band : {3, 4}) {
            SCOPED_TRACE(band);
            CrestFixture f({1.0, 9.0, 2.0, 4.0});
            // Silencing blocks 1 and 3 removes the losses of 9 and 4 dB. The answer drops to 2 dB
            // over two blocks, which it could not if a silent block still took part.
            for (const std::size_t b : {1u, 3u}) {
                const std::size_t at = 10 * b + 2 * static_cast<std::size_t>(band);
                if (c.source)
                    f.source[at] = f.source[at + 1] = 0.0;
                if (c.master)
                    f.master[at] = f.master[at + 1] = 0.0;
            }
            const CostAnswer a = f.once(band);
            ASSERT_EQ(a.status, CostStatus::graded);
            EXPECT_NEAR(a.value, 2.0, 1e-12);
            EXPECT_EQ(a.count, 2u);
            for (const std::int64_t budget : {1, 1024})
                expectSame(f.scanned(budget, band), a);
            // Silent in every block: nothing is comparable.
            for (std::size_t b = 0; b < 4; ++b) {
                const std::size_t at = 10 * b + 2 * static_cast<std::size_t>(band);
                f.source[at] = f.source[at + 1] = f.master[at] = f.master[at + 1] = 0.0;
            }
            EXPECT_EQ(f.once(band).status, CostStatus::nothingComparable);
            EXPECT_EQ(f.scanned(1, band).status, CostStatus::nothingComparable);
        }
    }
    // A peak without energy, a negative or a non-finite value is still no silence: it stops.
    for (const auto& [peak, energy] : {std::pair{0.5, 0.0}, std::pair{0.0, -1e-3}, std::pair{0.0, kNaN}}) {
        CrestFixture f({1.0, 2.0});
        f.source[10 + 2 * 3] = peak;
        f.source[10 + 2 * 3 + 1] = energy;
        EXPECT_EQ(f.once(3).status, CostStatus::nonFinite) << peak << " " << energy;
        EXPECT_EQ(f.scanned(1, 3).status, CostStatus::nonFinite);
    }
}

// ---- shape ----

constexpr std::uint32_t kRate = 48000;
// 4800 frames at 48000 a second put one curve value every 0.1 s, so 10 values make a second.
constexpr std::uint64_t kHop = 4800;

// An answer together with the sections found, trimmed to the number reported.
struct ShapeRun {
    CostAnswer answer;
    std::vector<MasterSection> sections;
};

// There can be no more sections than curve values, so the buffer starts at that size and is cut to
// the count afterwards. Equal integrated loudness by default means that no overall offset is
// removed.
ShapeRun shapeOnce(const std::vector<double>& source, const std::vector<double>& master, double sourceI = -20,
                   double masterI = -20)
{
    ShapeRun r;
    r.sections.resize(source.size());
    std::vector<double> scratch(source.size());
    std::uint64_t count = 0;
    r.answer = CostMath::shape(source, master, kRate, kHop, kRate, kHop, sourceI, masterI, CostRules{}, r.sections,
                               scratch, count);
    r.sections.resize(count);
    return r;
}

// Runs the resumable form on the same inputs. The caller owns the sections and scratch buffers,
// and every step gets the ones that start was given.
ShapeRun shapeScanned(const std::vector<double>& source, const std::vector<double>& master, std::int64_t budget,
                      double sourceI = -20, double masterI = -20)
{
    ShapeRun r;
    r.sections.resize(source.size());
    std::vector<double> scratch(source.size());
    ShapeScan scan;
    scan.start(source, master, kRate, kHop, kRate, kHop, sourceI, masterI, CostRules{}, r.sections, scratch);
    while (!scan.step(source, master, r.sections, scratch, budget)) {
    }
    r.answer = scan.answer();
    r.sections.resize(scan.sectionCount());
    return r;
}

// Value 29 is the first whose end, 30 hops of 0.1 s, reaches 3 s. A curve of 29 values thus has
// nothing to grade, and one of 30 gives a single section one hop long.
TEST(ShapeCost, TheFirstThreeSecondsHoldNoSection)
{
    const std::vector<double> v29(29, -20.0), v30(30, -20.0);
    EXPECT_EQ(shapeOnce(v29, v29).answer.status, CostStatus::nothingToGrade);
    const ShapeRun r = shapeOnce(v30, v30);
    EXPECT_EQ(r.answer.status, CostStatus::graded);
    ASSERT_EQ(r.sections.size(), 1u);
    EXPECT_EQ(r.sections[0].startFrame, 29 * kHop);
    EXPECT_EQ(r.sections[0].endFrame, 30 * kHop);
    EXPECT_EQ(r.answer.count, 1u);
}

TEST(ShapeCost, AShortSectionMergesIntoTheNeighbourOfCloserLevel)
{
    std::vector<double> source;
    source.insert(source.end(), 300, -20.0);
    source.insert(source.end(), 79, -14.5); // 7.9 s: 4.5 LU from the next, 5.5 from the previous
    source.insert(source.end(), 300, -10.0);
    const ShapeRun r = shapeOnce(source, source);
    ASSERT_EQ(r.sections.size(), 2u);
    EXPECT_EQ(r.sections[0].endFrame, 300 * kHop);
    EXPECT_EQ(r.sections[1].startFrame, 300 * kHop);
    EXPECT_EQ(r.sections[1].endFrame, 679 * kHop);
    // The merged level is the mean of the LU values weighted by length, not a mean of energies:
    // (-1145.5 - 3000) / 379, about -10.94.
    EXPECT_NEAR(r.sections[1].sourceLu, (-14.5 * 79 + -10.0 * 300) / 379.0, 1e-9);
    EXPECT_TRUE(r.sections[1].compared);
}

// One hop is 0.1 s, so 399 values against 400 still pass and 398 do not.
TEST(ShapeCost, AMasterCurveMayBeATenthOfASecondShort)
{
    const std::vector<double> source(400, -20.0);
    EXPECT_EQ(shapeOnce(source, std::vector<double>(398, -20.0)).answer.status, CostStatus::nothingToGrade);
    EXPECT_EQ(shapeOnce(source, std::vector<double>(399, -20.0)).answer.status, CostStatus::graded);
}

TEST(ShapeCost, TheNinetyFifthSmallestOfAHundredDeviations)
{
    std::vector<double> source(129, -20.0), master(129, -20.0);
    // The first 29 values are not graded, which leaves 100. The remainders visit 0..99 once each,
    // so the deviations are 0.05 to 5.00 LU in steps of 0.05 and the 95th smallest is 4.75.
    for (std::size_t k = 0; k < 100; ++k)
        master[29 + k] = -20.0 + 0.5 * static_cast<double>(1 + (k * 37) % 100) / 10.0;
    const ShapeRun r = shapeOnce(source, master, -20, -20);
    ASSERT_EQ(r.answer.status, CostStatus::graded);
    EXPECT_EQ(r.answer.count, 100u);
    EXPECT_NEAR(r.answer.value, 0.5 * 95 / 10.0, 1e-9);
}

TEST(ShapeCost, TheIntegratedOffsetIsRemovedAndTheSectionCarriesTheRest)
{
    std::vector<double> source(200, -20.0), master(200, -14.0);
    // The curve rises by 6 LU and the integrated loudness by 5, so 1 LU remains as the shift. The
    // section's masterLu still holds the level before that removal.
    const ShapeRun r = shapeOnce(source, master, -20, -15); // 1 LU beyond the overall change
    ASSERT_EQ(r.answer.status, CostStatus::graded);
    EXPECT_NEAR(r.answer.value, 1.0, 1e-12);
    ASSERT_EQ(r.sections.size(), 1u);
    EXPECT_NEAR(r.sections[0].shiftLu, 1.0, 1e-12);
    EXPECT_NEAR(r.sections[0].masterLu, -14.0, 1e-12);
}

TEST(ShapeCost, Refusals)
{
    const std::vector<double> v(100, -20.0);
    EXPECT_EQ(shapeOnce(v, v, kNaN, -20).answer.status, CostStatus::unfit);
    EXPECT_EQ(shapeOnce(v, {}).answer.status, CostStatus::unfit);
    EXPECT_EQ(shapeOnce(v, v, -60, -20).answer.status, CostStatus::nothingComparable);
    EXPECT_EQ(shapeOnce(v, v, -20, -56).answer.status, CostStatus::nothingComparable);
    std::vector<MasterSection> sections(100);
    std::vector<double> scratch(99);
    std::uint64_t count = 0;
    // The scratch buffer is one value shorter than the curves, which is enough to refuse.
    EXPECT_EQ(CostMath::shape(v, v, kRate, kHop, kRate, kHop, -20, -20, CostRules{}, sections, scratch, count).status,
              CostStatus::unfit);
    scratch.resize(100);
    // A 0.2 s hop is no short-term curve.
    EXPECT_EQ(
        CostMath::shape(v, v, kRate, 2 * kHop, kRate, 2 * kHop, -20, -20, CostRules{}, sections, scratch, count).status,
        CostStatus::unfit);
    // Nothing above the activity threshold: nothing compared.
    const std::vector<double> quiet(100, -80.0);
    EXPECT_EQ(shapeOnce(quiet, quiet).answer.status, CostStatus::nothingComparable);
}

TEST(ShapeCost, TheScanEqualsTheOneCallFormForAnyBudget)
{
    std::vector<double> source(900), master(900);
    double level = -18.0;
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < source.size(); ++i) {
        // The unsigned arithmetic wraps by definition, so the curve is the same on each run and
        // platform.
        seed = seed * 1664525u + 1013904223u;
        const double step = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
        // A jump of 5 or 4.5 LU every 97 values gives the curve the level changes that split it
        // into several sections.
        if (i % 97 == 0)
            level += (seed & 1) ? 5.0 : -4.5;
        level += 0.2 * step;
        // One unreadable source value in the middle must not stop the grading, and both forms have
        // to treat it alike.
        source[i] = i == 400 ? kNaN : level;
        master[i] = level * 0.8 + 0.3 * step - 2.0;
    }
    const ShapeRun once = shapeOnce(source, master, -18, -16);
    ASSERT_EQ(once.answer.status, CostStatus::graded);
    ASSERT_GT(once.sections.size(), 2u);
    for (const std::int64_t budget : {1, 2, 7, 1000, 5000}) {
        const ShapeRun scanned = shapeScanned(source, master, budget, -18, -16);
        expectSame(scanned.answer, once.answer);
        ASSERT_EQ(scanned.sections.size(), once.sections.size());
        for (std::size_t i = 0; i < once.sections.size(); ++i) {
            EXPECT_EQ(scanned.sections[i].startFrame, once.sections[i].startFrame);
            EXPECT_EQ(scanned.sections[i].endFrame, once.sections[i].endFrame);
            EXPECT_EQ(std::bit_cast<std::uint64_t>(scanned.sections[i].shiftLu),
                      std::bit_cast<std::uint64_t>(once.sections[i].shiftLu));
            EXPECT_EQ(scanned.sections[i].compared, once.sections[i].compared);
        }
    }
}

// ---- pumping ----

mastering::GainReductionTrace traceOf(const std::vector<double>& values, std::uint64_t frames)
{
    // Each bucket holds one frame, so its mean is the value itself. The trace rate follows from
    // the length: buckets * kRate / frames.
    mastering::GainReductionTrace t;
    t.buckets = static_cast<std::uint32_t>(values.size());
    t.active = true;
    t.ready = true;
    t.endFrame = frames;
    for (const double v : values) {
        mastering::TraceBucket b;
        b.sum = v;
        b.frames = 1;
        t.records.push_back(b);
    }
    return t;
}

CostAnswer pumpScanned(const mastering::GainReductionTrace& t, std::int64_t budget)
{
    PumpScan scan;
    scan.start(t, kRate, CostRules{});
    while (!scan.step(t, budget)) {
    }
    return scan.answer();
}

TEST(PumpingCost, TheSlowestGradableTraceRate)
{
    // 480000 frames are 10 s, so these two traces run at 39 and 40 buckets a second, on either
    // side of the lowest rate accepted.
    const auto t39 = traceOf(std::vector<double>(390, 1.0), 480000);
    const auto t40 = traceOf(std::vector<double>(400, 1.0), 480000);
    EXPECT_EQ(CostMath::pumping(t39, kRate, CostRules{}).status, CostStatus::unfit);
    EXPECT_EQ(pumpScanned(t39, 1024).status, CostStatus::unfit);
    EXPECT_EQ(CostMath::pumping(t40, kRate, CostRules{}).status, CostStatus::graded);
}

TEST(PumpingCost, AFlatTraceDoesNotPump)
{
    const auto t = traceOf(std::vector<double>(2000, 3.0), 2000 * 480);
    const CostAnswer a = CostMath::pumping(t, kRate, CostRules{});
    ASSERT_EQ(a.status, CostStatus::graded);
    EXPECT_LT(a.value, 1e-3);
    // At 480 frames a bucket the trace runs at 100 a second, and the first 2 s, or 200 samples,
    // only settle the filter.
    EXPECT_EQ(a.count, 2000u - 200u);
}

TEST(PumpingCost, AFourHertzSwingIsGradedAsItsRms)
{
    std::vector<double> v(2000);
    // The swing of amplitude 1 lies inside the 1 to 8 Hz band, while the constant 3 is filtered
    // out. What is left is the RMS of a sine, about 0.707, with some room for the filter's own
    // effect.
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = 3.0 + std::sin(2.0 * M_PI * 4.0 * static_cast<double>(i) / 100.0);
    const CostAnswer a = CostMath::pumping(traceOf(v, 2000 * 480), kRate, CostRules{});
    ASSERT_EQ(a.status, CostStatus::graded);
    EXPECT_NEAR(a.value, std::sqrt(0.5), 0.08);
}

TEST(PumpingCost, TheFirstCountedSampleFollowsTheSettleTime)
{
    // 250 buckets a second: 500 / 250 is not past 2 s, 501 / 250 is.
    const auto t500 = traceOf(std::vector<double>(500, 1.0), 500 * 192);
    const auto t501 = traceOf(std::vector<double>(501, 1.0), 501 * 192);
    const CostAnswer a = CostMath::pumping(t500, kRate, CostRules{});
    EXPECT_EQ(a.status, CostStatus::nothingToGrade);
    EXPECT_EQ(a.count, 0u);
    EXPECT_EQ(CostMath::pumping(t501, kRate, CostRules{}).count, 1u);
    EXPECT_EQ(pumpScanned(t501, 1).count, 1u);
}

TEST(PumpingCost, ABadBucketStopsWithTheCountSoFar)
{
    // 1200 frames a bucket make 40 a second, so the settle time covers the first 80 samples.
    auto t = traceOf(std::vector<double>(200, 1.0), 200 * 1200);
    t.records[150].excluded = 1;
    const CostAnswer a = CostMath::pumping(t, kRate, CostRules{});
    EXPECT_EQ(a.status, CostStatus::nonFinite);
    EXPECT_EQ(a.count, 70u); // samples 81..150 were past the settle time
    expectSame(pumpScanned(t, 7), a);
    // A NaN sum in the same bucket has to give the very same answer as the exclusion did.
    t.records[150].excluded = 0;
    t.records[150].sum = kNaN;
    expectSame(CostMath::pumping(t, kRate, CostRules{}), a);
}

TEST(PumpingCost, TracesThatCannotBeGraded)
{
    auto t = traceOf(std::vector<double>(400, 1.0), 480000);
    t.ready = false;
    EXPECT_EQ(CostMath::pumping(t, kRate, CostRules{}).status, CostStatus::unfit);
    t.ready = true;
    t.active = false;
    EXPECT_EQ(pumpScanned(t, 1024).status, CostStatus::unfit);
    t.active = true;
    EXPECT_EQ(CostMath::pumping(t, 0, CostRules{}).status, CostStatus::unfit);
    // A view that was never filled in is refused like a trace that is not ready.
    LandingTrace view;
    EXPECT_EQ(CostMath::pumping(view, CostRules{}).status, CostStatus::unfit);
}

TEST(PumpingCost, TheScanAndBothTraceFormsAgreeBitForBit)
{
    std::vector<double> v(3000);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = 2.0 + std::sin(0.21 * static_cast<double>(i)) + 0.3 * std::sin(0.043 * static_cast<double>(i));
    const auto t = traceOf(v, 3000 * 480);
    const CostAnswer once = CostMath::pumping(t, kRate, CostRules{});
    ASSERT_EQ(once.status, CostStatus::graded);
    for (const std::int64_t budget : {1, 13, 1024, 100000})
        expectSame(pumpScanned(t, budget), once);
    // This form carries finished means instead of sums and frame counts. The view only points at
    // the buckets, so they have to outlive it.
    std::vector<LandingTraceBucket> buckets(v.size());
    for (std::size_t i = 0; i < v.size(); ++i)
        buckets[i].mean = v[i];
    LandingTrace view;
    view.startFrame = 0;
    view.endFrame = 3000 * 480;
    view.rate = kRate;
    view.buckets = 3000;
    view.ready = true;
    view.active = true;
    view.data = buckets.data();
    view.size = buckets.size();
    expectSame(CostMath::pumping(view, CostRules{}), once);
}

TEST(PumpMeter, RefusesARateThatCannotCarryTheBand)
{
    PumpMeter m;
    EXPECT_FALSE(m.start(39.9, CostRules{}));
    EXPECT_TRUE(m.start(40.0, CostRules{}));
    CostRules narrow;
    // Lowering the minimum rate to 10 takes that check out of the way, so the refusal at 16 can
    // only come from the band's upper edge.
    narrow.minTraceRateHz = 10;
    EXPECT_FALSE(m.start(16.0, narrow)); // 8 Hz needs more than 16 buckets a second
    EXPECT_EQ(m.answer().status, CostStatus::nothingToGrade);
}

} // namespace
} // namespace korvane::session::detail
