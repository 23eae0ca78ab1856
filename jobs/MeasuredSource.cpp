#include "jobs/MeasuredSource.h"

#include "core/session/Session.h"
#include "jobs/SourceLoad.h"
#include "jobs/SourceMeasuring.h"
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

void MeasuredSource::measure(const std::atomic<bool>& cancel, const std::function<void(double)>& progress,
                             const Spread& spread)
{
    using korvane::session::Session;

    // The core refuses to work under a flushing or non-nearest floating-point environment.
    std::fesetenv(FE_DFL_ENV);

    Session::Created created = Session::create();
    if (created.code != codeOf(korvane::session::CreateCode::Made) || created.session == nullptr || source_ == nullptr)
    {
        finish(nullptr);
        return;
    }
    Session& session = *created.session;
    SourceMeasuring::prepare(session, static_cast<bool>(spread));

    const SourceLoad load(*source_);
    korvane::session::command::Load command = load.borrowing(1);
    // The source's key reads every sample: found here in bounded steps, so that a cancel of a
    // long source is looked at and its progress told meanwhile, and kept for the masters'
    // sessions of the source.
    const auto key = SourceMeasuring::keyOf(command.pcm, cancel, [&](double share) {
        advance(SourceMeasuring::kKeyShare * share, progress);
    });
    if (!key)
    {
        finish(nullptr);
        return;
    }
    command.sourceKey = *key;
    {
        const std::lock_guard lock(mutex_);
        key_ = *key;
    }
    if (session.apply(command).code != korvane::session::AnswerCode::Accepted)
    {
        finish(nullptr);
        return;
    }
    const auto told = [&](double value) {
        advance(SourceMeasuring::kKeyShare + (1.0 - SourceMeasuring::kKeyShare) * value, progress);
    };
    if (SourceMeasuring::run(session, cancel, told, spread) != SourceMeasuring::End::measured)
    {
        finish(nullptr);
        return;
    }
    finish(Analysis(session.sourceAnalysis(withWaveform_)));
}

std::optional<std::uint64_t> MeasuredSource::sourceKey() const
{
    const std::lock_guard lock(mutex_);
    return key_;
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
