#include "jobs/MeasuredSource.h"

#include "core/session/Session.h"
#include "jobs/SourceLoad.h"

#include <algorithm>
#include <cfenv>
#include <chrono>

namespace orvello::vantrel {

MeasuredSource::MeasuredSource(std::shared_ptr<const SourceAudio> source) : source_(std::move(source)) {}

void MeasuredSource::measure(const std::atomic<bool>& cancel, const std::function<void(double)>& progress)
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
            const double value = std::max(fraction_.load(), fractionOf(state, event.phase));
            fraction_.store(value);
            if (progress)
                progress(value);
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
