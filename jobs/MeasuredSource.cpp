#include "jobs/MeasuredSource.h"

#include "core/session/Session.h"
#include "jobs/SourceLoad.h"
#include "jobs/UnitCrew.h"
#include "jobs/WorkerLoan.h"

#include <algorithm>
#include <cfenv>
#include <chrono>

namespace orvello::vantrel {

MeasuredSource::MeasuredSource(std::shared_ptr<const SourceAudio> source, bool withWaveform)
    : source_(std::move(source)), withWaveform_(withWaveform)
{
}

void MeasuredSource::advance(double value, const std::function<void(double)>& progress)
{
    value = std::max(fraction_.load(), value);
    fraction_.store(value);
    if (progress)
        progress(value);
}

bool MeasuredSource::runUnits(korvane::session::Session& session, korvane::session::SourceAnalyserUnits& units,
                              const std::atomic<bool>& cancel, const std::function<void(double)>& progress,
                              const Spread& spread)
{
    const std::size_t count = units.count();
    const std::unique_ptr<std::atomic<double>[]> fractions(new std::atomic<double>[count]);
    for (std::size_t i = 0; i < count; ++i)
        fractions[i].store(0.0);
    // The first stage's share of the bar, which this thread's steps of the session fill.
    double first = 0.0;
    const auto fractionNow = [&] {
        return unitsFraction(units, [&](std::size_t i) { return fractions[i].load(); }, first);
    };
    // The heaviest units go first, one helper each: this thread steps the session's first stage
    // meanwhile and then takes what is left, so the units end even when no helper ever starts.
    const UnitCrew crew(spread, count);
    std::uint32_t ticks = 0;
    const bool whole = crew.run(
        static_cast<std::int32_t>(count),
        [&](std::int32_t unit) -> std::uint8_t {
            const auto i = static_cast<std::size_t>(unit);
            // The core refuses to work under a flushing or non-nearest environment.
            std::fesetenv(FE_DFL_ENV);
            const bool done = units.step(i);
            fractions[i].store(units.fraction(i));
            if (!done)
                return 0;
            return units.ended(i) ? 1 : 2;
        },
        [&] { return cancel.load(); },
        [&] {
            if (++ticks % 8 == 0)
                advance(fractionNow(), progress);
        },
        [&]() -> std::uint8_t {
            if (session.awaitsAnalyserUnits())
                return 1;
            const korvane::session::StepReport report = session.step(16);
            const int state = session.state();
            for (const auto& event : session.events())
                if (event.kind == korvane::session::NotificationKind::progress)
                    first = std::max(first, std::min(fractionOf(state, event.phase), kFirstStage));
            advance(fractionNow(), progress);
            // A refused step, or a session idle before its analysers, measures nothing more.
            if (report.refused || (report.idle && !session.awaitsAnalyserUnits()))
                return 2;
            return 0;
        });
    if (!whole || cancel.load())
        return false;
    first = kFirstStage;
    advance(fractionNow(), progress);
    return true;
}

double MeasuredSource::fractionOfUnits(const korvane::session::SourceAnalyserUnits& units,
                                       const std::function<double(std::size_t)>& unit)
{
    return unitsFraction(units, unit, kFirstStage);
}

double MeasuredSource::unitsFraction(const korvane::session::SourceAnalyserUnits& units,
                                     const std::function<double(std::size_t)>& unit, double first)
{
    double done = 0.0;
    for (std::size_t i = 0; i < units.count(); ++i)
        done += units.weight(i) * std::clamp(unit(i), 0.0, 1.0);
    return first + (1.0 - kFirstStage) * std::clamp(done, 0.0, 1.0);
}

void MeasuredSource::measure(const std::atomic<bool>& cancel, const std::function<void(double)>& progress,
                             const Spread& spread)
{
    using korvane::session::NotificationKind;
    using korvane::session::Session;

    // The core refuses to work under a flushing or non-nearest floating-point environment.
    std::fesetenv(FE_DFL_ENV);

    Session::Created created = Session::create();
    if (created.code != 0 || created.session == nullptr || source_ == nullptr)
    {
        finish(nullptr);
        return;
    }
    Session& session = *created.session;
    // The masters' sessions measure their own needles: the shared measurement needs none.
    session.measureOnly();
    if (spread)
        session.measureApart();

    const SourceLoad load(*source_);
    if (session.apply(load.borrowing(1)).code != 0)
    {
        finish(nullptr);
        return;
    }

    // The analysers need nothing of the first stage: their units start at once, beside it.
    if (std::unique_ptr<korvane::session::SourceAnalyserUnits> units = session.analyserUnits())
    {
        if (!runUnits(session, *units, cancel, progress, spread))
        {
            finish(nullptr);
            return;
        }
        session.adoptAnalyserUnits(std::move(units));
    }
    for (;;)
    {
        if (session.state() == 3)
        {
            finish(Analysis(session.sourceAnalysis(withWaveform_)));
            return;
        }
        if (cancel.load())
        {
            finish(nullptr);
            return;
        }
        const korvane::session::StepReport report = session.step(16);
        // A refused step does no work and would refuse again: nothing more can be measured.
        if (report.refused)
        {
            finish(nullptr);
            return;
        }
        const int state = session.state();
        for (const auto& event : session.events())
        {
            if (event.kind != NotificationKind::progress)
                continue;
            advance(fractionOf(state, event.phase), progress);
        }
        if (report.idle && session.state() != 3)
        {
            finish(nullptr);
            return;
        }
    }
}

double MeasuredSource::fractionOf(int state, const korvane::session::Phase& phase)
{
    using korvane::session::PhaseKind;
    if (state <= 1)
    {
        if (phase.kind == PhaseKind::scan)
            return phase.bar ? kFirstStage * std::clamp(*phase.bar, 0.0, 1.0) : 0.0;
        return kFirstStage;
    }
    return kFirstStage + (1.0 - kFirstStage) * std::clamp(phase.fraction, 0.0, 1.0);
}

void MeasuredSource::finish(Analysis analysis)
{
    {
        const std::lock_guard lock(mutex_);
        if (done_)
            return;
        analysis_ = std::move(analysis);
        done_ = true;
        ended_ = true;
    }
    ready_.notify_all();
}

MeasuredSource::Analysis MeasuredSource::await(const std::atomic<bool>& cancel,
                                               const std::function<void(double)>& progress)
{
    const WorkerLoan::Help& help = WorkerLoan::helpOfThisThread();
    // Between the steps of a unit it does for others, a helping wait also tells its progress.
    auto told = std::chrono::steady_clock::now();
    const std::function<bool()> leave = [this, &cancel, &progress, &told] {
        if (progress)
        {
            const auto now = std::chrono::steady_clock::now();
            if (now - told >= std::chrono::milliseconds(5))
            {
                told = now;
                progress(fraction_.load());
            }
        }
        return cancel.load() || ended_.load();
    };
    std::unique_lock lock(mutex_);
    for (;;)
    {
        if (done_)
            return analysis_;
        if (cancel.load())
            return nullptr;
        if (progress)
        {
            lock.unlock();
            progress(fraction_.load());
            lock.lock();
            if (done_)
                return analysis_;
        }
        if (!help)
        {
            ready_.wait_for(lock, std::chrono::milliseconds(50));
            continue;
        }
        // On a pool worker the wait does other work's lent units meanwhile (the analysers of
        // this very measurement among them), leaving one between two of its steps as soon as
        // the measurement is done or the wait is cancelled.
        lock.unlock();
        const bool helped = help(leave);
        lock.lock();
        if (!helped)
            ready_.wait_for(lock, std::chrono::milliseconds(5));
    }
}

bool MeasuredSource::done() const
{
    const std::lock_guard lock(mutex_);
    return done_;
}

} // namespace orvello::vantrel
