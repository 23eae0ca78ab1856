/*
 * Works out the machine's own settings for a session's devices and records the reasons behind
 * them. It starts from the target's defaults in a local Devices, lets the low-end measurements
 * move the high-pass cutoff and switch mono bass on or off, then lets target rules, quiet input
 * and the device set adjust the other devices. DevicePlans and PlanFindings are filled along the
 * way with states, source bits and figures. A plan holds one state and later writes replace
 * earlier ones, so the checks for devices the session lacks come last for each device. Only the
 * machine layers are copied out at the end; placeMachine then also empties the hand layers of the
 * devices the session lacks.
 */
#include "core/planner/Proposal.h"

#include "core/math/math.h"
#include "core/planner/DevicePlacement.h"
#include "core/planner/EqCurve.h"
#include "core/planner/Findings.h"
#include "core/planner/GlueFinding.h"
#include "core/planner/Readings.h"
#include "core/session/records/measurement/MeasurementPlan.h"
#include "core/numbers/StorageOverflow.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace korvane::session::detail {

namespace {

// Both are indexes into inputs.results, which may be shorter than the full analyser list, so the
// span's size has to be tested before either is used.
constexpr std::size_t kLowEnd = slotOf(Analyzer::lowEnd);
constexpr std::size_t kLowEnd150 = slotOf(Analyzer::lowEnd150);

// Overwrites whatever state the plan had. Callers rely on this by marking the weightier reason
// later.
void mark(DevicePlan& plan, DevicePlanState state)
{
    plan.state = state;
}

/** The lowest sounding note of a ready low-end result. */
struct LowestNote {
    double hz = 0.0;
    // Column 0 of the band's row with any fraction cut off.
    std::int32_t midi = 0;
};

// Takes the first band row that lies at or above the configured frequency and holds any occupied
// hops, and lets that row alone decide. If it fails one of the certainty tests the answer is none;
// the search does not move on to a higher band, because a doubtful lower note would then be passed
// over in silence.
std::optional<LowestNote> lowestNote(const Rules& rules, const MeasurementResult& result)
{
    const MeasurementArray* bands = arrayOf(result, "bands");
    const std::optional<double> hop = readingOf(result, "hopSamples");
    const std::optional<double> rate = readingOf(result, "sampleRate");
    const std::optional<double> share = readingOf(result, "bandRangeShare");
    const std::optional<double> peak = readingOf(result, "peakMidi");
    if (bands == nullptr || bands->columns != 16 || bands->values == nullptr || !hop || !rate || !(*rate > 0.0)
        || !share || !peak)
        return std::nullopt;

    const toml::embedded::View lowEnd = rules.engine.find("lowEnd");
    const double fromDuty = numberAt(lowEnd.find("occupiedFromDuty"));
    const double marginDb = numberAt(lowEnd.find("occupiedMarginWhenOnDb"));
    const double fromHz = numberAt(lowEnd.find("lowestNoteFromHz"));
    const double shareDb = numberAt(lowEnd.find("noteRangeShareAtLeastDb"));
    const double soundingS = numberAt(rules.engine.find("hpf").find("note").find("soundingAtLeastS"));
    // The rule is in dB and the reading is a plain power ratio, so the rule is converted: -10 dB
    // asks for a share of at least 0.1.
    if (!(*share >= math::exp10(shareDb / 10.0)))
        return std::nullopt;

    for (std::uint64_t r = 0; r < bands->rows; ++r) {
        // The row count and the value count are separate fields. A row that would reach past the
        // stored values ends the search with no answer instead of a read out of bounds.
        if ((r + 1) * 16 > bands->count)
            return std::nullopt;
        const double* row = bands->values + r * 16;
        if (!(row[1] >= fromHz) || !(row[11] > 0.0))
            continue;
        // The row directly below must be empty. It is tested even when it was skipped for lying
        // under fromHz, so sound just beneath the search range also makes the note unsure.
        const bool firstOrAfterSilence = r == 0 || !(bands->values[(r - 1) * 16 + 11] > 0.0);
        // Column 11 counts hops, so hop size times that count over the sample rate gives seconds:
        // 200 hops of 480 samples at 48000 Hz are 2 s.
        const bool sure = row[12] >= fromDuty && row[15] > 0.5 && row[14] >= marginDb && firstOrAfterSilence
                          && *hop * row[11] / *rate >= soundingS;
        // The range test below must precede the cast, since converting an out-of-range double to
        // an integer is undefined. A NaN fails both comparisons and is turned away too.
        const double midi = std::trunc(row[0]);
        if (!sure || !(midi >= std::numeric_limits<std::int32_t>::min() && midi <= std::numeric_limits<std::int32_t>::max()))
            return std::nullopt;
        return LowestNote{row[1], static_cast<std::int32_t>(midi)};
    }
    return std::nullopt;
}

// Settles the cutoff in two stages: the finding is worked out first, starting from the target's
// floor and kind 7, and then the cutoff goes into the device along with the bits telling where it
// came from. Reads the slope from d, so the defaults must already be placed.
void proposeHighPass(const PlanInputs& inputs, const TargetRules& row, Devices& d, DevicePlan& plan,
                     HpfFinding& finding)
{
    const Rules& rules = inputs.rules;
    const double floor = row.hpfFloor.toDouble();
    const double top = rules.hpfMachineTopHz.toDouble();
    plan.byTarget |= 4;
    finding.kind = 7;
    finding.cutoff = floor;
    bool waitingForLowEnd = false;
    if (inputs.results.size() > kLowEnd && inputs.rate != 0) {
        // Quiet input is tested before a short source, so a source that is both is reported as
        // quiet. Either way the floor stays as the cutoff and the low-end result is not consulted.
        if (quietInput(inputs).quiet) {
            finding.kind = 6;
        } else if (shortSource(inputs).yes) {
            finding.kind = 5;
        } else {
            const MeasurementResult& lowEnd = inputs.results[kLowEnd];
            switch (static_cast<MeasurementStatus>(lowEnd.status)) {
            case MeasurementStatus::pending:
            case MeasurementStatus::stopped:
                // A stopped measurement is treated like a pending one: the floor serves for now
                // and the plan says a result is awaited.
                waitingForLowEnd = true;
                break;
            // Nothing will arrive, so kind 7 and the floor stand and the plan is marked unmeasured
            // below.
            case MeasurementStatus::willNotCome:
                break;
            case MeasurementStatus::ready: {
                const std::optional<LowestNote> note = lowestNote(rules, lowEnd);
                if (!note) {
                    finding.kind = 4;
                    break;
                }
                const std::int32_t slope = d.hpf.machine.slope;
                const double rate = static_cast<double>(inputs.rate);
                // The cutoff that costs this note the loss the target allows, at the slope the
                // machine has set.
                const double c = highPassCutoffFor(note->hz, row.noteLossDb.toDouble(), slope, rate);
                // With a floor of 25 Hz and a top of 40 Hz, a computed 32 gives kind 0 and 32 Hz,
                // while 55 gives kind 3 and 40 Hz.
                if (c >= floor) {
                    finding.kind = c > top ? 3 : 0;
                    finding.cutoff = std::min(c, top);
                } else {
                    // The floor is kept although the note asked for less. With a floor of 25 Hz, a
                    // note at 30 Hz gives kind 1 and a note at 22 Hz, lying under the floor
                    // itself, gives kind 2.
                    finding.kind = floor > note->hz ? 2 : 1;
                }
                finding.note = note->midi;
                finding.hz = note->hz;
                // Computed from the cutoff finally chosen, not from c, so the reported loss
                // matches the setting after the floor or the top has been applied.
                finding.loss = highPassLossDb(finding.cutoff, slope, rate, note->hz);
                break;
            }
            default:
                storageOverflow();
            }
        }
    }
    // Bit 2 goes to exactly one of pending, byMeasurement and byTarget, according to where the
    // cutoff comes from. Only kinds 0 and 3 count as measured, because in the others the cutoff is
    // the target's floor.
    if (waitingForLowEnd) {
        d.hpf.machine.fq = placed(floor);
        plan.pending |= 2;
        mark(plan, DevicePlanState::awaitingMeasure);
    } else {
        d.hpf.machine.fq = placed(finding.cutoff);
        if (finding.kind == 0 || finding.kind == 3)
            plan.byMeasurement |= 2;
        else
            plan.byTarget |= 2;
        if (finding.kind == 7)
            mark(plan, DevicePlanState::unmeasured);
    }
    // Comes last so that a missing device replaces a waiting or unmeasured state. The finding and
    // the cutoff are left as worked out.
    if (!inputs.hasDevice(Device::hpf)) {
        mark(plan, DevicePlanState::unavailable);
        d.hpf.machine.on = false;
    }
}

/** A counting block's low-band power per sample: its mid and side energies over its length. */
bool blockPower(const double* row, double& power)
{
    // A block counts only with its flag in column 6 set and a positive length in column 1. On
    // false, power is left unwritten.
    if (!(row[6] > 0.5) || !(row[1] > 0.0))
        return false;
    const double s = row[4] + row[5];
    // A silent block has no finite level, so zero energy is refused here along with NaN and
    // infinity; the logarithm taken later therefore gets a positive value.
    if (!(s > 0.0) || !std::isfinite(s))
        return false;
    power = s / row[1];
    return true;
}

double levelOf(double power)
{
    return 10.0 * math::log10(power);
}

// A block list holds a row every 10 ms, so a long source has tens of thousands of blocks. Their
// levels are compared with thresholds far more often than a level lands near one: each
// threshold is also held as a power, and the logarithm is taken only for a power within a
// relative 1e-9 of it, where the two readings could disagree. Far from a threshold both
// readings agree, so the answers are exactly those of the levels themselves.
constexpr double kNear = 1e-9;

/** The 0.5 dB histogram bin of a level, clamped to 0..559. */
std::size_t exactBin(double level)
{
    // The cast drops the fraction, so a bin covers the half decibel from its lower edge up: -10 dB
    // gives (230) * 2 = 460, and so does -9.6 dB.
    return static_cast<std::size_t>(std::clamp((level + 240.0) * 2.0, 0.0, 559.0));
}

/** The powers of the bin edges: edge k (1..559) is the level k / 2 - 240 dB. */
const std::array<double, 560>& binEdges()
{
    // Built once, on the first call. Slot 0 stays 0.0 because bin 0 has no lower edge: it takes
    // everything below edge 1.
    static const std::array<double, 560> edges = [] {
        std::array<double, 560> e{};
        for (std::size_t k = 1; k < e.size(); ++k)
            e[k] = math::exp10((static_cast<double>(k) * 0.5 - 240.0) / 10.0);
        return e;
    }();
    return edges;
}

// Finds the same bin as exactBin(levelOf(power)) by binary search over the edges. A power below
// edge 1 lands in bin 0 and one above the last edge in bin 559, which matches the clamp in
// exactBin.
std::size_t levelBin(double power)
{
    const std::array<double, 560>& edges = binEdges();
    // Starts at edge 1, so the iterator found is at least index 1 and the subtraction on the next
    // line cannot wrap.
    const auto above = std::upper_bound(edges.begin() + 1, edges.end(), power);
    const auto bin = static_cast<std::size_t>(above - edges.begin()) - 1;
    // A power of 0.1 is -10 dB, right on edge 460. Rounding could put it in bin 459 or 460, so
    // such cases are left to the logarithm.
    const bool nearLower = bin >= 1 && power <= edges[bin] * (1.0 + kNear);
    const bool nearUpper = bin + 1 < edges.size() && power >= edges[bin + 1] * (1.0 - kNear);
    return nearLower || nearUpper ? exactBin(levelOf(power)) : bin;
}

/** Whether a power's level is at least a threshold in dB. */
class LevelAtLeast {
public:
    explicit LevelAtLeast(double thresholdDb) : db_(thresholdDb), power_(math::exp10(thresholdDb / 10.0)) {}

    bool operator()(double power) const
    {
        if (power > power_ * (1.0 + kNear))
            return true;
        if (power < power_ * (1.0 - kNear))
            return false;
        // Only powers within the narrow margin around the threshold get here, and the level itself
        // decides.
        return levelOf(power) >= db_;
    }

private:
    double db_;
    double power_;
};

/** Weighs what folding the chosen low-end result's bass to mono takes; false when it cannot
    be weighed. */
bool weighPolarity(const PlanInputs& inputs, const MeasurementResult* chosen, MonoBassFinding& finding)
{
    // The failing returns all come before the first write to finding, so a false answer leaves it
    // as it was.
    if (chosen == nullptr || chosen->status != MeasurementStatus::ready)
        return false;
    const MeasurementArray* blocks = arrayOf(*chosen, "blocks");
    const std::optional<double> rate = readingOf(*chosen, "sampleRate");
    if (blocks == nullptr || blocks->columns != 8 || blocks->values == nullptr || !rate || !(*rate > 0.0))
        return false;
    const toml::embedded::View loss = inputs.rules.engine.find("monoBass").find("loss");
    const double withinDb = numberAt(loss.find("soundingWithinDb"));
    const double atLeastS = numberAt(loss.find("soundingAtLeastS"));
    // Limits the rows to those the value count really covers. Unlike the band search, a short
    // array is weighed as far as it goes.
    const std::uint64_t rows = std::min<std::uint64_t>(blocks->rows, blocks->count / 8);

    std::array<double, 560> histogram{};
    double total = 0.0;
    for (std::uint64_t r = 0; r < rows; ++r) {
        const double* row = blocks->values + r * 8;
        double power = 0.0;
        if (!blockPower(row, power))
            continue;
        // Weighted by block length, so the histogram holds samples per level and not blocks per
        // level.
        histogram[levelBin(power)] += row[1];
        total += row[1];
    }
    if (!(total > 0.0))
        return false;
    // Walks down from the loudest bin until 5% of the counted length is gathered, and takes that
    // bin's lower edge as the loud level. With 1000 samples in total, 30 in bin 400 and 40 in bin
    // 398, the sum passes 50 at bin 398 and loud becomes -41 dB.
    double loud = -240.0;
    double sum = 0.0;
    for (std::size_t b = histogram.size(); b-- > 0;) {
        sum += histogram[b];
        if (sum >= 0.05 * total) {
            loud = static_cast<double>(b) * 0.5 - 240.0;
            break;
        }
    }

    // The second pass keeps only blocks no more than withinDb below the loud level, so quiet
    // passages do not dilute the weighing. It needs the finished histogram, hence two passes.
    const LevelAtLeast sounding(loud - withinDb);
    double M = 0.0;
    double S = 0.0;
    double N = 0.0;
    for (std::uint64_t r = 0; r < rows; ++r) {
        const double* row = blocks->values + r * 8;
        double power = 0.0;
        if (!blockPower(row, power) || !sounding(power))
            continue;
        M += row[4];
        S += row[5];
        N += row[1];
    }
    const double seconds = N / *rate;
    if (!(seconds >= atLeastS) || !(M + S > 0.0))
        return false;
    // Folding keeps the mid energy and drops the side, so the loss is total over mid: M = 3 and S
    // = 1 give 10 * log10(4 / 3), about 1.25 dB. With no mid at all the loss is infinite, which
    // the verdict can still compare with its thresholds.
    finding.loss = M > 0.0 ? 10.0 * math::log10((M + S) / M) : std::numeric_limits<double>::infinity();
    finding.seconds = seconds;
    finding.covered.reset();
    if (inputs.rate != 0) {
        const bool cutShort = (!blocks->complete && blocks->rows >= 1) || (rows > 0 && blocks->rows < blocks->expectedRows);
        if (cutShort && rows > 0) {
            const double* last = blocks->values + (rows - 1) * 8;
            // The end of the last block weighed: its first sample plus its length, in seconds at
            // the measurement's rate.
            finding.covered = (last[0] + last[1]) / *rate;
            finding.whole = static_cast<double>(inputs.frames) / static_cast<double>(inputs.rate);
        }
    }
    return true;
}

// Runs through the reasons against weighing in order of weight, and the first that applies sets
// the state and switches the device off. Only the last branch uses a measurement. The crossover
// comes from d, so the defaults must be in place before the call.
void proposeMonoBass(const PlanInputs& inputs, Devices& d, DevicePlan& plan, MonoBassFinding& finding)
{
    const Rules& rules = inputs.rules;
    const double fq = d.monoBass.machine.fq;
    plan.byTarget |= 2;
    finding.kind = 3;
    finding.crossover = fq;

    // A low-end result speaks for this device only if it was measured at the very crossover the
    // machine has set, hence the exact comparison. If both results match, the 150 one is used.
    const MeasurementResult* chosen = nullptr;
    if (inputs.results.size() > kLowEnd && inputs.results[kLowEnd].status == MeasurementStatus::ready) {
        const std::optional<double> x = readingOf(inputs.results[kLowEnd], "crossoverHz");
        if (x && *x == fq)
            chosen = &inputs.results[kLowEnd];
    }
    if (inputs.results.size() == kAnalyzerCount && inputs.results[kLowEnd150].status == MeasurementStatus::ready) {
        const std::optional<double> x = readingOf(inputs.results[kLowEnd150], "crossoverHz");
        if (x && *x == fq)
            chosen = &inputs.results[kLowEnd150];
    }
    Pcm shape;
    shape.channelCount = inputs.channels;
    shape.frames = inputs.frames;
    shape.sampleRate = inputs.rate;
    const MeasurementParameters parameters = MeasurementPlan::parametersFor(shape);
    // Names the slot whose analysis is planned at this crossover. A result that is not ready
    // carries no readable crossover, so the planned parameters are asked instead.
    std::optional<std::size_t> waitSlot;
    if (fq == parameters.lowEnd.crossoverHz)
        waitSlot = kLowEnd;
    else if (fq == parameters.lowEnd150.crossoverHz)
        waitSlot = kLowEnd150;

    bool& on = d.monoBass.machine.on;
    if (!offered(rules, inputs.target, inputs.channels, Device::monoBass)) {
        finding.kind = 4;
        on = false;
        mark(plan, DevicePlanState::notOffered);
    } else if (inputs.results.empty()) {
        on = false;
        mark(plan, DevicePlanState::unmeasured);
    } else if (quietInput(inputs).quiet) {
        finding.kind = 5;
        on = false;
        mark(plan, DevicePlanState::quiet);
    } else if (waitSlot && *waitSlot < inputs.results.size() && soundsLongEnough(inputs).yes
               && (inputs.results[*waitSlot].status == MeasurementStatus::pending || inputs.results[*waitSlot].status == MeasurementStatus::stopped)) {
        on = false;
        plan.pending |= 1;
        mark(plan, DevicePlanState::awaitingMeasure);
    } else if (!weighPolarity(inputs, chosen, finding)) {
        finding.kind = 3;
        finding.loss.reset();
        finding.covered.reset();
        on = false;
        mark(plan, DevicePlanState::unmeasured);
    } else {
        finding.kind = monoBassVerdictFor(rules, *finding.loss).kind;
        plan.byMeasurement |= 1;
        // A partial loss, kind 1, leaves the device on; only kind 2 switches it off.
        on = finding.kind != 2;
        if (finding.kind == 2)
            mark(plan, DevicePlanState::advisedOff);
    }
    if (!inputs.hasDevice(Device::monoBass)) {
        mark(plan, DevicePlanState::unavailable);
        on = false;
    }
}

} // namespace

// The threshold returned is the one that settled the matter. With a warning level of 1 dB and an
// off level of 3 dB, a loss of 0.5 gives {0, 1}, 2 gives {1, 3}, exactly 3 is still {1, 3}, and 4
// gives {2, 3}.
MonoBassVerdict monoBassVerdictFor(const Rules& rules, double lossDb)
{
    const toml::embedded::View loss = rules.engine.find("monoBass").find("loss");
    const double warnFromDb = numberAt(loss.find("warnFromDb"));
    if (lossDb < warnFromDb)
        return {0, warnFromDb};
    const double offAboveDb = numberAt(loss.find("offAboveDb"));
    return {static_cast<std::uint8_t>(lossDb <= offAboveDb ? 1 : 2), offAboveDb};
}

void propose(const PlanInputs& inputs, Devices& devices, DevicePlans& plans, PlanFindings& findings)
{
    const Rules& rules = inputs.rules;
    const TargetRules row = rules.row(inputs.target);
    // Everything is worked out in this local copy, so the caller's devices keep their old values
    // until the block of copies at the end.
    Devices d{};
    // Has to run before both proposals, which read the slope and the mono-bass crossover it
    // places.
    placeDefaults(rules, inputs.target, inputs.channels, d);
    plans = DevicePlans{};
    findings = PlanFindings{};
    const bool quiet = quietInput(inputs).quiet;

    proposeHighPass(inputs, row, d, planOf(plans, Device::hpf), findings.hpf);
    proposeMonoBass(inputs, d, planOf(plans, Device::monoBass), findings.monoBass);

    DevicePlan& glue = planOf(plans, Device::glue);
    // Glue is judged on the input only when the target sets it. Quiet input is named ahead of a
    // missing short-term level.
    if (row.glueByTarget) {
        glue.byTarget |= 3;
        if (quiet) {
            d.glue.machine.on = false;
            mark(glue, DevicePlanState::quiet);
        } else if (!inputLevels(inputs).shortTermP95Db) {
            d.glue.machine.on = false;
            mark(glue, DevicePlanState::unmeasured);
        }
    }
    if (!inputs.hasDevice(Device::glue)) {
        mark(glue, DevicePlanState::unavailable);
        d.glue.machine.on = false;
    }

    if (!inputs.hasDevice(Device::saturation)) {
        mark(planOf(plans, Device::saturation), DevicePlanState::unavailable);
        d.saturation.machine.on = false;
    }
    if (!inputs.hasDevice(Device::tilt)) {
        mark(planOf(plans, Device::tilt), DevicePlanState::unavailable);
        d.tilt.machine.on = false;
    }

    DevicePlan& limiter = planOf(plans, Device::limiter);
    // Only quiet input changes the needles mode here; the other answers mark the plan and leave
    // the mode as the defaults placed it.
    switch (needlesAnswer(inputs).why) {
    case NeedlesWhy::target:
        limiter.byTarget |= 1;
        mark(limiter, DevicePlanState::ruledOut);
        break;
    case NeedlesWhy::quiet:
        d.limiter.machine.needles = NeedlesMode::off;
        mark(limiter, DevicePlanState::quiet);
        break;
    case NeedlesWhy::unmeasured:
        mark(limiter, DevicePlanState::unmeasured);
        break;
    case NeedlesWhy::clipped:
    case NeedlesWhy::lowPlr:
    case NeedlesWhy::bass:
    case NeedlesWhy::longRuns:
        mark(limiter, DevicePlanState::advisedOff);
        break;
    default:
        break;
    }
    if (!inputs.hasDevice(Device::limiter)) {
        mark(limiter, DevicePlanState::unavailable);
        d.limiter.machine.needles = NeedlesMode::off;
    }

    DevicePlan& dither = planOf(plans, Device::dither);
    dither.byTarget |= 1;
    if (!offered(rules, inputs.target, inputs.channels, Device::dither))
        mark(dither, DevicePlanState::ruledOut);
    if (!inputs.hasDevice(Device::dither)) {
        mark(dither, DevicePlanState::unavailable);
        d.dither.machine.on = false;
    }

    DevicePlan& low = planOf(plans, Device::low);
    // Applies only when the target states a low level; otherwise quiet input does not switch the
    // device off here.
    if (row.lowDb) {
        low.byTarget |= 3;
        if (quiet) {
            d.low.machine.on = false;
            mark(low, DevicePlanState::quiet);
        }
    }
    if (!inputs.hasDevice(Device::low)) {
        mark(low, DevicePlanState::unavailable);
        d.low.machine.on = false;
    }

    // Bands are only marked; their machine values stay as the defaults set them.
    if (!inputs.hasDevice(Device::bands))
        mark(planOf(plans, Device::bands), DevicePlanState::unavailable);

    // Copied layer by layer, because assigning the whole of d would wipe the hand layers.
    devices.hpf.machine = d.hpf.machine;
    devices.monoBass.machine = d.monoBass.machine;
    devices.glue.machine = d.glue.machine;
    devices.saturation.machine = d.saturation.machine;
    devices.tilt.machine = d.tilt.machine;
    devices.limiter.machine = d.limiter.machine;
    devices.dither.machine = d.dither.machine;
    devices.low.machine = d.low.machine;
    devices.bands.machine = d.bands.machine;
}

void placeMachine(const PlanInputs& inputs, Devices& devices)
{
    DevicePlans plans;
    PlanFindings findings;
    propose(inputs, devices, plans, findings);
    // Generic because each device has its own layer type. The plans and findings above serve only
    // the call and are dropped.
    const auto clear = [&](Device device, auto& layers) {
        if (!inputs.hasDevice(device))
            layers.hand = {};
    };
    clear(Device::hpf, devices.hpf);
    clear(Device::monoBass, devices.monoBass);
    clear(Device::glue, devices.glue);
    clear(Device::saturation, devices.saturation);
    clear(Device::tilt, devices.tilt);
    clear(Device::limiter, devices.limiter);
    clear(Device::dither, devices.dither);
    clear(Device::low, devices.low);
    clear(Device::bands, devices.bands);
}

} // namespace korvane::session::detail
