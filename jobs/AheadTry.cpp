#include "jobs/AheadTry.h"

#include "jobs/FreeMemory.h"
#include "jobs/WorkerLoan.h"
#include "measure/UsableProcessors.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

namespace orvello::vantrel {

AheadTry::AheadTry(double ceiling, std::shared_ptr<MasterObserver> observer)
    : ceiling_(ceiling), observer(std::move(observer))
{
}

AheadTry::~AheadTry() = default;

bool AheadTry::pays()
{
    // The benches compare masters made with and without tries ahead.
    static const bool off = [] {
        const char* setting = std::getenv("VANTREL_TRIES_AHEAD");
        return setting != nullptr && std::string_view(setting) == "off";
    }();
    return !off && UsableProcessors::count() > 1;
}

double AheadTry::bytesOf(double decoded)
{
    // At or over what a try held ahead was measured to add to a stop's peak: 81 to 101 MiB at 1
    // minute, 205 MiB at 3 and 682 MiB at 10 minutes of 44.1 kHz stereo (noise hits, and music
    // under them, with one try held ahead against none), about three times the decoded source;
    // as much for a service (Spotify Loud), whose gentler tries land in passes too. How much of
    // the try overlaps the first master's grading follows the load, hence the 1-minute spread.
    constexpr double kMiB = 1024.0 * 1024.0;
    return 33.0 * kMiB + 3.261 * std::max(decoded, 0.0);
}

bool AheadTry::keeps(const SourceAudio& source)
{
    return source.sampleRate >= 44100.0;
}

double AheadTry::keptBytesOf(double decoded)
{
    // Two renderings of every channel at 48 kHz, from a source at 44.1 kHz or more, and the
    // copies' own small record.
    constexpr double kRenderings = 2.0 * 48000.0 / 44100.0;
    constexpr double kRecordBytes = 8192.0;
    return kRenderings * std::max(decoded, 0.0) + kRecordBytes;
}

bool AheadTry::fits(double decoded, int held, int most)
{
    if (held >= most)
        return false;
    const std::optional<double> free = FreeMemory::available();
    return !free || *free >= static_cast<double>(std::max(held, 0) + 2) * bytesOf(decoded);
}

void AheadTry::spawn(const Spawn& spawn, Maker maker, std::shared_ptr<const std::atomic<bool>> stop)
{
    spawn(
        [self = shared_from_this(), maker = std::move(maker), stop = std::move(stop)] {
            {
                const std::lock_guard lock(self->mutex);
                if (self->state != State::waiting || self->dropped || (stop && stop->load()))
                    return;
                self->state = State::running;
            }
            self->run(maker, self->own);
        },
        own, ahead);
}

void AheadTry::run(const Maker& maker, std::shared_ptr<const std::atomic<bool>> flag)
{
    std::unique_ptr<DamageTake> job;
    bool good = false;
    try
    {
        job = maker(ceiling_, observer, std::move(flag), ahead);
        good = job && job->make() && job->gradeHeld();
    }
    catch (...)
    {
        // A try that throws is one that could not be made, like any other failure.
        good = false;
    }
    if (!good)
        job.reset();
    {
        const std::lock_guard lock(mutex);
        if (!dropped)
            made = std::move(job);
        state = State::done;
        ended = true;
    }
    changed.notify_all();
    // A try let go while it was made is freed here, on its own worker.
}

bool AheadTry::await(const Maker& maker, const std::shared_ptr<const std::atomic<bool>>& flag)
{
    hurry();
    {
        std::unique_lock lock(mutex);
        if (state == State::waiting)
        {
            state = State::running;
            lock.unlock();
            run(maker, flag);
            return true;
        }
    }
    const WorkerLoan::Help& help = WorkerLoan::helpOfThisThread();
    const std::function<bool()> leave = [this, &flag] { return ended.load() || flag->load(); };
    std::unique_lock lock(mutex);
    for (;;)
    {
        if (state == State::done)
            return true;
        if (flag->load())
            return false;
        if (help)
        {
            // The try's own units are among the lent ones: the wait helps make it.
            lock.unlock();
            const bool helped = help(leave);
            lock.lock();
            if (helped)
                continue;
        }
        changed.wait_for(lock, std::chrono::milliseconds(5));
    }
}

void AheadTry::hurry()
{
    ahead->store(false);
}

std::unique_ptr<DamageTake> AheadTry::take()
{
    const std::lock_guard lock(mutex);
    return std::move(made);
}

void AheadTry::letGo()
{
    std::unique_ptr<DamageTake> freed;
    {
        const std::lock_guard lock(mutex);
        dropped = true;
        own->store(true);
        freed = std::move(made);
    }
}

bool AheadTry::making() const
{
    const std::lock_guard lock(mutex);
    return state == State::running;
}

void AheadTry::settle()
{
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return state != State::running; });
}

} // namespace orvello::vantrel
