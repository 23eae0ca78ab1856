/*
 * Builds the list of sentences a plan view shows, taking the wording from PlanText and appending
 * through addText, which guards the fixed capacity. stateReasons words the findings,
 * stateUnmeasured names measurements that devices still lack, and stateWaiting keeps a single
 * progress line at the end. That line is recognised only in last place, so sentences appended
 * after it would leave a stale copy behind. The word tables are indexed by slot and device number,
 * so their order is part of the contract.
 */
#include "core/planner/PlanText.h"
#include "core/planner/PlanView.h"

#include "core/numbers/StorageOverflow.h"
#include "core/text/Facts.h"
#include "core/text/Terms.h"

namespace korvane::session::detail {

namespace {

namespace terms = text::terms;

/** The analyser word of slots 3 to 13; none below. */
std::optional<text::Term> analyzerWord(std::uint32_t slot)
{
    // Entry 0 belongs to slot 3, so slot 12 picks entry 9, the needles word. A new analyser slot
    // needs a word here and a wider range check below.
    static constexpr text::Term kWords[] = {terms::analyzerLowEnd,   terms::analyzerInfraLow, terms::analyzerForensics,
                                            terms::analyzerStereo,   terms::analyzerWaveform, terms::analyzerBursts,
                                            terms::analyzerCrest,    terms::analyzerHum,      terms::analyzerTempo,
                                            terms::analyzerNeedles,  terms::analyzerLowEnd150};
    if (slot < 3 || slot > 13)
        return std::nullopt;
    return kWords[slot - 3];
}

text::Term deviceWord(std::uint32_t device)
{
    // Follows the numeric order of Device; a number past the end traps instead of reading beyond
    // the table.
    static constexpr text::Term kWords[] = {terms::deviceHpf,    terms::deviceMonoBass, terms::deviceGlue,
                                            terms::deviceSaturation, terms::deviceTilt, terms::deviceLimiter,
                                            terms::deviceDither, terms::deviceLow,      terms::deviceBands};
    if (device >= kDeviceCount)
        storageOverflow();
    return kWords[device];
}

void addOptional(PlanView& view, Device device, const std::optional<text::Fact>& fact)
{
    if (fact)
        addText(view, device, *fact);
}

} // namespace

AdviceHands adviceHands(const Devices& d)
{
    AdviceHands h;
    h.hpfCutoff = d.hpf.hand.fq.touched;
    h.hpfSlope = d.hpf.hand.slope.touched;
    h.monoBassCrossover = d.monoBass.hand.fq.touched;
    const BandsFields<Touched>& b = d.bands.hand;
    // Switches count as well as gains, since either one changes the combined curve that the EQ
    // advice judges.
    h.eqShape = d.tilt.hand.on.touched || d.tilt.hand.db.touched || d.low.hand.on.touched || d.low.hand.db.touched
                || b.on.touched || b.body.touched || b.mud.touched || b.forward.touched || b.brightness.touched
                || b.air.touched;
    return h;
}

void addText(PlanView& view, Device device, const text::Fact& fact)
{
    // Checked before the write, so a full list is never overrun.
    if (view.textCount >= PlanView::kMostTexts)
        storageOverflow();
    view.texts[view.textCount] = {device, fact};
    ++view.textCount;
}

// Follows device order, with the EQ advice placed at tilt, low or bands, whichever the finding
// names. On an empty list these calls add at most 17 sentences, within the 18 a view holds.
void stateReasons(PlanView& view, const EqFinding& eq, const AdviceHands& hands)
{
    addText(view, Device::hpf, PlanText::hpf(view.hpf));
    // The hand flag and the finding must both point to a hand setting, as the builder checks the
    // provenance itself.
    if (hands.hpfCutoff)
        addOptional(view, Device::hpf, PlanText::hpfCutoffAdvice(view.hpf));
    if (hands.hpfSlope)
        addOptional(view, Device::hpf, PlanText::hpfSlopeAdvice(view.hpf));
    addOptional(view, Device::monoBass, PlanText::monoBass(view.monoBass));
    addOptional(view, Device::monoBass, PlanText::monoBassPolarity(view.monoBass));
    addOptional(view, Device::monoBass, PlanText::monoBassCoverage(view.monoBass));
    if (hands.monoBassCrossover)
        addOptional(view, Device::monoBass, PlanText::monoBassAdvice(view.monoBass));
    addOptional(view, Device::glue, PlanText::glue(view.glue));
    addOptional(view, Device::glue, PlanText::glueTempo(view.glue));
    addOptional(view, Device::glue, PlanText::glueRelease(view.glue));
    if (eq.device == Device::tilt && hands.eqShape)
        addOptional(view, Device::tilt, PlanText::eqAdvice(eq));
    addText(view, Device::limiter, PlanText::limiter(view.limiter));
    addOptional(view, Device::limiter, PlanText::needlesAgainstMachine(view.limiter));
    addOptional(view, Device::limiter, PlanText::vinylCeiling(view.limiter));
    addOptional(view, Device::limiter, PlanText::vinylNeedles(view.limiter));
    addOptional(view, Device::limiter, PlanText::vinylTop(view.limiter));
    addText(view, Device::dither, PlanText::dither(view.dither));
    if (eq.device == Device::low && hands.eqShape)
        addOptional(view, Device::low, PlanText::eqAdvice(eq));
    if (eq.device == Device::bands && hands.eqShape)
        addOptional(view, Device::bands, PlanText::eqAdvice(eq));
}

void stateUnmeasured(PlanView& view)
{
    for (std::uint32_t d = 0; d < kDeviceCount; ++d) {
        const DevicePlan& plan = view.plans.plans[d];
        if (plan.pending == 0)
            continue;
        // Drops measurements that have arrived: a device waiting for slots 5 and 12 with only 12
        // outstanding is left with 12.
        const std::uint32_t open = plan.waits & view.waitingMask;
        // Names the lowest open slot and stops, giving one sentence per device. The loop covers
        // just the slots that have a word, which is why the result can be dereferenced; a device
        // waiting only for slots 0 to 2 gets no sentence.
        for (std::uint32_t slot = 3; slot < 14; ++slot)
            if (open & (1u << slot)) {
                addText(view, static_cast<Device>(d),
                        text::Fact::of(text::facts::deviceUnmeasured, text::Arg::term(*analyzerWord(slot))));
                break;
            }
    }
}

void stateWaiting(PlanView& view)
{
    // The old line goes before the early returns below, so it also disappears once nothing is
    // awaited. Clearing the entry leaves no old text beyond the count.
    if (view.textCount > 0 && view.texts[view.textCount - 1u].fact.id == text::facts::planWaiting) {
        --view.textCount;
        view.texts[view.textCount] = PlanTextEntry{};
    }
    const PlanAwaited& a = view.awaited;
    if (!a.hasAnalyzer || !a.hasDevice)
        return;
    const std::optional<text::Term> analyzer = analyzerWord(a.analyzer);
    const text::Term device = deviceWord(a.device);
    if (!analyzer)
        return;
    // Progress runs from 0 to 1 and is shown in whole percent, 0.42 as 42 %.
    addText(view, static_cast<Device>(a.device),
            text::Fact::of(text::facts::planWaiting, text::Arg::term(device), text::Arg::term(*analyzer),
                           text::Arg::value(view.progress * 100.0, text::Unit::percent, 0, text::Sign::plain,
                                            text::Bound::exact)));
}

bool anyPending(const DevicePlans& plans)
{
    for (const DevicePlan& p : plans.plans)
        if (p.pending != 0)
            return true;
    return false;
}

} // namespace korvane::session::detail
