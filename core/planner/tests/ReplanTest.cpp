/*
 * Runs replan() over a complete hand-built session and checks the view it leaves behind: state,
 * key, findings and the ordered sentences. Planned owns the results, inputs, project, session and
 * memory; a test changes some of them and replans. When the key is unchanged the earlier plan is
 * kept and planCount stands still, while the progress is renewed all the same. The last tests skip
 * replan() and call the sentence builders on a hand-made view.
 */
#include "core/planner/DevicePlacement.h"
#include "core/planner/Proposal.h"
#include "core/planner/Replan.h"
#include "core/text/Facts.h"
#include "PlannerFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace korvane::session::detail {
namespace {

using testing::bandRows;
using testing::blockRows;
using testing::measured;
using testing::SourceResults;
namespace facts = text::facts;

/** A measured stereo source whose every analyser has ended, on "allStreaming". */
struct Planned {
    // inputs keeps a span into these results, so they must stay in place while it is used.
    SourceResults results;
    PlanInputs inputs;
    Project project;
    ReplanSession session;
    std::unique_ptr<PlanMemory> memory = std::make_unique<PlanMemory>();

    // Bit n of readyMask makes slot n ready; 0x3FFF covers all 14. A cleared bit puts the slot
    // back to pending, even one that measured() filled.
    explicit Planned(std::uint64_t readyMask = 0x3FFF)
        : results(measured(bandRows({{28, 41.2, 600, 0.5, 6, 1}}), blockRows(100, 1.0, 0.0)))
    {
        for (std::size_t slot = 0; slot < 14; ++slot)
            if ((readyMask >> slot) & 1u) {
                if (results[slot].status != MeasurementStatus::ready)
                    results.ready(slot);
            } else {
                results.status(slot, 0, MeasurementReason::pending);
            }
        if ((readyMask >> 11) & 1u)
            results.ready(11).number(11, "headlineBpm", 128).number(11, "headlineLabel", 3);
        inputs = testing::inputsFor("allStreaming", &results);
        // Otherwise the ready needles result in slot 12 would still count as open.
        inputs.needlesAgree = true;
        project.target = inputs.target;
        session.placed = true;
        session.loudnessPassed = true;
        session.mandatoryReady = true;
        session.sourceKey = 7;
        // Needs the finished inputs. It writes the proposal into the machine layer, so a replan
        // finds project and proposal in agreement.
        placeMachine(inputs, project.devices);
    }

    // Returns a reference into memory, which the next call rewrites; copy any value that is to be
    // compared across replans.
    const PlanView& replan()
    {
        // Qualified because the member of the same name hides the free function.
        detail::replan(*memory, session, inputs, project);
        return memory->view;
    }
};

std::vector<std::pair<Device, text::FactId>> sentences(const PlanView& v)
{
    std::vector<std::pair<Device, text::FactId>> out;
    for (std::size_t i = 0; i < v.textCount; ++i)
        out.emplace_back(v.texts[i].device, v.texts[i].fact.id);
    return out;
}

TEST(Replan, PlannedWithNothingTouched)
{
    Planned p;
    const PlanView& v = p.replan();
    EXPECT_EQ(v.state, PlanState::planned);
    EXPECT_FALSE(v.unplaced);
    EXPECT_EQ(p.memory->planCount, 1u);
    // The limiter's fact id is copied from the view itself, so only its position and device are
    // checked.
    const std::vector<std::pair<Device, text::FactId>> expected = {
        {Device::hpf, facts::hpfNote}, {Device::limiter, v.texts[1].fact.id}, {Device::dither, facts::ditherNotApplied}};
    EXPECT_EQ(sentences(v), expected);
    EXPECT_EQ(v.texts[1].device, Device::limiter);
    EXPECT_EQ(v.hpf.provenance, FindingProvenance::machine);
    EXPECT_TRUE(v.inputGainDb);
}

TEST(Replan, NothingChangedKeepsTheViewAndRenewsTheProgress)
{
    // Leaves out slot 11 alone, so glue, given a switch and depth by hand below, has the tempo to
    // wait for.
    Planned p(0x3FFF & ~(1u << 11));
    p.project.devices.glue.hand.on = {true, true};
    p.project.devices.glue.hand.upToDb = {2.0, true};
    p.session.tempoProgress = 0.3;
    const PlanView& v = p.replan();
    EXPECT_EQ(v.awaited.analyzer, 11);
    EXPECT_EQ(v.awaited.device, static_cast<std::uint8_t>(Device::glue));
    EXPECT_DOUBLE_EQ(v.progress, 0.3);
    ASSERT_GT(v.textCount, 0);
    EXPECT_EQ(v.texts[v.textCount - 1u].fact.id, facts::planWaiting);
    const std::uint8_t count = v.textCount;
    const std::uint64_t key = v.key;

    // Progress is not part of the key, so nothing is planned again, yet the waiting sentence is
    // renewed in place: its third argument becomes 0.6 * 100 = 60.
    p.session.tempoProgress = 0.6;
    p.replan();
    EXPECT_EQ(p.memory->planCount, 1u);
    EXPECT_EQ(v.key, key);
    EXPECT_EQ(v.textCount, count);
    EXPECT_DOUBLE_EQ(v.progress, 0.6);
    EXPECT_EQ(v.texts[v.textCount - 1u].fact.id, facts::planWaiting);
    EXPECT_DOUBLE_EQ(v.texts[v.textCount - 1u].fact.args[2].number, 60.0);

    p.project.targetEdits.loudnessMode = {LoudnessMode::manual, true};
    p.replan();
    EXPECT_EQ(p.memory->planCount, 1u);

    // A touched hand value does enter the key, so a second plan is made even though the number of
    // sentences stays the same.
    p.project.devices.tilt.hand.db = {0.5, true};
    p.replan();
    EXPECT_EQ(p.memory->planCount, 2u);
    EXPECT_EQ(v.textCount, count);
}

TEST(Replan, EveryKeyInputChangesTheKey)
{
    Planned base;
    const std::uint64_t key = planKey(base.session, base.inputs, base.project);
    static constexpr std::size_t kForensics = slotOf(Analyzer::forensics);
    // Each entry changes something that must force a new plan; an input added to the key needs its
    // own entry here.
    const std::vector<std::pair<const char*, std::function<void(Planned&)>>> flips = {
        {"source key", [](Planned& p) { p.session.sourceKey ^= 1; }},
        {"measurement key", [](Planned& p) { p.session.measurementKey ^= 1; }},
        {"versions", [](Planned& p) { p.session.configVersions ^= 1; }},
        {"session version", [](Planned& p) { p.session.version.minor += 1; }},
        {"target", [](Planned& p) { p.inputs.target += 1; }},
        {"lufs edit", [](Planned& p) { p.inputs.targetEdits.lufs = {-14.0, true}; }},
        {"tp edit", [](Planned& p) { p.inputs.targetEdits.tp = {-1.0, true}; }},
        {"channels", [](Planned& p) { p.inputs.channels = 1; }},
        {"rate", [](Planned& p) { p.inputs.rate = 44100; }},
        {"frames", [](Planned& p) { p.inputs.frames += 1; }},
        {"device set", [](Planned& p) { p.inputs.deviceSet = 510; }},
        {"needles agree", [](Planned& p) { p.inputs.needlesAgree = false; }},
        {"placed", [](Planned& p) { p.session.placed = false; }},
        {"loudness passed", [](Planned& p) { p.session.loudnessPassed = false; }},
        {"mandatory", [](Planned& p) { p.session.mandatoryReady = false; }},
        {"result status", [](Planned& p) { p.results[kForensics].status = code(MeasurementStatus::willNotCome); }},
        {"result reason", [](Planned& p) { p.results[kForensics].reason = MeasurementReason::noSignal; }},
        {"result stamp", [](Planned& p) { p.results[kForensics].key = 99; }},
        {"machine value", [](Planned& p) { p.project.devices.bands.machine.air = 0.5; }},
        {"hand touched", [](Planned& p) { p.project.devices.limiter.hand.cutShare.touched = true; }},
        {"hand value", [](Planned& p) { p.project.devices.dither.hand.on = {true, true}; }},
    };
    for (const auto& [what, flip] : flips) {
        Planned p;
        flip(p);
        EXPECT_NE(planKey(p.session, p.inputs, p.project), key) << what;
    }
    // None of these three may matter: source bits, the loudness mode, and a hand value whose
    // touched flag is unset. This Planned has its own results at other addresses, so the equal key
    // also shows that no address enters it.
    Planned p;
    p.inputs.sourceBits = 16;
    p.project.targetEdits.loudnessMode = {LoudnessMode::manual, true};
    p.project.devices.hpf.hand.fq.value = 99.0;
    EXPECT_EQ(planKey(p.session, p.inputs, p.project), key);
}

TEST(Replan, NotPlacedAndMandatoryMissing)
{
    Planned p;
    p.session.placed = false;
    const PlanView& v = p.replan();
    EXPECT_EQ(v.state, PlanState::none);
    EXPECT_TRUE(v.unplaced);
    EXPECT_EQ(v.textCount, 0);
    // Every result is ready, yet an unplaced session reports the same kinds as a plan without
    // results.
    EXPECT_EQ(v.hpf.kind, 7);
    EXPECT_EQ(v.monoBass.kind, 3);
    EXPECT_EQ(v.limiter.why, NeedlesWhy::noReadings);

    SourceResults noPeak;
    noPeak.ready(0).number(0, "integratedLufs", -14.0);
    // placed is still false here, so the missing mandatory measurement also takes precedence over
    // the unplaced state.
    p.inputs = testing::inputsFor("allStreaming", &noPeak);
    p.session.mandatoryReady = false;
    p.replan();
    EXPECT_EQ(v.state, PlanState::mandatoryMissing);
    EXPECT_EQ(v.textCount, 0);
}

TEST(Replan, HighPassProvenance)
{
    Planned p;
    const double proposed = p.project.devices.hpf.machine.fq;
    // A machine cutoff that differs from the current proposal counts as the project's own and is
    // kept.
    p.project.devices.hpf.machine.fq = proposed + 5.0;
    EXPECT_EQ(p.replan().hpf.provenance, FindingProvenance::fromProject);
    EXPECT_EQ(p.memory->view.texts[0].fact.id, facts::hpfKept);
    p.project.devices.hpf.machine.fq = proposed;
    p.project.devices.hpf.hand.fq = {proposed + 5.0, true};
    EXPECT_EQ(p.replan().hpf.provenance, FindingProvenance::byHand);
    EXPECT_EQ(p.memory->view.hpf.handCutoff, proposed + 5.0);
    // Switching off by hand outranks the hand cutoff, which is still touched.
    p.project.devices.hpf.hand.on = {false, true};
    EXPECT_EQ(p.replan().hpf.provenance, FindingProvenance::off);
    p.inputs.deviceSet = 511u & ~1u;
    // With the hand layer cleared, off can only come from the device being outside the session.
    p.project.devices.hpf.hand = {};
    EXPECT_EQ(p.replan().hpf.provenance, FindingProvenance::off);
    EXPECT_EQ(planOf(p.memory->view.plans, Device::hpf).state, DevicePlanState::unavailable);
}

TEST(Replan, TiltOvershootStandsBeforeTheLimiter)
{
    Planned p;
    p.project.devices.tilt.hand.on = {true, true};
    p.project.devices.tilt.hand.db = {3.0, true};
    const PlanView& v = p.replan();
    // 99 marks a sentence not found; the list is far too short to reach that index.
    std::size_t tilt = 99;
    std::size_t limiter = 99;
    for (std::size_t i = 0; i < v.textCount; ++i) {
        if (v.texts[i].fact.id == facts::eqOvershoot) {
            tilt = i;
            EXPECT_EQ(v.texts[i].device, Device::tilt);
        }
        if (v.texts[i].device == Device::limiter && limiter == 99)
            limiter = i;
    }
    ASSERT_NE(tilt, 99u);
    EXPECT_EQ(tilt + 1, limiter);

    // The same 3 dB tilt in the machine layer, with no hand edit, must bring no overshoot
    // sentence.
    Planned untouched;
    untouched.project.devices.tilt.machine.on = true;
    untouched.project.devices.tilt.machine.db = 3.0;
    const PlanView& u = untouched.replan();
    for (std::size_t i = 0; i < u.textCount; ++i)
        EXPECT_NE(u.texts[i].fact.id, facts::eqOvershoot);
}

TEST(Replan, MeasuringDevicesSayWhatTheyWaitFor)
{
    // Only the low end is missing: the device sentences come first and the overall wait closes the
    // list.
    Planned p(0x3FFF & ~(1u << 3));
    const PlanView& v = p.replan();
    EXPECT_EQ(v.state, PlanState::measuring);
    ASSERT_GE(v.textCount, 2);
    EXPECT_EQ(v.texts[0].fact.id, facts::deviceUnmeasured);
    EXPECT_EQ(v.texts[0].device, Device::hpf);
    EXPECT_EQ(v.texts[v.textCount - 1u].fact.id, facts::planWaiting);
    EXPECT_TRUE(anyPending(v.plans));

    // A cancelled low end still counts as open, but the plan is now stopped rather than measuring.
    p.results.status(3, 3, MeasurementReason::cancelled);
    EXPECT_EQ(p.replan().state, PlanState::stopped);
}

TEST(Replan, WaitingOnASlotWithoutAWordSaysNothing)
{
    // Device 0 waits on slot 1, which has no wording, so both builders must add nothing instead of
    // an incomplete sentence.
    PlanView v;
    v.plans.plans[0].pending = 1;
    v.plans.plans[0].waits = 1u << 1;
    v.waitingMask = 1u << 1;
    v.awaited = {1, true, 0, true};
    stateUnmeasured(v);
    stateWaiting(v);
    EXPECT_EQ(v.textCount, 0);
    EXPECT_FALSE(anyPending(DevicePlans{}));
}

TEST(Replan, TheWorstCaseFitsTheList)
{
    // Fields are set directly to bring as many sentences as possible into one list.
    PlanView v;
    v.hpf.provenance = code(FindingProvenance::byHand);
    v.hpf.handCutoff = 20.0;
    v.hpf.handSlope = 6;
    v.monoBass.kind = 2;
    v.monoBass.provenance = code(FindingProvenance::byHand);
    v.monoBass.handCrossover = 250.0;
    v.monoBass.covered = 30.0;
    v.glue.state = code(GlueState::on);
    v.glue.bpm = 120.0;
    v.glue.releaseHeld = true;
    v.glue.releaseMs = 50.0;
    v.glue.askedReleaseMs = 20.0;
    v.limiter.againstMachine = true;
    v.limiter.why = NeedlesWhy::clipped;
    v.limiter.vinyl = v.limiter.vinylCeiling = v.limiter.vinylNeedles = true;
    EqFinding eq;
    eq.warn = true;
    eq.device = Device::tilt;
    stateReasons(v, eq, AdviceHands{true, true, true, true});
    EXPECT_EQ(v.textCount, 16);
    v.awaited = {11, true, 2, true};
    stateWaiting(v);
    EXPECT_EQ(v.textCount, 17);
    // The second call replaces the waiting sentence instead of adding another, so the count stays
    // at 17.
    stateWaiting(v);
    EXPECT_EQ(v.textCount, 17);
    // Fills the eighteenth and last place; one more sentence must stop the process rather than be
    // written past the end.
    addText(v, Device::hpf, text::Fact::of(1));
    EXPECT_DEATH(addText(v, Device::hpf, text::Fact::of(1)), "");
}

} // namespace
} // namespace korvane::session::detail
