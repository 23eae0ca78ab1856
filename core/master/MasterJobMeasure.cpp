#include "core/master/MasterJob.h"

#include "core/master/MasterSizing.h"
#include "core/math/math.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace korvane::session::detail {

using mastering::StepResult;

namespace {

std::int64_t itemsOf(std::int64_t budget) { return std::min(budget, MasterJob::kSlice); }

void setReading(CostFigure& f, const CostAnswer& a)
{
    if (a.status == 0 && a.hasValue) {
        f.value = a.value;
        f.reason = MeasurementReason::none;
    } else {
        f.value.reset();
        f.reason = static_cast<MeasurementReason>(a.status == 8 ? 1 : a.status);
    }
}

void setReason(CostFigure& f, MeasurementReason reason)
{
    f.value.reset();
    f.reason = reason;
}

} // namespace

bool histogramQuantile(const mastering::Histogram& h, double q, double& out)
{
    const std::uint64_t n = h.count;
    if (!(q >= 0.0 && q <= 1.0) || n == 0 || !h.any)
        return false;
    const double upper = h.from + h.step * static_cast<double>(h.counts.size());
    const auto inside = [&](double v) { return v >= h.from && v <= upper; };
    const std::uint64_t r =
        std::min<std::uint64_t>(n, std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ceil(q * n))));
    if (h.below == 0 && r <= h.minCount) {
        if (!inside(h.min))
            return false;
        out = h.min;
        return true;
    }
    if (h.above == 0 && r > n - h.maxCount) {
        if (!inside(h.max))
            return false;
        out = h.max;
        return true;
    }
    std::uint64_t run = h.below;
    if (run >= r)
        return false;
    for (std::size_t i = 0; i < h.counts.size(); ++i) {
        run += h.counts[i];
        if (run >= r) {
            out = std::clamp(h.from + (static_cast<double>(i) + 0.5) * h.step, h.min, h.max);
            return true;
        }
    }
    return false;
}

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

StepResult MasterJob::stepMeasure(std::int64_t budget)
{
    std::array<const float*, 16> at{};
    for (std::uint32_t c = 0; c < channels; ++c)
        at[c] = deliveryChannels[c];
    if (metering.step(at.data(), loudness, wave, row, budget))
        phase_ = MasterPhase::cost;
    return StepResult::running;
}

StepResult MasterJob::stepCost()
{
    MasterCost c;
    for (CostFigure& f : c.bandImpactDb)
        f.reason = MeasurementReason::notImplemented;
    for (CostFigure* f : {&c.impactDb, &c.shapeLu, &c.pumpingDb, &c.limiterMedianDb, &c.limiterP95Db,
                          &c.limiterActiveShare, &c.activeWindowShare, &c.glueUsualDb, &c.glueLargestDb,
                          &c.saturationLargestDb, &c.saturationUsualDb})
        f->reason = MeasurementReason::notImplemented;
    costSettings = costRules();
    c.renderRate = sourceRate;
    c.deliveryRate = deliveryRate;
    c.renderFrames = static_cast<std::uint64_t>(sourceFrames);
    c.deliveryFrames = static_cast<std::uint64_t>(deliveryFrames);
    c.columns = row.columns;

    const mastering::LoudnessSolution& s = solver.solution;
    double median = 0.0, p95 = 0.0;
    if (histogramQuantile(s.limiterHistogram, 0.5, median) && histogramQuantile(s.limiterHistogram, 0.95, p95)) {
        c.limiterMedianDb.value = median;
        c.limiterMedianDb.reason = MeasurementReason::none;
        c.limiterP95Db.value = p95;
        c.limiterP95Db.reason = MeasurementReason::none;
    } else {
        setReason(c.limiterMedianDb, MeasurementReason::unsupported);
        setReason(c.limiterP95Db, MeasurementReason::unsupported);
    }
    setReason(c.limiterActiveShare, MeasurementReason::unsupported);
    const bool glueOn = planned.ready.config.compressor && !deliveryParams.bypassCompressor;
    for (CostFigure* f : {&c.glueUsualDb, &c.glueLargestDb})
        setReason(*f, glueOn ? MeasurementReason::unsupported : MeasurementReason::noSignal);
    const bool clipperOn = planned.ready.config.clipper && !deliveryParams.bypassClipper;
    for (CostFigure* f : {&c.saturationLargestDb, &c.saturationUsualDb})
        setReason(*f, clipperOn ? MeasurementReason::unsupported : MeasurementReason::noSignal);
    cost = c;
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

StepResult MasterJob::stepPumpLimiter(std::int64_t budget)
{
    if (pumpScan.step(solver.solution.limiterTrace, itemsOf(budget))) {
        setReading(cost.pumpingDb, pumpScan.answer());
        scanCursor = scanActive = scanCompared = 0;
        phase_ = MasterPhase::activeShare;
    }
    return StepResult::running;
}

StepResult MasterJob::stepActiveShare(std::int64_t budget)
{
    const MeasurementArray* loud = sourceArray("momentary");
    const MeasurementArray* reasons = sourceArray("momentaryReasons");
    if (loud == nullptr || reasons == nullptr || loud->count != reasons->count ||
        (loud->count > 0 && (loud->values == nullptr || reasons->values == nullptr))) {
        setReason(cost.activeWindowShare, MeasurementReason::unsupported);
        phase_ = MasterPhase::shape;
        return StepResult::running;
    }
    const double threshold =
        std::max(sourceLufs - costSettings.activityBelowIntegratedLu, costSettings.activityFloorLufs);
    const std::uint64_t end = std::min<std::uint64_t>(loud->count, scanCursor + itemsOf(budget));
    for (; scanCursor < end; ++scanCursor) {
        const double v = loud->values[scanCursor];
        const double why = reasons->values[scanCursor];
        if (why == 0.0 && std::isfinite(v)) {
            ++scanCompared;
            if (v >= threshold)
                ++scanActive;
        } else if (why == 7.0)
            ++scanCompared;
    }
    if (scanCursor < loud->count)
        return StepResult::running;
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
    const std::span<const double> master(row.shortTerm.data(), row.readings);
    if (!shapeStarted) {
        shapeScan.start(src, master, sourceRate, meterBlockFramesOf(sourceRate), deliveryRate,
                        planned.meterBlockFrames, sourceLufs, *report.integratedLufs, costSettings, sectionStore,
                        costWork);
        shapeStarted = true;
    }
    if (!shapeScan.step(src, master, sectionStore, costWork, itemsOf(budget)))
        return StepResult::running;
    setReading(cost.shapeLu, shapeScan.answer());
    cost.sections = std::span<const MasterSection>(sectionStore.data(), shapeScan.sectionCount());
    scanCursor = scanCompared = bestSection = 0;
    crestBand = 0;
    crestStarted = false;
    phase_ = cost.shapeLu.value ? MasterPhase::sections : MasterPhase::crestScan;
    return StepResult::running;
}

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
        if (scanCompared > static_cast<std::uint64_t>(std::max(costSettings.worstNamedAbove, 0)))
            cost.largestSection = static_cast<std::uint32_t>(bestSection);
    }
    scanCursor = 0;
    phase_ = MasterPhase::crestScan;
    return StepResult::running;
}

StepResult MasterJob::stepCrestScan(std::int64_t budget)
{
    if (report.crest.state != 1) {
        for (CostFigure& f : cost.bandImpactDb)
            setReason(f, report.crest.reason);
        setReason(cost.impactDb, report.crest.reason);
        phase_ = MasterPhase::settleLra;
        return StepResult::running;
    }
    if (!crestStarted) {
        crestScan.start(sourceCrest, crestBlocks, crestBand, costWork);
        crestStarted = true;
    }
    if (!crestScan.step(sourceCrest, crestBlocks, costWork, itemsOf(budget)))
        return StepResult::running;
    setReading(crestBand < 4 ? cost.bandImpactDb[static_cast<std::size_t>(crestBand)] : cost.impactDb,
               crestScan.answer());
    crestStarted = false;
    if (++crestBand > 4)
        phase_ = MasterPhase::settleLra;
    return StepResult::running;
}

StepResult MasterJob::stepSettleLra()
{
    report.cost = cost;
    settleLra();
    if (planned.damage.possible != 0) {
        report.damage.state = 0;
        report.damage.reason = static_cast<std::uint8_t>(MeasurementReason::pending);
        damageWanted = true;
    } else {
        report.damage.state = 2;
        report.damage.reason = planned.damage.reason;
    }
    phase_ = MasterPhase::measured;
    return StepResult::done;
}

} // namespace korvane::session::detail
