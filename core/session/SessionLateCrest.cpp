// The late crest: a finished master job kept after its hand-over measures the master's crest in
// later units and writes it into the master's row, for the crest join to compare with the source.

#include "core/session/Session.h"

#include "core/config/Config.h"
#include "core/master/MasterJob.h"
#include "core/master/MasterProgress.h"
#include "core/session/detail/MasterJobRecord.h"
#include "core/text/MasterReportText.h"

#include <algorithm>

namespace korvane::session {
namespace {

constexpr std::int64_t kFramesPerUnit = 1024;
constexpr double kMostRunningFraction = 0.999999;

/** The counters of a late crest job that its progress is read from. */
detail::MasterProgressState lateCrestProgress(const detail::MasterJob& job)
{
    detail::MasterProgressState s;
    s.phase = static_cast<std::uint8_t>(job.phase());
    const auto frames = static_cast<std::uint64_t>(std::max<std::int64_t>(job.sourceFrames, 0));
    const auto latency = static_cast<std::uint64_t>(std::max<std::int64_t>(job.crestLatency, 0));
    s.deliveryFrames = frames;
    s.masterFrames = frames + latency;
    s.lateCrestExtra = latency;
    s.lateCrestRendered = static_cast<std::uint64_t>(std::max<std::int64_t>(job.crestPushed, 0));
    s.lateCrestBlocksScanned = job.crestCursor;
    s.lateCrestBlocks = job.report.crest.blocks;
    return s;
}

/** Every crest entry of a cost block takes `reason`, its other fields cleared. */
void crestEntriesFail(MasterReport& report, MeasurementReason reason)
{
    if (!report.cost)
        return;
    for (CostFigure& f : report.cost->bandImpactDb)
        f = CostFigure{std::nullopt, reason};
    report.cost->impactDb = CostFigure{std::nullopt, reason};
}

} // namespace

void Session::keepLateCrest(std::unique_ptr<detail::MasterJob> job, bool keep, std::uint32_t master)
{
    if (!job || job->phase() != detail::MasterPhase::measured || !job->beginLateCrest(keep))
        return;
    const std::uint64_t delivered = std::uint64_t{job->channels} *
                                    static_cast<std::uint64_t>(std::max<std::int64_t>(job->deliveryFrames, 0)) * 4;
    lateCrest_ = std::move(job);
    lateCrestId_ = master;
    lateCrestBytes_ = masterJobBytes_ > delivered ? masterJobBytes_ - delivered : 0;
}

void Session::stepLateMasterCrest()
{
    if (!lateCrest_)
        return;
    const std::uint64_t index = rowIndex(lateCrestId_);
    if (index == masterRowCount_ || !masterRows_[index].report) {
        lateCrest_.reset();
        lateCrestId_ = 0;
        lateCrestBytes_ = 0;
        return;
    }
    detail::MasterJob& job = *lateCrest_;
    const mastering::StepResult status = job.step(kFramesPerUnit);
    const bool running = status == mastering::StepResult::running;

    const detail::MasterProgressState progress = lateCrestProgress(job);
    Phase phase;
    phase.kind = PhaseKind::lateCrest;
    phase.fraction = running ? std::min(detail::lateCrestFraction(progress, job.barWeights), kMostRunningFraction)
                             : 1.0;
    phase.version = config::Config::versions().full;
    if (running) {
        const auto [bar, shown] = detail::stepFraction(progress);
        if (shown)
            phase.bar = bar;
    }
    Notification n;
    n.job = lateCrestId_;
    n.kind = NotificationKind::progress;
    n.phase = phase;
    emit(n, phase);

    if (running)
        return;
    if (status != mastering::StepResult::done) {
        cancelLateMasterCrest(MeasurementReason::nonFinite, true);
        return;
    }
    Kept& row = masterRows_[index];
    MasterReport& report = *row.report;
    report.crest = job.report.crest;
    report.checkPasses = job.report.checkPasses;
    const ReadingFacts readings = MasterReportText::readings(report, row.landing ? row.landing->passes : 0);
    for (std::uint8_t i = 0; i < readings.count; ++i)
        report.readings[i] = readings.entries[i].value;
    report.readingCount = readings.count;
    detail::MasterJobRecord& record = masterRecords_[index];
    if (report.crest.state == 1)
        record.crestCopied = report.crest.blocks;
    const std::uint32_t master = lateCrestId_;
    lateCrest_.reset();
    lateCrestId_ = 0;
    lateCrestBytes_ = 0;
    if (report.crest.state <= 1) {
        // The join announces the row once it has compared it with the source.
        crestJoin_ = true;
        crestJoinCursor_ = index;
        return;
    }
    crestEntriesFail(report, report.crest.reason);
    revision_ += 1;
    Notification f;
    f.job = master;
    f.kind = NotificationKind::fact;
    f.fact.assign(MasterReportText::crest(report.crest));
    emit(f, Phase{});
}

void Session::cancelLateMasterCrest(MeasurementReason reason, bool announce)
{
    if (!lateCrest_)
        return;
    const std::uint64_t index = rowIndex(lateCrestId_);
    if (index < masterRowCount_ && masterRows_[index].report) {
        MasterReport& report = *masterRows_[index].report;
        report.crest.state = reason == MeasurementReason::cancelled ? 3 : 2;
        report.crest.reason = reason;
        crestEntriesFail(report, reason);
        if (announce) {
            Notification f;
            f.job = lateCrestId_;
            f.kind = NotificationKind::fact;
            f.fact.assign(MasterReportText::crest(report.crest));
            emit(f, Phase{});
        }
    }
    lateCrest_.reset();
    lateCrestId_ = 0;
    lateCrestBytes_ = 0;
}

} // namespace korvane::session
