/*
 * Moves a session through measuring and mastering as finished work is reported to it. Continuing
 * draws a job id, results are retained under that id, and the two stage reports advance the state;
 * the second one ends the job. A finished master is reported separately, under its own id. Each
 * hook makes its checks before it changes the session's state, results or rows, then has the
 * session plan again from what changed. Event acceptance depends on the session's current column,
 * so the reports have to arrive in order.
 */
#include "core/session/detail/Driver.h"

#include "core/master/MasterJob.h"
#include "core/session/detail/MasterJobRecord.h"

#include "core/session/Session.h"
#include "core/session/records/measurement/OwnedMeasurements.h"
#include "core/session/records/measurement/MeasurementPlan.h"
#include "core/numbers/StorageOverflow.h"

#include <array>
#include <new>
#include <span>

namespace korvane::session::detail {
namespace {

// The last id that can be drawn. Stopping here keeps the counter from wrapping to 0, which stands
// for no job.
constexpr std::uint32_t kLastJobId = 4294967295u;

// One row per event: its number, then 1 for the columns 0 to 14 that accept it.
constexpr std::array<std::array<std::uint8_t, 16>, 3> kAllowed = {{
    {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0},
    {2, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 1, 1, 0, 1},
}};

// The slots the end of the measurement closes when they never reported, in this order.
constexpr Analyzer kUnreported[] = {Analyzer::lowEnd,   Analyzer::lowEnd150, Analyzer::infraLow, Analyzer::forensics,
                                    Analyzer::stereo,   Analyzer::crest,     Analyzer::hum,      Analyzer::bursts,
                                    Analyzer::tempo,    Analyzer::loudness,  Analyzer::clipRuns,
                                    Analyzer::loudnessMeasurement};

} // namespace

std::uint32_t Driver::continueMeasurement(Session& s)
{
    if (s.source_.channels == 0 || s.measurementJob_ != 0 || s.state_ == codeOf(SessionState::Measured) || s.jobCounter_ == kLastJobId ||
        Session::checkFloatingPointEnvironment())
        return 0;
    // The earlier state returns before planning, so a session halted after its first stage resumes
    // there and not from the start.
    if (s.state_ == codeOf(SessionState::Halted))
        s.state_ = s.haltedFrom_;
    s.jobCounter_ += 1;
    s.measurementJob_ = s.jobCounter_;
    // Only stopped slots reopen; ready results keep their values and need no second measurement.
    for (MeasurementResult& r : s.results_) {
        if (r.analyzer != static_cast<std::uint8_t>(Analyzer::needles) && r.status == MeasurementStatus::stopped) {
            r.status = code(MeasurementStatus::pending);
            r.reason = MeasurementReason::pending;
        }
    }
    s.revision_ += 1;
    s.replan();
    return s.measurementJob_;
}

bool Driver::retain(Session& s, std::uint32_t job, const MeasurementResult& result)
{
    const std::span<const MeasurementResult> one(&result, 1);
    // Job 0 is refused by itself because measurementJob_ is 0 when nothing runs, and the two would
    // match. The sign of `frames` is tested before the cast, which would turn a negative count
    // into a huge one.
    if (job == 0 || result.analyzer == static_cast<std::uint8_t>(Analyzer::needles) || job != s.measurementJob_ ||
        result.frames < 0 || static_cast<std::uint64_t>(result.frames) > s.source_.frames ||
        Session::checkFloatingPointEnvironment() || !OwnedMeasurements::valid(one))
        return false;
    const std::size_t slot = result.analyzer;
    // The key ties a result to the measurement its slot awaits, and a ready slot is final for that
    // key.
    if (s.results_[slot].key != result.key || s.results_[slot].status == MeasurementStatus::ready)
        return false;

    // The allowance comes from the measurement plan for a source of this shape, so the limit
    // follows its channels, frames and rate.
    const std::uint64_t bytes = OwnedMeasurements::storageFor(one);
    Pcm shape;
    shape.channelCount = s.source_.channels;
    shape.frames = s.source_.frames;
    shape.sampleRate = s.source_.rate;
    const MeasurementPlan plan = MeasurementPlan::storageFor(shape, MeasurementPlan::parametersFor(shape));
    if (bytes > plan.entry(static_cast<Analyzer>(slot)).resultBytes)
        return false;
    Checked demanded;
    demanded.bytes = bytes;
    demanded.largest = bytes;
    if (s.demand(demanded).code != AnswerCode::Accepted)
        return false;
    // The copy is built in a local first: if memory runs out, the slot and the byte count are
    // still as they were.
    OwnedMeasurements copy;
    try {
        copy = OwnedMeasurements::copy(one);
    } catch (const std::bad_alloc&) {
        return false;
    }

    // The old size must be read before the move overwrites the slot. With 1000 bytes held,
    // replacing 200 by 300 leaves 1100.
    const std::uint64_t replaced = OwnedMeasurements::storageFor(s.ownedResults_[slot].view());
    s.ownedResults_[slot] = std::move(copy);
    s.ownedResultBytes_ = s.ownedResultBytes_ - replaced + bytes;
    // The slot's record is taken from the owned copy, not from the caller's result, whose memory
    // may not last.
    s.results_[slot] = s.ownedResults_[slot].view()[0];
    // A pending result is only an interim report, so the analyser's workspace is kept until a
    // later status arrives.
    if (result.status != MeasurementStatus::pending && s.workspace_)
        s.workspace_->release(static_cast<Analyzer>(slot));
    // Stepped before the event is built, so the event carries the revision that includes this
    // result.
    s.revision_ += 1;

    Notification n;
    n.job = s.measurementJob_;
    n.kind = NotificationKind::analyzer;
    n.result.analyzer = static_cast<Analyzer>(slot);
    n.result.status = result.status;
    n.result.reason = result.reason;
    n.result.key = result.key;
    n.result.sourceKey = s.source_.key;
    n.result.revision = s.revision_;
    n.result.frames = result.frames;
    n.result.total = result.total;
    n.result.done = result.done;
    n.result.complete = result.complete;
    s.emit(n);

    // Once values are placed, a new loudness result calls for the needles to be requested again.
    if (slot == static_cast<std::size_t>(Analyzer::loudness) && s.placedFlag_ == 1)
        s.requestNeedles();
    s.replan();
    return true;
}

bool Driver::allowed(const Session& s, Event event)
{
    const auto row = static_cast<std::size_t>(event);
    if (row >= kAllowed.size())
        storageOverflow();
    // Entry 0 of a row is its own number, hence the shift by one: row 0 has its only 1 at entry 2,
    // which is column 1, a loaded session.
    return kAllowed[row][1 + s.column()] == 1;
}

bool Driver::measured1(Session& s, std::uint32_t job, std::uint64_t sourceKey)
{
    if (job == 0 || job != s.measurementJob_ || sourceKey != s.source_.key ||
        Session::checkFloatingPointEnvironment() || !allowed(s, Event::firstStageMeasured))
        return false;
    // State and placement flag are set before placing and planning, which work on the session as
    // it now stands.
    s.state_ = codeOf(SessionState::FirstStageMeasured);
    s.placedFlag_ = 1;
    s.measurementStage_ = 5;
    s.place(s.project_);
    s.requestNeedles();
    s.replan();
    s.refreshEqCurve();
    s.revision_ += 1;
    return true;
}

bool Driver::measured2(Session& s, std::uint32_t job, std::uint64_t sourceKey)
{
    if (job == 0 || job != s.measurementJob_ || sourceKey != s.source_.key ||
        Session::checkFloatingPointEnvironment() || !allowed(s, Event::secondStageMeasured))
        return false;
    s.state_ = codeOf(SessionState::Measured);
    // With the id back at 0, later reports under the old job are refused.
    s.measurementJob_ = 0;
    for (Analyzer a : kUnreported) {
        MeasurementResult& r = s.results_[static_cast<std::size_t>(a)];
        // Slots that already hold another status, such as ready, are left alone.
        if (r.status == MeasurementStatus::pending) {
            r.status = code(MeasurementStatus::willNotCome);
            r.reason = MeasurementReason::notImplemented;
        }
    }
    s.replan();
    s.revision_ += 1;
    return true;
}

bool Driver::mastered(Session& s, std::uint32_t job)
{
    // Also refused when every master slot holds a row, since the next row would lie past the
    // reserved ones.
    if (job == 0 || job != s.masterJob_ || Session::checkFloatingPointEnvironment() || !allowed(s, Event::mastered) ||
        s.masterRowCount_ >= s.masterSlots_)
        return false;
    Kept& row = s.masterRows_[s.masterRowCount_];
    row = Kept{};
    row.master = job;
    row.recipe = s.recipe_;
    // Queries about the master pass the stamp back as their key, checked against the source
    // the master was made of.
    row.stamp = row.recipe.sourceKey;
    s.masterRowCount_ += 1;
    s.noteMasterJob(job, MasterJobState::mastered);
    // While tracing, the master object and its byte count stay; otherwise both are given up here.
    if (s.masterObject_ && !s.tracing_) {
        s.masterObject_.reset();
        s.masterJobBytes_ = 0;
    }
    s.clearRunningMaster();
    s.replan();
    s.revision_ += 1;
    return true;
}

} // namespace korvane::session::detail
