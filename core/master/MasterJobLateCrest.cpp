/*
 * Measures the crest of a finished master block by block, in steps small enough to share time with
 * other work. The audio comes either from the delivery kept by keepDelivery or from rendering the
 * source again with the winning parameters. beginLateCrest leads from measured through prepare,
 * feed, finish and records to finished, and a step that cannot go on leaves through
 * crestUnavailable. crestPushed counts the frames fed so far and crestCursor the blocks written,
 * so every step resumes where the last one stopped.
 */
#include "core/master/MasterJob.h"

#include "core/session/records/Analyzer.h"
#include "core/session/records/measurement/MeasurementCrest.h"
#include "core/text/MasterCrestGrid.h"

#include <algorithm>

namespace korvane::session::detail {

using mastering::StepResult;

// The delivery can stand in for a new render when it has the source's rate and length, because the
// crest grid is counted in source frames. The solver must also be at rest, since its spare buffer
// is given up here.
bool MasterJob::keepDelivery()
{
    const std::uint64_t n = std::uint64_t{channels} * static_cast<std::uint64_t>(deliveryFrames);
    if (phase_ != MasterPhase::measured || !delivery || deliveryRate != sourceRate ||
        deliveryFrames != sourceFrames || crestStore.empty())
        return false;
    const std::int32_t state = solver.state;
    const bool idle = state == mastering::LandingDecision::idle || state == mastering::LandingDecision::done ||
                      state == mastering::LandingDecision::stopped;
    if (!idle || !solver.spare || solver.spareSize < n) {
        keptDelivery.reset();
        return false;
    }
    // The delivery is only read from here on: the crest shares it instead of copying it into the
    // keep buffer, which would make a whole master's pages resident beside it at the hand-over.
    keptDelivery = delivery;
    solver.spare.reset();
    solver.spareSize = 0;
    return true;
}

// Frees what the landing no longer needs. It must come after keepDelivery, which refuses once the
// spare buffer is gone. The traces are swapped with empty vectors because clearing them would keep
// their capacity.
void MasterJob::dropLanding()
{
    solver.cache = mastering::PreLimiterCache{};
    solver.report = mastering::LoudnessSolution{};
    // The winner's traces were copied into the master's record at the hand-over; its figures
    // (the winning parameters the crest and the grading render with) stay.
    for (mastering::GainReductionTrace* t : {&solver.solution.glueTrace, &solver.solution.limiterTrace,
                                             &solver.solution.cutPeaksTrace, &solver.solution.saturationTrace})
        std::vector<mastering::TraceBucket>().swap(t->records);
    solver.spare.reset();
    solver.spareSize = 0;
    if (curveLanding) {
        CurveLanding& l = *curveLanding;
        l.landed = LandedCopy{};
        l.scanColumns.reset();
        l.columns.reset();
        l.scratch.reset();
        l.work = Curve3NeedleWork{};
        // The probe points into the column and scratch buffers released above, so it is emptied
        // along with them.
        l.probe = mastering::PeakColumns{};
        l.columnCapacity = 0;
        l.scratchCapacity = 0;
        l.rule4.probe = Rule4Probe{};
    }
    // Keeps later renders of this chain from writing into the columns just freed.
    chain.peakColumns = nullptr;
}

// Accepted in the measured phase alone, and with onKeptCopy just when a delivery was kept. The
// counters restart at zero; crestLatency stays there for the kept copy, which carries no chain
// delay.
bool MasterJob::beginLateCrest(bool onKeptCopy)
{
    if (phase_ != MasterPhase::measured || (onKeptCopy && !keptDelivery))
        return false;
    crestPushed = 0;
    crestLatency = 0;
    crestCursor = 0;
    useKept = onKeptCopy;
    phase_ = MasterPhase::lateCrestPrepare;
    return true;
}

// Ends the crest without failing the job: the reason goes into the report, the phase becomes
// finished and the step still returns running.
StepResult MasterJob::crestUnavailable(MeasurementReason reason)
{
    report.crest.state = code(MeasurementStatus::willNotCome);
    report.crest.reason = reason;
    keptDelivery.reset();
    phase_ = MasterPhase::finished;
    return StepResult::running;
}

// Fills in the grid's description before anything can fail, so that a report without values still
// states its rate and length.
StepResult MasterJob::stepLateCrestPrepare()
{
    MasterCrest& g = report.crest;
    g.rate = sourceRate;
    g.gridLength = static_cast<std::uint64_t>(sourceFrames);
    g.blockHops = planned.crest.blockHops;
    g.bandEdgesHz = planned.crest.bandEdgesHz;
    g.atSourceRate = sourceRate != deliveryRate ? 1 : 0;
    if (crestStore.empty())
        return crestUnavailable(MeasurementReason::tooShort);
    if (!useKept) {
        // The re-render runs the winning parameters at the source rate: through the job's own
        // chain when it runs at that rate, else through a chain prepared for it here.
        if (sourceRate != deliveryRate
            && !mastering::MasteringChain::prepare(sourceChain, static_cast<std::int32_t>(channels),
                                                   planned.ready.config, static_cast<double>(sourceRate)))
            return crestUnavailable(MeasurementReason::unsupported);
        mastering::MasteringChain& c = lateChain();
        if (!c.prepared || !scratch)
            return crestUnavailable(MeasurementReason::unsupported);
        // The chain may still hold audio from the landing; the reset makes the render start from a
        // clean state.
        mastering::MasteringChain::setParams(c, winningParams());
        mastering::MasteringChain::reset(c);
        crestLatency = c.latency;
    }
    bandCrest.params = planned.crest;
    if (!bandCrest.prepare(static_cast<std::int32_t>(channels), static_cast<std::uint64_t>(sourceFrames),
                           static_cast<double>(sourceRate)))
        return crestUnavailable(MeasurementReason::unsupported);
    g.blockRows = static_cast<std::uint32_t>(bandCrest.hopFrames);
    g.gridMark = 1;
    phase_ = MasterPhase::lateCrestFeed;
    return StepResult::running;
}

// The job's own chain runs at the delivery rate, so it can render the source just when both rates
// agree.
mastering::MasteringChain& MasterJob::lateChain()
{
    return sourceRate != deliveryRate ? sourceChain : chain;
}

// Channels lie one after another, deliveryFrames apart: with 1000 frames per channel and 200
// pushed, the second channel is read from 1200. Two channels at most are measured.
bool MasterJob::crestDelivered(std::int32_t n)
{
    std::array<const float*, 2> at{};
    const std::uint32_t used = std::min<std::uint32_t>(channels, 2);
    for (std::uint32_t c = 0; c < used; ++c)
        at[c] = keptDelivery.get() + c * static_cast<std::uint64_t>(deliveryFrames) + crestPushed;
    return bandCrest.feed(at.data(), static_cast<std::int32_t>(used), n);
}

// Renders one slice and feeds what is left after the chain's latency. All channels go through the
// chain, though no more than two are measured. n must not exceed kSlice, the room each channel has
// in scratch.
bool MasterJob::crestRendered(std::int32_t n, std::int64_t total)
{
    std::array<float*, 16> block{};
    for (std::uint32_t c = 0; c < channels; ++c) {
        block[c] = scratch.get() + c * static_cast<std::uint64_t>(kSlice);
        for (std::int32_t i = 0; i < n; ++i) {
            const std::int64_t f = crestPushed + i;
            // Zeros past the end of the source drive out the delayed tail: 1000 frames with a
            // latency of 64 get 64 zeros.
            block[c][i] = f < sourceFrames ? sourceChannels[c][f] : 0.0f;
        }
    }
    mastering::ChainProbe probe{};
    if (!mastering::MasteringChain::process(lateChain(), block.data(), static_cast<std::int32_t>(channels), n, probe))
        return false;
    const RenderedSpan span = renderedSpan(crestPushed, n, crestLatency, total);
    // A slice that lies wholly within the latency yields nothing to measure, which is success and
    // not an error.
    if (span.keep <= 0)
        return true;
    std::array<const float*, 2> at{};
    const std::uint32_t used = std::min<std::uint32_t>(channels, 2);
    for (std::uint32_t c = 0; c < used; ++c) {
        float* x = block[c] + span.skip;
        // Rounds to the delivery's word length so that the crest is taken at the delivered
        // precision; other bit depths pass unrounded.
        if (sourceRate == deliveryRate && (deliveryBits == 16 || deliveryBits == 20 || deliveryBits == 24))
            mastering::roundToWord(x, span.keep, deliveryBits);
        at[c] = x;
    }
    return bandCrest.feed(at.data(), static_cast<std::int32_t>(used), static_cast<std::int32_t>(span.keep));
}

StepResult MasterJob::stepLateCrestFeed(std::int64_t budget)
{
    // For the kept copy the latency is 0 and the total is the source's length, which keepDelivery
    // made sure equals the delivery's.
    const std::int64_t total = crestLatency + sourceFrames;
    const auto n = static_cast<std::int32_t>(std::min({budget, kSlice, total - crestPushed}));
    const bool fed = useKept ? crestDelivered(n) : crestRendered(n, total);
    if (!fed)
        return crestUnavailable(MeasurementReason::nonFinite);
    crestPushed += n;
    if (crestPushed == total) {
        // The kept delivery is read no more: its pages go as soon as no one else holds them,
        // not when the job itself goes after the grading beside it.
        keptDelivery.reset();
        phase_ = MasterPhase::lateCrestFinish;
    }
    return StepResult::running;
}

// Closes the measurement, looks up the source's own crest and lets lateCrestVerdict decide whether
// records are written and with which state.
StepResult MasterJob::stepLateCrestFinish()
{
    bandCrest.finish();
    const std::int32_t hops = planned.crest.blockHops;
    SourceCrestState source;
    sourceCrestView = analysis::BandCrestResult{};
    // The loop does not stop at a match, so with several crest results the last one sets state and
    // reason.
    for (std::size_t slot = 0; source_.results != nullptr && slot < source_.resultCount; ++slot) {
        const MeasurementResult& r = source_.results[slot];
        if (r.analyzer != static_cast<std::uint8_t>(Analyzer::crest))
            continue;
        source.state = r.status == MeasurementStatus::ready     ? code(MeasurementStatus::ready)
                       : r.status == MeasurementStatus::pending ? code(MeasurementStatus::pending)
                                                                : code(MeasurementStatus::willNotCome);
        source.reason = r.reason;
        if (source.state == MeasurementStatus::ready)
            sourceCrestView = MeasurementCrest::view(r);
    }
    MasterCrest& g = report.crest;
    g.blocks = static_cast<std::uint32_t>(lateCrestBlocks(bandCrest, hops));
    g.hasValues = true;
    source.compatible = source.state == MeasurementStatus::ready && MasterCrestGrid::compatible(g, sourceCrestView, planned.crest);
    const LateCrestVerdict v = lateCrestVerdict(bandCrest, hops, static_cast<std::uint64_t>(sourceFrames),
                                                crestStore.size() / kCrestRecordValues, source);
    // Takes back the hasValues set above, so the report does not announce numbers that will not be
    // written.
    if (!v.records) {
        g.hasValues = false;
        return crestUnavailable(v.reason);
    }
    g.state = v.state;
    g.reason = v.reason;
    // The reference needs five values for each block, so 1200 blocks require 6000; with a smaller
    // store it is left out and the master's own records are still written.
    keepSourceValues = v.state == MeasurementStatus::ready && sourceCrestView.active != nullptr &&
                       crestSourceStore.size() >= std::uint64_t{5} * g.blocks;
    crestCursor = 0;
    phase_ = MasterPhase::crestRecords;
    return StepResult::running;
}

// Writes at most kCrestRecordsPerCall blocks a call. With no blocks at all it finishes at once
// with empty spans.
StepResult MasterJob::stepCrestRecords()
{
    const std::uint64_t blocks = report.crest.blocks;
    const std::uint64_t end = std::min(blocks, crestCursor + kCrestRecordsPerCall);
    for (; crestCursor < end; ++crestCursor) {
        writeCrestBlock(bandCrest, planned.crest.blockHops, crestCursor,
                        crestStore.subspan(crestCursor * kCrestRecordValues, kCrestRecordValues));
        if (keepSourceValues)
            std::copy_n(sourceCrestView.active + 5 * crestCursor, 5, crestSourceStore.data() + 5 * crestCursor);
    }
    if (crestCursor < blocks)
        return StepResult::running;
    // The spans are set after the last block, so no reader sees a half-written table. They refer
    // to the stores without copying, so the stores must outlive the report's use.
    report.crest.numbers = std::span<const double>(crestStore.data(), blocks * kCrestRecordValues);
    if (keepSourceValues)
        report.crest.reference = std::span<const double>(crestSourceStore.data(), blocks * 5);
    phase_ = MasterPhase::finished;
    return StepResult::running;
}

} // namespace korvane::session::detail
