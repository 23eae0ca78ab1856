#include "jobs/MeasuredSource.h"

#include "core/session/Session.h"
#include "jobs/SourceLoad.h"
#include "jobs/UnitCrew.h"

#include <algorithm>
#include <cfenv>
#include <chrono>

namespace orvello::vantrel {

MeasuredSource::MeasuredSource(std::shared_ptr<const SourceAudio> source) : source_(std::move(source)) {}

void MeasuredSource::advance(double value, const std::function<void(double)>& progress)
{
    value = std::max(fraction_.load(), value);
    fraction_.store(value);
    if (progress)
        progress(value);
}

bool MeasuredSource::runUnits(korvane::session::SourceAnalyserUnits& units, const std::atomic<bool>& cancel,
                              const std::function<void(double)>& progress, const Spread& spread)
{
    const std::size_t count = units.count();
    const std::unique_ptr<std::atomic<double>[]> fractions(new std::atomic<double>[count]);
    for (std::size_t i = 0; i < count; ++i)
        fractions[i].store(0.0);
    const auto fractionNow = [&] {
        return fractionOfUnits(units, [&](std::size_t i) { return fractions[i].load(); });
    };
    // The heaviest units go first; one helper per unit beyond this thread's own, which takes its
    // share too, so the units end even when no helper ever starts.
    const UnitCrew crew(spread, count > 0 ? count - 1 : 0);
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
        });
    if (!whole || cancel.load())
        return false;
    advance(fractionNow(), progress);
    return true;
}

double MeasuredSource::fractionOfUnits(const korvane::session::SourceAnalyserUnits& units,
                                       const std::function<double(std::size_t)>& unit)
{
    korvane::session::Phase phase;
    phase.fraction = 0.0;
    for (std::size_t i = 0; i < units.count(); ++i)
        phase.fraction += units.weight(i) * std::clamp(unit(i), 0.0, 1.0);
    return fractionOf(2, phase);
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

    for (;;)
    {
        if (session.state() == 3)
        {
            finish(Analysis(session.sourceAnalysis()));
            return;
        }
        if (cancel.load())
        {
            finish(nullptr);
            return;
        }
        if (std::unique_ptr<korvane::session::SourceAnalyserUnits> units = session.analyserUnits())
        {
            if (!runUnits(*units, cancel, progress, spread))
            {
                finish(nullptr);
                return;
            }
            session.adoptAnalyserUnits(std::move(units));
            continue;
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
    // The first stage reads the source once; the analysers after it take about six times as long.
    constexpr double firstStage = 0.15;
    if (state <= 1)
    {
        if (phase.kind == PhaseKind::scan)
            return phase.bar ? firstStage * std::clamp(*phase.bar, 0.0, 1.0) : 0.0;
        return firstStage;
    }
    return firstStage + (1.0 - firstStage) * std::clamp(phase.fraction, 0.0, 1.0);
}

void MeasuredSource::finish(Analysis analysis)
{
    {
        const std::lock_guard lock(mutex_);
        if (done_)
            return;
        analysis_ = std::move(analysis);
        done_ = true;
    }
    ready_.notify_all();
}

MeasuredSource::Analysis MeasuredSource::await(const std::atomic<bool>& cancel,
                                               const std::function<void(double)>& progress)
{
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
        ready_.wait_for(lock, std::chrono::milliseconds(50));
    }
}

bool MeasuredSource::done() const
{
    const std::lock_guard lock(mutex_);
    return done_;
}

} // namespace orvello::vantrel
