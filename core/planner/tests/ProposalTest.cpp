/*
 * Feeds hand-written source results through the proposal and wait functions and checks the
 * devices, plans and findings that come back. In the proposal tests, measured() or loudnessOf()
 * fills the slots, inputsFor() wraps them in plan inputs and propose() writes the outputs. The
 * wait tests start from placeDefaults(), let needs() fill in what each plan waits for, then ask
 * waiting() and awaited() which slots are still open. Plan inputs hold only a span over the
 * results, so a SourceResults must outlive them, and later edits to it show through.
 */
#include "core/planner/DevicePlacement.h"
#include "core/planner/DevicePlans.h"
#include "core/math/math.h"
#include "core/planner/EqCurve.h"
#include "core/planner/Proposal.h"
#include "PlannerFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <string_view>
#include <random>
#include <cmath>
#include <limits>
#include <vector>

namespace korvane::session::detail {
namespace {

using testing::loudnessOf;
using testing::SourceResults;

using testing::bandRows;
using testing::blockRows;
using testing::Band;
using testing::measured;

// Slot that measured() fills by default; the lp test uses slot 13 instead.
constexpr std::size_t kLowEnd = 3;

struct Proposed {
    Devices devices{};
    DevicePlans plans{};
    PlanFindings findings{};
};

// Starts from zeroed devices without a hand layer, so tests read the machine's proposal alone.
Proposed proposeFor(const PlanInputs& in)
{
    Proposed p;
    propose(in, p.devices, p.plans, p.findings);
    return p;
}

TEST(Proposal, HighPassCutoffFromTheLowestNote)
{
    // A NAN cutoff means the loop compares no exact value for that case.
    struct Case {
        const char* what;
        const char* target;
        std::initializer_list<Band> bands;
        std::uint8_t kind;
        double cutoff;
    };
    // A hop is 480 samples at 48 kHz, or 10 ms, so 600 hops last 6 s and the 200 of the too-short
    // case only 2 s.
    const Case cases[] = {
        // A low note at 41.2 Hz allows a cutoff near 33 Hz for 1 dB of loss.
        {"note", "allStreaming", {{28, 41.2, 600, 0.5, 6, 1}}, 0, NAN},
        {"top", "allStreaming", {{55, 100.0, 600, 0.5, 6, 1}}, 3, 50.0},
        {"floor", "allStreaming", {{24, 33.0, 600, 0.5, 6, 1}}, 1, 32.0},
        {"below floor", "maxExtreme", {{23, 31.0, 600, 0.5, 6, 1}}, 2, 50.0},
        {"unsure duty", "allStreaming", {{28, 41.2, 600, 0.05, 6, 1}, {40, 82.4, 600, 0.5, 6, 1}}, 4, 32.0},
        {"below 30 Hz skipped", "allStreaming", {{20, 25.0, 600, 0.5, 6, 1}, {28, 41.2, 600, 0.5, 6, 1}}, 4, 32.0},
        {"too short", "allStreaming", {{28, 41.2, 200, 0.5, 6, 1}}, 4, 32.0},
        {"unresolved", "allStreaming", {{28, 41.2, 600, 0.5, 6, 0}}, 4, 32.0},
    };
    for (const Case& c : cases) {
        const SourceResults r = measured(bandRows(c.bands), blockRows(100, 1.0, 0.0));
        const Proposed p = proposeFor(testing::inputsFor(c.target, &r));
        const HpfFinding& f = p.findings.hpf;
        EXPECT_EQ(f.kind, c.kind) << c.what;
        if (!std::isnan(c.cutoff))
            EXPECT_EQ(f.cutoff, c.cutoff) << c.what;
        // Whatever the kind, the machine layer must carry the finding's own cutoff.
        EXPECT_EQ(p.devices.hpf.machine.fq, f.cutoff) << c.what;
        const DevicePlan& plan = planOf(p.plans, Device::hpf);
        EXPECT_EQ(plan.byTarget & 4, 4) << c.what;
        // The flag of value 2 follows the origin of the cutoff: kinds 0 and 3 take it from a
        // measured note and report note, frequency and loss; the other kinds count it under the
        // target.
        if (c.kind == 0 || c.kind == 3) {
            EXPECT_EQ(plan.byMeasurement, 2) << c.what;
            ASSERT_TRUE(f.note && f.hz && f.loss) << c.what;
            // The loss must belong to the cutoff finally chosen. In the top case that is 50 Hz
            // against a 100 Hz note, not the cutoff that would cost 1 dB.
            EXPECT_NEAR(*f.loss, highPassLossDb(f.cutoff, 24, 48000.0, *f.hz), 1e-12) << c.what;
        } else {
            EXPECT_EQ(plan.byTarget & 2, 2) << c.what;
        }
    }
    // The note case again, now with bounds: the cutoff lies between the 32 Hz floor and the 41.2
    // Hz note, where the loss comes to 1 dB.
    const SourceResults r = measured(bandRows({{28, 41.2, 600, 0.5, 6, 1}}), blockRows(100, 1, 0));
    const HpfFinding note = proposeFor(testing::inputsFor("allStreaming", &r)).findings.hpf;
    EXPECT_EQ(note.note, std::optional<std::int32_t>(28));
    EXPECT_GT(note.cutoff, 32.0);
    EXPECT_LT(note.cutoff, 41.2);
    EXPECT_NEAR(*note.loss, 1.0, 1e-6);
}

TEST(Proposal, HighPassWithoutAUsableLowEnd)
{
    SourceResults pending;
    loudnessOf(pending, -14.0, -3.0);
    Proposed p = proposeFor(testing::inputsFor("allStreaming", &pending));
    EXPECT_EQ(p.findings.hpf.kind, 7);
    EXPECT_EQ(planOf(p.plans, Device::hpf).state, DevicePlanState::awaitingMeasure);
    EXPECT_EQ(planOf(p.plans, Device::hpf).pending, 2);
    EXPECT_EQ(p.devices.hpf.machine.fq, 32.0);

    p = proposeFor(testing::inputsFor("allStreaming", &pending, 9.0));
    EXPECT_EQ(p.findings.hpf.kind, 5);
    EXPECT_EQ(p.findings.hpf.cutoff, 32.0);

    // The copied records still point at pending's numbers, so pending has to stay alive while
    // failed is used.
    SourceResults failed = pending;
    failed.status(kLowEnd, 2, MeasurementReason::noSignal);
    p = proposeFor(testing::inputsFor("allStreaming", &failed));
    EXPECT_EQ(p.findings.hpf.kind, 7);
    // The kind is the same as while pending; only the plan state tells a measurement that ended
    // without data from one still to come.
    EXPECT_EQ(planOf(p.plans, Device::hpf).state, DevicePlanState::unmeasured);

    SourceResults quiet;
    loudnessOf(quiet, -60.0, -40.0);
    EXPECT_EQ(proposeFor(testing::inputsFor("allStreaming", &quiet)).findings.hpf.kind, 6);

    // A ready result of the wrong shape is unsure, never a failure.
    SourceResults wrong = measured(bandRows({{28, 41.2, 600, 0.5, 6, 1}}), blockRows(100, 1, 0));
    // Results expose their arrays as const, but the fixture's own storage is not const, so writing
    // through the cast is allowed.
    MeasurementArray* bands = const_cast<MeasurementArray*>(wrong[kLowEnd].arrays);
    // One row of 16 values is present. Claiming five rows still yields the note, while claiming 8
    // columns gives kind 4.
    bands->rows = 5;
    EXPECT_EQ(proposeFor(testing::inputsFor("allStreaming", &wrong)).findings.hpf.kind, 0);
    bands->columns = 8;
    EXPECT_EQ(proposeFor(testing::inputsFor("allStreaming", &wrong)).findings.hpf.kind, 4);

    // Null results leave channels, rate and frames at their defaults, so this is a plan without a
    // source.
    const Proposed none = proposeFor(testing::inputsFor("allStreaming", nullptr));
    EXPECT_EQ(none.findings.hpf.kind, 7);
    EXPECT_EQ(none.findings.monoBass.kind, 3);
}

TEST(Proposal, MonoBassFromThePolarityOfTheBass)
{
    struct Case {
        const char* what;
        int blocks;
        double mid, side;
        std::uint8_t kind;
        bool on;
        DevicePlanState state;
        double loss;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The loss is 10*log10((mid + side) / mid). Side 0.5 against mid 1 gives 1.76 dB, within the 1
    // to 3 dB range of kind 1; equal energies give 3.0103 dB, just above it; no mid gives
    // infinity. At 0.1 s a block, 25 blocks make 2.5 s, too little for a verdict.
    const Case cases[] = {
        {"in phase", 100, 1.0, 0.0, 0, true, DevicePlanState::proposed, 0.0},
        {"partial", 100, 1.0, 0.5, 1, true, DevicePlanState::proposed, NAN},
        {"side equals mid", 100, 1.0, 1.0, 2, false, DevicePlanState::advisedOff, 3.0103},
        {"no mid", 100, 0.0, 1.0, 2, false, DevicePlanState::advisedOff, inf},
        {"2.5 s of bass", 25, 1.0, 0.0, 3, false, DevicePlanState::unmeasured, NAN},
    };
    for (const Case& c : cases) {
        const SourceResults r = measured(bandRows({{28, 41.2, 600, 0.5, 6, 1}}), blockRows(c.blocks, c.mid, c.side));
        const Proposed p = proposeFor(testing::inputsFor("allStreaming", &r));
        const MonoBassFinding& f = p.findings.monoBass;
        EXPECT_EQ(f.kind, c.kind) << c.what;
        EXPECT_EQ(p.devices.monoBass.machine.on, c.on) << c.what;
        EXPECT_EQ(planOf(p.plans, Device::monoBass).state, c.state) << c.what;
        EXPECT_EQ(f.crossover, 120.0) << c.what;
        // Infinity needs an equality check: EXPECT_NEAR would subtract infinity from infinity and
        // fail on the NaN.
        if (std::isinf(c.loss))
            EXPECT_EQ(f.loss, std::optional<double>(inf)) << c.what;
        else if (!std::isnan(c.loss))
            EXPECT_NEAR(*f.loss, c.loss, 0.0001) << c.what;
        if (c.kind != 3)
            EXPECT_NEAR(f.seconds, c.blocks * 0.1, 1e-9) << c.what;
        // A complete block list reports no covered length.
        EXPECT_FALSE(f.covered) << c.what;
    }
}

TEST(Proposal, PolarityWeighingAgreesWithTheLevelsOfEveryBlock)
{
    // Powers on, just beside and between the histogram's edges and the sounding threshold: the
    // loss must be exactly what the blocks' levels give.
    std::mt19937_64 random(11);
    std::vector<double> blocks;
    // The engine's sequence is fixed by the standard, and the modulo avoids library-dependent
    // distributions, so each run sees the same blocks.
    for (int i = 0; i < 3000; ++i) {
        // Levels run from -80 to -20.05 dB in steps of 0.05 dB, so every tenth step falls on a 0.5
        // dB histogram edge.
        double level = -80.0 + static_cast<double>(random() % 1200) * 0.05;
        // Every third level moves by one representable step, up for odd i and down for even i, to
        // land just beside an edge.
        if (i % 3 == 0)
            level = std::nextafter(level, (i % 2) ? 1e9 : -1e9);
        const double power = math::exp10(level / 10.0);
        // Rows hold energy, hence the factor of 4800 samples. The side share is 0, 0.2 or 0.4, so
        // the sum is 0.8, 1.0 or 1.2 of the power, and only the middle draw leaves the block at
        // the drawn level.
        const double mid = power * 4800.0 * 0.8;
        const double side = power * 4800.0 * 0.2 * static_cast<double>(random() % 3);
        const double row[8] = {i * 4800.0, 4800.0, 0, 0, mid, side, 1.0, 0};
        blocks.insert(blocks.end(), row, row + 8);
    }
    const SourceResults r = measured(bandRows({{28, 41.2, 600, 0.5, 6, 1}}), blocks);
    const Proposed p = proposeFor(testing::inputsFor("allStreaming", &r));
    ASSERT_TRUE(p.findings.monoBass.loss);

    // The expected value is worked out separately here: 560 bins of 0.5 dB from -240 dB upwards,
    // weighted by samples. A level of -30.25 dB gives (-30.25 + 240) * 2 = 419.5, hence bin 419
    // with its lower edge at -30.5 dB.
    std::array<double, 560> histogram{};
    double total = 0.0;
    const auto levelOf = [](const double* row) { return 10.0 * math::log10((row[4] + row[5]) / row[1]); };
    for (std::size_t i = 0; i < blocks.size(); i += 8) {
        const double* row = &blocks[i];
        histogram[static_cast<std::size_t>(std::clamp((levelOf(row) + 240.0) * 2.0, 0.0, 559.0))] += row[1];
        total += row[1];
    }
    double loud = -240.0;
    double sum = 0.0;
    // Walks down from the loudest bin until 5 % of the samples are gathered, here 150 of the 3000
    // equally long blocks. The lower edge of that bin is the loud level.
    for (std::size_t b = 560; b-- > 0;) {
        sum += histogram[b];
        if (sum >= 0.05 * total) {
            loud = static_cast<double>(b) * 0.5 - 240.0;
            break;
        }
    }
    // Sums in block order, because floating-point addition depends on order and the comparison
    // below is bit for bit.
    double M = 0.0;
    double S = 0.0;
    for (std::size_t i = 0; i < blocks.size(); i += 8) {
        const double* row = &blocks[i];
        // The window reaches 20 dB below the loud level, edge included, and tests the block's own
        // level rather than its bin.
        if (levelOf(row) >= loud - 20.0) {
            M += row[4];
            S += row[5];
        }
    }
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*p.findings.monoBass.loss),
              std::bit_cast<std::uint64_t>(10.0 * math::log10((M + S) / M)));
}

TEST(Proposal, MonoBassLoudBlocksOnlyAndACutShortList)
{
    // Quiet blocks far under the loudest are not weighed: their side energy does not count.
    std::vector<double> blocks = blockRows(100, 1.0, 0.0);
    // These blocks hold 2e-6 of energy against 1, about 57 dB less, so they fall outside the 20 dB
    // window. If they counted, the loss would be near 4e-6 dB and miss the exact 0.0 below.
    const std::vector<double> quiet = blockRows(100, 1e-6, 1e-6);
    blocks.insert(blocks.end(), quiet.begin(), quiet.end());
    SourceResults r = measured(bandRows({{28, 41.2, 600, 0.5, 6, 1}}), blocks);
    MeasurementArray* arrays = const_cast<MeasurementArray*>(r[kLowEnd].arrays);
    // Index 1 is the blocks array, since measured() adds bands first. It holds 200 of 400 expected
    // rows and is marked incomplete, so the finding reports how much was covered.
    arrays[1].expectedRows = 400;
    arrays[1].complete = false;
    const Proposed p = proposeFor(testing::inputsFor("allStreaming", &r));
    EXPECT_EQ(p.findings.monoBass.kind, 0);
    EXPECT_EQ(p.findings.monoBass.loss, std::optional<double>(0.0));
    ASSERT_TRUE(p.findings.monoBass.covered);
    // The appended quiet rows start again at sample 0, so the last row runs from 9.9 s to 10 s:
    // the 200 rows cover 10 s, not 20.
    EXPECT_DOUBLE_EQ(*p.findings.monoBass.covered, 99 * 0.1 + 0.1);
    EXPECT_EQ(p.findings.monoBass.whole, 180.0);
}

TEST(Proposal, MonoBassWaitsOrIsNotOffered)
{
    SourceResults pending;
    loudnessOf(pending, -14.0, -3.0);
    Proposed p = proposeFor(testing::inputsFor("allStreaming", &pending));
    EXPECT_EQ(p.findings.monoBass.kind, 3);
    EXPECT_EQ(planOf(p.plans, Device::monoBass).state, DevicePlanState::awaitingMeasure);
    EXPECT_EQ(planOf(p.plans, Device::monoBass).pending, 1);

    // lp's 150 Hz crossover is weighed by the second low end.
    const SourceResults second =
        measured(bandRows({{28, 41.2, 600, 0.5, 6, 1}}), blockRows(100, 1.0, 0.0), 13, 150.0);
    // Slot 3 is still pending in these results, so a verdict shows that lp reads slot 13.
    p = proposeFor(testing::inputsFor("lp", &second));
    EXPECT_EQ(p.findings.monoBass.kind, 0);
    EXPECT_TRUE(p.devices.monoBass.machine.on);

    // A single channel rules the device out even though the low end is still pending.
    PlanInputs mono = testing::inputsFor("allStreaming", &pending);
    mono.channels = 1;
    p = proposeFor(mono);
    EXPECT_EQ(p.findings.monoBass.kind, 4);
    EXPECT_EQ(planOf(p.plans, Device::monoBass).state, DevicePlanState::notOffered);

    // The quiet level decides the finding before the pending low end can.
    SourceResults quiet;
    loudnessOf(quiet, -60.0, -40.0);
    p = proposeFor(testing::inputsFor("allStreaming", &quiet));
    EXPECT_EQ(p.findings.monoBass.kind, 5);
    EXPECT_EQ(planOf(p.plans, Device::monoBass).state, DevicePlanState::quiet);
}

// Spoils one thing at a time in a good measurement; a finding that does not depend on it must keep
// kind 0.
TEST(Proposal, BadMeasurementsFallBackToTheTargetsDefaults)
{
    struct Case {
        const char* what;
        std::function<void(SourceResults&, PlanInputs&)> spoil;
        std::uint8_t hpfKind;
        std::uint8_t monoKind;
    };
    // Takes an index in the order measured() adds the arrays: 0 for bands, 1 for blocks.
    const auto arrayNamed = [](SourceResults& r, std::size_t i) {
        return const_cast<MeasurementArray*>(r[kLowEnd].arrays + i);
    };
    // Returns null for an unknown name, and the cases dereference it directly, so they may only
    // use names that measured() adds.
    const auto numberNamed = [](SourceResults& r, std::string_view name) {
        MeasurementNumber* n = const_cast<MeasurementNumber*>(r[kLowEnd].numbers);
        for (std::size_t i = 0; i < r[kLowEnd].numberCount; ++i)
            if (std::string_view(n[i].name, n[i].nameLength) == name)
                return &n[i];
        // The cast gives both returns the same pointer type, which the deduced return type
        // requires.
        return static_cast<MeasurementNumber*>(nullptr);
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A count of 8 is less than one 16-value row, so the bands are lost. The result's own sample
    // rate matters to both findings, the hop length only to the high-pass. A source rate of 0
    // gives the high-pass kind 7, as without results, rather than 4.
    const Case cases[] = {
        {"as measured", [](SourceResults&, PlanInputs&) {}, 0, 0},
        {"rows beyond the data", [&](SourceResults& r, PlanInputs&) { arrayNamed(r, 0)->count = 8; }, 4, 0},
        {"block columns", [&](SourceResults& r, PlanInputs&) { arrayNamed(r, 1)->columns = 7; }, 0, 3},
        {"result rate 0", [&](SourceResults& r, PlanInputs&) { numberNamed(r, "sampleRate")->value = 0; }, 4, 3},
        {"result rate NaN", [&](SourceResults& r, PlanInputs&) { numberNamed(r, "sampleRate")->value = nan; }, 4, 3},
        {"hop missing", [&](SourceResults& r, PlanInputs&) { numberNamed(r, "hopSamples")->hasValue = false; }, 4, 0},
        {"source rate 0", [](SourceResults&, PlanInputs& in) { in.rate = 0; }, 7, 0},
        {"no bands", [&](SourceResults& r, PlanInputs&) { arrayNamed(r, 0)->values = nullptr; }, 4, 0},
    };
    for (const Case& c : cases) {
        // Built anew for each case because spoil writes into it.
        SourceResults r = measured(bandRows({{28, 41.2, 600, 0.5, 6, 1}}), blockRows(100, 1.0, 0.0));
        PlanInputs in = testing::inputsFor("allStreaming", &r);
        c.spoil(r, in);
        const Proposed p = proposeFor(in);
        EXPECT_EQ(p.findings.hpf.kind, c.hpfKind) << c.what;
        EXPECT_EQ(p.findings.monoBass.kind, c.monoKind) << c.what;
        if (c.hpfKind != 0)
            EXPECT_EQ(p.devices.hpf.machine.fq, 32.0) << c.what;
    }
    SourceResults broken = measured(bandRows({{28, 41.2, 600, 0.5, 6, 1}}), blockRows(100, 1.0, 0.0));
    // The accepted states are 0 to 3; 4 must end the process instead of falling back to defaults.
    // The empty pattern accepts any output.
    broken[kLowEnd].status = 4;
    EXPECT_DEATH(proposeFor(testing::inputsFor("allStreaming", &broken)), "");
}

// Both limits belong to the middle verdict: below 1 dB is kind 0, 1 to 3 dB inclusive is kind 1,
// and anything above, infinity included, is kind 2. For kinds 0 and 1 the threshold returned is
// the verdict's upper limit.
TEST(Proposal, MonoBassVerdictThresholds)
{
    EXPECT_EQ(monoBassVerdictFor(rules(), 0.99).kind, 0);
    EXPECT_EQ(monoBassVerdictFor(rules(), 0.99).threshold, 1.0);
    EXPECT_EQ(monoBassVerdictFor(rules(), 1.0).kind, 1);
    EXPECT_EQ(monoBassVerdictFor(rules(), 3.0).kind, 1);
    EXPECT_EQ(monoBassVerdictFor(rules(), 3.0).threshold, 3.0);
    EXPECT_EQ(monoBassVerdictFor(rules(), 3.0001).kind, 2);
    EXPECT_EQ(monoBassVerdictFor(rules(), std::numeric_limits<double>::infinity()).kind, 2);
}

TEST(Proposal, TargetAndLevelDecideTheOtherSwitches)
{
    // Only loudness is ready in this test, so the states come from the target and the level.
    SourceResults quiet;
    loudnessOf(quiet, -60.0, -40.0);
    Proposed p = proposeFor(testing::inputsFor("cd", &quiet));
    EXPECT_FALSE(p.devices.glue.machine.on);
    EXPECT_EQ(planOf(p.plans, Device::glue).state, DevicePlanState::quiet);
    EXPECT_EQ(planOf(p.plans, Device::glue).byTarget, 3);

    SourceResults loud;
    loudnessOf(loud, -14.0, -3.0);
    p = proposeFor(testing::inputsFor("lp", &loud));
    EXPECT_EQ(planOf(p.plans, Device::limiter).state, DevicePlanState::ruledOut);
    EXPECT_EQ(p.devices.limiter.machine.needles, NeedlesMode::off);
    EXPECT_EQ(planOf(p.plans, Device::low).byTarget, 3);
    EXPECT_EQ(planOf(p.plans, Device::dither).byTarget, 1);
    EXPECT_EQ(planOf(p.plans, Device::dither).state, DevicePlanState::ruledOut);
    // The same source on cd gets dither, so it is the target that ruled it out for lp.
    EXPECT_EQ(planOf(proposeFor(testing::inputsFor("cd", &loud)).plans, Device::dither).state,
              DevicePlanState::proposed);
}

TEST(Proposal, DevicesOutsideTheSessionAreUnavailableAndForgetTheirHandLayer)
{
    SourceResults r = measured(bandRows({{28, 41.2, 600, 0.5, 6, 1}}), blockRows(100, 1, 0));
    PlanInputs in = testing::inputsFor("allStreaming", &r);
    // 511 sets nine device bits; clearing bit 0 takes the high-pass out of the session.
    in.deviceSet = 511u & ~1u;
    Devices d{};
    d.hpf.hand.fq = {45.0, true};
    d.hpf.hand.on = {true, true};
    d.glue.hand.upToDb = {2.0, true};
    DevicePlans plans;
    PlanFindings findings;
    propose(in, d, plans, findings);
    EXPECT_EQ(planOf(plans, Device::hpf).state, DevicePlanState::unavailable);
    EXPECT_FALSE(d.hpf.machine.on);
    // propose() switches the machine layer off but leaves hand edits alone. Clearing them is left
    // to placeMachine(), and glue, still in the session, keeps its edit.
    EXPECT_TRUE(d.hpf.hand.fq.touched);
    placeMachine(in, d);
    EXPECT_FALSE(d.hpf.hand.fq.touched);
    EXPECT_FALSE(d.hpf.hand.on.touched);
    EXPECT_EQ(d.hpf.hand.fq.value, 0.0);
    EXPECT_TRUE(d.glue.hand.upToDb.touched);
}

TEST(Proposal, EqualInputsGiveIdenticalProposals)
{
    // Side 0.3 gives a loss of about 1.14 dB, so the mono bass comparison is not between plain
    // zeros.
    const SourceResults r = measured(bandRows({{28, 41.2, 600, 0.5, 6, 1}}), blockRows(100, 1.0, 0.3));
    const PlanInputs in = testing::inputsFor("allStreaming", &r);
    const Proposed a = proposeFor(in);
    const Proposed b = proposeFor(in);
    // Comparing bits is stricter than ==, which treats 0.0 and -0.0 as equal.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.devices.hpf.machine.fq), std::bit_cast<std::uint64_t>(b.devices.hpf.machine.fq));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*a.findings.monoBass.loss), std::bit_cast<std::uint64_t>(*b.findings.monoBass.loss));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*a.findings.hpf.loss), std::bit_cast<std::uint64_t>(*b.findings.hpf.loss));
}

TEST(Waits, DevicesWaitForTheirMeasurements)
{
    SourceResults r;
    loudnessOf(r, -14.0, -3.0);
    PlanInputs in = testing::inputsFor("allStreaming", &r, 9.9);
    // inputsFor() counts frames at 48 kHz, so a new rate needs a new frame count.
    in.rate = 44100;
    in.frames = static_cast<std::uint64_t>(9.9 * 44100);
    Devices d{};
    placeDefaults(in.rules, in.target, 2, d);
    DevicePlans plans;
    needs(in, d, true, plans);
    EXPECT_EQ(planOf(plans, Device::hpf).waits, 0u);
    // Exactly 10 s, or 441000 frames, is already long enough to wait for the low end.
    in.frames = 10 * 44100;
    needs(in, d, true, plans);
    EXPECT_EQ(planOf(plans, Device::hpf).waits, 1u << 3);
    EXPECT_EQ(planOf(plans, Device::monoBass).waits, 1u << 3);

    const PlanInputs lp = testing::inputsFor("lp", &r);
    Devices dl{};
    placeDefaults(lp.rules, lp.target, 2, dl);
    needs(lp, dl, true, plans);
    EXPECT_EQ(planOf(plans, Device::monoBass).waits, 1u << 13);
}

TEST(Waits, GlueWaitsForTheTempoAndIsAwaitedFirst)
{
    SourceResults r;
    loudnessOf(r, -14.0, -3.0);
    r.ready(2).number(2, "shortTermP95", -9.0);
    const PlanInputs in = testing::inputsFor("allStreaming", &r);
    Devices d{};
    placeDefaults(in.rules, in.target, 2, d);
    // The switch and the depth are both set by hand; it is the depth that makes glue need the
    // tempo in slot 11.
    d.glue.hand.on = {true, true};
    d.glue.hand.upToDb = {2.0, true};
    DevicePlans plans;
    const std::uint32_t mask = needs(in, d, true, plans);
    EXPECT_EQ(planOf(plans, Device::glue).waits, 1u << 11);
    // With both switch and values touched, the switch names the provenance.
    EXPECT_EQ(planOf(plans, Device::glue).provenance, DeviceProvenance::switchByHand);
    const std::uint32_t open = waiting(in, mask);
    EXPECT_EQ(open & ((1u << 3) | (1u << 11)), (1u << 3) | (1u << 11));
    // With both slots open, the tempo comes before the lower-numbered low end and brings along the
    // device waiting for it.
    const Awaited a = awaited((1u << 3) | (1u << 11), plans);
    EXPECT_EQ(a.analyzer, std::optional<Analyzer>(Analyzer::tempo));
    EXPECT_EQ(a.device, std::optional<Device>(Device::glue));
    EXPECT_FALSE(awaited(0, plans).analyzer);
    EXPECT_FALSE(awaited(1u << 7, plans).device);

    // The machine layer alone has no glue depth: nothing waits for the tempo.
    needs(in, d, false, plans);
    // plans is reused, so this also shows needs() replacing the earlier waits.
    EXPECT_EQ(planOf(plans, Device::glue).waits, 0u);
    EXPECT_EQ(planOf(plans, Device::glue).provenance, DeviceProvenance::machine);
}

TEST(Waits, NeedlesResultMustMatchTheNeed)
{
    SourceResults r;
    loudnessOf(r, -14.0, -3.0);
    r.ready(12);
    PlanInputs in = testing::inputsFor("allStreaming", &r);
    const std::uint32_t needles = 1u << 12;
    // A ready needles result still counts as open while needlesAgree is false.
    in.needlesAgree = false;
    EXPECT_EQ(waiting(in, needles), needles);
    in.needlesAgree = true;
    EXPECT_EQ(waiting(in, needles), 0u);
    // Cancellation depends on the slot: the needles slot stays closed while needlesAgree is true,
    // whereas the low end counts as open again.
    r.status(12, 3, MeasurementReason::cancelled);
    EXPECT_EQ(waiting(in, needles), 0u);
    r.status(3, 3, MeasurementReason::cancelled);
    EXPECT_EQ(waiting(in, 1u << 3), 1u << 3);
    r.status(3, 2, MeasurementReason::noSignal);
    EXPECT_EQ(waiting(in, 1u << 3), 0u);
    r.status(3, 4, MeasurementReason::noSignal);
    EXPECT_DEATH(waiting(in, 1u << 3), "");

    const PlanInputs none = testing::inputsFor("allStreaming", nullptr);
    // 0x2808 is slots 3, 11 and 13; without results all three stay open.
    EXPECT_EQ(waiting(none, 0x2808u), 0x2808u);
}

TEST(Waits, BandsAreOnOnlyWithAGain)
{
    const PlanInputs in = testing::inputsFor("allStreaming", nullptr);
    Devices d{};
    placeDefaults(in.rules, in.target, 2, d);
    // The switch alone is not enough: with no gain set, the plan must report the device as off.
    d.bands.machine.on = true;
    DevicePlans plans;
    needs(in, d, true, plans);
    EXPECT_FALSE(planOf(plans, Device::bands).on);
    d.bands.machine.mud = std::numeric_limits<double>::quiet_NaN();
    needs(in, d, true, plans);
    EXPECT_FALSE(planOf(plans, Device::bands).on);
    // One real gain turns the device on even with NaN still in mud, and since it is a hand value
    // the provenance is valuesByHand.
    d.bands.hand.air = {1.0, true};
    needs(in, d, true, plans);
    EXPECT_TRUE(planOf(plans, Device::bands).on);
    EXPECT_EQ(planOf(plans, Device::bands).provenance, DeviceProvenance::valuesByHand);
    // Devices run from 0 to 8, so 9 is the first index past the end and must stop the process.
    EXPECT_DEATH(planOf(plans, static_cast<Device>(9)), "");
}

} // namespace
} // namespace korvane::session::detail
