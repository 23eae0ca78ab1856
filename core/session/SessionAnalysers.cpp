// The loaded source's second measurement stage: after the first stage it hands out the source
// warnings one a call, asks for the needles, closes the first stage, then takes the source
// analysers in their fixed order and closes the stage once every one has been taken.

#include "core/planner/Readings.h"
#include "core/planner/Rules.h"
#include "core/session/Session.h"
#include "core/session/detail/DebugBound.h"
#include "core/session/detail/Driver.h"
#include "core/session/detail/SourceWarnings.h"
#include "core/config/Config.h"
#include "core/text/Facts.h"
#include "core/text/NumberStyle.h"

#include <array>
#include <cmath>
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
constexpr bool runs(Analyzer)
{
    return false;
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
        if (m.stage == SourceMeasurementState::kClosing || (m.stage == 8 && m.tempoAhead))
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
            m.stage += 1;
            m.phase = 0;
            m.framesFed = 0;
            m.rowCursor = 0;
            return;
        }
    }
};

} // namespace detail

bool Session::sourceStageRunning() const
{
    if (measurementJob_ == 0 || source_.channels == 0 || !samples_ || !workspace_ || firstStageRunning())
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
