/*
 * Runs the rule-4 part of a curve landing: it chooses the limiter push pass by pass, records what
 * happened and lowers a result that lands too loud. rule4Walk gets the CurveLanding through an
 * untyped pointer; its first call takes the start push from startWalk, and later calls judge the
 * last pass and ask rule4LimiterNext for the next push. Both write to the landing's Rule4Record,
 * which the note functions also fill and rule4Summary turns into the report's values. NaN stands
 * for a value that is not known.
 */
#include "core/master/Rule4Landing.h"

#include "core/master/CurveLanding.h"
#include "core/math/math.h"
#include "core/session/records/SaturationType.h"

#include <algorithm>
#include <optional>
#include <cmath>

namespace korvane::session::detail {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

/** How far a push may lie from a grid entry of the pump prediction and still be that entry, dB. */
constexpr double kGridSlackDb = 1e-9;

/** The fine columns filled so far, a partly filled one included, at most the capacity. */
std::uint64_t filledColumns(const CurveLanding& landing)
{
    const mastering::PeakColumns& c = landing.probe;
    // A column in progress counts once it holds a frame. The minimum with both capacities keeps
    // the pump prediction from reading past the stored columns.
    const std::uint64_t filled = c.currentColumn + (c.framesInColumn > 0 ? 1 : 0);
    return std::min({filled, landing.columnCapacity, c.columnCount});
}

/** The walk's first call: the start push that puts the limiter ceiling at the clipped peak
    level, and the pump prediction once per landing. */
bool startWalk(CurveLanding& landing, double& push)
{
    Rule4Landing& r4 = landing.rule4;
    Rule4LimiterWalk& w = r4.limiter;
    Rule4Record& rec = r4.record;
    const Rule4Rules& rules = r4.rules;
    Rule4PumpWork& pump = *r4.probe.pump;
    const double peak = landing.steerPeakDb;
    // Without a measured peak there is no start push, so the walk cannot begin.
    if (!std::isfinite(peak))
        return false;
    const double cut = std::isfinite(landing.steerCutDb) ? landing.steerCutDb : 0.0;
    // A peak at -4 dB with a cut of 1.5 dB leaves a clipped peak of -5.5 dB, so the start push is
    // 5.5 dB. An unknown cut counts as none.
    const double start = cut - peak;
    w.pushDb = start;
    rec.startPushDb = start;
    if (!w.pumpPredicted && std::isfinite(rules.limiterPushDb)) {
        // Set before the attempt, so a failed prediction is not tried again in this landing.
        w.pumpPredicted = true;
        const bool fill = rules.ceilingApproach == experiment::Rule4Approach::fill;
        // In the fill approach the prediction reaches at least 1.5 dB, even when the planned push
        // is smaller, so that there is a range to fill into.
        const double fillPush = fill && std::isfinite(rules.ceilingLufs) ? std::max(rules.limiterPushDb, 1.5) : kNaN;
        const bool ok = rule4PumpPredict(pump.model, landing.columns.get(), filledColumns(landing),
                                         static_cast<std::int64_t>(landing.probe.framesPerColumn), peak - cut,
                                         landing.steerGainDb, rules.limiterPushDb, pump, fillPush);
        rec.plannedPumpDb = ok ? rule4PumpAt(pump, rules.limiterPushDb) : kNaN;
        if (std::isfinite(rules.pumpCapDb) && !pump.model.off) {
            // When the prediction fails under a pump cap, the allowed push is 0, not the planned
            // one, and a positive planned push is then recorded as capped.
            w.pumpPushDb = ok ? rule4PumpChoose(pump, rules.pumpCapDb, rules.limiterPushDb) : 0.0;
            if (fill)
                w.fillPushDb = ok ? rule4PumpChoose(pump, rules.pumpCapDb, fillPush) : 0.0;
            // The grid holds a push within a billionth of a dB of its tenth as that tenth, so a
            // planned push made by interpolation (0.30000000000000004) is not lowered by its grid
            // entry (0.3).
            rec.pumpCapped = w.pumpPushDb < rules.limiterPushDb - kGridSlackDb;
        }
        // Without a cap, or with the pump model off, no lowered push is set here and the planned
        // push stays in effect.
        rec.pushInEffectDb = std::isfinite(w.pumpPushDb) ? w.pumpPushDb : rules.limiterPushDb;
    }
    push = start;
    return true;
}

} // namespace

bool rule4Walk(void* state, const mastering::SolvePassRecord* passes, std::int32_t n, bool within, bool& accept,
               double& push, double /*ceilingDbTp*/, double /*truePeakDbTp*/)
{
    if (state == nullptr)
        return false;
    CurveLanding& landing = *static_cast<CurveLanding*>(state);
    Rule4Landing& r4 = landing.rule4;
    if (!r4.probe.pump)
        return false;
    accept = false;
    Rule4LimiterWalk& w = r4.limiter;
    // No passes yet, or no push handed out yet, makes this the first call.
    if (!(n > 0 && passes != nullptr && std::isfinite(w.pushDb)))
        return startWalk(landing, push);

    const mastering::SolvePassRecord& last = passes[n - 1];
    // Recovers the push the pass was rendered with. It must match the push handed out last within
    // 1e-6 dB, or the walk would judge a pass it did not ask for; the negated test also stops on
    // NaN.
    const double passPush = last.gainDb - last.ceilingAimDb;
    if (!(std::fabs(passPush - w.pushDb) <= 1e-6))
        return false;
    Rule4Record& rec = r4.record;
    const double margin = last.integratedLufs - last.ceilingAimDb;
    const double reading = last.limiterMaxDb;
    bool taken = false;
    const double next =
        rule4LimiterNext(r4.rules, w, passPush, margin, reading, within, taken, last.integratedLufs);
    accept = taken;

    if (w.lostToCeilingDb > 0) {
        rec.lostToCeilingDb = w.lostToCeilingDb;
        rec.heldByCeiling = true;
        // A push of 2.0 dB that loses 0.7 dB to the loudness ceiling is recorded as held at 1.3
        // dB, and never below 0.
        rec.heldPushDb = std::max(rec.pushInEffectDb - w.lostToCeilingDb, 0.0);
    }
    if (w.filledDb > 0) {
        rec.filledDb = w.filledDb;
        rec.filledPushDb = rec.pushInEffectDb + w.filledDb;
    }
    // A full table drops further rows, but the walk itself goes on.
    if (rec.rowCount < Rule4Record::kRows) {
        Rule4Row& row = rec.rows[static_cast<std::size_t>(rec.rowCount++)];
        row = {passPush, last.gainDb, last.integratedLufs, last.truePeakDb, reading, taken};
        // The pump prediction is indexed by the push beyond the start push, so the start is
        // subtracted before the lookup.
        if (taken && std::isfinite(rec.startPushDb) && r4.probe.pump->status == CostStatus::graded)
            rec.chosenPumpDb = rule4PumpAt(*r4.probe.pump, passPush - rec.startPushDb);
    }
    rec.over = w.over;
    w.pushDb = next;
    push = next;
    // A next push that is not finite ends the walk with false; accept has already been set by
    // then, so it still tells whether the last pass was taken.
    return std::isfinite(next);
}

bool rule4Note(Rule4Record& record, const Rule4Rules& rules, double driveDb, double loudLufs, double samplePeak,
               double needlePeakDb, double needleCutDb)
{
    // A full record refuses the probe and writes nothing, which keeps the parallel arrays in step.
    if (record.probes < 0 || record.probes >= Rule4Record::kProbes)
        return false;
    const std::size_t i = static_cast<std::size_t>(record.probes++);
    // Silence is recorded as -200 dB, since the logarithm of 0 would give minus infinity.
    const double sample = samplePeak > 0.0 ? 20.0 * math::log10(samplePeak) : -200.0;
    double peak = sample;
    // A measured needle peak replaces the sample peak, less the needle cut when the rules cut
    // needles. The plain sample peak is stored beside it either way.
    if (std::isfinite(needlePeakDb))
        peak = needlePeakDb - (rules.cutNeedles && std::isfinite(needleCutDb) ? needleCutDb : 0.0);
    record.driveDb[i] = driveDb;
    record.loudLufs[i] = loudLufs;
    record.peakDb[i] = peak;
    record.samplePeakDb[i] = sample;
    return true;
}

void rule4NoteWalk(Rule4Record& record, const Rule4SatWalk& walk)
{
    record.foundDb = walk.foundDb;
    record.usedDb = walk.usedDb;
    record.capped = walk.capped;
    record.overSeen = walk.overSeen;
    // The excess has a meaning only after an overshoot was seen, so otherwise NaN keeps a leftover
    // number from being read as one.
    record.overLu = walk.overSeen ? walk.overLu : kNaN;
    record.bracketProbes = walk.bracketProbes;
    record.aimLevel = walk.bracketing ? walk.aimLevel : kNaN;
}

double rule4CutDb(const Rule4Rules& rules, double cutDb, double peakDb, double passLufs, double passCeilingDb)
{
    // A negative or unknown push counts as none.
    const double push = std::isfinite(rules.limiterPushDb) ? std::max(rules.limiterPushDb, 0.0) : 0.0;
    // Moving the pass so that its clipped peak sits at the limiter ceiling changes its loudness
    // by passCeilingDb + cut - peakDb; the push then adds about its own amount.
    const double need = rules.ceilingLufs - push - passLufs - passCeilingDb + peakDb;
    // When an input is unknown the given cut is returned unchanged.
    if (!std::isfinite(need) || !std::isfinite(cutDb))
        return cutDb;
    // The result lies between no cut and the given one. With a ceiling of -9, a push of 1, a pass
    // at -12 LUFS, a pass ceiling of -1 and a peak of 0, need is 3 dB: the clipped peak at -3
    // rises by 2 to the limiter ceiling, giving -10 LUFS, and the push brings it to -9.
    return std::clamp(need, 0.0, std::max(cutDb, 0.0));
}

double rule4PullDb(double landedLufs, double ceilingLufs)
{
    // A landing at -8.4 against a ceiling of -9 gives 0.6 dB; one at or under the ceiling, or an
    // unknown value, gives 0.
    const double g = landedLufs - ceilingLufs;
    return std::isfinite(g) && g > 0 ? g : 0.0;
}

void rule4PullDown(LandedCopy& copy, std::uint64_t samples, double g, std::int32_t wordLength)
{
    const float o = static_cast<float>(math::exp10(-g / 20.0));
    const std::uint64_t n = std::min<std::uint64_t>(samples, copy.capacity);
    float* audio = copy.audio.get();
    // For these word lengths the scaled samples are rounded back onto the integer grid, since the
    // gain moves them off it. At 16 bits the scale is 32768 and 0.1 becomes 3277 / 32768; the top
    // code is 32767, hence scale - 1. Other lengths keep the plain product.
    const bool grid = wordLength == 16 || wordLength == 20 || wordLength == 24;
    const double scale = grid ? std::ldexp(1.0, wordLength - 1) : 1.0;
    for (std::uint64_t i = 0; audio != nullptr && i < n; ++i) {
        const float v = audio[i] * o;
        if (grid && std::isfinite(v)) {
            const double q = std::clamp(std::floor(static_cast<double>(v) * scale + 0.5), -scale, scale - 1.0);
            audio[i] = static_cast<float>(q / scale);
        } else
            audio[i] = v;
    }
    // A uniform gain moves loudness and peaks by the same number of dB, so the readings are
    // shifted by g instead of being measured again. The errors move too, because the target stays
    // where it was. A new level reading added to the copy has to be shifted here as well.
    mastering::LoudnessSolution& s = copy.solution;
    s.landedLufs -= g;
    s.errorLu -= g;
    s.absErrorLu = std::fabs(s.errorLu);
    s.winnerReadings.integratedLufs -= g;
    s.winnerReadings.truePeakDbTp -= g;
    s.winnerReadings.samplePeakDbFs -= g;
    s.finePeakDbTp -= g;
    copy.verifyTruePeakDb -= g;
    copy.verifyLufs -= g;
    copy.passGateLufs -= g;
    copy.landedLufs -= g;
}

MasterCurve4 rule4Summary(const Rule4Landing& landing)
{
    const Rule4Rules& r = landing.rules;
    const Rule4Record& rec = landing.record;
    // Unknown values leave the report field empty instead of passing NaN on.
    const auto known = [](double v) { return std::isfinite(v) ? std::optional<double>(v) : std::nullopt; };
    MasterCurve4 c;
    c.lambda = std::isfinite(r.lambda) ? r.lambda : 0.0;
    c.pushDb = std::isfinite(r.limiterPushDb) ? r.limiterPushDb : 0.0;
    c.saturationType = static_cast<std::uint8_t>(SaturationType::cubic);
    c.loweredPushDb = known(landing.limiter.pumpPushDb);
    c.pumpCapDb = known(r.pumpCapDb);
    c.pumpingAtLoweredDb = known(rec.chosenPumpDb);
    c.pumpingAtPushDb = known(rec.plannedPumpDb);
    c.lowered = rec.pumpCapped;
    c.ceilingLufs = known(rec.ceilingLufs);
    c.heldLu = std::max(rec.heldTotalDb, 0.0);
    c.held = rec.held;
    c.driveDb = known(rec.usedDb);
    // The drive counts as spent when one was used without being capped or overshooting, the rules
    // did not fix it, and saturation was on.
    c.driveSpent = c.driveDb.has_value() && !rec.capped && !rec.overSeen && !std::isfinite(r.driveDb) &&
                   !r.saturationOff;
    return c;
}

// rule4Summary reads this total and not the three parts, so call it after the parts change and
// before the summary.
void rule4HeldTotal(Rule4Record& record)
{
    record.heldTotalDb = record.heldDb[0] + record.heldDb[1] + record.heldDb[2];
}

} // namespace korvane::session::detail
