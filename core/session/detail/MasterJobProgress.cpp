/*
 * Reads a running master job and reports how far it has come. A snapshot gathers the counters of
 * the different phases, with signed frame counts brought to 0 or more, and the share of the
 * current phase is computed from that snapshot. The share of a solver pass comes straight from the
 * solver's own counts. Nothing here changes the job.
 */
#include "core/session/detail/MasterJobProgress.h"

#include "core/master/CurveLanding.h"

#include <algorithm>

namespace korvane::session::detail {
namespace {

std::uint64_t counted(std::int64_t frames)
{
    // A negative count would become a huge number in the unsigned cast, so it is raised to 0
    // first.
    return static_cast<std::uint64_t>(std::max<std::int64_t>(frames, 0));
}

} // namespace

MasterProgressState progressOf(const MasterJob& job)
{
    MasterProgressState s;
    const MasterPhase phase = job.phase();
    s.phase = static_cast<std::uint8_t>(phase);
    s.solverState = job.solver.state;
    // The chain renders at the delivery rate: the master and the delivery have one length.
    s.masterFrames = counted(job.deliveryFrames);
    s.deliveryFrames = counted(job.deliveryFrames);
    s.ratesDiffer = job.sourceRate != job.deliveryRate;
    s.chainLatency = counted(job.chain.latency);
    // The landing object may be absent, so it is tested before its saturation part is read;
    // otherwise these fields keep their defaults.
    if (phase == MasterPhase::rule4Saturation && job.curveLanding && job.curveLanding->rule4.on) {
        // A saturation pass first converts the source when the rates differ, then runs the master
        // and the chain's latency through the chain's front.
        const Rule4Landing& r = job.curveLanding->rule4;
        s.rule4Feeds = r.feeding;
        s.rule4Begun = r.begun;
        s.rule4Taken = counted(r.taken);
        // The position runs behind by the resampler's latency: at position 100 with latency 300
        // the difference is -200, reported as 0.
        if (r.feeding)
            s.feedPosition = counted(job.resampler.runPosition - job.resampler.runLatency);
    }
    const std::uint64_t cursor = counted(job.cursor);
    // Phases share one cursor, so it is stored under the name that fits the current phase; in the
    // others these three fields stay at their defaults.
    switch (phase) {
    case MasterPhase::copySource: s.asIsCopied = cursor; break;
    case MasterPhase::render: s.renderPosition = counted(job.render.pushed); break;
    case MasterPhase::measureDelivery: s.deliveryMeasured = cursor; break;
    default: break;
    }
    s.measuredFrames = job.metering.measured();
    s.lateCrestRendered = counted(job.crestPushed);
    s.lateCrestExtra = counted(job.crestLatency);
    s.lateCrestBlocksScanned = job.crestCursor;
    s.lateCrestBlocks = job.report.crest.blocks;
    s.inputScanPosition = static_cast<double>(job.solver.scanPosition);
    s.inputScanTotal = static_cast<double>(job.solver.inputFrames);
    s.passPosition = static_cast<double>(job.solver.progress.done);
    s.passTotal = static_cast<double>(job.solver.progress.total);
    switch (job.planned.delivery) {
    case DeliveryMode::mastered: s.kind = 0; break;
    case DeliveryMode::asIs: s.kind = 1; break;
    default: s.kind = 2; break;
    }
    s.reRendered = job.retried;
    return s;
}

std::optional<double> phaseShare(const MasterJob& job)
{
    const auto [fraction, valid] = stepFraction(progressOf(job));
    // No value means that the phase has no measurable share, which differs from a share of 0.
    if (!valid)
        return std::nullopt;
    return std::clamp(fraction, 0.0, 1.0);
}

double passShare(const MasterJob& job)
{
    const std::int64_t total = job.solver.progress.total;
    // A pass without a known length reads as 0, which also avoids dividing by zero; 50 of 200
    // gives 0.25.
    if (total <= 0)
        return 0.0;
    return std::clamp(static_cast<double>(job.solver.progress.done) / static_cast<double>(total), 0.0, 1.0);
}

} // namespace korvane::session::detail
