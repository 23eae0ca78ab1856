// The needles job: whether the loaded source's peaks need the excursion analysis for the
// project's loudness target, the analysis run over the source in engine steps, and its result
// published as the needles slot.

#include "core/config/Config.h"
#include "core/planner/PlanInputs.h"
#include "core/planner/Readings.h"
#include "core/planner/Rules.h"
#include "core/session/records/measurement/MeasurementText.h"
#include "core/session/Session.h"
#include "core/text/Facts.h"

#include <bit>
#include <cmath>
#include <new>

namespace korvane::session {

namespace {

// Turns the loudness need into a peak threshold and measures the source's peak excursions against
// it, one step per call. requestNeedles keeps a job that still answers, or clears the slot and
// opens a new one with its storage figure and step count. stepNeedles prepares the analysis on its
// first call, feeds it on later ones and finishes it on the last, either in 1024-frame pieces or
// in rounds of stretches that runNeedlesUnit can measure beforehand. The methods share
// needlesJob_, where zero means no job, so stepNeedles sends its notices before zeroing it.
constexpr std::uint32_t kLastJobId = 4294967295u;
constexpr std::uint64_t kFeedFrames = 1024;
// The longest source whose step count still fits 32 bits: it makes 4294967293 pieces of 1024
// frames, and the two extra steps bring that to 4294967295.
constexpr std::uint64_t kMostFrames = (std::uint64_t{1} << 42) - 3072;
constexpr std::uint64_t kPerChannelBytes = 18864;
constexpr std::uint64_t kDemandBytes = 3497736;
constexpr std::uint64_t kAnalysisBytes = 3185224;
constexpr std::uint64_t kOutOfRangeBytes = 39496;
/** The run list: 65,536 runs of 48 bytes. */
constexpr std::uint64_t kRunListBytes = 3145728;
constexpr std::int32_t kRunCapacity = 65536;
/** When the needles run in units: frames of a stretch (a unit) and stretches of a round. */
constexpr std::int64_t kStretchFrames = 16384;
constexpr std::int32_t kRoundStretches = 8;

/** End codes of a failed job. */
constexpr std::uint8_t kEndRefused = 1;
constexpr std::uint8_t kEndMemory = 3;
constexpr std::uint8_t kEndSuperseded = 5;

bool supportedShape(double thresholdDb, std::uint32_t channels, std::uint32_t rate)
{
    // A NaN threshold fails the first comparison, so it is refused together with values beyond 200
    // dB either way.
    return std::fabs(thresholdDb) <= 200.0 && channels >= 1 && channels <= 16 && rate >= 8000 && rate <= 768000;
}

/** Continues an FNV-1a 64 hash over the threshold's bit pattern, lowest byte first. */
std::uint64_t keyed(std::uint64_t key, double threshold)
{
    // The bit pattern is hashed rather than the value, so thresholds that differ in the last bit
    // get different keys, as do 0.0 and -0.0. This matches the bitwise comparison in
    // requestNeedles.
    std::uint64_t bits = std::bit_cast<std::uint64_t>(threshold);
    for (int i = 0; i < 8; ++i)
    {
        key ^= bits & 0xFF;
        key *= 1099511628211ull;
        bits >>= 8;
    }
    return key;
}

} // namespace

std::uint32_t Session::needlesJob() const
{
    return needlesJob_;
}

// Answers the first condition that fails, and the storage figure when none does; a stereo source
// needs 2 x 18864 + 3497736 = 3535464 bytes. The byte fields are filled in on acceptance alone, so
// a caller must look at the code before using them.
Checked Session::needlesStorage(double thresholdDb) const
{
    Checked c;
    if (checkFloatingPointEnvironment())
        c.code = codeOf(AnswerCode::FloatingPointEnvironment);
    else if (source_.channels == 0)
        c.code = codeOf(AnswerCode::NoSource);
    else if (source_.frames > kMostFrames)
        c.code = codeOf(AnswerCode::TooLong);
    else if (!supportedShape(thresholdDb, source_.channels, source_.rate))
        c.code = codeOf(AnswerCode::OutOfDomain);
    else
    {
        c.bytes = kPerChannelBytes * source_.channels + kDemandBytes;
        c.largest = kRunListBytes;
    }
    return c;
}

// Drops any job without a notice and leaves the slot at willNotCome. The row takes over the old
// needles_.key here, which is why requestNeedles writes the key again after computing the new one.
void Session::clearNeedles()
{
    needlesJob_ = 0;
    needles_.analysis.reset();
    needles_.dropStretches();
    MeasurementResult& r = results_[static_cast<std::size_t>(Analyzer::needles)];
    r = MeasurementResult{};
    r.analyzer = static_cast<std::uint8_t>(Analyzer::needles);
    r.status = code(MeasurementStatus::willNotCome);
    r.reason = MeasurementReason::pending;
    r.key = needles_.key;
    needles_.result.reset();
}

// Called whenever the need may have changed; repeated calls are cheap because an unchanged
// threshold returns early. Otherwise the slot is cleared and ends up either pending with a new job
// id, or at willNotCome with the reason for it.
void Session::requestNeedles()
{
    if (measureOnly_)
        return;
    MeasurementResult& r = results_[static_cast<std::size_t>(Analyzer::needles)];
    const MeasurementResult& loudness = results_[static_cast<std::size_t>(Analyzer::loudness)];
    const double truePeak = detail::readingOf(loudness, "truePeakDb").value_or(0.0);
    // A running master's needles follow the project it was asked for, not later edits.
    const Project& project = masterJob_ != 0 ? recipe_.project : project_;
    const std::optional<double> need = detail::needlesNeedOf(project, results_, source_.channels);
    // The threshold lies the needed decibels below the true peak: a peak of -0.2 with a need of 5
    // gives -5.2.
    const double threshold = need ? truePeak - *need : 0.0;
    // Keeps what is there when source and threshold are the same to the bit and the job is running
    // or its result is ready. A job that failed does not match, so the same request starts it
    // again.
    if (need && needles_.sourceKey == source_.key && needles_.thresholdKnown &&
        std::bit_cast<std::uint64_t>(needles_.thresholdDbTp) == std::bit_cast<std::uint64_t>(threshold) &&
        (needlesJob_ != 0 || r.status == MeasurementStatus::ready))
        return;

    clearNeedles();
    needles_.sourceKey = source_.key;
    needles_.needDb = need.value_or(0.0);
    needles_.hasNeed = need.has_value();
    needles_.thresholdDbTp = threshold;
    needles_.thresholdKnown = need.has_value();
    // The threshold is part of the key, so results for two loudness targets on one source can be
    // told apart. Without a need the plain measurement key stands in.
    needles_.key = need ? keyed(measurementKey_, threshold) : measurementKey_;
    r.key = needles_.key;
    needlesPhase_ = {};
    needles_.demand = {};

    if (!holdsSource() || source_.channels == 0)
    {
        r.reason = MeasurementReason::unsupported;
        return;
    }
    if (!need)
    {
        // Loudness that is ready yet gives no need is reported as no signal; otherwise the slot
        // passes on why loudness itself is not there.
        r.reason = loudness.status == MeasurementStatus::ready ? MeasurementReason::noSignal : loudness.reason;
        return;
    }
    const double little =
        detail::numberAt(detail::rules().engine.find("limiter").find("peakClipper").find("littleNeedDb"));
    // Computed ahead of the finite checks without harm: a threshold that is not finite fails
    // supportedShape, and both paths end in the reason unsupported.
    const Checked storage = needlesStorage(threshold);
    if (!std::isfinite(*need) || !std::isfinite(threshold))
        r.reason = MeasurementReason::unsupported;
    else if (*need <= little)
        r.reason = MeasurementReason::needNotAbove3;
    else if (storage.code != AnswerCode::Accepted)
        r.reason = MeasurementReason::unsupported;
    else if (jobCounter_ == kLastJobId)
        r.reason = MeasurementReason::capacity;
    else
    {
        jobCounter_ += 1;
        needlesJob_ = jobCounter_;
        r.status = code(MeasurementStatus::pending);
        r.reason = MeasurementReason::pending;
        needles_.demand = storage;
        Phase phase;
        phase.kind = PhaseKind::analyse;
        phase.fraction = 0.0;
        phase.version = config::Config::versions().full;
        phase.step = 0;
        // One step to prepare, one per started piece of 1024 frames and one to finish. 100000
        // frames make 98 pieces and so 100 steps. stepNeedles ends the job when its count reaches
        // this figure, so the two must agree.
        phase.steps = static_cast<std::uint32_t>(
            std::min<std::uint64_t>((source_.frames + kFeedFrames - 1) / kFeedFrames + 2, 4294967295u));
        PhaseAnalyzers running;
        running.items[0] = {Analyzer::needles, 0.0};
        running.count = 1;
        phase.analyzers = running;
        needlesPhase_ = phase;
    }
}

// Sends the slot's current row to the listeners. It reads needlesJob_, so it has to run before the
// job id is zeroed.
void Session::needlesChanged()
{
    const MeasurementResult& r = results_[static_cast<std::size_t>(Analyzer::needles)];
    Notification n;
    n.job = needlesJob_;
    n.kind = NotificationKind::analyzer;
    n.result = {Analyzer::needles, r.status, r.reason, r.key, source_.key, revision_, r.frames, r.total, r.done,
                r.complete};
    emit(n);
}

// Advances the job by one step: prepare, feed or finish, chosen from the state of the analysis and
// the frames fed so far. A failure inside any of them goes through the local handler, which closes
// the job and skips the shared progress code at the end.
void Session::stepNeedles()
{
    if (needlesJob_ == 0)
        return;
    MeasurementResult& r = results_[static_cast<std::size_t>(Analyzer::needles)];
    // Ends the job with a reason. The row's pointers are cleared before the result object is
    // released, so the slot never refers to freed storage, and both notices go out while the job
    // id is still set.
    const auto fail = [&](MeasurementReason reason, std::uint8_t end, double total) {
        r.status = code(MeasurementStatus::willNotCome);
        r.reason = reason;
        r.numbers = nullptr;
        r.numberCount = 0;
        r.arrays = nullptr;
        r.arrayCount = 0;
        Notification n;
        n.job = needlesJob_;
        n.kind = NotificationKind::fault;
        n.fault = end;
        n.faultBytes = total;
        n.faultFact.assign(text::Fact::of(MeasurementText::fact(reason)));
        emit(n, needlesPhase_);
        needlesChanged();
        needlesJob_ = 0;
        needles_.analysis.reset();
        needles_.result.reset();
        needles_.dropStretches();
    };

    analysis::PeakExcursions* a = needles_.analysis.get();
    if (a == nullptr)
    {
        // The budget is asked on the first step, not when the job is requested, so the answer
        // reflects the memory in use when the work begins.
        const Checked granted = demand(needles_.demand);
        if (granted.code != AnswerCode::Accepted)
            return fail(MeasurementReason::memory, kEndMemory, granted.total);
        auto made = std::unique_ptr<analysis::PeakExcursions>(new (std::nothrow) analysis::PeakExcursions);
        auto result = std::unique_ptr<detail::NeedlesResult>(new (std::nothrow) detail::NeedlesResult);
        if (!made || !result)
            return fail(MeasurementReason::memory, kEndMemory, liveBytes() + static_cast<double>(needles_.demand.bytes));
        made->thresholdDbTp = needles_.thresholdDbTp;
        made->mergeMs = 1.0;
        made->classBoundsMs = {0.5, 1.0, 2.0, 5.0};
        made->runCapacity = kRunCapacity;
        // These three stamps are compared with the session on later steps; if the source, the key
        // or the job has changed meanwhile, the step ends the job as cancelled.
        made->sourceKey = needles_.sourceKey;
        made->needlesKey = needles_.key;
        made->jobId = needlesJob_;
        made->bytes = supportedShape(needles_.thresholdDbTp, source_.channels, source_.rate)
                          ? kPerChannelBytes * source_.channels + kAnalysisBytes
                          : kOutOfRangeBytes;
        bool prepared = false;
        try
        {
            // prepare may throw on allocation. The objects are still held by local pointers then,
            // so they are freed on the way out and needles_ stays without an analysis.
            prepared = made->prepare(static_cast<std::int32_t>(source_.channels), static_cast<double>(source_.rate));
        }
        catch (const std::bad_alloc&)
        {
            return fail(MeasurementReason::memory, kEndMemory, liveBytes() + static_cast<double>(needles_.demand.bytes));
        }
        needles_.analysis = std::move(made);
        needles_.result = std::move(result);
        if (!prepared)
            return fail(MeasurementReason::unsupported, kEndRefused, 0.0);
        // An owner that runs units measures a held source of more than a round in stretches;
        // without their storage the job feeds itself.
        needles_.dropStretches();
        // A source of up to 16384 frames fits one stretch and is fed directly; longer ones get
        // storage for a round of eight stretches.
        if (unitLanding_ && holdsSource() && source_.frames > static_cast<std::uint64_t>(kStretchFrames))
        {
            try
            {
                needles_.stretches.resize(kRoundStretches);
                for (analysis::ExcursionStretch& stretch : needles_.stretches)
                    if (!needles_.analysis->sizeStretch(stretch, static_cast<std::int32_t>(source_.channels), kStretchFrames))
                    {
                        needles_.dropStretches();
                        break;
                    }
            }
            catch (const std::bad_alloc&)
            {
                // Running out of memory here does not fail the job: with no stretches left, later
                // steps take the branch that pushes 1024 frames at a time.
                needles_.dropStretches();
            }
        }
    }
    else if (a->jobId != needlesJob_ || a->sourceKey != source_.key || a->needlesKey != needles_.key)
        return fail(MeasurementReason::cancelled, kEndSuperseded, 0.0);
    else if (a->framesFed < source_.frames && !needles_.stretches.empty())
    {
        // A round's stretches, each a unit the owner may run on its own thread: whatever of them
        // is left is measured here, then all are taken in source order and the next round opens.
        const float* channels[2] = {sourceChannel(0), source_.channels > 1 ? sourceChannel(1) : nullptr};
        // No open round means this call merely opens the first one; it reports no progress, as no
        // frames have been fed.
        const bool opening = needles_.round == 0;
        std::uint64_t chunks = 0;
        for (std::int32_t k = 0; k < needles_.round; ++k)
        {
            analysis::ExcursionStretch& stretch = needles_.stretches[static_cast<std::size_t>(k)];
            while (!a->measureStretch(stretch, channels, kStretchFrames))
            {
            }
            // Read before the stretch is handed over, so the count does not depend on what
            // takeStretch leaves in it.
            const auto frames = static_cast<std::uint64_t>(stretch.frames);
            if (!a->takeStretch(stretch))
                return fail(MeasurementReason::unsupported, kEndRefused, 0.0);
            a->framesFed += frames;
            chunks += (frames + kFeedFrames - 1) / kFeedFrames;
        }
        needles_.round = 0;
        r.frames = static_cast<std::int64_t>(a->framesFed);
        // Opens up to eight stretches, the last one shortened to the source's end. When everything
        // is fed the loop opens none, round stays 0 and the next call goes on to finish.
        for (std::int32_t k = 0; k < kRoundStretches && a->framesFed + static_cast<std::uint64_t>(k) * kStretchFrames < source_.frames; ++k)
        {
            const std::uint64_t from = a->framesFed + static_cast<std::uint64_t>(k) * kStretchFrames;
            const auto frames = static_cast<std::int64_t>(std::min<std::uint64_t>(kStretchFrames, source_.frames - from));
            if (!a->beginStretch(needles_.stretches[static_cast<std::size_t>(k)], static_cast<std::int64_t>(from), frames))
                return fail(MeasurementReason::unsupported, kEndRefused, 0.0);
            // Raised after the stretch has begun, so needlesUnits never offers one that is not set
            // up.
            needles_.round = k + 1;
        }
        // A round just opened has fed nothing yet: its frames are told when it closes.
        if (opening)
            return;
        // The shared code below adds one more step, hence the minus one: a full round of 8 x 16 =
        // 128 pieces adds 127 here.
        needlesPhase_.step += static_cast<std::uint32_t>(chunks - 1);
    }
    else if (a->framesFed < source_.frames)
    {
        const std::uint64_t n = std::min(source_.frames - a->framesFed, kFeedFrames);
        // push takes pointers to the next unfed frame, whereas the stretches above get the
        // source's start and carry their own position.
        const float* channels[2] = {sourceChannel(0) + a->framesFed,
                                    source_.channels > 1 ? sourceChannel(1) + a->framesFed : nullptr};
        if (!a->push(channels, static_cast<std::int32_t>(source_.channels), static_cast<std::int64_t>(n)))
            return fail(MeasurementReason::unsupported, kEndRefused, 0.0);
        a->framesFed += n;
        r.frames = static_cast<std::int64_t>(a->framesFed);
    }
    else
    {
        if (!a->finish())
            return fail(MeasurementReason::unsupported, kEndRefused, 0.0);
        needles_.result->read(*a, r);
    }

    Phase& phase = needlesPhase_;
    phase.step += 1;
    phase.fraction = phase.steps != 0 ? static_cast<double>(phase.step) / static_cast<double>(phase.steps) : 1.0;
    if (phase.analyzers)
        phase.analyzers->items[0].fraction = phase.fraction;
    Notification progress;
    progress.job = needlesJob_;
    progress.kind = NotificationKind::progress;
    progress.phase = phase;
    emit(progress);
    // Until the last step the call ends here; after it the finished slot is announced and the job
    // closed.
    if (phase.step < phase.steps)
        return;
    needlesChanged();
    if (needles_.result && needles_.result->runsTruncated)
    {
        Notification truncated;
        truncated.job = needlesJob_;
        truncated.kind = NotificationKind::fact;
        truncated.fact.assign(text::Fact::of(text::facts::needlesRunsTruncated));
        emit(truncated);
    }
    // needles_.result is kept, since the slot's row was read from it; clearNeedles or a failing
    // job releases it.
    needlesJob_ = 0;
    needles_.analysis.reset();
    needles_.dropStretches();
}

// How many stretches of the open round can be run as units. It is 0 before the first step has
// prepared the analysis and whenever the job feeds itself.
std::int32_t Session::needlesUnits() const
{
    return needlesJob_ != 0 && needles_.analysis ? needles_.round : 0;
}

// Measures part of one stretch and answers running until it is done. The budget is raised to at
// least 1, so a zero or negative one still asks for progress. Taking the stretch into the analysis
// is left to stepNeedles, which keeps the source order.
units::StepResult Session::runNeedlesUnit(std::int32_t unit, std::int64_t budget)
{
    if (unit < 0 || unit >= needlesUnits())
        return units::StepResult::failed;
    const float* channels[2] = {sourceChannel(0), source_.channels > 1 ? sourceChannel(1) : nullptr};
    analysis::ExcursionStretch& stretch = needles_.stretches[static_cast<std::size_t>(unit)];
    return needles_.analysis->measureStretch(stretch, channels, std::max<std::int64_t>(budget, 1))
               ? units::StepResult::done
               : units::StepResult::running;
}

} // namespace korvane::session
