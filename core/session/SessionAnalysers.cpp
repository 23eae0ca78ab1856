// The loaded source's second measurement stage: after the first stage it hands out the source
// warnings one a call, asks for the needles, closes the first stage, then takes the source
// analysers in their fixed order and closes the stage once every one has been taken.

#include "core/planner/Readings.h"
#include "core/planner/Rules.h"
#include "core/session/Session.h"
#include "core/session/SourceAnalyserUnits.h"
#include "core/session/detail/measurement/AnalyserSteps.h"
#include "core/session/detail/DebugBound.h"
#include "core/session/detail/Driver.h"
#include "core/session/detail/measurement/SourceProgress.h"
#include "core/session/detail/measurement/SourceWarnings.h"
#include "core/numbers/StorageOverflow.h"
#include "core/text/Terms.h"
#include "core/config/Config.h"
#include "core/text/Facts.h"
#include "core/text/NumberStyle.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <span>
#include <string_view>

namespace korvane::session {

namespace {

/** The analyser of each stage, in the order the stages run. */
constexpr std::array<Analyzer, 9> kStageAnalyzers{
    Analyzer::lowEnd, Analyzer::lowEnd150, Analyzer::infraLow, Analyzer::forensics, Analyzer::stereo,
    Analyzer::crest,  Analyzer::hum,       Analyzer::bursts,   Analyzer::tempo,
};

/** Whether a stage's analyser runs in this build. A stage whose analyser does not is passed over
    without a demand, an event or a sentence; the close of the stage then ends its result as not
    implemented. */
constexpr bool runs(Analyzer a)
{
    switch (a)
    {
    case Analyzer::lowEnd:
    case Analyzer::lowEnd150:
    case Analyzer::infraLow:
    case Analyzer::forensics:
    case Analyzer::stereo:
    case Analyzer::crest:
    case Analyzer::hum:
    case Analyzer::bursts:
    case Analyzer::tempo: return true;
    default: return false;
    }
}

/** The catalogue word of each stage's analyser, for the status sentence. */
constexpr std::array<text::Term, 9> kStageTerms{
    text::terms::analyzerLowEnd,    text::terms::analyzerLowEnd150, text::terms::analyzerInfraLow,
    text::terms::analyzerForensics, text::terms::analyzerStereo,    text::terms::analyzerCrest,
    text::terms::analyzerHum,       text::terms::analyzerBursts,    text::terms::analyzerTempo,
};

// Frames that make up one progress step. It is used here just for the step numbers in
// sourceStageProgress(); the feeding itself goes by AnalyserSteps::kFeedFrames.
constexpr std::uint64_t kFeedFrames = 1024;
/** The bytes a slot's store and allowance add to its result values, and to its work. */
constexpr std::uint64_t kResultAllowance = 36392;
constexpr std::uint64_t kWorkAllowance = 8192;

// Saturates instead of wrapping: a 64-bit count above the 32-bit maximum is reported as that
// maximum, so a very long source cannot make the step number jump back to a small one.
std::uint32_t clampedSteps(std::uint64_t n)
{
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

/** The three low-end analysers, which share one pass over the source. */
constexpr std::array<Analyzer, 3> kTrio{Analyzer::lowEnd, Analyzer::lowEnd150, Analyzer::infraLow};

// Linear search in which the first match wins. Names are compared by their stored length, so they
// need no terminator. The returned pointer leads into `r` and is good just as long as `r` is; a
// name that is not there gives null, which callers must test.
const MeasurementNumber* findNumber(const MeasurementResult& r, std::string_view name)
{
    for (std::size_t i = 0; i < r.numberCount; ++i)
    {
        const MeasurementNumber& n = r.numbers[i];
        if (std::string_view(n.name, n.nameLength) == name)
            return &n;
    }
    return nullptr;
}

} // namespace

namespace detail {

// Works out progress from the results' statuses and the stage cursor alone and changes neither.
// Finished analysers count with their full weight, the running one with the share of frames fed,
// and the sum is divided by the total weight.
Phase sourceStageProgress(const std::array<MeasurementResult, kAnalyzerCount>& results,
                          const SourceMeasurementState& m, std::uint64_t frames)
{
    // After the last analyser the stage number is one past the table, so it is held to the last
    // entry here rather than read out of bounds.
    const Analyzer a = kStageAnalyzers[std::min<std::size_t>(m.stage, kStageAnalyzers.size() - 1)];
    const auto statusOf = [&](Analyzer x) { return results[static_cast<std::size_t>(x)].status; };
    // Done: not pending and not stopped; the trio once its shared pass is over.
    const auto done = [&](Analyzer x) {
        return (statusOf(x) != 0 && statusOf(x) != 3) || (trioMember(x) && m.lowEndDone);
    };
    double total = 0.0;
    double d = 0.0;
    for (const Analyzer x : kStageAnalyzers)
    {
        total += analysisWeight(x);
        if (done(x))
            d += analysisWeight(x);
    }
    // The trio shares one pass, so while that pass runs all three weights grow together and all
    // three are listed as running.
    const bool trioRunning = m.stage == 0 && !m.lowEndDone;
    const double f = frames != 0 ? static_cast<double>(m.framesFed) / static_cast<double>(frames) : 0.0;
    // The partial share is added just while the analyser is still pending and, for a trio member,
    // while the shared pass is not over. Otherwise its weight is already in the sum and would
    // count twice.
    if (frames != 0 && statusOf(a) == 0 && !(trioMember(a) && m.lowEndDone))
        d += f * (trioRunning ? analysisWeight(Analyzer::lowEnd) + analysisWeight(Analyzer::lowEnd150) +
                                    analysisWeight(Analyzer::infraLow)
                              : analysisWeight(a));
    Phase phase;
    phase.kind = PhaseKind::analyse;
    phase.fraction = total > 0.0 ? d / total : 0.0;
    phase.version = config::Config::versions().full;
    // Steps per stage: the feed steps rounded up, plus four. For 2500 frames that is 3 + 4 = 7, so
    // all nine stages make 63 steps, and stage 2 with 1024 frames fed stands at 2 * 7 + 1 = 15.
    const std::uint64_t g = (frames + kFeedFrames - 1) / kFeedFrames + 4;
    phase.step = clampedSteps(std::uint64_t{m.stage} * g + m.framesFed / kFeedFrames);
    phase.steps = clampedSteps(9 * g);
    PhaseAnalyzers running;
    if (trioRunning)
    {
        running.items[0] = {Analyzer::lowEnd, f};
        running.items[1] = {Analyzer::lowEnd150, f};
        running.items[2] = {Analyzer::infraLow, f};
        running.count = 3;
    }
    else
    {
        // In stages 1 and 2 the shared pass is over although framesFed has gone back to 0, so a
        // trio member shows as complete instead of dropping to zero.
        running.items[0] = {a, trioMember(a) && m.lowEndDone ? 1.0 : f};
        running.count = 1;
    }
    phase.analyzers = running;
    return phase;
}

/** One call of the second stage over the session's record. */
struct SourceStage
{
    // Both references are borrowed. The stage object is built anew for each call, so whatever has
    // to last from one call to the next must be kept in the SourceMeasurementState and not in this
    // struct.
    Session& s;
    SourceMeasurementState& m;

    void queue(const text::Fact& fact)
    {
        // A full queue drops the new fact after reporting to debugBound(); the facts already
        // queued stay as they are.
        if (m.factsQueued >= SourceMeasurementState::kFacts)
        {
            debugBound(false);
            return;
        }
        m.facts[m.factsQueued++] = fact;
    }

    // Fills the queue but emits nothing; later calls of run() deliver the facts one at a time. The
    // done flag is set first, so this happens once per measurement even when no warning applies.
    void queueWarnings()
    {
        m.warningsDone = true;
        const MeasurementResult& loudness = s.results_[static_cast<std::size_t>(Analyzer::loudness)];
        // A loudness result without this number, or with the number but no value, gives no
        // warning.
        if (const MeasurementNumber* integrated = findNumber(loudness, "integratedLufs"); integrated && integrated->hasValue)
        {
            const double value = integrated->value;
            const text::FactId sentence = SourceWarnings::quiet(value).sentence;
            if (sentence != SourceWarnings::kNoSentence)
                queue(text::Fact::of(sentence, text::Arg::value(value, text::Unit::lufs, 1, text::Sign::plain,
                                                                text::Bound::exact)));
        }
        const MeasurementResult& clips = s.results_[static_cast<std::size_t>(Analyzer::clipRuns)];
        constexpr std::string_view prefix = "dcOffset[";
        double largest = 0.0;
        for (std::size_t i = 0; i < clips.numberCount; ++i)
        {
            const MeasurementNumber& n = clips.numbers[i];
            const std::string_view name(n.name, n.nameLength);
            // Takes the largest magnitude over all numbers whose name starts with the prefix, so
            // the sign does not matter: -0.02 and 0.01 give 0.02. A NaN fails the comparison and
            // is passed over.
            if (n.hasValue && name.substr(0, prefix.size()) == prefix && std::fabs(n.value) > largest)
                largest = std::fabs(n.value);
        }
        // The limit comes from the engine rules, not from a constant here, and a value equal to it
        // already gives the warning.
        const double from = numberAt(rules().engine.find("observations").find("dcOffset").find("from"));
        if (largest >= from)
            queue(text::Fact::of(text::facts::sourceDc, text::Arg::value(largest, text::Unit::none, 4, text::Sign::plain,
                                                                         text::Bound::exact)));
    }

    void close()
    {
        // Every source result but the needles' is settled by now.
        for (const MeasurementResult& r : s.results_)
            if (r.analyzer != static_cast<std::uint8_t>(Analyzer::needles))
                debugBound(r.status == MeasurementStatus::ready || r.status == MeasurementStatus::willNotCome);
        // From here on sourceStageRunning() is false for this measurement key, so the stage is not
        // stepped again. The units can go now because their outcomes were last read when the
        // stages closed.
        m.finished = true;
        m.units.reset();
        Phase phase;
        phase.kind = PhaseKind::analyse;
        phase.fraction = 1.0;
        phase.version = config::Config::versions().full;
        phase.step = 1;
        phase.steps = 1;
        phase.analyzers = PhaseAnalyzers{};
        s.measurementPhase_ = phase;
        // The job number is read before the Driver call, so the closing notification carries the
        // job that was current when the stage ended, whatever the call does to the session.
        const std::uint32_t job = s.measurementJob_;
        // measured2() is called just when the mandatory results are ready. If either test fails,
        // the job number is cleared without a notification, which also keeps sourceStageRunning()
        // false.
        if (s.mandatoryReady() && Driver::measured2(s, job, s.source_.key))
        {
            Notification n;
            n.job = job;
            n.kind = NotificationKind::fact;
            n.fact.assign(text::Fact::of(text::facts::measurement2));
            s.emit(n, phase);
            return;
        }
        s.measurementJob_ = 0;
    }

    // Takes two calls of run(). The first asks for the needles and leaves stageStarted false; the
    // second sets it and closes the first stage. Until then analyserUnitsDue() is false, so the
    // stage does not wait for units this early.
    void startStage()
    {
        if (!m.needlesRequested)
        {
            m.needlesRequested = true;
            s.requestNeedles();
            return;
        }
        // Set before the readiness test, so with mandatory results lacking the session is not
        // placed or planned and no fact goes out, but the next call still goes on to the
        // analysers.
        m.stageStarted = true;
        if (!s.mandatoryReady())
            return;
        s.state_ = codeOf(SessionState::FirstStageMeasured);
        s.placedFlag_ = 1;
        s.place(s.project_);
        s.replan();
        s.refreshEqCurve();
        s.revision_ += 1;
        Notification n;
        n.job = s.measurementJob_;
        n.kind = NotificationKind::fact;
        n.fact.assign(text::Fact::of(text::facts::measurement1));
        s.emit(n);
    }

    // Does at most one thing per call and returns. The order of the tests is the order of the
    // stage: queued facts leave first, then the warnings are worked out, then comes the check for
    // closing, then the start, and last the analysers.
    void run()
    {
        if (m.factsDelivered < m.factsQueued)
        {
            Notification n;
            n.job = s.measurementJob_;
            n.kind = NotificationKind::fact;
            n.fact.assign(m.facts[m.factsDelivered]);
            // The cursor moves before the emit, so the fact already counts as delivered while
            // emit() runs.
            m.factsDelivered += 1;
            s.emit(n);
            return;
        }
        if (!m.warningsDone)
        {
            queueWarnings();
            return;
        }
        // Closing comes after the last stage, or on reaching the tempo stage when tempo was
        // already taken out of turn; without the second test tempo would be measured twice.
        if (m.stage == SourceMeasurementState::kClosing || (m.stage == SourceMeasurementState::kTempoStage && m.tempoAhead))
        {
            m.stage = SourceMeasurementState::kClosing;
            m.tempoAhead = false;
            close();
            return;
        }
        if (m.stage == 0 && !m.stageStarted)
        {
            startStage();
            return;
        }
        // The caller runs the analysers as units and hands them back before the stage goes on.
        if (s.analyserUnitsDue())
            return;
        const Analyzer a = kStageAnalyzers[m.stage];
        if (!runs(a))
        {
            nextStage();
            return;
        }
        stageStep(a);
    }

    MeasurementResult& result(Analyzer a) { return s.results_[static_cast<std::size_t>(a)]; }

    // The returned Pcm holds the address of the `pointers` member, so its channel table lives just
    // as long as this SourceStage. The loop fills at most two entries, while the Pcm carries the
    // source's own channel count.
    Pcm source()
    {
        const std::uint64_t frames = s.source_.frames;
        for (std::uint32_t c = 0; c < s.source_.channels && c < pointers.size(); ++c)
            pointers[c] = s.sourceChannel(c);
        return {pointers.data(), s.source_.channels, frames, s.source_.rate};
    }

    // Puts every per-stage cursor back to its start. Phase 0 matters beyond the stage itself:
    // analyserUnitsUntaken() takes any other phase to mean that the stage is already running its
    // analysers.
    void nextStage()
    {
        m.stage += 1;
        m.phase = 0;
        m.framesFed = 0;
        m.rowCursor = 0;
    }

    void progress(std::uint64_t frames) { s.measurementPhase_ = sourceStageProgress(s.results_, m, frames); }

    // Runs one phase of the current analyser. A step that closes the analyser sends no progress
    // notification, since finishAnalyzer() has already sent the result and its sentence.
    void stageStep(Analyzer a)
    {
        const Pcm pcm = source();
        const MeasurementParameters parameters = MeasurementPlan::parametersFor(pcm);
        m.steps += 1;
        // Progress is worked out before the phase runs, so the notification sent below shows the
        // position at the start of this step.
        progress(pcm.frames);
        AnalyserSteps steps{*s.workspace_, m};
        bool closed = false;
        switch (m.phase)
        {
        // With adopted units the whole analyser closes in this phase; without them prepare() sets
        // up the store and the later phases do the work.
        case 0: closed = m.units ? closeRun(a, pcm, parameters) : prepare(a, pcm, parameters); break;
        case 1:
            // Without a feed the samples are read in place. With one, fedFrames() has to deliver
            // the next block, never more than the frames left; if it does not, nothing is fed and
            // a later call tries the same position again.
            if (s.feed_ == nullptr)
                steps.feed(a, pcm);
            else if (std::array<const float*, 2> at{};
                     s.fedFrames(2, m.framesFed, std::min(pcm.frames - m.framesFed, AnalyserSteps::kFeedFrames), at))
                steps.feed(a, pcm, &at);
            break;
        case 2: steps.finish(a, pcm, s.source_.bitDepth); break;
        case 3:
            if (a == Analyzer::crest)
                steps.crestRows();
            else
                steps.rows(a);
            break;
        case 4:
            if (a == Analyzer::crest)
                steps.crestActivity();
            else
                closed = status(a);
            break;
        case 5:
            // Only the crest has a fifth phase, after its activity rows.
            if (a != Analyzer::crest)
                storageOverflow();
            closed = status(a);
            break;
        default: storageOverflow();
        }
        if (closed)
            return;
        Notification n;
        n.job = s.measurementJob_;
        n.kind = NotificationKind::progress;
        n.phase = s.measurementPhase_;
        s.emit(n);
    }

    /** The storage demand of `a` (of the whole trio for lowEnd) under `plan`: its work and
        result bytes. */
    static Checked demandOf(Analyzer a, const MeasurementPlan& plan, std::uint64_t& kept)
    {
        // An analyser with 10000 work bytes and 100 result values asks for 18192 bytes of work and
        // 800 + 36392 = 37192 of results: 55384 in total, 37192 the largest. The trio adds each
        // allowance three times. `kept` returns the result part alone, for the caller to add to
        // grantedResultBytes.
        std::uint64_t work = 0;
        std::uint64_t values = 0;
        std::uint64_t slots = 0;
        for (const Analyzer x : a == Analyzer::lowEnd ? std::span<const Analyzer>(kTrio) : std::span<const Analyzer>(&a, 1))
        {
            work += plan.entry(x).workBytes + kWorkAllowance;
            values += plan.entry(x).resultValues;
            slots += 1;
        }
        kept = values * 8 + slots * kResultAllowance;
        Checked asked;
        asked.bytes = work + kept;
        asked.total = static_cast<double>(work + kept);
        asked.largest = std::max(work, kept);
        return asked;
    }

    /** Whether the plan supports `a` (every trio member for lowEnd). */
    static bool supported(Analyzer a, const MeasurementPlan& plan)
    {
        if (a != Analyzer::lowEnd)
            return plan.entry(a).supported;
        return std::all_of(kTrio.begin(), kTrio.end(), [&](Analyzer x) { return plan.entry(x).supported; });
    }

    /** Phase 0: the storage demand, the store and the analyser; true when the analyser closed. */
    bool prepare(Analyzer a, const Pcm& pcm, const MeasurementParameters& parameters)
    {
        if (trioMember(a) && m.lowEndDone)
        {
            // Stages 1 and 2 only copy the rows of what the trio's pass stored.
            if (!m.stores[static_cast<std::size_t>(a)])
            {
                // No store means that the trio was closed without one. Its status and reason are
                // already set on this result, so it is just reported.
                finishAnalyzer(a);
                return true;
            }
            // Goes straight to the rows, past feeding and finishing, which the trio's shared pass
            // has already done.
            m.phase = 3;
            return false;
        }
        const MeasurementPlan plan = MeasurementPlan::storageFor(pcm, parameters);
        // Support is tested before the demand, so an unsupported analyser asks for no storage. The
        // granted bytes are added further down, once the store has really been made.
        if (!supported(a, plan))
            return a == Analyzer::lowEnd ? closeTrio(MeasurementReason::unsupported) : unsupported(a);
        std::uint64_t kept = 0;
        if (s.demand(demandOf(a, plan, kept)).code != AnswerCode::Accepted)
            return a == Analyzer::lowEnd ? closeTrio(MeasurementReason::memory) : refuse(a);
        if (!AnalyserSteps{*s.workspace_, m}.make(a, pcm, plan))
            return a == Analyzer::lowEnd ? closeTrio(MeasurementReason::memory) : refuse(a);
        m.grantedResultBytes += kept;
        return false;
    }

    /** Phase 0 once the analysers ran as units: the same demand as when the stage runs them
        itself, then the unit's store and status; always closes the analyser. */
    bool closeRun(Analyzer a, const Pcm& pcm, const MeasurementParameters& parameters)
    {
        // The outcome's status and reason are read here in stages 1 and 2 as well, after the
        // trio's stores have moved out, so the units must be kept until the stage closes.
        SourceAnalyserUnits::Outcome& run = m.units->outcomes_[static_cast<std::size_t>(a)];
        if (trioMember(a) && m.lowEndDone)
        {
            // The trio's stores came with its first member; without them the status stands.
            if (m.stores[static_cast<std::size_t>(a)])
            {
                result(a).status = run.status;
                result(a).reason = run.reason;
            }
            finishAnalyzer(a);
            return true;
        }
        const MeasurementPlan plan = MeasurementPlan::storageFor(pcm, parameters);
        if (!supported(a, plan))
            return a == Analyzer::lowEnd ? closeTrio(MeasurementReason::unsupported) : unsupported(a);
        std::uint64_t kept = 0;
        const bool granted = s.demand(demandOf(a, plan, kept)).code == AnswerCode::Accepted;
        const bool trio = a == Analyzer::lowEnd;
        bool stored = true;
        for (const Analyzer x : trio ? std::span<const Analyzer>(kTrio) : std::span<const Analyzer>(&a, 1))
            stored = stored && m.units->outcomes_[static_cast<std::size_t>(x)].store != nullptr;
        // One missing store among the three is enough to close the whole trio for memory, just
        // like a refused demand.
        if (!granted || !stored)
            return trio ? closeTrio(MeasurementReason::memory) : refuse(a);
        for (const Analyzer x : trio ? std::span<const Analyzer>(kTrio) : std::span<const Analyzer>(&a, 1))
            m.stores[static_cast<std::size_t>(x)] = std::move(m.units->outcomes_[static_cast<std::size_t>(x)].store);
        m.grantedResultBytes += kept;
        if (trio)
            m.lowEndDone = true;
        // Nothing was fed in this stage, but finishAnalyzer() reports framesFed as the measured
        // length, so it is set to the whole source. nextStage() clears it again.
        m.framesFed = pcm.frames;
        result(a).status = run.status;
        result(a).reason = run.reason;
        finishAnalyzer(a);
        return true;
    }

    bool unsupported(Analyzer a)
    {
        result(a).status = 2;
        result(a).reason = MeasurementReason::unsupported;
        finishAnalyzer(a);
        return true;
    }

    /** Ends all three low-end results as not measured for `why`; stages 1 and 2 then close at
        once. */
    bool closeTrio(MeasurementReason why)
    {
        for (const Analyzer a : kTrio)
        {
            result(a).status = 2;
            result(a).reason = why;
        }
        // Must be set before stages 1 and 2 come up: they test it to know that the trio is over
        // and that they should not start a pass of their own.
        m.lowEndDone = true;
        finishAnalyzer(Analyzer::lowEnd);
        return true;
    }

    // Ends just this one analyser for lack of memory; the next stage still runs and makes its own
    // demand.
    bool refuse(Analyzer a)
    {
        MeasurementResult& r = result(a);
        r.status = code(MeasurementStatus::willNotCome);
        r.reason = MeasurementReason::memory;
        finishAnalyzer(a);
        return true;
    }

    /** Phase 4 (5 for the crest): the result's status, then the close. */
    bool status(Analyzer a)
    {
        const AnalyserSteps::Status st = AnalyserSteps{*s.workspace_, m}.status(a, s.source_.channels);
        MeasurementResult& r = result(a);
        r.status = st.status;
        r.reason = st.reason;
        finishAnalyzer(a);
        return true;
    }
    // A result that will not come is worded by its reason, and reasons without a case of their own
    // read as unsupported. Otherwise the word is ready, except for a ready result that is not
    // complete, which reads as capacity.
    text::Term statusTerm(const MeasurementResult& r)
    {
        if (r.status == MeasurementStatus::willNotCome)
        {
            switch (r.reason)
            {
            case MeasurementReason::tooShort: return text::terms::measurementStatusShort;
            case MeasurementReason::nonFinite: return text::terms::measurementStatusNonFinite;
            case MeasurementReason::memory: return text::terms::measurementStatusMemory;
            case MeasurementReason::noSignal: return text::terms::measurementStatusNoSignal;
            default: return text::terms::measurementStatusUnsupported;
            }
        }
        return r.status == MeasurementStatus::ready && !r.complete ? text::terms::measurementStatusCapacity
                                            : text::terms::measurementStatusReady;
    }

    /** Points the header at the stored result, reports it and moves on to the next stage. */
    void finishAnalyzer(Analyzer a)
    {
        MeasurementResult& r = result(a);
        if (const MeasurementStore* store = m.stores[static_cast<std::size_t>(a)].get())
        {
            // The caller has settled the status and reason before this point, so they are saved
            // and put back around describe(), whatever it writes to the header.
            const std::uint8_t status = r.status;
            const MeasurementReason reason = r.reason;
            store->describe(r);
            r.status = status;
            r.reason = reason;
            // For the trio the source's full length is used, because framesFed is 0 again in
            // stages 1 and 2.
            r.frames = static_cast<std::int64_t>(trioMember(a) && m.lowEndDone ? s.source_.frames : m.framesFed);
        }
        // Raised before the event is built, so the event carries the revision that already
        // includes this result.
        s.revision_ += 1;
        Notification event;
        event.job = s.measurementJob_;
        event.kind = NotificationKind::analyzer;
        event.result = {a,       r.status, r.reason, r.key,     s.source_.key,
                        s.revision_, r.frames, r.total,  r.done, r.complete};
        s.emit(event);
        Notification sentence;
        sentence.job = s.measurementJob_;
        sentence.kind = NotificationKind::fact;
        sentence.fact.assign(text::Fact::of(text::facts::analyzerStatus, text::Arg::term(kStageTerms[m.stage]),
                                            text::Arg::term(statusTerm(r))));
        s.emit(sentence);
        s.workspace_->release(a);
        // Has to follow the sentence above, which looks up the analyser's word by the current
        // stage number.
        nextStage();
        s.placeAgain(a);
        // Tempo was taken ahead of its turn. With savedStage 3 the stage goes back to 3 with its
        // cursors already cleared by nextStage(), savedStage is reset so that this happens once,
        // and tempoAhead makes run() close on reaching the tempo stage again.
        if (a == Analyzer::tempo && m.savedStage <= 8)
        {
            m.stage = m.savedStage;
            m.savedStage = SourceMeasurementState::kClosing;
            m.tempoAhead = true;
        }
    }

    std::array<const float*, 2> pointers{};
};

} // namespace detail

bool Session::sourceStageRunning() const
{
    if (measurementJob_ == 0 || source_.channels == 0 || !readsSource() || !workspace_ || firstStageRunning())
        return false;
    // A missing state, or one made for another key, counts as still running;
    // stepSourceMeasurements() relies on this to get as far as creating a fresh one.
    return !sourceMeasurement_ || sourceMeasurement_->key != measurementKey_ || !sourceMeasurement_->finished;
}

bool Session::analyserUnitsDue() const
{
    const detail::SourceMeasurementState* m = sourceMeasurement_.get();
    // The order matters: analyserUnitsUntaken() is false for a null state, so the pointer is
    // followed just when there is one.
    return analyserUnitsUntaken() && m->stageStarted;
}

bool Session::analyserUnitsUntaken() const
{
    const detail::SourceMeasurementState* m = sourceMeasurement_.get();
    // Units can be taken just while the stage has not begun an analyser itself and holds no units
    // yet. The test below adds that all nine results are still pending, so a single settled result
    // rules units out.
    if (!measureApart_ || m == nullptr || m->key != measurementKey_ || m->units || m->phase != 0)
        return false;
    return std::all_of(kStageAnalyzers.begin(), kStageAnalyzers.end(),
                       [&](Analyzer a) { return results_[static_cast<std::size_t>(a)].status == MeasurementStatus::pending; });
}

bool Session::awaitsAnalyserUnits() const
{
    // Due means that the stage wants units; this adds that a set has been handed out and is not
    // back yet.
    return sourceStageRunning() && analyserUnitsDue() && sourceMeasurement_->unitsOut;
}

std::unique_ptr<SourceAnalyserUnits> Session::analyserUnits()
{
    // The units read the source in place: a fed source's analysers run in the stage. They need
    // nothing of the first stage, so they may go out while it still runs.
    if (!holdsSource() || !measureApart_ || !(firstStageRunning() || sourceStageRunning()))
        return nullptr;
    // The state may not exist yet, since units can go out during the first stage, before
    // stepSourceMeasurements() has made one. A state with another key belongs to an earlier
    // measurement and is replaced.
    if (!sourceMeasurement_ || sourceMeasurement_->key != measurementKey_)
    {
        auto fresh = std::unique_ptr<detail::SourceMeasurementState>(new (std::nothrow) detail::SourceMeasurementState);
        if (!fresh)
            return nullptr;
        fresh->key = measurementKey_;
        sourceMeasurement_ = std::move(fresh);
    }
    if (!analyserUnitsUntaken() || sourceMeasurement_->unitsOut)
        return nullptr;
    detail::SourceStage stage{*this, *sourceMeasurement_};
    const Pcm pcm = stage.source();
    const detail::MeasurementPlan plan = detail::MeasurementPlan::storageFor(pcm, detail::MeasurementPlan::parametersFor(pcm));
    // Every analyser is held at once: the budget must allow their sum.
    Checked all;
    for (const Analyzer a : SourceAnalyserUnits::analyzers())
    {
        if (!detail::SourceStage::supported(a, plan))
            continue;
        std::uint64_t kept = 0;
        const Checked one = detail::SourceStage::demandOf(a, plan, kept);
        all.bytes += one.bytes;
        all.total += one.total;
        all.largest = std::max(all.largest, one.largest);
    }
    std::unique_ptr<SourceAnalyserUnits> units;
    if (demand(all).code == AnswerCode::Accepted)
        units = SourceAnalyserUnits::make(pcm, source_.bitDepth, measurementKey_);
    // Clearing the flag makes analyserUnitsDue() false, so run() goes on and the stage runs the
    // analysers itself. Were it left set, run() would keep returning without doing anything.
    if (!units)
        measureApart_ = false;
    else
        sourceMeasurement_->unitsOut = true;
    return units;
}

// Takes ownership either way: a refused set is destroyed on return, and the stage then runs the
// analysers itself.
bool Session::adoptAnalyserUnits(std::unique_ptr<SourceAnalyserUnits> units)
{
    const bool measuring = firstStageRunning() || sourceStageRunning();
    // The tests depend on their order: `units` is checked before its members are read, and
    // analyserUnitsUntaken() proves that the state exists before unitsOut is read. The key, frame
    // count and channel count keep out a set made for another source.
    const bool fits = units && measuring && analyserUnitsUntaken() && sourceMeasurement_->unitsOut &&
                      units->key_ == measurementKey_ &&
                      units->pcm_.frames == source_.frames && units->pcm_.channelCount == source_.channels;
    bool ended = fits;
    // One unit that has not ended refuses the whole set.
    for (std::size_t i = 0; ended && i < units->count(); ++i)
        ended = units->ended(i);
    if (!ended)
    {
        measureApart_ = false;
        return false;
    }
    sourceMeasurement_->unitsOut = false;
    // Holding units makes analyserUnitsDue() false, which lets run() go on; each stage then closes
    // from its unit's outcome.
    sourceMeasurement_->units = std::move(units);
    return true;
}

// Does one step per call, so the caller repeats it while sourceStageRunning() holds. If the state
// cannot be allocated nothing changes, and the next call tries again.
void Session::stepSourceMeasurements()
{
    if (!sourceStageRunning())
        return;
    if (!sourceMeasurement_ || sourceMeasurement_->key != measurementKey_)
    {
        auto fresh = std::unique_ptr<detail::SourceMeasurementState>(new (std::nothrow) detail::SourceMeasurementState);
        if (!fresh)
            return;
        fresh->key = measurementKey_;
        sourceMeasurement_ = std::move(fresh);
    }
    detail::SourceStage{*this, *sourceMeasurement_}.run();
}

} // namespace korvane::session
