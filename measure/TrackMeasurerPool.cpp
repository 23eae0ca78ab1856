/*
 * Spreads a list of files over threads and delivers their outcomes in index order on the calling
 * thread. Workers draw indices from one shared counter, store each outcome in the slot of its
 * index and signal; the caller waits for the slots in turn. The mutex guards the slots, the done
 * flags and the list of running measurers. After a cancel the remaining files still pass through
 * and are delivered, whereas once the run is abandoned workers stop before drawing another index.
 */
#include "measure/TrackMeasurerPool.h"

#include "measure/AnalysisObserver.h"
#include "measure/TrackMeasurer.h"
#include "measure/UsableProcessors.h"

#include <algorithm>
#include <thread>

namespace orvello {

/** Cancels its measurer at the next progress step once the pool is stopping: a cancel that came
    just before the measurer's analysis started would otherwise be lost. */
class TrackMeasurerPool::StopObserver : public AnalysisObserver
{
public:
    StopObserver(const std::atomic<bool>& stopping, TrackMeasurer& measurer) : stopping(stopping), measurer(measurer)
    {
    }

    void progress(double) override
    {
        if (stopping.load())
            measurer.cancel();
    }

    bool wantsPartial() override { return false; }

    void partial(LoudnessReport) override {}

private:
    const std::atomic<bool>& stopping;
    TrackMeasurer& measurer;
};

TrackMeasurerPool::TrackMeasurerPool(const SourceFactory& factory, const ServiceCatalog& catalog)
    : factory(&factory), catalog(&catalog)
{
}

int TrackMeasurerPool::workersOfThisMachine()
{
    const auto processors = static_cast<int>(UsableProcessors::count());
    // With 8 usable processors this gives 7. The floor matters at 1: no worker at all would leave
    // measureInOrder() waiting for a slot that nobody fills.
    return std::max(1, processors - 1);
}

void TrackMeasurerPool::work(const std::vector<std::optional<std::string>>& paths,
                             std::vector<MeasureOutcome>& outcomes, std::vector<bool>& done)
{
    TrackMeasurer measurer(*factory, *catalog);
    StopObserver observer(stopping, measurer);
    for (;;)
    {
        if (abandoned.load())
            return;
        // The atomic step gives each index to exactly one worker. The counter may run past the
        // end, since a worker stops on drawing an index beyond the list.
        const std::size_t index = next.fetch_add(1);
        if (index >= paths.size())
            return;
        MeasureOutcome outcome;
        if (paths[index])
        {
            {
                // The measurer is listed only while it measures. The inner block releases the
                // mutex before measure(), which would otherwise run one file at a time and hold up
                // cancel().
                std::lock_guard lock(mutex);
                running.push_back(&measurer);
            }
            outcome = measurer.measure(*paths[index], &observer);
            // Released at the end of this branch, before the same non-recursive mutex is locked
            // again below.
            std::lock_guard lock(mutex);
            running.erase(std::find(running.begin(), running.end(), &measurer));
        }
        std::lock_guard lock(mutex);
        outcomes[index] = std::move(outcome);
        // vector<bool> packs its flags together, so even writes to different indices need the
        // mutex.
        done[index] = true;
        ready.notify_all();
    }
}

void TrackMeasurerPool::measureInOrder(const std::vector<std::optional<std::string>>& paths,
                                       const std::function<bool(std::size_t)>& reached,
                                       const std::function<void(std::size_t, MeasureOutcome&&)>& deliver,
                                       int workers)
{
    std::vector<MeasureOutcome> outcomes(paths.size());
    std::vector<bool> done(paths.size(), false);
    stopping.store(false);
    abandoned.store(false);
    next.store(0);

    // Three files with seven workers start three threads; an empty list starts none.
    const auto count = std::min<std::size_t>(paths.size(),
                                             static_cast<std::size_t>(workers > 0 ? workers : workersOfThisMachine()));
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < count; ++t)
        threads.emplace_back([&] { work(paths, outcomes, done); });

    for (std::size_t index = 0; index < paths.size(); ++index)
    {
        if (! reached(index))
            break;
        MeasureOutcome outcome;
        {
            std::unique_lock lock(mutex);
            ready.wait(lock, [&] { return done[index]; });
            // Moved out under the lock but delivered after it, so a slow deliver() does not keep
            // workers from storing their outcomes.
            outcome = std::move(outcomes[index]);
        }
        deliver(index, std::move(outcome));
    }

    // The flag goes first so that workers draw no further files, then cancel() ends those being
    // measured. The joins must finish before this method returns, because the threads use its
    // local vectors by reference.
    abandoned.store(true);
    cancel();
    for (auto& thread : threads)
        thread.join();
}

void TrackMeasurerPool::cancel()
{
    // The lock keeps the listed measurers alive during the loop: a worker must take it to remove
    // its own before destroying it. A measurer listed later sees the stopping flag through its
    // observer.
    std::lock_guard lock(mutex);
    stopping.store(true);
    for (auto* measurer : running)
        measurer->cancel();
}

} // namespace orvello
