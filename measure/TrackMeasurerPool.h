#pragma once

#include "measure/MeasureOutcome.h"
#include "measure/ServiceCatalog.h"
#include "measure/sources/SourceFactory.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvello {

class TrackMeasurer;

/**
    Measures the files of one request side by side, each worker thread with a TrackMeasurer of
    its own, and hands the outcomes to the calling thread in the order of the files, so that
    whatever the caller writes from them is what one measurement after another would give. It
    serves one measureInOrder() at a time; cancel() may come from any thread.
*/
class TrackMeasurerPool
{
public:
    /** Uses `factory` and `catalog`, which the caller owns and which must outlive the pool. */
    TrackMeasurerPool(const SourceFactory& factory, const ServiceCatalog& catalog);

    /** The processors this process may use (UsableProcessors) less one, at least one. */
    static int workersOfThisMachine();

    /**
        Measures every present entry of `paths` on up to `workers` threads (0: workersOfThisMachine)
        and, in index order on the calling thread, first asks `reached(index)` (false stops: nothing
        more is delivered and the measurements still running are cancelled), then waits for that
        file and calls `deliver(index, outcome)`. An absent entry is delivered as an outcome with
        no measurement and no error, without being measured.
    */
    void measureInOrder(const std::vector<std::optional<std::string>>& paths,
                        const std::function<bool(std::size_t)>& reached,
                        const std::function<void(std::size_t, MeasureOutcome&&)>& deliver, int workers = 0);

    /** Cancels the running measurements; the files not started yet are cancelled as soon as they
        start, until the next measureInOrder(). */
    void cancel();

private:
    class StopObserver;

    void work(const std::vector<std::optional<std::string>>& paths, std::vector<MeasureOutcome>& outcomes,
              std::vector<bool>& done);

    const SourceFactory* factory;
    const ServiceCatalog* catalog;
    std::mutex mutex;
    std::vector<TrackMeasurer*> running;
    std::condition_variable ready;
    std::atomic<bool> stopping {false};
    std::atomic<bool> abandoned {false};
    std::atomic<std::size_t> next {0};
};

} // namespace orvello
