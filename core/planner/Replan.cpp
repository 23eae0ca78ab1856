/*
 * Decides whether a stored plan still fits its inputs and rebuilds it when it does not. The
 * session, plan inputs and project devices are hashed into one key, and a key that differs from
 * the stored one clears the view and refills it, then renews the source observations. The proposal
 * is worked out in a scratch device set, so the project's own values are only read and compared
 * with it. Import flag, progress and waiting text are refreshed outside the key check, so a moving
 * progress value does not cause a rebuild.
 */
#include "core/planner/Replan.h"

#include "core/planner/DevicePlacement.h"
#include "core/planner/EqCurve.h"
#include "core/planner/ObservationFrame.h"
#include "core/session/records/Analyzer.h"

#include <bit>
#include <cstring>

namespace korvane::session::detail {

namespace {

/** FNV-1a over the little-endian bytes of each value. */
class Fingerprint {
public:
    // The XOR comes before the multiply, as FNV-1a requires, and the unsigned product wraps modulo
    // 2^64 by definition.
    void byte(std::uint8_t b)
    {
        hash_ ^= b;
        hash_ *= 1099511628211ull;
    }
    // Shifting takes the bytes lowest first whatever the machine's own byte order, so 0x0102
    // enters as 02, 01 and then six zero bytes.
    void u64(std::uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            byte(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void u32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            byte(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    // The value overloads choose how many bytes a field contributes from its static type, so
    // changing a field's type changes the key even when its number stays the same.
    void flag(bool v) { byte(v ? 1 : 0); }
    void value(bool v) { flag(v); }
    // Hashes the bit pattern, not the numeric value: +0.0 and -0.0 compare equal but give
    // different bytes here.
    void value(double v) { u64(std::bit_cast<std::uint64_t>(v)); }
    void value(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void value(std::uint16_t v)
    {
        byte(static_cast<std::uint8_t>(v));
        byte(static_cast<std::uint8_t>(v >> 8));
    }
    void value(SaturationType v) { value(static_cast<std::int32_t>(v)); }
    void value(NeedlesMode v) { byte(static_cast<std::uint8_t>(v)); }
    // The touched flag goes in first, and the value follows only when it is set. A value left
    // behind in an untouched edit therefore cannot alter the key, while the flag still tells an
    // absent edit from a present one.
    template <class T>
    void edit(const Touched<T>& t)
    {
        flag(t.touched);
        if (t.touched)
            value(t.value);
    }
    // Both layers enter the key. Typing 30.0 over a machine value of 30.0 still changes it:
    // untouched gives eight value bytes and a 0, touched gives eight value bytes, a 1 and eight
    // more.
    template <class T>
    void field(const T& machine, const Touched<T>& hand)
    {
        value(machine);
        edit(hand);
    }
    std::uint64_t hash() const { return hash_; }

private:
    std::uint64_t hash_ = 14695981039346656037ull;
};

// Lists the device fields by hand, each machine value paired with its own hand edit. A field added
// to a device must be added here too, or a change to it alone leaves the key as it was and the old
// plan stays in use.
void hashDevices(Fingerprint& f, const Devices& d)
{
    f.field(d.hpf.machine.on, d.hpf.hand.on);
    f.field(d.hpf.machine.fq, d.hpf.hand.fq);
    f.field(d.hpf.machine.slope, d.hpf.hand.slope);
    f.field(d.monoBass.machine.on, d.monoBass.hand.on);
    f.field(d.monoBass.machine.fq, d.monoBass.hand.fq);
    f.field(d.monoBass.machine.width, d.monoBass.hand.width);
    const GlueFields<Value>& gm = d.glue.machine;
    const GlueFields<Touched>& gh = d.glue.hand;
    f.field(gm.on, gh.on);
    f.field(gm.upToDb, gh.upToDb);
    f.field(gm.mix, gh.mix);
    f.field(gm.thresholdDb, gh.thresholdDb);
    f.field(gm.ratio, gh.ratio);
    f.field(gm.kneeDb, gh.kneeDb);
    f.field(gm.attackMs, gh.attackMs);
    f.field(gm.releaseMs, gh.releaseMs);
    f.field(gm.share, gh.share);
    f.field(d.saturation.machine.on, d.saturation.hand.on);
    f.field(d.saturation.machine.drive, d.saturation.hand.drive);
    f.field(d.saturation.machine.mix, d.saturation.hand.mix);
    f.field(d.saturation.machine.type, d.saturation.hand.type);
    f.field(d.saturation.machine.share, d.saturation.hand.share);
    f.field(d.tilt.machine.on, d.tilt.hand.on);
    f.field(d.tilt.machine.db, d.tilt.hand.db);
    const LimiterFields<Value>& lm = d.limiter.machine;
    const LimiterFields<Touched>& lh = d.limiter.hand;
    f.field(lm.needles, lh.needles);
    f.field(lm.needlesDb, lh.needlesDb);
    f.field(lm.releaseMs, lh.releaseMs);
    f.field(lm.lookaheadMs, lh.lookaheadMs);
    f.field(lm.oversampling, lh.oversampling);
    f.field(lm.cutShare, lh.cutShare);
    f.field(d.dither.machine.on, d.dither.hand.on);
    f.field(d.low.machine.on, d.low.hand.on);
    f.field(d.low.machine.db, d.low.hand.db);
    const BandsFields<Value>& bm = d.bands.machine;
    const BandsFields<Touched>& bh = d.bands.hand;
    f.field(bm.body, bh.body);
    f.field(bm.mud, bh.mud);
    f.field(bm.forward, bh.forward);
    f.field(bm.brightness, bh.brightness);
    f.field(bm.air, bh.air);
    f.field(bm.on, bh.on);
}

/** Who set a device's values as the texts tell it: off when it is off or unavailable, the
    machine for the proposal's values, by hand when typed, else kept from an imported project. */
FindingProvenance provenanceAgainst(bool on, bool available, bool sameAsProposal, bool touched)
{
    // The order of the tests decides the answer. Off wins over everything, and a match with the
    // proposal wins over the touched flag, so a hand-typed value equal to the proposed one is
    // reported as machine.
    if (!on || !available)
        return FindingProvenance::off;
    if (sameAsProposal)
        return FindingProvenance::machine;
    return touched ? FindingProvenance::byHand : FindingProvenance::fromProject;
}

void rebuild(PlanMemory& memory, const ReplanSession& session, const PlanInputs& inputs, const Project& project)
{
    PlanView& view = memory.view;
    const Devices& devices = project.devices;
    EqFinding eq{};
    if (session.placed) {
        // The proposal is written to an empty device set, which gives the comparisons below the
        // machine's current answer even when the project holds other machine values. The same call
        // fills view.plans, which later steps read.
        Devices scratch{};
        PlanFindings findings;
        propose(inputs, scratch, view.plans, findings);
        view.hpf = findings.hpf;
        view.monoBass = findings.monoBass;

        const Layers<HpfFields>& hpf = devices.hpf;
        const double hpfFq = effective(hpf.machine.fq, hpf.hand.fq);
        const std::int32_t hpfSlope = effective(hpf.machine.slope, hpf.hand.slope);
        view.hpf.handCutoff = hpfFq;
        view.hpf.handSlope = hpfSlope;
        // Cutoff and slope must both equal the proposal exactly to count as the machine's. With 30
        // Hz at 24 proposed, 30 Hz at 12 is by hand if either field was touched, and otherwise
        // from the project.
        view.hpf.provenance = code(provenanceAgainst(
            effectiveOn(hpf), inputs.hasDevice(Device::hpf),
            hpfFq == scratch.hpf.machine.fq && hpfSlope == scratch.hpf.machine.slope,
            hpf.hand.fq.touched || hpf.hand.slope.touched));

        const Layers<MonoBassFields>& mono = devices.monoBass;
        const double monoFq = effective(mono.machine.fq, mono.hand.fq);
        const double monoWidth = effective(mono.machine.width, mono.hand.width);
        view.monoBass.on = scratch.monoBass.machine.on ? false : effectiveOn(mono);
        view.monoBass.handCrossover = monoFq;
        // Width takes part in the comparison although only the crossover is copied to the view, so
        // a changed width alone is enough to stop the values counting as the machine's.
        view.monoBass.provenance = code(provenanceAgainst(
            effectiveOn(mono), inputs.hasDevice(Device::monoBass),
            monoFq == scratch.monoBass.machine.fq && monoWidth == scratch.monoBass.machine.width,
            mono.hand.fq.touched || mono.hand.width.touched));

        eq = eqFinding(devices, inputs.rules, static_cast<double>(inputs.rate));
        view.inputGainDb = inputLevels(inputs).gainDb;
        view.glue = glueFinding(inputs, devices);
        memory.machineGlue = glueMachine(inputs, devices);
        view.saturation = saturationFinding(inputs, devices);
        view.limiter = limiterFinding(inputs, devices);
        view.dither = ditherFinding(inputs, devices);
        // The mask of needs is narrowed to the waiting ones, and that result feeds the awaited
        // lookup further down, so these steps must keep their order.
        view.needsMask = needs(inputs, devices, true, view.plans);
        view.waitingMask = waiting(inputs, view.needsMask);
        // The plan state is judged from a second pass with the flag false and its own DevicePlans,
        // which keeps view.plans out of that call. The two masks are separate, so the state can be
        // planned while view.waitingMask is still non-zero.
        DevicePlans machinePlans{};
        const std::uint32_t machine = waiting(inputs, needs(inputs, devices, false, machinePlans));
        if (machine == 0) {
            view.state = PlanState::planned;
        } else {
            view.state = PlanState::measuring;
            // Bit n of the mask stands for results[n]. One stopped result among the waiting ones
            // turns the whole state to stopped: with mask 0b101, a stop in slot 2 counts and one
            // in slot 1 does not. The limit of 32 keeps the shift within the width of the mask.
            for (std::size_t slot = 0; slot < inputs.results.size() && slot < 32; ++slot)
                if ((machine & (1u << slot)) && inputs.results[slot].status == MeasurementStatus::stopped)
                    view.state = PlanState::stopped;
        }
        // Each optional is flattened to a flag and a byte. The byte is 0 when nothing is awaited,
        // so readers must test the flag before they trust the number.
        const Awaited a = awaited(view.waitingMask, view.plans);
        view.awaited.hasAnalyzer = a.analyzer.has_value();
        view.awaited.analyzer = a.analyzer ? static_cast<std::uint8_t>(*a.analyzer) : 0;
        view.awaited.hasDevice = a.device.has_value();
        view.awaited.device = a.device ? static_cast<std::uint8_t>(*a.device) : 0;
    } else {
        // Before placement there are only two outcomes: the missing-mandatory state needs a source
        // with channels, a passed loudness stage and mandatory results that are not ready, and
        // anything else is none.
        view.state = inputs.channels != 0 && session.loudnessPassed && !session.mandatoryReady
                         ? PlanState::mandatoryMissing
                         : PlanState::none;
    }
    view.unplaced = !session.placed;
    if (view.state == PlanState::measuring || view.state == PlanState::stopped)
        stateUnmeasured(view);
    // The planned state is set only in the placed branch, which also fills eq, so the default
    // finding made at the top is not what gets passed here.
    if (view.state == PlanState::planned)
        stateReasons(view, eq, adviceHands(devices));

    // Observations are renewed with or without placement. The two device switches are tied to
    // placed because view.plans is filled only in that branch.
    ObservationInputs o;
    o.rules = inputs.rules;
    o.results = inputs.results;
    o.channels = inputs.channels;
    o.sampleRate = inputs.rate;
    o.frames = inputs.frames;
    o.sourceBits = inputs.sourceBits;
    o.hpfOn = session.placed && planOf(view.plans, Device::hpf).on;
    o.monoBassOn = session.placed && planOf(view.plans, Device::monoBass).on;
    observe(o, memory.observations);
}

} // namespace

// Fields are fed in a fixed order and each result adds ten bytes: status, reason and key. The
// readings inside a result are not hashed, so a new reading is noticed only through one of those
// three.
std::uint64_t planKey(const ReplanSession& session, const PlanInputs& inputs, const Project& project)
{
    Fingerprint f;
    f.u64(session.sourceKey);
    f.u64(session.measurementKey);
    f.u64(session.configVersions);
    f.u32(session.version.major);
    f.u32(session.version.minor);
    f.u32(session.version.patch);
    f.u32(session.version.tweak);
    f.value(inputs.target);
    f.edit(inputs.targetEdits.lufs);
    f.edit(inputs.targetEdits.tp);
    f.u32(inputs.channels);
    f.u32(inputs.rate);
    f.u64(inputs.frames);
    f.u32(inputs.deviceSet);
    f.flag(inputs.needlesAgree);
    f.flag(session.placed);
    f.flag(session.loudnessPassed);
    f.flag(session.mandatoryReady);
    for (const MeasurementResult& r : inputs.results) {
        f.byte(r.status);
        f.byte(static_cast<std::uint8_t>(r.reason));
        f.u64(r.key);
    }
    hashDevices(f, project.devices);
    return f.hash();
}

void replan(PlanMemory& memory, const ReplanSession& session, const PlanInputs& inputs, const Project& project)
{
    PlanView& view = memory.view;
    const std::uint64_t key = planKey(session, inputs, project);
    // The count test forces the first build even if the computed key happens to equal the one in a
    // fresh view.
    if (key != view.key || memory.planCount == 0) {
        memory.planCount = key == view.key ? 1 : memory.planCount + 1;
        // Clearing the whole view first keeps findings of the previous plan from surviving in
        // fields that the new state does not write. The key has to be stored after this reset.
        view = PlanView{};
        view.key = key;
        rebuild(memory, session, inputs, project);
    }
    // These lines follow the rebuild because its reset would wipe them, and they run on an
    // unchanged key as well.
    view.imported = session.imported;
    view.progress = 0.0;
    if (view.awaited.hasAnalyzer) {
        // Progress is shown only for the analyzer being waited for, and stays 0 when that job
        // reports none. A running tempo stage does not show while needles is awaited.
        if (view.awaited.analyzer == static_cast<std::uint8_t>(Analyzer::needles) && session.needlesProgress)
            view.progress = *session.needlesProgress;
        else if (view.awaited.analyzer == static_cast<std::uint8_t>(Analyzer::tempo) && session.tempoProgress)
            view.progress = *session.tempoProgress;
    }
    stateWaiting(view);
}

} // namespace korvane::session::detail
