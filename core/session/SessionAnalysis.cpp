// Source analysis reuse: the finished measurement of a source taken out as a SourceAnalysis, and
// its adoption by a later session that loads the same audio measured the same way.

#include "core/session/Session.h"

#include "core/session/records/Answer.h"

#include <algorithm>
#include <new>

namespace korvane::session {
namespace {

/** The bytes a session's own table of an adopted forensics result's numbers holds. */
constexpr std::uint64_t kForensicsTableBytes = 28200;

/** Whether the session's waveform index holds its arrays. */
bool holdsWaveform(const detail::WaveformIndex& w)
{
    // Either array is enough: an index with only leaf states still needs copying and still counts
    // toward storage.
    return w.nodes != nullptr || w.leafStates != nullptr;
}

/** A copy of a finished waveform index, arrays included; null when the platform cannot supply
    it or the index holds arrays it has not filled. */
std::unique_ptr<detail::WaveformIndex> copyOf(const detail::WaveformIndex& w)
{
    // Both arrays are copied at their full counts below, so a partly filled index is refused here
    // rather than copied with boxes or states that were never written.
    if (holdsWaveform(w) && (w.framesDone != w.frames || w.leavesDone != w.leafCount))
        return nullptr;
    std::unique_ptr<detail::WaveformIndex> c(new (std::nothrow) detail::WaveformIndex);
    if (!c)
        return nullptr;
    if (w.nodes)
    {
        // The copy gets arrays of its own, so it does not depend on how long the session keeps its
        // index. Every early return drops what was already allocated through the unique pointers.
        c->nodes.reset(new (std::nothrow) detail::EnvelopeBox[w.nodeCount]);
        if (!c->nodes)
            return nullptr;
        std::copy_n(w.nodes.get(), w.nodeCount, c->nodes.get());
    }
    if (w.leafStates)
    {
        c->leafStates.reset(new (std::nothrow) detail::WaveFilterState[w.leafCount]);
        if (!c->leafStates)
            return nullptr;
        std::copy_n(w.leafStates.get(), w.leafCount, c->leafStates.get());
    }
    c->ready = w.ready;
    c->leafCount = w.leafCount;
    c->nodeCount = w.nodeCount;
    c->envelopeBoxFrames = w.envelopeBoxFrames;
    c->leafFrames = w.leafFrames;
    c->frames = w.frames;
    c->framesDone = w.framesDone;
    c->leavesDone = w.leavesDone;
    c->levelStart = w.levelStart;
    c->levelCount = w.levelCount;
    c->channels = w.channels;
    c->levels = w.levels;
    c->meter = w.meter;
    c->numbers = w.numbers;
    c->bytesHeld = w.bytesHeld;
    c->started = w.started;
    c->finished = w.finished;
    return c;
}

} // namespace

// The figure is flat, whatever numberCount says, because adoptAnalysis allocates the table at
// kMostNumbers entries. It is zero when no table was made.
std::uint64_t Session::adoptedForensicsBytes() const
{
    return adoptedForensics_ ? kForensicsTableBytes : 0;
}

// Says what sourceAnalysis would need, or why it would refuse. The refusals run from the most
// basic: no source, then no audio, then not measured.
Checked Session::sourceAnalysisStorage(bool withWaveform) const
{
    Checked c;
    if (source_.channels == 0)
    {
        c.code = codeOf(AnswerCode::NoSource);
        return c;
    }
    // A session that itself runs on an adopted analysis answers NotMeasured, so an adopted
    // measurement is not taken out a second time.
    if (!holdsSource() || sharedAnalysis_ != nullptr)
    {
        c.code = codeOf(!holdsSource() ? AnswerCode::NoAudio : AnswerCode::NotMeasured);
        return c;
    }
    // The record must be finished and carry the current measurement key, with no job running. A
    // waveform index that was never started is no obstacle; one started but unfinished is.
    if (measurementJob_ != 0 || state_ != codeOf(SessionState::Measured) || !sourceMeasurement_ || sourceMeasurement_->key != measurementKey_ ||
        !sourceMeasurement_->finished || (waveform_.started && !waveform_.finished))
    {
        c.code = codeOf(AnswerCode::NotMeasured);
        return c;
    }
    // bytes is the sum of the blocks and largest the biggest single one: blocks of 10, 40 and 25
    // bytes would give 75 and 40.
    c.bytes = OwnedMeasurements::storageFor(results_) + SourceAnalysis::kRecordBytes;
    c.largest = std::max(SourceAnalysis::kRecordBytes, OwnedMeasurements::largestBlockFor(results_));
    if (withWaveform && holdsWaveform(waveform_))
    {
        c.bytes += SourceAnalysis::kWaveformBytes + SourceAnalysis::waveformArrayBytes(waveform_);
        const std::uint64_t nodes = waveform_.nodes ? waveform_.nodeCount * sizeof(detail::EnvelopeBox) : 0;
        const std::uint64_t leaves = waveform_.leafStates ? waveform_.leafCount * sizeof(detail::WaveFilterState) : 0;
        c.largest = std::max({c.largest, SourceAnalysis::kWaveformBytes, nodes, leaves});
    }
    return demand(c);
}

// Returns null on refusal and on lack of memory alike. A caller that needs the reason asks
// sourceAnalysisStorage with the same flag.
std::unique_ptr<SourceAnalysis> Session::sourceAnalysis(bool withWaveform) const
{
    if (sourceAnalysisStorage(withWaveform).code != AnswerCode::Accepted)
        return nullptr;
    std::unique_ptr<SourceAnalysis> analysis(new (std::nothrow) SourceAnalysis);
    if (!analysis)
        return nullptr;
    if (withWaveform && holdsWaveform(waveform_))
    {
        analysis->waveform_ = copyOf(waveform_);
        if (!analysis->waveform_)
            return nullptr;
    }
    analysis->key_ = measurementKey_;
    analysis->bitDepth_ = source_.bitDepth;
    // The other allocations here report failure as null, while this copy can throw; the catch
    // brings both to the same null result.
    try
    {
        analysis->measurements_ = OwnedMeasurements::copy(results_);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
    analysis->measurementPhase_ = measurementPhase_;
    analysis->measurementStage_ = measurementStage_;
    return analysis;
}

// The offer stands only while this one Load is applied, so later commands cannot pick it up. If
// the Load adopts it, the session keeps the pointer, and the analysis must then stay alive for as
// long as the session uses it.
Answer Session::loadAnalysed(const command::Load& load, const SourceAnalysis* analysis)
{
    offeredAnalysis_ = analysis;
    const Answer answer = apply(Command{load});
    offeredAnalysis_ = nullptr;
    return answer;
}

const SourceAnalysis* Session::sharedAnalysis() const
{
    return sharedAnalysis_;
}

// Needs offeredAnalysis_ to be set, since it is dereferenced unchecked. Switches the session to
// the analysis's results, drops its own measuring records, then marks itself measured and placed.
void Session::adoptAnalysis()
{
    const SourceAnalysis& analysis = *offeredAnalysis_;
    sharedAnalysis_ = offeredAnalysis_;
    const std::span<const MeasurementResult> adopted = analysis.results();
    const std::size_t count = std::min(adopted.size(), kAnalyzerCount);
    for (std::size_t a = 0; a < count; ++a)
    {
        // The needles are always the session's own.
        if (a == static_cast<std::size_t>(Analyzer::needles))
            continue;
        // The result now comes from the analysis, so the session's own storage for this analyser
        // is emptied.
        results_[a] = adopted[a];
        ownedResults_[a] = OwnedMeasurements{};
    }
    // Counted afresh rather than adjusted, so what the needles own, skipped by the loop, stays in
    // the sum.
    ownedResultBytes_ = 0;
    for (const OwnedMeasurements& owned : ownedResults_)
        ownedResultBytes_ += OwnedMeasurements::storageFor(owned.view());

    // Nothing is left to measure: the first stage's records go, the adopted bytes count instead.
    readings_.reset();
    workspace_.reset();
    waveform_.reset();

    constexpr std::size_t forensics = static_cast<std::size_t>(Analyzer::forensics);
    const std::size_t numbers = count > forensics ? results_[forensics].numberCount : 0;
    // The table has room for kMostNumbers entries, so a count outside 1 to that limit is not
    // copied. Without a table the result goes on using the analysis's own numbers.
    if (numbers >= 1 && numbers <= MeasurementResult::kMostNumbers)
    {
        std::unique_ptr<MeasurementNumber[]> table(new (std::nothrow) MeasurementNumber[MeasurementResult::kMostNumbers]);
        if (table)
        {
            std::copy_n(results_[forensics].numbers, numbers, table.get());
            // The pointer is taken before the move, after which table would be null.
            results_[forensics].numbers = table.get();
            adoptedForensics_ = std::move(table);
        }
    }

    // The source analysers' record reads as finished, every stage taken.
    auto finished = std::unique_ptr<detail::SourceMeasurementState>(new (std::nothrow) detail::SourceMeasurementState);
    // If the platform cannot supply the record, sourceMeasurement_ ends up null and the adoption
    // still goes through.
    if (finished)
    {
        finished->key = measurementKey_;
        finished->stage = detail::SourceMeasurementState::kClosing;
        finished->warningsDone = true;
        finished->needlesRequested = true;
        finished->stageStarted = true;
        finished->lowEndDone = true;
        finished->finished = true;
    }
    sourceMeasurement_ = std::move(finished);

    state_ = codeOf(SessionState::Measured);
    measurementJob_ = 0;
    measurementStage_ = analysis.measurementStage();
    measurementPhase_ = analysis.measurementPhase();
    // Placing comes last, when the results, state and stage are already those of the analysis. The
    // flag also lets refreshEqCurve and the project export run.
    placedFlag_ = 1;
    place(project_);
}

} // namespace korvane::session
