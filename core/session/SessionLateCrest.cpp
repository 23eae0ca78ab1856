// The late crest and the crest join: a finished master job kept after its hand-over measures the
// master's crest in later units and writes it into the master's row; the join then copies the
// source's crest blocks beside it and compares the two band by band.

#include "core/session/Session.h"

#include "core/config/Config.h"
#include "core/master/MasterJob.h"
#include "core/master/MasterProgress.h"
#include "core/session/records/measurement/MeasurementCrest.h"
#include "core/session/detail/MasterJobRecord.h"
#include "core/text/MasterCrestGrid.h"
#include "core/text/MasterReportText.h"

#include <algorithm>
#include <new>
#include <utility>

namespace korvane::session {
namespace {

constexpr std::int64_t kFramesPerUnit = 1024;
constexpr double kMostRunningFraction = 0.999999;
/** Source crest blocks the join copies in one unit. */
constexpr std::uint64_t kJoinBlocksPerUnit = 16;

/** The counters of a late crest job that its progress is read from. */
detail::MasterProgressState lateCrestProgress(const detail::MasterJob& job)
{
    detail::MasterProgressState s;
    s.phase = static_cast<std::uint8_t>(job.phase());
    // Clamped before the cast, since a negative count would become a huge unsigned one. With 48000
    // source frames and a latency of 256 the master counts 48256 frames.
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

/** A row's crest sentence, for the row's master id. */
void announceCrest(Session& session, std::uint32_t master, const MasterCrest& crest)
{
    Notification n;
    n.job = master;
    n.kind = NotificationKind::fact;
    n.fact.assign(MasterReportText::crest(crest));
    session.emit(n, Phase{});
}

/** The row's crest as the band comparison reads it: the master's numbers and, beside them, the
    source's activity copied into the row. */
detail::MasterCrestBlocks crestBlocksOf(const MasterCrest& crest)
{
    // Borrows the row's arrays through pointers, so the result must be built again after
    // crest.reference changes and not be kept between calls.
    detail::MasterCrestBlocks b;
    b.state = crest.state;
    b.hasData = crest.hasValues;
    b.blocks = crest.blocks;
    b.values = crest.numbers.data();
    b.valueCount = crest.numbers.size();
    b.activity = crest.reference.data();
    b.activityCount = crest.reference.size();
    return b;
}

/** A crest entry from a finished band comparison: its change when graded, else why not. */
void takeCrestAnswer(CostFigure& f, const detail::CostAnswer& a)
{
    // Cleared first, so an entry that was not graded keeps no earlier value beside its reason.
    f.value.reset();
    f.reason = static_cast<MeasurementReason>(a.status);
    if (a.status == detail::CostStatus::graded && a.hasValue)
        f.value = a.value;
}

} // namespace

LateCrestUnit::LateCrestUnit() = default;

// Defined here, where MasterJob is a complete type, because destroying the unit also destroys the
// job it owns.
LateCrestUnit::~LateCrestUnit() = default;

// Works on the unit's own job and arrays. Once ended, further calls return true without stepping,
// and the last status waits for adoptLateCrestUnit. A unit without a job ends as failed.
bool LateCrestUnit::step()
{
    if (ended_)
        return true;
    const mastering::StepResult status = job_ ? job_->step(kFramesPerUnit) : mastering::StepResult::failed;
    if (status == mastering::StepResult::running)
        return false;
    status_ = static_cast<std::uint8_t>(status);
    ended_ = true;
    return true;
}

// Lends the kept job out, one unit at a time. Whatever can fail comes before the job's spans are
// pointed at the copies, so a null return leaves the session as it was. While the unit is out
// lateCrest_ is empty and stepLateMasterCrest returns at once.
std::unique_ptr<LateCrestUnit> Session::lateCrestUnit()
{
    if (!lateCrest_ || lateCrestOut_ || lateCrestEnded_)
        return nullptr;
    const std::uint64_t index = rowIndex(lateCrestId_);
    if (index == masterRowCount_ || !masterRows_[index].report)
        return nullptr;
    std::unique_ptr<LateCrestUnit> unit(new (std::nothrow) LateCrestUnit);
    if (!unit)
        return nullptr;
    detail::MasterJob& job = *lateCrest_;
    unit->numberCount_ = job.crestStore.size();
    unit->referenceCount_ = job.crestSourceStore.size();
    unit->numbers_.reset(new (std::nothrow) double[std::max<std::uint64_t>(unit->numberCount_, 1)]);
    unit->reference_.reset(new (std::nothrow) double[std::max<std::uint64_t>(unit->referenceCount_, 1)]);
    if (!unit->numbers_ || !unit->reference_)
        return nullptr;
    // The unit writes its own copies: a Forget or a Load while it is out frees the row's.
    std::copy_n(job.crestStore.data(), unit->numberCount_, unit->numbers_.get());
    std::copy_n(job.crestSourceStore.data(), unit->referenceCount_, unit->reference_.get());
    unit->rowNumbers_ = job.crestStore.data();
    unit->rowReference_ = job.crestSourceStore.data();
    job.crestStore = {unit->numbers_.get(), static_cast<std::size_t>(unit->numberCount_)};
    job.crestSourceStore = {unit->reference_.get(), static_cast<std::size_t>(unit->referenceCount_)};
    unit->job_ = std::move(lateCrest_);
    // A unit given ticket 5 is compared with the counter when it comes back; dropLateCrestUnit has
    // raised that to 6 if the crest was closed meanwhile, and the unit is then refused and
    // destroyed with its job.
    unit->ticket_ = ++lateCrestTicket_;
    lateCrestOut_ = true;
    return unit;
}

bool Session::adoptLateCrestUnit(std::unique_ptr<LateCrestUnit> unit)
{
    // The refusal must come before any copying, because rowNumbers_ and rowReference_ may point to
    // freed arrays once the unit has been dropped.
    if (!unit || !lateCrestOut_ || unit->ticket_ != lateCrestTicket_ || !unit->job_)
        return false;
    lateCrestOut_ = false;
    lateCrest_ = std::move(unit->job_);
    // What the unit wrote goes to the row's arrays, and the job's spans back to them.
    detail::MasterJob& job = *lateCrest_;
    std::copy_n(unit->numbers_.get(), unit->numberCount_, unit->rowNumbers_);
    std::copy_n(unit->reference_.get(), unit->referenceCount_, unit->rowReference_);
    job.crestStore = {unit->rowNumbers_, static_cast<std::size_t>(unit->numberCount_)};
    job.crestSourceStore = {unit->rowReference_, static_cast<std::size_t>(unit->referenceCount_)};
    MasterCrest& crest = job.report.crest;
    // The report may hold views of the unit's arrays, which are freed when the unit is destroyed,
    // so they are turned to the row's arrays with their length kept.
    if (crest.numbers.data() == unit->numbers_.get())
        crest.numbers = {unit->rowNumbers_, crest.numbers.size()};
    if (crest.reference.data() == unit->reference_.get())
        crest.reference = {unit->rowReference_, crest.reference.size()};
    // An ended job is not stepped again; the next stepLateMasterCrest takes this status as the
    // result of its step.
    lateCrestEnded_ = unit->ended_;
    lateCrestStatus_ = unit->status_;
    return true;
}

// Does not stop a unit that is out; it makes the ticket stale, so that the unit cannot be adopted
// later.
void Session::dropLateCrestUnit()
{
    lateCrestOut_ = false;
    lateCrestEnded_ = false;
    lateCrestTicket_ += 1;
}

// Takes ownership in either case: a job that is not in the measured phase, or cannot begin its
// late crest, is destroyed on return, and a crest already kept stays in place.
void Session::keepLateCrest(std::unique_ptr<detail::MasterJob> job, bool keep, std::uint32_t master)
{
    if (!job || job->phase() != detail::MasterPhase::measured || !job->beginLateCrest(keep))
        return;
    dropLateCrestUnit();
    // The delivery is taken off the job's charge: 2 channels of 48000 frames at 4 bytes make
    // 384000 bytes. A charge no larger than that becomes 0 instead of wrapping.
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
    // Read and cleared together, so the result of a returned unit is used a single time.
    const bool ended = std::exchange(lateCrestEnded_, false);
    // The row is looked up on each call because rows move when another is removed. Without a row
    // there is nowhere to write, and the job is dropped with no notice.
    if (index == masterRowCount_ || !masterRows_[index].report) {
        lateCrest_.reset();
        lateCrestId_ = 0;
        lateCrestBytes_ = 0;
        return;
    }
    detail::MasterJob& job = *lateCrest_;
    // A job back from a unit has ended there: its last step's result closes it here.
    const mastering::StepResult status =
        ended ? static_cast<mastering::StepResult>(lateCrestStatus_) : job.step(kFramesPerUnit);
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
    // Formed only after the new crest is in the report, since the readings are computed from the
    // report as a whole.
    const ReadingFacts readings = MasterReportText::readings(report, row.landing ? row.landing->passes : 0);
    for (std::uint8_t i = 0; i < readings.count; ++i)
        report.readings[i] = readings.entries[i].value;
    report.readingCount = readings.count;
    detail::MasterJobRecord& record = masterRecords_[index];
    // Counting all blocks as copied makes the join's copy length 0 for a crest that arrives ready.
    if (report.crest.state == MeasurementStatus::ready)
        record.crestCopied = report.crest.blocks;
    const std::uint32_t master = lateCrestId_;
    lateCrest_.reset();
    lateCrestId_ = 0;
    lateCrestBytes_ = 0;
    // Relies on the order of MeasurementStatus: states up to ready go on to the join, while later
    // ones are settled and announced here.
    if (report.crest.state <= code(MeasurementStatus::ready)) {
        // The join announces the row once it has compared it with the source.
        crestJoin_ = true;
        crestJoinCursor_ = index;
        return;
    }
    crestEntriesFail(report, report.crest.reason);
    revision_ += 1;
    announceCrest(*this, master, report.crest);
}

// The ticket is dropped first, so a job still out cannot return to a crest that has been closed. A
// cancel leaves the state stopped and other reasons leave willNotCome; the cost entries take the
// same reason.
void Session::cancelLateMasterCrest(MeasurementReason reason, bool announce)
{
    if (!lateCrestPending())
        return;
    dropLateCrestUnit();
    const std::uint64_t index = rowIndex(lateCrestId_);
    if (index < masterRowCount_ && masterRows_[index].report) {
        MasterReport& report = *masterRows_[index].report;
        report.crest.state =
            code(reason == MeasurementReason::cancelled ? MeasurementStatus::stopped : MeasurementStatus::willNotCome);
        report.crest.reason = reason;
        crestEntriesFail(report, reason);
        if (announce)
            announceCrest(*this, lateCrestId_, report.crest);
    }
    lateCrest_.reset();
    lateCrestId_ = 0;
    lateCrestBytes_ = 0;
}

void Session::failCrestJoin(std::uint64_t index, MeasurementReason reason)
{
    MasterReport& report = *masterRows_[index].report;
    report.crest.state = code(MeasurementStatus::willNotCome);
    report.crest.reason = reason;
    crestEntriesFail(report, reason);
    finishCrestJoin(index);
}

// Closes a row for failed and completed joins alike. The impact and band sentences need a ready
// crest and a cost, and the cursor then moves past the row.
void Session::finishCrestJoin(std::uint64_t index)
{
    const Kept& row = masterRows_[index];
    const MasterReport& report = *row.report;
    revision_ += 1;
    announceCrest(*this, row.master, report.crest);
    if (report.crest.state == MeasurementStatus::ready && report.cost) {
        Notification n;
        n.job = row.master;
        n.kind = NotificationKind::fact;
        n.fact.assign(MasterReportText::impact(*report.cost));
        emit(n, Phase{});
        if (const MasterReportText::Said bands = MasterReportText::bands(*report.cost)) {
            n.fact.assign(*bands);
            emit(n, Phase{});
        }
    }
    crestJoinCursor_ = index + 1;
}

// Does one small piece for one row per call and keeps its place in crestJoinCursor_ and the row's
// record, so the work can be spread over many calls. The join ends when the cursor passes the last
// row.
void Session::stepMasterCrestJoin()
{
    const std::uint64_t i = crestJoinCursor_;
    if (i >= masterRowCount_) {
        crestJoin_ = false;
        crestJoinCursor_ = 0;
        return;
    }
    Kept& row = masterRows_[i];
    detail::MasterJobRecord& record = masterRecords_[i];
    // States from willNotCome on are settled. A ready row is passed over when it has no cost or
    // its 5 comparisons are done, which keeps a finished row from being announced twice.
    if (!row.report || row.report->crest.state >= code(MeasurementStatus::willNotCome) ||
        (row.report->crest.state == MeasurementStatus::ready && (!row.report->cost || record.crestBandsDone == 5))) {
        crestJoinCursor_ = i + 1;
        return;
    }
    MasterReport& report = *row.report;
    MasterCrest& crest = report.crest;
    const MeasurementResult& bandCrest = results_[static_cast<std::size_t>(Analyzer::crest)];
    // Rows and records are separate arrays, and the session's source and measurement have keys of
    // their own, so these must agree before figures from both sides are compared.
    const bool same = row.master == record.master && row.recipe.sourceKey == record.sourceKey &&
                      row.recipe.fingerprint == record.fingerprint && row.recipe.rulesHash == record.rulesHash &&
                      row.recipe.deliveryRate == record.deliveryRate && row.recipe.sourceKey == source_.key &&
                      record.measurementKey == measurementKey_ && bandCrest.key == measurementKey_;
    if (!same) {
        failCrestJoin(i, MeasurementReason::unsupported);
        return;
    }
    // Not a failure: the row keeps its state and the cursor goes on to the next one.
    if (bandCrest.status == MeasurementStatus::pending) {
        crestJoinCursor_ = i + 1;
        return;
    }
    if (bandCrest.status != MeasurementStatus::ready) {
        failCrestJoin(i, crestSettleReason_);
        return;
    }
    const analysis::BandCrestResult view = MeasurementCrest::view(bandCrest);
    if (!MasterCrestGrid::compatible(crest, view, record.crest)) {
        failCrestJoin(i, MeasurementReason::unsupported);
        return;
    }
    // Guards the raw copy below: a block has five values, so 40 blocks need at least 200 in the
    // source's array.
    if (!record.crestReference || record.crestBlocks < crest.blocks || view.active == nullptr ||
        view.activeCount < std::uint64_t{5} * crest.blocks) {
        failCrestJoin(i, MeasurementReason::memory);
        return;
    }
    // With 40 blocks, three calls copy 16, 16 and 8, the second starting at value 80. The third
    // completes the reference and goes straight on to the first comparison if there is a cost.
    const std::uint64_t copied = std::min<std::uint64_t>(record.crestCopied, crest.blocks);
    const std::uint64_t copy = std::min(kJoinBlocksPerUnit, crest.blocks - copied);
    std::copy_n(view.active + 5 * copied, 5 * copy, record.crestReference.get() + 5 * copied);
    record.crestCopied = copied + copy;
    if (record.crestCopied >= crest.blocks) {
        crest.reference = {record.crestReference.get(), std::uint64_t{5} * crest.blocks};
        crest.state = code(MeasurementStatus::ready);
        crest.reason = MeasurementReason::none;
    } else if (crest.state != MeasurementStatus::ready) {
        return;
    }
    if (report.cost && record.crestBandsDone <= 4) {
        const detail::MasterCrestBlocks blocks = crestBlocksOf(crest);
        const std::span<double> work(record.costWork.get(), record.costWork ? record.costWorkCount : 0);
        const int band = static_cast<int>(record.crestBandsDone);
        // Started once per band; the flag stays set between calls until a step reports that band
        // finished.
        if (!record.crestScanStarted) {
            record.crestScan.start(view, blocks, band, work);
            record.crestScanStarted = true;
        }
        if (record.crestScan.step(view, blocks, work, 1)) {
            // Bands 0 to 3 have entries of their own and 4 is the overall impact, so a
            // crestBandsDone of 5 means that nothing is left to compare.
            CostFigure& entry = band < 4 ? report.cost->bandImpactDb[static_cast<std::size_t>(band)] : report.cost->impactDb;
            takeCrestAnswer(entry, record.crestScan.answer());
            record.crestBandsDone += 1;
            record.crestScanStarted = false;
        }
        if (crest.state != MeasurementStatus::ready)
            return;
    }
    if (!report.cost || record.crestBandsDone == 5)
        finishCrestJoin(i);
}

} // namespace korvane::session
