// The waveform index of the loaded source: its storage demanded once, then 1,024 frames a step,
// with its progress and, once finished, its result and status sentence.

#include "core/config/Config.h"
#include "core/session/Session.h"
#include "core/numbers/StorageOverflow.h"
#include "core/text/Facts.h"
#include "core/text/Terms.h"

#include <algorithm>

namespace korvane::session {

namespace {

constexpr std::uint64_t kStepFrames = 1024;
// One below the largest 32-bit value, so the 1 that stepWaveform adds after clamping to it still
// fits a std::uint32_t.
constexpr std::uint64_t kMostSteps = 4294967294u;

} // namespace

// The session's own index takes over as soon as it is started, even while it is unfinished. If
// there is no shared copy either, the caller gets an index that is not started.
const detail::WaveformIndex& Session::waveformState() const
{
    // A session that adopted a source analysis reads the analysis's copy of the index.
    if (!waveform_.started && sharedAnalysis_ != nullptr && sharedAnalysis_->waveform() != nullptr)
        return *sharedAnalysis_->waveform();
    return waveform_;
}

// Each call does one thing: it ends a skipped index, prepares the storage, or pushes one stretch
// of frames. The preparing call pushes no frames. Every path that ends the index sets both
// w.finished and finishing: the first turns later calls away, the second sends the result in this
// call.
void Session::stepWaveform()
{
    detail::WaveformIndex& w = waveform_;
    if (w.finished)
        return;
    MeasurementResult& r = results_[static_cast<std::size_t>(Analyzer::waveform)];
    const std::uint64_t frames = source_.frames;
    bool finishing = false;
    if (!w.started && waveformSkipped_)
    {
        // Started is set along with finished, so waveformState answers with this session's own
        // index from here on and not with a shared one.
        w.started = true;
        w.finished = true;
        finishing = true;
        r.status = code(MeasurementStatus::willNotCome);
        r.reason = MeasurementReason::cancelled;
    }
    else if (!w.started)
    {
        // Set before the storage is asked for, so a refusal is not tried again by a later call.
        w.started = true;
        const detail::WaveformIndex::Geometry g =
            detail::WaveformIndex::geometry(source_.rate, source_.channels, frames);
        // The checks below stop at the first failure: an unsupported geometry demands nothing, and
        // prepare runs only after the demand was accepted.
        Checked asked;
        asked.bytes = g.bytes;
        asked.largest = g.nodeCount * 256;
        // The geometry's checks are prepare's own, so a granted prepare fails only when its
        // storage cannot be had: that ends the index for memory like a refused budget.
        const bool granted = g.supported && demand(asked).code == AnswerCode::Accepted &&
                             w.prepare(source_.rate, source_.channels, frames);
        if (!granted)
        {
            w.finished = true;
            finishing = true;
            r.status = code(MeasurementStatus::willNotCome);
            r.reason = g.supported ? MeasurementReason::memory : MeasurementReason::unsupported;
        }
        else
            w.bytesHeld = g.bytes;
    }
    else
    {
        // The last stretch may be short: with 2,048 of 2,500 frames done, n is 452.
        const std::uint64_t n = std::min(frames - w.framesDone, kStepFrames);
        const float* channels[2] = {sourceChannel(0) + w.framesDone,
                                    source_.channels > 1 ? sourceChannel(1) + w.framesDone : nullptr};
        // Unlike a refused prepare, a failed push is not turned into a status of the result.
        if (!w.push(channels, source_.channels, n))
            detail::storageOverflow();
        r.frames = static_cast<std::int64_t>(w.framesDone);
        // Both must hold before the result is published; until then the call only reports
        // progress.
        if (w.ready && w.framesDone == frames)
        {
            // The names are string literals, so the pointers put into w.numbers outlive this call.
            static constexpr std::string_view kNames[4] = {"leafFrames", "envelopeBoxFrames", "rightPresent",
                                                           "sidePresent"};
            const double stereo = source_.channels == 2 ? 1.0 : 0.0;
            const double values[4] = {static_cast<double>(w.leafFrames), static_cast<double>(w.envelopeBoxFrames),
                                      stereo, stereo};
            for (std::size_t i = 0; i < 4; ++i)
                w.numbers[i] = {kNames[i].data(), kNames[i].size(), values[i], true, MeasurementReason::none, 0};
            r.status = code(MeasurementStatus::ready);
            r.reason = MeasurementReason::none;
            r.complete = true;
            // The result borrows the numbers from waveform_, so they must stay in place as long as
            // the result is read.
            r.numbers = w.numbers.data();
            r.numberCount = w.numbers.size();
            w.finished = true;
            finishing = true;
        }
    }

    // The guard keeps a source without frames from dividing by zero.
    const double done = frames != 0 ? static_cast<double>(w.framesDone) / static_cast<double>(frames) : 0.0;
    Phase phase;
    phase.kind = PhaseKind::analyse;
    // The index fills only the first twentieth of the phase: with half the frames done the phase
    // says 0.025, while the analyser's own entry below says 0.5.
    phase.fraction = 0.05 * done;
    phase.version = config::Config::versions().full;
    // The added 1 counts the preparing call. A source of 2,048 frames reports step 1 of 3 once
    // prepared, then 2 of 3 and 3 of 3.
    phase.step = static_cast<std::uint32_t>(std::min(w.framesDone / kStepFrames, kMostSteps) + 1);
    phase.steps = static_cast<std::uint32_t>(std::min((frames + kStepFrames - 1) / kStepFrames, kMostSteps) + 1);
    PhaseAnalyzers running;
    running.items[0] = {Analyzer::waveform, done};
    running.count = 1;
    phase.analyzers = running;
    measurementPhase_ = phase;

    // Sent after the branches above have settled r, whose fields are copied into the event. A
    // finishing call emits the result, its sentence and then the progress: three records, within
    // the eight that Session::step keeps free for a unit.
    if (finishing)
    {
        Notification event;
        event.job = measurementJob_;
        event.kind = NotificationKind::analyzer;
        event.result = {Analyzer::waveform, r.status, r.reason, r.key, source_.key, revision_,
                        r.frames, r.total, r.done, r.complete};
        emit(event);
        const text::Term status = r.status == MeasurementStatus::ready                          ? text::terms::measurementStatusReady
                                  : r.reason == MeasurementReason::memory ? text::terms::measurementStatusMemory
                                                                          : text::terms::measurementStatusUnsupported;
        Notification sentence;
        sentence.job = measurementJob_;
        sentence.kind = NotificationKind::fact;
        sentence.fact.assign(text::Fact::of(text::facts::analyzerStatus, text::Arg::term(text::terms::analyzerWaveform),
                                            text::Arg::term(status)));
        emit(sentence);
    }
    Notification progress;
    progress.job = measurementJob_;
    progress.kind = NotificationKind::progress;
    progress.phase = phase;
    emit(progress);
}

} // namespace korvane::session
