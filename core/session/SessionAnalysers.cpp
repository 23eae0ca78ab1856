// The loaded source's second measurement stage: after the first stage it hands out the source
// warnings one a call, asks for the needles, closes the first stage, then takes the source
// analysers in their fixed order and closes the stage once every one has been taken.

#include "core/planner/Readings.h"
#include "core/planner/Rules.h"
#include "core/session/Session.h"
#include "core/analysis/BandCrest.h"
#include "core/analysis/HumDetector.h"
#include "core/analysis/LowEnd.h"
#include "core/analysis/SourceForensics.h"
#include "core/analysis/StereoBandBursts.h"
#include "core/analysis/StereoColumns.h"
#include "core/session/detail/results/HumResults.h"
#include "core/session/detail/results/BurstsResults.h"
#include "core/session/detail/results/CrestResults.h"
#include "core/session/detail/DebugBound.h"
#include "core/session/detail/results/ForensicsResults.h"
#include "core/session/detail/results/LowEndResults.h"
#include "core/session/detail/Driver.h"
#include "core/session/detail/measurement/SourceProgress.h"
#include "core/session/detail/measurement/SourceWarnings.h"
#include "core/session/detail/results/StereoResults.h"
#include "core/session/detail/StorageOverflow.h"
#include "core/session/detail/results/TempoResults.h"
#include "core/tempo/TempoDetector.h"
#include "core/text/Terms.h"
#include "core/config/Config.h"
#include "core/text/Facts.h"
#include "core/text/NumberStyle.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>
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

constexpr std::uint64_t kFeedFrames = 1024;
constexpr std::uint64_t kRowsPerCall = 128;
/** The bytes a slot's store and allowance add to its result values, and to its work. */
constexpr std::uint64_t kResultAllowance = 36392;
constexpr std::uint64_t kWorkAllowance = 8192;

std::uint32_t clampedSteps(std::uint64_t n)
{
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

/** The weight of an analyser's share of the progress bar under the engine's analysis weights. */
double analysisWeight(Analyzer a)
{
    std::string_view key;
    switch (a)
    {
    case Analyzer::lowEnd:
    case Analyzer::infraLow: key = "lowEnd120"; break;
    case Analyzer::lowEnd150: key = "lowEnd150"; break;
    case Analyzer::forensics: key = "forensics"; break;
    case Analyzer::stereo: key = "stereo"; break;
    case Analyzer::bursts: key = "stereoBursts"; break;
    case Analyzer::crest: key = "crest"; break;
    case Analyzer::hum: key = "hum"; break;
    case Analyzer::tempo: key = "tempo"; break;
    default: detail::storageOverflow();
    }
    return detail::numberAt(detail::rules().engine.find("progress").find("analysis").find("weights").find(key));
}

/** The three low-end analysers, which share one pass over the source. */
constexpr std::array<Analyzer, 3> kTrio{Analyzer::lowEnd, Analyzer::lowEnd150, Analyzer::infraLow};

bool trioMember(Analyzer a)
{
    return a == Analyzer::lowEnd || a == Analyzer::lowEnd150 || a == Analyzer::infraLow;
}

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

Phase sourceStageProgress(const std::array<MeasurementResult, kAnalyzerCount>& results,
                          const SourceMeasurementState& m, std::uint64_t frames)
{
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
    const bool trioRunning = m.stage == 0 && !m.lowEndDone;
    const double f = frames != 0 ? static_cast<double>(m.framesFed) / static_cast<double>(frames) : 0.0;
    if (frames != 0 && statusOf(a) == 0 && !(trioMember(a) && m.lowEndDone))
        d += f * (trioRunning ? analysisWeight(Analyzer::lowEnd) + analysisWeight(Analyzer::lowEnd150) +
                                    analysisWeight(Analyzer::infraLow)
                              : analysisWeight(a));
    Phase phase;
    phase.kind = PhaseKind::analyse;
    phase.fraction = total > 0.0 ? d / total : 0.0;
    phase.version = config::Config::versions().full;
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
        running.items[0] = {a, trioMember(a) && m.lowEndDone ? 1.0 : f};
        running.count = 1;
    }
    phase.analyzers = running;
    return phase;
}

/** One call of the second stage over the session's record. */
struct SourceStage
{
    Session& s;
    SourceMeasurementState& m;

    void queue(const text::Fact& fact)
    {
        if (m.factsQueued >= SourceMeasurementState::kFacts)
        {
            debugBound(false);
            return;
        }
        m.facts[m.factsQueued++] = fact;
    }

    void queueWarnings()
    {
        m.warningsDone = true;
        const MeasurementResult& loudness = s.results_[static_cast<std::size_t>(Analyzer::loudness)];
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
            if (n.hasValue && name.substr(0, prefix.size()) == prefix && std::fabs(n.value) > largest)
                largest = std::fabs(n.value);
        }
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
                debugBound(r.status == 1 || r.status == 2);
        m.finished = true;
        Phase phase;
        phase.kind = PhaseKind::analyse;
        phase.fraction = 1.0;
        phase.version = config::Config::versions().full;
        phase.step = 1;
        phase.steps = 1;
        phase.analyzers = PhaseAnalyzers{};
        s.measurementPhase_ = phase;
        const std::uint32_t job = s.measurementJob_;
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

    void startStage()
    {
        if (!m.needlesRequested)
        {
            m.needlesRequested = true;
            s.requestNeedles();
            return;
        }
        m.stageStarted = true;
        if (!s.mandatoryReady())
            return;
        s.state_ = 2;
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

    void run()
    {
        if (m.factsDelivered < m.factsQueued)
        {
            Notification n;
            n.job = s.measurementJob_;
            n.kind = NotificationKind::fact;
            n.fact.assign(m.facts[m.factsDelivered]);
            m.factsDelivered += 1;
            s.emit(n);
            return;
        }
        if (!m.warningsDone)
        {
            queueWarnings();
            return;
        }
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
        const Analyzer a = kStageAnalyzers[m.stage];
        if (!runs(a))
        {
            nextStage();
            return;
        }
        stageStep(a);
    }

    MeasurementResult& result(Analyzer a) { return s.results_[static_cast<std::size_t>(a)]; }

    Pcm source()
    {
        const std::uint64_t frames = s.source_.frames;
        for (std::uint32_t c = 0; c < s.source_.channels && c < pointers.size(); ++c)
            pointers[c] = s.sourceChannel(c);
        return {pointers.data(), s.source_.channels, frames, s.source_.rate};
    }

    void nextStage()
    {
        m.stage += 1;
        m.phase = 0;
        m.framesFed = 0;
        m.rowCursor = 0;
    }

    void progress(std::uint64_t frames) { s.measurementPhase_ = sourceStageProgress(s.results_, m, frames); }

    void stageStep(Analyzer a)
    {
        const Pcm pcm = source();
        const MeasurementParameters parameters = MeasurementPlan::parametersFor(pcm);
        m.steps += 1;
        progress(pcm.frames);
        bool closed = false;
        switch (m.phase)
        {
        case 0: closed = prepare(a, pcm, parameters); break;
        case 1: feed(a, pcm); break;
        case 2: finish(a, pcm); break;
        case 3:
            if (a == Analyzer::crest)
                crestRows();
            else
                rows(a);
            break;
        case 4:
            if (a == Analyzer::crest)
                crestActivity();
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

    /** Phase 0: the storage demand, the store and the analyser; true when the analyser closed. */
    bool prepare(Analyzer a, const Pcm& pcm, const MeasurementParameters& parameters)
    {
        if (trioMember(a) && m.lowEndDone)
        {
            // Stages 1 and 2 only copy the rows of what the trio's pass stored.
            if (!m.stores[static_cast<std::size_t>(a)])
            {
                finishAnalyzer(a);
                return true;
            }
            m.phase = 3;
            return false;
        }
        const MeasurementPlan plan = MeasurementPlan::storageFor(pcm, parameters);
        if (a == Analyzer::lowEnd)
            return prepareTrio(pcm, plan);
        const AnalyzerStorage& entry = plan.entry(a);
        MeasurementResult& r = result(a);
        if (!entry.supported)
        {
            r.status = 2;
            r.reason = MeasurementReason::unsupported;
            finishAnalyzer(a);
            return true;
        }
        const std::uint64_t work = entry.workBytes + kWorkAllowance;
        const std::uint64_t kept = entry.resultValues * 8 + kResultAllowance;
        Checked asked;
        asked.bytes = work + kept;
        asked.total = static_cast<double>(work + kept);
        asked.largest = std::max(work, kept);
        if (s.demand(asked).code != 0)
            return refuse(a);
        std::unique_ptr<MeasurementStore>& store = m.stores[static_cast<std::size_t>(a)];
        store.reset(new (std::nothrow) MeasurementStore);
        if (!store || !store->reserveValues(entry.resultValues))
        {
            store.reset();
            return refuse(a);
        }
        switch (s.workspace_->prepare(a, pcm, plan, false))
        {
        case MeasurementWorkspace::Prepared::ready: break;
        case MeasurementWorkspace::Prepared::outOfMemory: store.reset(); return refuse(a);
        case MeasurementWorkspace::Prepared::refused: storageOverflow();
        }
        m.grantedResultBytes += kept;
        if (a == Analyzer::stereo)
            m.stereo = StereoSums{};
        m.phase = 1;
        return false;
    }

    /** The trio's demand, stores and analysers at once; true when it closed. */
    bool prepareTrio(const Pcm& pcm, const MeasurementPlan& plan)
    {
        std::uint64_t work = 0;
        std::uint64_t values = 0;
        for (const Analyzer a : kTrio)
        {
            if (!plan.entry(a).supported)
                return closeTrio(MeasurementReason::unsupported);
            work += plan.entry(a).workBytes + kWorkAllowance;
            values += plan.entry(a).resultValues;
        }
        const std::uint64_t kept = values * 8 + kTrio.size() * kResultAllowance;
        Checked asked;
        asked.bytes = work + kept;
        asked.total = static_cast<double>(work + kept);
        asked.largest = std::max(work, kept);
        if (s.demand(asked).code != 0)
            return closeTrio(MeasurementReason::memory);
        for (const Analyzer a : kTrio)
        {
            std::unique_ptr<MeasurementStore>& store = m.stores[static_cast<std::size_t>(a)];
            store.reset(new (std::nothrow) MeasurementStore);
            if (!store || !store->reserveValues(plan.entry(a).resultValues))
                return dropTrio();
        }
        for (const Analyzer a : {Analyzer::lowEnd150, Analyzer::infraLow, Analyzer::lowEnd})
            switch (s.workspace_->prepare(a, pcm, plan, a == Analyzer::lowEnd))
            {
            case MeasurementWorkspace::Prepared::ready: break;
            case MeasurementWorkspace::Prepared::outOfMemory: return dropTrio();
            case MeasurementWorkspace::Prepared::refused: storageOverflow();
            }
        m.grantedResultBytes += kept;
        m.phase = 1;
        return false;
    }

    /** Frees what the trio got before its storage ran out, then closes it for memory. */
    bool dropTrio()
    {
        for (const Analyzer a : kTrio)
        {
            m.stores[static_cast<std::size_t>(a)].reset();
            s.workspace_->release(a);
        }
        return closeTrio(MeasurementReason::memory);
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
        m.lowEndDone = true;
        finishAnalyzer(Analyzer::lowEnd);
        return true;
    }

    analysis::LowEnd* lowEndOf(Analyzer a)
    {
        return a == Analyzer::lowEnd     ? s.workspace_->lowEnd.get()
               : a == Analyzer::infraLow ? s.workspace_->infraLow.get()
                                         : s.workspace_->lowEnd150.get();
    }

    bool refuse(Analyzer a)
    {
        MeasurementResult& r = result(a);
        r.status = 2;
        r.reason = MeasurementReason::memory;
        finishAnalyzer(a);
        return true;
    }

    void feed(Analyzer a, const Pcm& pcm)
    {
        const std::uint64_t n = std::min<std::uint64_t>(pcm.frames - m.framesFed, kFeedFrames);
        const std::array<const float*, 2> at{pcm.channels[0] + m.framesFed,
                                             pcm.channelCount > 1 ? pcm.channels[1] + m.framesFed : nullptr};
        const auto count = static_cast<std::int32_t>(pcm.channelCount);
        switch (a)
        {
        case Analyzer::lowEnd:
        {
            analysis::LowEnd* e = s.workspace_->lowEnd.get();
            analysis::LowEnd* at150 = s.workspace_->lowEnd150.get();
            analysis::LowEnd* infra = s.workspace_->infraLow.get();
            const auto frames = static_cast<std::int32_t>(n);
            if (e == nullptr || at150 == nullptr || infra == nullptr || !e->feed(at.data(), count, frames, true)
                || !at150->feed(at.data(), count, frames, false) || !infra->feed(at.data(), count, frames, false))
                storageOverflow();
            break;
        }
        case Analyzer::forensics:
        {
            analysis::SourceForensics* f = s.workspace_->forensics.get();
            if (f == nullptr || !f->feed(at.data(), count, static_cast<std::int32_t>(n)))
                storageOverflow();
            break;
        }
        case Analyzer::bursts:
        {
            analysis::StereoBandBursts* d = s.workspace_->bursts.get();
            if (d == nullptr || !d->feed(at.data(), count, static_cast<std::int32_t>(n)))
                storageOverflow();
            break;
        }
        case Analyzer::stereo:
        {
            analysis::StereoColumns* d = s.workspace_->stereo.get();
            if (d == nullptr || !d->feed(at.data(), count, static_cast<std::int32_t>(n)))
                storageOverflow();
            StereoResults::accumulate(m.stereo, at[0], at[1], n);
            break;
        }
        case Analyzer::crest:
        {
            analysis::BandCrest* d = s.workspace_->crest.get();
            if (d == nullptr || !d->feed(at.data(), count, static_cast<std::int32_t>(n)))
                storageOverflow();
            break;
        }
        case Analyzer::hum:
        {
            analysis::HumDetector* d = s.workspace_->hum.get();
            if (d == nullptr || !d->feed(at.data(), count, static_cast<std::int32_t>(n)))
                storageOverflow();
            break;
        }
        case Analyzer::tempo:
        {
            tempo::TempoDetector* d = s.workspace_->tempo.get();
            if (d == nullptr ||
                !d->feed(pcm.channels, static_cast<std::int32_t>(pcm.channelCount), m.framesFed, n))
                storageOverflow();
            break;
        }
        default: storageOverflow();
        }
        m.framesFed += n;
        if (m.framesFed >= pcm.frames)
            m.phase = 2;
    }

    void finish(Analyzer a, const Pcm& pcm)
    {
        MeasurementStore& store = *m.stores[static_cast<std::size_t>(a)];
        switch (a)
        {
        case Analyzer::lowEnd:
        {
            analysis::LowEnd& e = *s.workspace_->lowEnd;
            e.finish();
            if (!s.workspace_->lowEnd150->adoptSpectrum(e) || !s.workspace_->infraLow->adoptSpectrum(e))
                storageOverflow();
            const LowEndResults::Rules rules = LowEndResults::engineRules();
            for (const Analyzer x : kTrio)
                LowEndResults::write(*m.stores[static_cast<std::size_t>(x)], *lowEndOf(x), rules);
            m.lowEndDone = true;
            m.phase = 3;
            break;
        }
        case Analyzer::forensics:
            s.workspace_->forensics->finish();
            ForensicsResults::write(store, *s.workspace_->forensics, s.source_.bitDepth);
            m.phase = 3;
            break;
        case Analyzer::hum:
            s.workspace_->hum->finish();
            HumResults::write(store, *s.workspace_->hum, static_cast<std::int32_t>(pcm.channelCount), pcm.sampleRate);
            m.phase = 3;
            break;
        case Analyzer::bursts:
            s.workspace_->bursts->finish();
            BurstsResults::write(store, *s.workspace_->bursts);
            m.phase = 3;
            break;
        case Analyzer::stereo:
            StereoResults::write(store, *s.workspace_->stereo, m.stereo, pcm.channelCount, pcm.frames,
                                 pcm.sampleRate);
            m.phase = 3;
            break;
        case Analyzer::crest:
            s.workspace_->crest->finish();
            CrestResults::write(store, *s.workspace_->crest, pcm.frames, pcm.sampleRate);
            m.crestProgrammeSum = 0.0;
            m.crestProgrammeBlocks = 0;
            m.crestActivityPower = 0.0;
            m.phase = 3;
            break;
        case Analyzer::tempo:
        {
            tempo::TempoDetector& d = *s.workspace_->tempo;
            if (d.finishStep())
            {
                TempoResults::write(store, d, pcm.sampleRate, pcm.frames);
                m.phase = 3;
            }
            break;
        }
        default: storageOverflow();
        }
    }

    /** The row `row` of array `array` of analyser `a` into `out`. */
    void row(Analyzer a, std::size_t array, std::uint64_t index, double* out)
    {
        switch (a)
        {
        case Analyzer::lowEnd:
        case Analyzer::lowEnd150:
        case Analyzer::infraLow: LowEndResults::blockRow(*lowEndOf(a), index, out); break;
        case Analyzer::forensics: ForensicsResults::meanPowerRow(*s.workspace_->forensics, index, out); break;
        case Analyzer::stereo: StereoResults::row(*s.workspace_->stereo, index, out); break;
        case Analyzer::hum: HumResults::stretchRow(*s.workspace_->hum, index, out); break;
        case Analyzer::bursts:
            BurstsResults::eventRow(*s.workspace_->bursts, static_cast<int>(array / 2), index, out);
            break;
        case Analyzer::tempo: TempoResults::row(*s.workspace_->tempo, static_cast<int>(array), index, out); break;
        default: storageOverflow();
        }
    }

    /** The kept rows of array `array` that the row phase copies; arrays the writer filled at
        once copy none. */
    static std::uint64_t copiedRows(Analyzer a, const MeasurementStore& store, std::size_t array)
    {
        // Of the low-end and forensics arrays only the first ("blocks", "meanPower") is filled
        // later.
        if ((trioMember(a) || a == Analyzer::forensics) && array != 0)
            return 0;
        // The bursts' interval arrays (1 and 3) are written with the numbers.
        if (a == Analyzer::bursts && array % 2 == 1)
            return 0;
        // Of the hum's arrays only the stretches are filled later.
        const MeasurementArray& target = store.arrays()[array];
        if (a == Analyzer::hum && std::string_view(target.name, target.nameLength) != "stretches")
            return 0;
        return store.arrays()[array].rows;
    }

    /** Phase 3: up to 128 kept rows a call, the arrays one after another. */
    void rows(Analyzer a)
    {
        MeasurementStore& store = *m.stores[static_cast<std::size_t>(a)];
        std::uint64_t copied = 0;
        while (copied < kRowsPerCall)
        {
            std::uint64_t cursor = m.rowCursor;
            std::size_t array = 0;
            while (array < store.arrayCount() && cursor >= copiedRows(a, store, array))
                cursor -= copiedRows(a, store, array++);
            if (array == store.arrayCount())
            {
                m.phase = 4;
                m.rowCursor = 0;
                return;
            }
            const MeasurementArray& target = store.arrays()[array];
            row(a, array, cursor, store.values(array) + cursor * target.columns);
            m.rowCursor += 1;
            copied += 1;
        }
    }

    /** The crest's block rows, up to 128 a call, each counted into the programme level; after
        the last, the programme and activity-floor numbers. */
    void crestRows()
    {
        const analysis::BandCrest& crest = *s.workspace_->crest;
        MeasurementStore& store = *m.stores[static_cast<std::size_t>(Analyzer::crest)];
        const std::uint64_t k = CrestResults::blockCount(crest);
        const std::uint64_t end = std::min(k, m.rowCursor + kRowsPerCall);
        for (; m.rowCursor < end; ++m.rowCursor)
        {
            double* block = store.values(0) + m.rowCursor * CrestResults::kBlockColumns;
            CrestResults::blockRow(crest, m.rowCursor, block, store.values(2) + m.rowCursor);
            if (CrestResults::countsForProgramme(block[9]))
            {
                m.crestProgrammeSum += block[9];
                m.crestProgrammeBlocks += 1;
            }
        }
        if (m.rowCursor < k)
            return;
        m.crestActivityPower = CrestResults::programme(store, m.crestProgrammeSum, m.crestProgrammeBlocks);
        m.rowCursor = 0;
        m.phase = 4;
    }

    /** The crest's activity rows, up to 128 a call. */
    void crestActivity()
    {
        const analysis::BandCrest& crest = *s.workspace_->crest;
        MeasurementStore& store = *m.stores[static_cast<std::size_t>(Analyzer::crest)];
        const std::uint64_t k = CrestResults::blockCount(crest);
        const std::uint64_t end = std::min(k, m.rowCursor + kRowsPerCall);
        for (; m.rowCursor < end; ++m.rowCursor)
            CrestResults::activityRow(crest, store.values(0) + m.rowCursor * CrestResults::kBlockColumns,
                                      store.values(2)[m.rowCursor], m.crestActivityPower,
                                      store.values(1) + m.rowCursor * CrestResults::kActiveColumns);
        if (m.rowCursor < k)
            return;
        m.rowCursor = 0;
        m.phase = 5;
    }

    /** Phase 4 (5 for the crest): the result's status, then the close. */
    bool status(Analyzer a)
    {
        MeasurementResult& r = result(a);
        r.status = 1;
        r.reason = MeasurementReason::none;
        if (trioMember(a))
            withhold(r, LowEndResults::reasonOf(*lowEndOf(a)));
        if (a == Analyzer::hum)
            humStatus(r);
        if (a == Analyzer::crest)
            withhold(r, CrestResults::reasonOf(*s.workspace_->crest));
        if (a == Analyzer::tempo)
            withhold(r, TempoResults::reasonOf(*s.workspace_->tempo));
        finishAnalyzer(a);
        return true;
    }

    static void withhold(MeasurementResult& r, MeasurementReason why)
    {
        if (why == MeasurementReason::none)
            return;
        r.status = 2;
        r.reason = why;
    }

    /** Measured when a channel of both the source and the detector was measured; otherwise too
        short when channel 0 had no spectrum frame, else no signal. */
    void humStatus(MeasurementResult& r)
    {
        const analysis::HumDetector& d = *s.workspace_->hum;
        const auto channels = std::min<std::int32_t>(static_cast<std::int32_t>(s.source_.channels), d.channels());
        if (d.ready() && d.finished())
            for (std::int32_t c = 0; c < channels; ++c)
                if (d.channel(c).reason == analysis::HumReason::measured)
                    return;
        const analysis::HumReason first = !d.ready() || d.channels() < 1 ? analysis::HumReason::notPrepared
                                          : !d.finished()                 ? analysis::HumReason::notFinished
                                                                          : d.channel(0).reason;
        r.status = 2;
        r.reason = first == analysis::HumReason::noSpectrumFrame ? MeasurementReason::tooShort
                                                                 : MeasurementReason::noSignal;
    }

    text::Term statusTerm(const MeasurementResult& r)
    {
        if (r.status == 2)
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
        return r.status == 1 && !r.complete ? text::terms::measurementStatusCapacity
                                            : text::terms::measurementStatusReady;
    }

    /** Points the header at the stored result, reports it and moves on to the next stage. */
    void finishAnalyzer(Analyzer a)
    {
        MeasurementResult& r = result(a);
        if (const MeasurementStore* store = m.stores[static_cast<std::size_t>(a)].get())
        {
            const std::uint8_t status = r.status;
            const MeasurementReason reason = r.reason;
            store->describe(r);
            r.status = status;
            r.reason = reason;
            r.frames = static_cast<std::int64_t>(trioMember(a) && m.lowEndDone ? s.source_.frames : m.framesFed);
        }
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
        nextStage();
        s.placeAgain(a);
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
    if (measurementJob_ == 0 || source_.channels == 0 || !holdsSource() || !workspace_ || firstStageRunning())
        return false;
    return !sourceMeasurement_ || sourceMeasurement_->key != measurementKey_ || !sourceMeasurement_->finished;
}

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
