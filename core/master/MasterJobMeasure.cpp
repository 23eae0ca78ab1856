/*
 * Meters the finished delivery and works out what the mastering cost the sound, as a chain of
 * short steps that each do a bounded piece of work and return. The meters fill row first. A cost
 * record is then started from the solver's figures, and the later phases complete it from traces,
 * source arrays and crest blocks. Control moves only through phase_, and the phases share
 * scanCursor, scanCompared and the scan objects, so a phase has to leave these ready for its
 * successor. The record reaches the report in the last phase, together with the decision on
 * whether damage is to be graded.
 */
#include "core/master/MasterJob.h"

#include "core/master/MasterSizing.h"
#include "core/master/SteeringOutcome.h"
#include "core/mastering/landing/PassStatistics.h"
#include "core/math/math.h"
#include "core/planner/GlueCurve.h"
#include "core/session/records/Analyzer.h"
#include "core/session/records/measurement/MeasurementCrest.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace korvane::session::detail {

using mastering::StepResult;

namespace {

// Caps the work of one call at a slice, however large the budget, so a scan over a long programme
// returns to the caller regularly.
std::int64_t itemsOf(std::int64_t budget) { return std::min(budget, MasterJob::kSlice); }

// Turns a scan's answer into a figure. A running scan reads as pending. Any other status without a
// usable value is cast straight to MeasurementReason, so the numbers of the two enums have to
// agree: a new CostStatus needs a reason with the same number.
void setReading(CostFigure& f, const CostAnswer& a)
{
    if (a.status == CostStatus::graded && a.hasValue) {
        f.value = a.value;
        f.reason = MeasurementReason::none;
    } else {
        f.value.reset();
        f.reason = a.status == CostStatus::running ? MeasurementReason::pending : static_cast<MeasurementReason>(a.status);
    }
}

// Clears the value along with setting the reason, so a figure that fails never keeps a number from
// earlier.
void setReason(CostFigure& f, MeasurementReason reason)
{
    f.value.reset();
    f.reason = reason;
}

void setValue(CostFigure& f, double value)
{
    f.value = value;
    f.reason = MeasurementReason::none;
}

/** A measured figure held at 0 from below; 0 when it is missing. */
double termOf(const CostFigure& f) { return f.value && std::isfinite(*f.value) ? std::max(*f.value, 0.0) : 0.0; }

// Lets a number through only when its flag is set and it is finite, so NaN and infinity become an
// empty field in the waterfall.
std::optional<double> finiteOr(bool has, double v)
{
    return has && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

// Copies one outcome into its report form. The stop reason goes across even when none of the
// numbers do, so an idle stage can still say why it stopped.
WaterfallStage stageOf(const SteeringOutcome& o)
{
    WaterfallStage w;
    w.asked = finiteOr(o.hasAsked, o.askedShare);
    w.reached = finiteOr(o.hasTaken, o.takenShare);
    w.db = finiteOr(o.hasAmount, o.amountDb);
    w.setting = finiteOr(o.steered, o.setting);
    w.stop = o.reason;
    w.drive = finiteOr(o.hasKnob, o.knobDb);
    return w;
}

} // namespace

bool histogramQuantile(const mastering::Histogram& h, double q, double& out)
{
    // The solver's own quantile rule, so the cost reads the figures the landing held.
    return mastering::histogramQuantile(h, q, &out);
}

// A share that is not finite means the device was not asked to do anything. A share of 0 is
// finite, so it counts as asked and still produces a waterfall.
bool steeringAsked(const LandingSettings& landing)
{
    return std::isfinite(landing.machineGlueDb) || std::isfinite(landing.machineSaturationDb)
           || std::isfinite(landing.machineNeedlesDb);
}

// Splits the total reduction among glue, saturation, needles and limiter, and sets it beside the
// shares that were asked. The glue, saturation and limiter figures of c have to be filled before
// the call; a missing one counts as 0. For example, glue 1 dB, saturation 0.5 dB, needles 0.5 dB
// and limiter 2 dB make a total of 4 dB, of which the limiter reached 0.5.
MasterWaterfall MasterJob::steeringSummary(const MasterCost& c) const
{
    const LandingSettings& landing = planned.landing;
    const mastering::MasteringChainParams& kept = steerParams;
    const double g = termOf(c.glueUsualDb);
    const double sat = termOf(c.saturationUsualDb);
    const double l = termOf(c.limiterP95Db);
    // The limiter's own peak clip: its cut, when it clips.
    const double cut = std::isfinite(kept.peakClipCutDb) && kept.limiter.peakClip ? std::max(0.0, kept.peakClipCutDb)
                                                                                   : 0.0;
    // A finite peakClipP95Db means the front clipper measured. It then supplies the needles term
    // and the limiter's own clip moves to extra. Otherwise that clip is the needles term and extra
    // is 0, so the cut enters the total once in both cases.
    const bool front = std::isfinite(peakClipP95Db);
    const double needles = front ? peakClipP95Db : cut;
    const double extra = front ? cut : 0.0;
    const double total = g + sat + needles + l + extra;
    double asked = 0;
    for (double share : {landing.machineGlueDb, landing.machineSaturationDb, landing.machineNeedlesDb})
        if (std::isfinite(share))
            asked += std::clamp(share, 0.0, 1.0);
    // Shares that add up to more than 1 are scaled back in proportion. Shares of 0.6, 0.5 and 0.3
    // sum to 1.4, so k is about 0.714 and nothing is left for the limiter. Shares of 0.3 and 0.2
    // keep k at 1 and leave the limiter 0.5.
    const double k = asked > 1 ? 1 / asked : 1.0;
    const SteeringContext context{k, total, std::isfinite(landing.needlesMaxDb) ? landing.needlesMaxDb : 6.0};

    // A device counts as on only when the plan configured it and the kept parameters do not bypass
    // it; either one alone is not enough.
    const bool glueOn = planned.ready.config.compressor && !kept.bypassCompressor;
    const bool clipperOn = planned.ready.config.clipper && !kept.bypassClipper;
    // The needles: the front peak clipper's cut when it measured, else the limiter's own.
    double needleSetting = kNaN;
    if (front)
        needleSetting = kept.startPeakClipCutDb;
    else if (kept.limiter.peakClip)
        needleSetting = kept.peakClipCutDb;
    // The setting is still NaN when neither clipper took part, which marks the needles as off.
    const bool needlesOn = std::isfinite(needleSetting);

    SteeringOutcome glue =
        steeringOutcome(context, glueOn, kept.compressorMix, true, false, landing.machineGlueDb, g);
    SteeringOutcome saturation =
        steeringOutcome(context, clipperOn, kept.clipper.mix, true, false, landing.machineSaturationDb, sat);
    SteeringOutcome needle =
        steeringOutcome(context, needlesOn, needleSetting, true, true, landing.machineNeedlesDb, needles);
    // The outcomes are refined with what the solver's balancing settled before stageOf copies
    // them; a refinement after the copy would not show in the waterfall.
    const mastering::DeviceBalance& b = solver.balance;
    refineSteering(glue, SteeredDevice::glue, b.glueSettled);
    refineSteering(saturation, SteeredDevice::saturation, b.saturationSettled, planned.driveRatio,
                   kept.clipper.driveDb, landing.steerDriveDb);
    refineSteering(needle, SteeredDevice::peakClipper, b.peakSettled);

    MasterWaterfall w;
    w.glue = stageOf(glue);
    w.saturation = stageOf(saturation);
    w.cut = stageOf(needle);
    w.limiter.asked = std::max(0.0, 1 - k * asked);
    // With no reduction at all there is nothing to divide by, so the limiter's reached share keeps
    // its default instead of becoming NaN.
    if (total > 0)
        w.limiter.reached = (l + extra) / total;
    w.limiter.db = l;
    w.limiter.stop = 8;
    w.totalDb = total;
    w.extraPasses = b.rebalances;
    if (cleanRan) {
        w.aloneLufs = cleanFirstLufs;
        w.limiterAloneDb = cleanFirstLimiterDb;
    }
    // Reported only when the front clipper measured, because otherwise the same cut is already
    // listed as the needles.
    if (front)
        w.regrownDb = extra;
    return w;
}

// Finds a source array by name across all results. The search does not stop at a match, so the
// last array of that name wins. The pointer refers into source_ and is good only while those
// results live; null means the name was not found.
const MeasurementArray* MasterJob::sourceArray(std::string_view name) const
{
    const MeasurementArray* found = nullptr;
    if (source_.results == nullptr)
        return nullptr;
    for (std::size_t slot = 0; slot < source_.resultCount; ++slot) {
        const MeasurementResult& result = source_.results[slot];
        for (std::size_t i = 0; result.arrays != nullptr && i < result.arrayCount; ++i) {
            const MeasurementArray& a = result.arrays[i];
            if (a.name != nullptr && std::string_view(a.name, a.nameLength) == name)
                found = &a;
        }
    }
    return found;
}

// Prepares the meters and empties the row counters. It has to run before the first stepMeasure,
// which continues from this state. Loudness is metered only when the meter was prepared and the
// plan wants it.
void MasterJob::beginMeasure()
{
    metering.begin(channels, static_cast<std::uint64_t>(deliveryFrames), planned.meterBlockFrames,
                   loudnessReady && planned.meterPlanned, waveEnabled);
    if (waveEnabled)
        wave.clear();
    row.summaryCount = 0;
    row.readings = 0;
    row.hopFrames = 0;
    scanCursor = 0;
    phase_ = MasterPhase::measure;
}

// Advances the meters over the delivery in one of two ways. Without units, the call itself does
// the metering. With units, a call closes the open round and opens the next, and runMeterUnit may
// do the work in between.
StepResult MasterJob::stepMeasure(std::int64_t budget)
{
    // The table has 16 entries, which bounds the channel count; the entries past the last channel
    // stay null.
    std::array<const float*, 16> at{};
    for (std::uint32_t c = 0; c < channels; ++c)
        at[c] = deliveryChannels[c];
    if (!pass.units) {
        if (metering.step(at.data(), loudness, wave, row, budget))
            phase_ = MasterPhase::cost;
        return StepResult::running;
    }
    // In units: the loudness, the columns and the wave summaries of a round are three units that
    // may run at once; this step finishes what of the open round is left, then opens the next.
    if (meterRoundEnd != 0) {
        // A round end of 0 means that no round is open. Every part is driven to the same round end
        // before the round is closed, so that measured() below is read with the three parts level.
        for (std::int32_t part = 0; part < MasterMetering::kParts; ++part)
            while (!metering.stepPart(part, at.data(), loudness, wave, row, meterRoundEnd, kSlice)) {
            }
        meterRoundEnd = 0;
    }
    // The end is tested before a round is opened, so no empty round starts after the last frame.
    if (metering.measured() >= static_cast<std::uint64_t>(deliveryFrames)) {
        phase_ = MasterPhase::cost;
        return StepResult::running;
    }
    // The call returns with the round open. That gap is where the owner can run the parts side by
    // side; whatever it leaves undone is finished by the next call.
    meterRoundEnd = metering.roundEnd(kMeterRoundFrames);
    return StepResult::running;
}

// Runs one part of the round that stepMeasure opened, up to meterRoundEnd, so it is meant to be
// called only while a round is open. The budget is raised to at least a slice here, where the
// scans cap theirs at one.
StepResult MasterJob::runMeterUnit(std::int32_t unit, std::int64_t budget)
{
    std::array<const float*, 16> at{};
    for (std::uint32_t c = 0; c < channels; ++c)
        at[c] = deliveryChannels[c];
    return metering.stepPart(unit, at.data(), loudness, wave, row, meterRoundEnd, std::max(budget, kSlice))
               ? StepResult::done
               : StepResult::running;
}

// Starts the cost record in a single call, without a budget, since it reads only finished
// summaries and histograms. It builds the record in a local and stores it in cost at the end;
// later phases then write into that member.
StepResult MasterJob::stepCost()
{
    MasterCost c;
    // Every figure starts with a reason and no value, so one that no later step fills still
    // explains itself.
    for (CostFigure& f : c.bandImpactDb)
        f.reason = MeasurementReason::notImplemented;
    for (CostFigure* f : {&c.impactDb, &c.shapeLu, &c.pumpingDb, &c.limiterMedianDb, &c.limiterP95Db,
                          &c.limiterActiveShare, &c.activeWindowShare, &c.glueUsualDb, &c.glueLargestDb,
                          &c.saturationLargestDb, &c.saturationUsualDb})
        f->reason = MeasurementReason::notImplemented;
    // Read once and kept, because the pumping, activity, shape and section steps all have to judge
    // by the same rules.
    costSettings = costRules();
    c.renderRate = sourceRate;
    c.deliveryRate = deliveryRate;
    c.renderFrames = static_cast<std::uint64_t>(sourceFrames);
    c.deliveryFrames = static_cast<std::uint64_t>(deliveryFrames);
    c.columns = row.columns;

    const mastering::LoudnessSolution& s = solver.solution;
    double median = 0.0, p95 = 0.0;
    const std::uint64_t limiterCount = s.limiterHistogram.count;
    // The median and the 95th percentile stand or fall together: if either cannot be read, both
    // are marked unsupported, so the pair never mixes a value with a gap.
    if (histogramQuantile(s.limiterHistogram, 0.5, median) && histogramQuantile(s.limiterHistogram, 0.95, p95)) {
        setValue(c.limiterMedianDb, median);
        setValue(c.limiterP95Db, p95);
    } else {
        setReason(c.limiterMedianDb, MeasurementReason::unsupported);
        setReason(c.limiterP95Db, MeasurementReason::unsupported);
    }
    // Keeps how many readings lie behind each figure. They are cleared first, so a figure that is
    // not available below leaves its count at 0.
    costCounts = {};
    costCounts.limiter = limiterCount;
    const mastering::WindowSummary& limiter = s.winnerReadings.limiterReduction;
    if (limiter.valid != 0 && limiter.count > 0 && std::isfinite(limiter.share)) {
        setValue(c.limiterActiveShare, limiter.share);
        costCounts.limiterShare = limiter.count;
    } else {
        setReason(c.limiterActiveShare, MeasurementReason::unsupported);
    }

    // The glue through its parallel mix.
    const mastering::MasteringChainParams won = winningParams();
    const bool glueOn = planned.ready.config.compressor && !won.bypassCompressor;
    const mastering::WindowSummary& glue = s.winnerReadings.compressorReduction;
    double glueP95 = 0.0;
    // The two empty cases are kept apart: a device that is off gives noSignal, while one that ran
    // without usable readings gives unsupported.
    if (!glueOn) {
        setReason(c.glueUsualDb, MeasurementReason::noSignal);
        setReason(c.glueLargestDb, MeasurementReason::noSignal);
    } else if (glue.count > 0 && std::isfinite(glue.max) && histogramQuantile(s.compressorHistogram, 0.95, glueP95)) {
        setValue(c.glueUsualDb, glueTakenDb(glueP95, won.compressorMix));
        setValue(c.glueLargestDb, glueTakenDb(glue.max, won.compressorMix));
        costCounts.glue = glue.count;
    } else {
        setReason(c.glueUsualDb, MeasurementReason::unsupported);
        setReason(c.glueLargestDb, MeasurementReason::unsupported);
    }

    // The saturation's cut over the loudest part of the clipper's input.
    const bool clipperOn = planned.ready.config.clipper && !won.bypassClipper;
    const mastering::ClipperLoudLevels& loud = clipperLevels;
    // The cut is the ratio of the expected gain to the gain found, in dB. With gain 1.0, lowest
    // 0.5 and median 0.8, the largest cut is 6.02 dB and the usual cut 1.94 dB. All three have to
    // be above 0 for the division and the logarithm to mean anything.
    if (saturationCaptured && loud.gain > 0 && loud.lowest > 0 && loud.median > 0) {
        setValue(c.saturationLargestDb, 20 * math::log10(loud.gain / loud.lowest));
        setValue(c.saturationUsualDb, 20 * math::log10(loud.gain / loud.median));
        costCounts.saturation = loud.loud;
    } else {
        const MeasurementReason why = clipperOn ? MeasurementReason::unsupported : MeasurementReason::noSignal;
        setReason(c.saturationLargestDb, why);
        setReason(c.saturationUsualDb, why);
    }
    // Placed after the glue, saturation and limiter figures because the summary adds them up;
    // called earlier, it would count them as 0.
    if (steeringAsked(planned.landing))
        report.waterfall = steeringSummary(c);
    cost = c;
    // stepPumpLimiter only continues this scan, so it has to be started here, after costSettings
    // has been loaded.
    pumpScan.start(s.limiterTrace, deliveryRate, costSettings);
    scanCursor = 0;
    phase_ = MasterPhase::columnRms;
    return StepResult::running;
}

StepResult MasterJob::stepColumnRms(std::int64_t budget)
{
    if (columnRmsStep(row.columns, scanCursor, itemsOf(budget)))
        phase_ = MasterPhase::pumpLimiter;
    return StepResult::running;
}

// Grades the pumping of the limiter trace. The answer is taken out before the same scan object is
// started again on the glue trace, which would overwrite it.
StepResult MasterJob::stepPumpLimiter(std::int64_t budget)
{
    if (pumpScan.step(solver.solution.limiterTrace, itemsOf(budget))) {
        setReading(cost.pumpingDb, pumpScan.answer());
        // Zeroed for the active share count, which is next unless the glue is scanned first.
        scanCursor = scanActive = scanCompared = 0;
        phase_ = MasterPhase::activeShare;
        // The extra glue scan replaces the next phase only when a curve's glue was delivered and
        // the report has a curve.
        if (curveGlueDelivered && report.curve) {
            pumpScan.start(solver.solution.glueTrace, deliveryRate, costSettings);
            phase_ = MasterPhase::pumpGlue;
        }
    }
    return StepResult::running;
}

// The glue's pumping is kept in gluePumpingDb, apart from the limiter's figure in cost. An answer
// that is not graded leaves that member as it was.
StepResult MasterJob::stepPumpGlue(std::int64_t budget)
{
    if (pumpScan.step(solver.solution.glueTrace, itemsOf(budget))) {
        const CostAnswer& a = pumpScan.answer();
        if (a.status == CostStatus::graded && a.hasValue)
            gluePumpingDb = a.value;
        scanCursor = scanActive = scanCompared = 0;
        phase_ = MasterPhase::activeShare;
    }
    return StepResult::running;
}

// Works out which share of the source's momentary windows was loud enough to count as active,
// resuming at scanCursor on each call.
StepResult MasterJob::stepActiveShare(std::int64_t budget)
{
    const MeasurementArray* loud = sourceArray("momentary");
    const MeasurementArray* reasons = sourceArray("momentaryReasons");
    // The two arrays are read as pairs by index, so they need equal lengths. Empty arrays may have
    // null values; they pass this test and end as noSignal.
    if (loud == nullptr || reasons == nullptr || loud->count != reasons->count ||
        (loud->count > 0 && (loud->values == nullptr || reasons->values == nullptr))) {
        setReason(cost.activeWindowShare, MeasurementReason::unsupported);
        phase_ = MasterPhase::shape;
        return StepResult::running;
    }
    // The higher of a relative and a fixed limit applies. For a source at -14 LUFS, 20 LU below
    // gives -34, which wins over a floor of -50.
    const double threshold =
        std::max(sourceLufs - costSettings.activityBelowIntegratedLu, costSettings.activityFloorLufs);
    const std::uint64_t end = std::min<std::uint64_t>(loud->count, scanCursor + itemsOf(budget));
    for (; scanCursor < end; ++scanCursor) {
        const double v = loud->values[scanCursor];
        const double why = reasons->values[scanCursor];
        // Reason 0 with a finite value is compared and may be active; reason 7 is compared but
        // never active; anything else is left out of both counts. Of 10 windows with 6 loud, 2
        // quiet, 1 with reason 7 and 1 with another reason, the share is 6/9, about 0.67.
        if (why == 0.0 && std::isfinite(v)) {
            ++scanCompared;
            if (v >= threshold)
                ++scanActive;
        } else if (why == 7.0)
            ++scanCompared;
    }
    if (scanCursor < loud->count)
        return StepResult::running;
    // With nothing compared the division would be 0 by 0, so the figure gets a reason instead.
    if (scanCompared == 0)
        setReason(cost.activeWindowShare, MeasurementReason::noSignal);
    else {
        cost.activeWindowShare.value = static_cast<double>(scanActive) / static_cast<double>(scanCompared);
        cost.activeWindowShare.reason = MeasurementReason::none;
    }
    scanCursor = 0;
    shapeStarted = false;
    phase_ = MasterPhase::shape;
    return StepResult::running;
}

// Compares the short-term loudness course of source and master. It needs both curves and the
// master's integrated loudness; without them the sections are skipped as well and the crest scan
// is set up directly.
StepResult MasterJob::stepShape(std::int64_t budget)
{
    const MeasurementArray* source = sourceArray("shortTerm");
    if (!metering.loudnessOn() || source == nullptr || source->count == 0 || source->values == nullptr ||
        row.shortTerm.empty() || !report.integratedLufs) {
        setReason(cost.shapeLu, MeasurementReason::unsupported);
        crestBand = 0;
        crestStarted = false;
        phase_ = MasterPhase::crestScan;
        return StepResult::running;
    }
    const std::span<const double> src(source->values, source->count);
    // Only the first row.readings entries have been written by the meter; the vector itself may be
    // longer.
    const std::span<const double> master(row.shortTerm.data(), row.readings);
    // The spans are rebuilt on each call, but the scan is started once; starting it again would
    // throw away its progress.
    if (!shapeStarted) {
        shapeScan.start(src, master, sourceRate, meterBlockFramesOf(sourceRate), deliveryRate,
                        planned.meterBlockFrames, sourceLufs, *report.integratedLufs, costSettings, sectionStore,
                        costWork);
        shapeStarted = true;
    }
    if (!shapeScan.step(src, master, sectionStore, costWork, itemsOf(budget)))
        return StepResult::running;
    setReading(cost.shapeLu, shapeScan.answer());
    // This is a view into sectionStore, not a copy, so the store has to stay unchanged for as long
    // as the cost or a copy of it is read.
    cost.sections = std::span<const MasterSection>(sectionStore.data(), shapeScan.sectionCount());
    scanCursor = scanCompared = bestSection = 0;
    crestBand = 0;
    crestStarted = false;
    // Sections are worth searching only when the shape was graded.
    phase_ = cost.shapeLu.value ? MasterPhase::sections : MasterPhase::crestScan;
    return StepResult::running;
}

// Finds the compared section with the largest shift in either direction. The sign is kept and the
// first wins a tie: shifts of 0.4, -1.2 and 1.2 give -1.2.
StepResult MasterJob::stepSections(std::int64_t budget)
{
    const std::uint64_t count = cost.sections.size();
    const std::uint64_t end = std::min<std::uint64_t>(count, scanCursor + itemsOf(budget));
    for (; scanCursor < end; ++scanCursor) {
        const MasterSection& s = cost.sections[scanCursor];
        if (!s.compared)
            continue;
        if (scanCompared == 0 || std::fabs(s.shiftLu) > std::fabs(cost.sections[bestSection].shiftLu))
            bestSection = scanCursor;
        ++scanCompared;
    }
    if (scanCursor < count)
        return StepResult::running;
    if (scanCompared > 0) {
        cost.sectionLu = cost.sections[bestSection].shiftLu;
        // The section is named only when enough were compared. With a limit of 3, three sections
        // give the shift alone and four also give its index. A negative limit counts as 0.
        if (scanCompared > static_cast<std::uint64_t>(std::max(costSettings.worstNamedAbove, 0)))
            cost.largestSection = static_cast<std::uint32_t>(bestSection);
    }
    scanCursor = 0;
    phase_ = MasterPhase::crestScan;
    return StepResult::running;
}

// Runs the crest comparison five times, once for each value of crestBand: 0 to 3 fill the band
// figures and 4 fills the overall impact. Without a ready crest, all five take over its reason.
StepResult MasterJob::stepCrestScan(std::int64_t budget)
{
    if (report.crest.state != MeasurementStatus::ready) {
        for (CostFigure& f : cost.bandImpactDb)
            setReason(f, report.crest.reason);
        setReason(cost.impactDb, report.crest.reason);
        phase_ = MasterPhase::settleLra;
        return StepResult::running;
    }
    // Set up once, before the first band. crestBlocks points into report.crest, so that record
    // must not change until the last band is done.
    if (crestBand == 0 && !crestStarted) {
        // The source's band crest and the master's on its grid, with the source's activity
        // weights kept beside the master's blocks.
        sourceCrest = analysis::BandCrestResult{};
        for (std::size_t slot = 0; source_.results != nullptr && slot < source_.resultCount; ++slot)
            if (source_.results[slot].analyzer == static_cast<std::uint8_t>(Analyzer::crest))
                sourceCrest = MeasurementCrest::view(source_.results[slot]);
        const MasterCrest& g = report.crest;
        crestBlocks = MasterCrestBlocks{g.state,           g.hasValues,        g.blocks,
                                        g.numbers.data(),  g.numbers.size(),   g.reference.data(),
                                        g.reference.size()};
    }
    if (!crestStarted) {
        crestScan.start(sourceCrest, crestBlocks, crestBand, costWork);
        crestStarted = true;
    }
    if (!crestScan.step(sourceCrest, crestBlocks, costWork, itemsOf(budget)))
        return StepResult::running;
    setReading(crestBand < 4 ? cost.bandImpactDb[static_cast<std::size_t>(crestBand)] : cost.impactDb,
               crestScan.answer());
    // Clearing the flag makes the next call start the scan for the next band.
    crestStarted = false;
    if (++crestBand > 4)
        phase_ = MasterPhase::settleLra;
    return StepResult::running;
}

// Publishes the finished cost and closes the measurement. Until here the figures exist only in the
// working copy. Damage is either left pending with damageWanted raised, or marked as not graded
// with the plan's reason.
StepResult MasterJob::stepSettleLra()
{
    report.cost = cost;
    settleLra();
    if (planned.damage.possible != 0) {
        report.damage.state = code(DamageState::pending);
        report.damage.reason = static_cast<std::uint8_t>(MeasurementReason::pending);
        damageWanted = true;
    } else {
        report.damage.state = code(DamageState::notGraded);
        report.damage.reason = planned.damage.reason;
    }
    phase_ = MasterPhase::measured;
    return StepResult::done;
}

} // namespace korvane::session::detail
