/*
 * Works out which devices are effectively on and which measurements they still need. needs() fills
 * the plans and returns a bit mask of analyser slots, waiting() strips the slots whose results
 * have settled, and awaited() picks one slot and one device out of what is left. The mask and the
 * waits field share one layout, bit a for slot a, so they can be combined and tested directly.
 * awaited() reads the waits that needs() wrote, so needs() has to run first on the same plans.
 */
#include "core/planner/DevicePlans.h"

#include "core/planner/DevicePlacement.h"
#include "core/planner/Findings.h"
#include "core/planner/GlueFinding.h"
#include "core/session/records/measurement/MeasurementPlan.h"
#include "core/numbers/StorageOverflow.h"

#include <cmath>

namespace korvane::session::detail {

namespace {

// The analyser's value is the shift count, so it has to stay below 32.
constexpr std::uint32_t bit(Analyzer a)
{
    return 1u << static_cast<std::uint32_t>(a);
}

template <template <template <class> class> class Fields>
bool switchOf(const Layers<Fields>& layers, bool handCounts)
{
    return handCounts ? effectiveOn(layers) : layers.machine.on;
}

template <class T>
T valueOf(const T& machine, const Touched<T>& hand, bool handCounts)
{
    return handCounts ? effective(machine, hand) : machine;
}

// NaN counts as no gain, so an undefined value can't switch the bands on.
bool nonZero(double v)
{
    return v != 0.0 && !std::isnan(v);
}

} // namespace

DevicePlan& planOf(DevicePlans& plans, Device device)
{
    // The unsigned cast and the range check come before the lookup, so a value outside the
    // enumeration traps instead of indexing past the array.
    const auto i = static_cast<std::uint32_t>(device);
    if (i >= kDeviceCount)
        storageOverflow();
    return plans.plans[i];
}

const DevicePlan& planOf(const DevicePlans& plans, Device device)
{
    const auto i = static_cast<std::uint32_t>(device);
    if (i >= kDeviceCount)
        storageOverflow();
    return plans.plans[i];
}

// Fills on, waits and provenance and leaves the other plan fields untouched. With handCounts false
// the hand layer is ignored and the provenance is reported as machine.
std::uint32_t needs(const PlanInputs& inputs, const Devices& devices, bool handCounts, DevicePlans& plans)
{
    const Rules& rules = inputs.rules;
    const bool quiet = quietInput(inputs).quiet;
    const auto available = [&](Device d) {
        return inputs.hasDevice(d) && offered(rules, inputs.target, inputs.channels, d);
    };
    const auto provenance = [&](const auto& layers) {
        return code(handCounts ? provenanceOf(layers) : DeviceProvenance::machine);
    };

    DevicePlan& hpf = planOf(plans, Device::hpf);
    const bool hpfOn = switchOf(devices.hpf, handCounts);
    hpf.provenance = provenance(devices.hpf);
    hpf.on = hpfOn && inputs.hasDevice(Device::hpf);
    // The whole && chain is the condition of the ?: operator. A high-pass that is off, or an input
    // that is quiet, too short or without a sample rate, asks for no low-end measurement.
    hpf.waits = hpf.on && inputs.rate != 0 && !quiet && !shortSource(inputs).yes ? bit(Analyzer::lowEnd) : 0;

    DevicePlan& mono = planOf(plans, Device::monoBass);
    mono.provenance = provenance(devices.monoBass);
    mono.on = switchOf(devices.monoBass, handCounts) && available(Device::monoBass);
    mono.waits = 0;
    // The switch is not tested here, so mono bass that is available but switched off can still
    // wait for its measurement.
    if (available(Device::monoBass) && !quiet && soundsLongEnough(inputs).yes) {
        const double crossover = rules.row(inputs.target).monoBass.toDouble();
        Pcm shape;
        shape.channelCount = inputs.channels;
        shape.frames = inputs.frames;
        shape.sampleRate = inputs.rate;
        const MeasurementParameters parameters = MeasurementPlan::parametersFor(shape);
        // The comparison is exact. A target crossover that equals neither measured crossover
        // leaves the plan waiting for nothing.
        if (crossover == parameters.lowEnd.crossoverHz)
            mono.waits = bit(Analyzer::lowEnd);
        else if (crossover == parameters.lowEnd150.crossoverHz)
            mono.waits = bit(Analyzer::lowEnd150);
    }

    DevicePlan& glue = planOf(plans, Device::glue);
    const bool glueOn = switchOf(devices.glue, handCounts);
    glue.provenance = provenance(devices.glue);
    glue.on = glueOn && available(Device::glue);
    const double depth = handCounts ? glueKnob(rules, devices.glue) : devices.glue.machine.upToDb;
    // Tempo matters here just for a positive depth; a depth of 0 asks for no measurement even with
    // the switch on.
    glue.waits = glueOn && depth > 0.0 && inputLevels(inputs).shortTermP95Db ? bit(Analyzer::tempo) : 0;

    DevicePlan& saturation = planOf(plans, Device::saturation);
    saturation.provenance = provenance(devices.saturation);
    saturation.on = switchOf(devices.saturation, handCounts) && available(Device::saturation);
    saturation.waits = 0;

    DevicePlan& tilt = planOf(plans, Device::tilt);
    tilt.provenance = provenance(devices.tilt);
    tilt.on = switchOf(devices.tilt, handCounts) && available(Device::tilt);
    tilt.waits = 0;

    DevicePlan& limiter = planOf(plans, Device::limiter);
    // The limiter has no switch to consult, so its plan is on whatever the hand layer holds.
    limiter.on = true;
    limiter.provenance = code(DeviceProvenance::machine);
    limiter.waits = 0;
    const NeedlesMode mode = handCounts ? effectiveNeedles(devices.limiter) : devices.limiter.machine.needles;
    if (mode == NeedlesMode::automatic) {
        const NeedlesWhy why = needlesAnswer(inputs).why;
        // These reasons already decide the needles question without the analyser. With another
        // reason, automatic mode waits for the needles result; the other modes skip the question
        // altogether.
        const bool settled = why == NeedlesWhy::shell || why == NeedlesWhy::target || why == NeedlesWhy::quiet
                             || why == NeedlesWhy::littleNeed || why == NeedlesWhy::clipped;
        limiter.waits = settled ? 0 : bit(Analyzer::needles);
    }

    DevicePlan& dither = planOf(plans, Device::dither);
    // Dither has a switch but no values to look at, so a touched switch alone decides between the
    // hand and the machine layer.
    const bool ditherHand = handCounts && devices.dither.hand.on.touched;
    dither.provenance = code(ditherHand ? DeviceProvenance::switchByHand : DeviceProvenance::machine);
    dither.on = (ditherHand ? devices.dither.hand.on.value : devices.dither.machine.on) && available(Device::dither);
    dither.waits = 0;

    DevicePlan& low = planOf(plans, Device::low);
    low.provenance = provenance(devices.low);
    low.on = switchOf(devices.low, handCounts) && available(Device::low);
    low.waits = 0;

    DevicePlan& bands = planOf(plans, Device::bands);
    const Layers<BandsFields>& b = devices.bands;
    // One non-zero gain is enough. The defaults from placeDefaults() have the switch on and five
    // gains of 0, which gives an off plan here.
    const bool anyGain = nonZero(valueOf(b.machine.body, b.hand.body, handCounts))
                         || nonZero(valueOf(b.machine.mud, b.hand.mud, handCounts))
                         || nonZero(valueOf(b.machine.forward, b.hand.forward, handCounts))
                         || nonZero(valueOf(b.machine.brightness, b.hand.brightness, handCounts))
                         || nonZero(valueOf(b.machine.air, b.hand.air, handCounts));
    bands.provenance = provenance(b);
    bands.on = available(Device::bands) && switchOf(b, handCounts) && anyGain;
    bands.waits = 0;

    std::uint32_t mask = 0;
    for (const DevicePlan& p : plans.plans)
        mask |= p.waits;
    return mask;
}

std::uint32_t waiting(const PlanInputs& inputs, std::uint32_t mask)
{
    // With no results at all nothing can have settled, so the full mask is returned.
    if (inputs.results.empty())
        return mask;
    std::uint32_t outstanding = 0;
    // The bound of 32 keeps the shift below defined when there are more results than mask bits.
    for (std::size_t a = 0; a < inputs.results.size() && a < 32; ++a) {
        const std::uint32_t b = 1u << a;
        if ((mask & b) == 0)
            continue;
        const std::uint8_t status = inputs.results[a].status;
        const bool isNeedles = a == static_cast<std::size_t>(Analyzer::needles);
        bool open = false;
        // Needles results also depend on needlesAgree. A stopped one counts as settled if it
        // agrees, while a ready one that doesn't agree stays open; for the other slots the status
        // alone decides.
        if (status == MeasurementStatus::pending || status == MeasurementStatus::stopped)
            open = !(isNeedles && status == MeasurementStatus::stopped && inputs.needlesAgree);
        else if (status == MeasurementStatus::ready || status == MeasurementStatus::willNotCome)
            open = isNeedles && !inputs.needlesAgree;
        else
            storageOverflow();
        if (open)
            outstanding |= b;
    }
    return outstanding;
}

Awaited awaited(std::uint32_t mask, const DevicePlans& plans)
{
    // The table is the priority. With bits 0 and 11 set, slot 11 is found first and slot 0 is not
    // reported; a bit above 13 is not in the table and is passed over.
    static constexpr std::uint8_t kOrder[] = {12, 11, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13};
    Awaited a;
    for (const std::uint8_t slot : kOrder)
        if (mask & (1u << slot)) {
            a.analyzer = static_cast<Analyzer>(slot);
            break;
        }
    if (!a.analyzer)
        return a;
    const std::uint32_t b = bit(*a.analyzer);
    // Several devices can wait for the same slot; the one with the lowest Device value is
    // reported. If no plan waits for it, the device stays empty.
    for (std::uint32_t d = 0; d < kDeviceCount; ++d)
        if (plans.plans[d].waits & b) {
            a.device = static_cast<Device>(d);
            break;
        }
    return a;
}

} // namespace korvane::session::detail
