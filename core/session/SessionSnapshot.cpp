// The session's views: the flat record of its whole state built on the fly, the summary and
// the source snapshot built from it, and their owned copies and byte counts.

#include "core/session/Session.h"

#include "core/planner/Findings.h"
#include "core/planner/GlueFinding.h"
#include "core/planner/ObservationFrame.h"
#include "core/planner/ObservationText.h"
#include "core/planner/ReadingText.h"
#include "core/planner/Readings.h"
#include "core/planner/Rules.h"
#include "core/planner/SourceJudgement.h"
#include "core/session/detail/DeviceEditFields.h"
#include "core/session/records/measurement/MeasurementPlan.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace korvane::session {
namespace {

/** A plan value as a view shows it: zero of either sign and NaN as +0. */
double shown(double v)
{
    // Negative zero compares equal to 0.0, so the first test catches both signs; infinities pass
    // through unchanged.
    return v == 0.0 || std::isnan(v) ? 0.0 : v;
}

// Without a live value the project's own machine value stays in place.
void showOver(double& machine, const std::optional<double>& live)
{
    if (live)
        machine = shown(*live);
}

template <class Fields>
std::uint32_t touchedFields(Fields& hand)
{
    // Adds one for each touched field; the leading 0u gives the sum its type and makes an empty
    // field list count as zero.
    return std::apply([](const auto&... field) { return (0u + ... + (field.touched ? 1u : 0u)); },
                      detail::handFields(hand));
}

// Takes the devices by value because touchedFields needs a reference that is not const, while the
// callers hold a const project.
std::uint32_t handEditsOf(Devices devices)
{
    return touchedFields(devices.hpf.hand) + touchedFields(devices.monoBass.hand) + touchedFields(devices.glue.hand) +
           touchedFields(devices.saturation.hand) + touchedFields(devices.tilt.hand) +
           touchedFields(devices.limiter.hand) + touchedFields(devices.dither.hand) + touchedFields(devices.low.hand) +
           touchedFields(devices.bands.hand);
}

} // namespace

// Builds the view afresh from the session's current state. Parts of it, such as the measurements
// and the machine differences, only refer to session memory, so a view must be copied before the
// session changes; snapshot and its siblings do that.
SnapshotView Session::buildView() const
{
    SnapshotView v;
    const detail::Rules& rules = detail::rules();
    const bool loaded = source_.channels != 0;

    v.deviceSet = capabilities_.deviceSet;
    v.state = state_;
    v.mandatoryReady = mandatoryReady();
    v.tempo = tempoForDevice();
    v.readingsStageEnded = false;
    v.audioReleased = loaded && !holdsSource();
    // Asks what storage a master would need and whether it would be accepted, using the same check
    // as the command itself.
    v.canMaster = storageFor(Command{command::Master{}}).code == AnswerCode::Accepted;

    v.placed = placed();
    v.halted = state_ == codeOf(SessionState::Halted);
    v.haltedFrom = state_ == codeOf(SessionState::Halted) ? haltedFrom_ : 0;
    v.mastering = mastering_;
    v.revision = revision_;
    v.project = project_;
    v.recipe = recipe_;
    v.masters = masters();
    v.pendingMaster = pendingToken_;
    v.pendingMasterBytes = static_cast<double>(masterAudioBytes(pendingToken_));
    for (const MasterJobNote& note : masterJobNotes()) {
        MasterJobNote& out = v.jobNotes[v.jobNoteCount++];
        out = note;
        const auto waiting = masterQueue();
        const auto at = std::find_if(waiting.begin(), waiting.end(),
                                     [&note](const QueuedMaster& q) { return q.job == note.job; });
        // The place is the number of jobs ahead: the first one waiting gets 1 while a master is
        // running and 0 otherwise. A job that is not in the queue also gets 0.
        out.place = at == waiting.end() ? 0
                                        : static_cast<std::uint32_t>(at - waiting.begin()) + (masterJob_ != 0 ? 1 : 0);
    }

    // Overlays the plan's live machine values on the view's copy of the project; project_ itself
    // is not changed.
    if (placedFlag_ == 1)
    {
        GlueFields<Value>& glue = v.project.devices.glue.machine;
        const GlueFinding& live = plan_.machineGlue;
        showOver(glue.thresholdDb, live.thresholdDb);
        showOver(glue.ratio, live.ratio);
        showOver(glue.kneeDb, live.kneeDb);
        showOver(glue.attackMs, live.attackMs);
        showOver(glue.releaseMs, live.releaseMs);
        // The knob value is computed from the project's own device, not from the copy being
        // overlaid.
        if (detail::glueTicked(project_.devices.glue))
            glue.upToDb = shown(detail::glueKnob(rules, project_.devices.glue));
        if (detail::saturationTicked(project_.devices.saturation))
            v.project.devices.saturation.machine.drive = shown(detail::saturationKnob(rules, project_.devices.saturation));
    }
    v.handEdits = handEditsOf(project_.devices);

    if (placedFlag_ == 1)
    {
        v.eqCurve = eqCurve_;
        v.eqOnlyCurve = eqOnlyCurve_;
    }

    v.plan = plan_.view;
    v.observations = plan_.observations;

    if (loaded)
    {
        v.sourceReport = sourceReportOf(project_);
        const ObservationFacts facts = ObservationText::facts(v.observations);
        for (std::uint8_t i = 0; i < facts.count; ++i)
            v.observationFacts.facts[i] = facts.entries[i].fact;
        v.observationFacts.count = facts.count;
    }

    v.targetName = targetName();
    v.targetNote = SnapshotText::targetNote(v.targetName);
    v.source = source_;
    if (loaded)
    {
        // Only the shape is filled in, without channel pointers. FirstStage::prepare derives its
        // parameters with the same function, so the view shows the ones used for measuring.
        Pcm shape;
        shape.channelCount = source_.channels;
        shape.frames = source_.frames;
        shape.sampleRate = source_.rate;
        v.measurementParameters = detail::MeasurementPlan::parametersFor(shape);
    }
    v.needlesJob = needlesJob_;
    v.needlesSource = needles_.sourceKey;
    if (needles_.hasNeed)
    {
        v.needlesNeedDb = needles_.needDb;
        // How far the measured true peak lies above the need: a peak of 0.5 against a need of -1
        // gives 1.5. Without a reading the field keeps its default.
        if (const std::optional<double> peak = detail::readingOf(results_[0], "truePeakDb"))
            v.needlesExcessDb = *peak - needles_.needDb;
    }
    v.needlesPhase = needlesPhase_;
    v.needlesBytes = static_cast<double>(needles_.demand.bytes);
    v.needlesLargest = static_cast<double>(needles_.demand.largest);
    v.needlesRunsTruncated = needles_.result && needles_.result->runsTruncated;

    if (loaded)
    {
        v.measurements = results_;
        const SourceReadings readings = ReadingText::source(results_, source_.channels);
        for (std::uint8_t i = 0; i < readings.count; ++i)
            v.readingFacts.facts[i] = readings.entries[i].fact;
        v.readingFacts.count = readings.count;
    }

    v.masterJob = masterJob_;
    v.measurementJob = measurementJob_;
    v.machineDifferences = {machineDifferences_.data(), static_cast<std::size_t>(machineDifferenceCount_)};
    v.measurementPhase = measurementPhase_;
    v.masterPhase = masterPhase_;
    v.damageJob = damageJob_;
    v.damagePhase = damagePhase_;
    v.damageJobs = damageJobs();

    // A loudness mode edited by hand wins over the one in the target's rule row.
    v.loudnessMode = project_.targetEdits.loudnessMode.touched ? project_.targetEdits.loudnessMode.value
                                                               : rules.row(project_.target).loudnessMode;

    // Stays NaN until slot 0 holds an integrated loudness with a value, so a missing measurement
    // can't be taken for 0.
    v.sourceLufs = std::numeric_limits<double>::quiet_NaN();
    const MeasurementResult& loudness = results_[static_cast<std::size_t>(Analyzer::loudness)];
    for (std::size_t i = 0; i < loudness.numberCount; ++i)
    {
        const MeasurementNumber& n = loudness.numbers[i];
        if (n.hasValue && std::string_view(n.name, n.nameLength) == "integratedLufs")
            v.sourceLufs = n.value;
    }

    // Four bytes per float sample, so two channels of 48000 frames are 384000 bytes. Widening the
    // channel count first keeps the product in 64 bits.
    v.sourceAudioBytes = holdsSource() ? static_cast<double>(std::uint64_t{source_.channels} * source_.frames * 4) : 0.0;
    return v;
}

// The returned view refers to the caller's scratch, which must therefore outlive it.
SnapshotView Session::buildSummary(std::span<MeasurementResult> scratch) const
{
    SnapshotView v = buildView();
    const std::size_t n = std::min(v.measurements.size(), scratch.size());
    for (std::size_t i = 0; i < n; ++i)
    {
        // The arrays are removed from a copy, so the session's own results keep theirs. A scratch
        // shorter than the results cuts the list off.
        scratch[i] = v.measurements[i];
        scratch[i].arrays = nullptr;
        scratch[i].arrayCount = 0;
    }
    v.measurements = scratch.first(n);
    v.measurementDetail = false;
    if (capabilities_.stripSummary)
        stripMasterRows(v);
    return v;
}

SnapshotView Session::buildSourceSnapshot() const
{
    SnapshotView v = buildView();
    stripMasterRows(v);
    return v;
}

// Copies the master rows into the session's preallocated buffer and drops their bulky parts there.
// Each call overwrites that buffer, so an earlier stripped view must already have been copied or
// dropped.
void Session::stripMasterRows(SnapshotView& view) const
{
    // Without the buffer the view ends up with no master rows; otherwise the number of slots
    // limits them.
    const std::size_t n = strippedRows_ ? std::min<std::size_t>(view.masters.size(), masterSlots_) : 0;
    for (std::size_t i = 0; i < n; ++i)
    {
        Kept& row = strippedRows_[i];
        row = view.masters[i];
        if (row.landing)
        {
            row.landing->limiterTrace.reset();
            row.landing->cutPeaksTrace.reset();
        }
        if (row.report)
        {
            row.report->crest.numbers = {};
            row.report->crest.reference = {};
            if (row.report->cost)
                row.report->cost->columns = {};
        }
    }
    // Redirects the view to the reduced rows and marks them as lacking detail.
    view.masters = {strippedRows_.get(), n};
    view.masterDetail = false;
}

Snapshot Session::snapshot() const
{
    return Snapshot::copy(buildView());
}

std::uint64_t Session::snapshotBytes() const
{
    // Measures the same view that snapshot copies, so the two agree as long as the session does
    // not change in between.
    return Snapshot::storageFor(buildView());
}

Snapshot Session::summary() const
{
    // Lives until the copy has been made, which is as long as the view needs it.
    std::array<MeasurementResult, kAnalyzerCount> scratch{};
    return Snapshot::copy(buildSummary(scratch));
}

std::uint64_t Session::summaryBytes() const
{
    std::array<MeasurementResult, kAnalyzerCount> scratch{};
    return Snapshot::storageFor(buildSummary(scratch));
}

Snapshot Session::sourceSnapshot() const
{
    return Snapshot::copy(buildSourceSnapshot());
}

std::uint64_t Session::sourceSnapshotBytes() const
{
    // Building this view also refills the shared buffer of stripped rows, even though only a size
    // is asked for.
    return Snapshot::storageFor(buildSourceSnapshot());
}

} // namespace korvane::session
