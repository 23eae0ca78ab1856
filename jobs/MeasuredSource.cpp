#include "jobs/MeasuredSource.h"

#include "core/session/Session.h"
#include "jobs/SourceLoad.h"

#include <algorithm>
#include <cfenv>
#include <chrono>

namespace orvello::vantrel {

MeasuredSource::MeasuredSource(std::shared_ptr<const SourceAudio> source) : source_(std::move(source)) {}

namespace {

/** The source analyser units of one measurement while they run: each thread that joins claims
    the next unit not yet claimed and steps it to its end, until none is left. A thread that joins
    late finds every unit claimed and leaves at once, so the record outlives the measurement
    only as a counter. */
struct UnitRun
{
    UnitRun(korvane::session::SourceAnalyserUnits& u, const std::atomic<bool>& c)
        : units(&u), cancel(&c), count(u.count()), fractions(new std::atomic<double>[u.count()])
    {
        for (std::size_t i = 0; i < count; ++i)
            fractions[i].store(0.0);
    }

    /** Claims and runs units until none is left; `tick`, when set, is called after each step. */
    void work(const std::function<void()>& tick)
    {
        for (;;)
        {
            const std::size_t i = next.fetch_add(1);
            if (i >= count)
                return;
            bool failed = false;
            try
            {
                // The core refuses to work under a flushing or non-nearest environment.
                std::fesetenv(FE_DFL_ENV);
                while (!stop.load() && !cancel->load() && !units->step(i))
                {
                    fractions[i].store(units->fraction(i));
                    if (tick)
                        tick();
                }
                fractions[i].store(units->fraction(i));
            }
            catch (...)
            {
                failed = true;
            }
            {
                const std::lock_guard lock(mutex);
                ended += 1;
                // The first failure stops every other unit.
                if (failed || !units->ended(i))
                {
                    broken = broken || failed;
                    stop.store(true);
                }
            }
            changed.notify_all();
        }
    }

    korvane::session::SourceAnalyserUnits* const units;
    const std::atomic<bool>* const cancel;
    const std::size_t count;
    std::unique_ptr<std::atomic<double>[]> fractions;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t ended = 0;
    bool broken = false;
};

} // namespace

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
    auto run = std::make_shared<UnitRun>(units, cancel);
    const auto fractionNow = [&] {
        return fractionOfUnits(units, [&](std::size_t i) { return run->fractions[i].load(); });
    };
    // The heaviest units go first; one unit per helper, since each claims until none is left.
    for (std::size_t i = 1; i < run->count && spread; ++i)
        spread([run] { run->work({}); });
    // This thread takes its share too, so the units end even when no helper ever starts.
    std::uint32_t steps = 0;
    run->work([&] {
        if (++steps % 64 == 0)
            advance(fractionNow(), progress);
    });
    std::unique_lock lock(run->mutex);
    // Every unit is claimed by now; the helpers' units end within a step of a stop.
    while (run->ended < run->count)
    {
        run->changed.wait_for(lock, std::chrono::milliseconds(50));
        if (cancel.load())
            run->stop.store(true);
        lock.unlock();
        advance(fractionNow(), progress);
        lock.lock();
    }
    const bool whole = !run->stop.load() && !run->broken && !cancel.load();
    lock.unlock();
    if (whole)
        advance(fractionNow(), progress);
    return whole;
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
