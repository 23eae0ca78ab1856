#include "jobs/UnitCrew.h"

#include "jobs/WorkerLoan.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace orvello::vantrel {

namespace {

/** Who may still touch a round: its tasks enter only while it is open, and it closes only
    once none is inside. Shared with the tasks, which may outlive the round. */
struct Gate
{
    std::mutex mutex;
    std::condition_variable left;
    bool open = true;
    int inside = 0;
};

} // namespace

UnitCrew::UnitCrew(Spread spread, std::size_t helpers) : spread_(std::move(spread)), helpers_(spread_ ? helpers : 0)
{
}

UnitCrew UnitCrew::ofThisThread(std::size_t most)
{
    return UnitCrew(WorkerLoan::ofThisThread(), most);
}

bool UnitCrew::run(std::int32_t count, const Step& step, const Stop& stop, const Tick& tick, const Lead& lead) const
{
    if (count <= 0 && !lead)
        return !stop();
    std::atomic<std::int32_t> next{0};
    std::atomic<bool> ended{false};
    std::atomic<bool> failed{false};
    std::uint32_t turns = 0;
    // One step of a unit or of the lead; every thread looks for a stop before it, so all of them
    // end within one step, and a failure ends every thread's work. True while the thread goes on
    // stepping the same unit.
    auto stepOnce = [&](const auto& unitStep, bool ticks) {
        if (ended.load())
            return false;
        if (stop()) {
            ended = true;
            return false;
        }
        using korvane::units::StepResult;
        StepResult state = StepResult::failed;
        try {
            state = unitStep();
        } catch (...) {
            state = StepResult::failed;
        }
        if (ticks && tick && (++turns & 7) == 0)
            tick();
        if (state == StepResult::done)
            return false;
        if (state != StepResult::running && state != StepResult::waiting) {
            failed = true;
            ended = true;
            return false;
        }
        return true;
    };
    // Units a task handed back between two steps when its thread had to leave (a helping
    // thread whose own work goes on): the next thread to claim a unit takes them first.
    std::mutex backMutex;
    std::deque<std::int32_t> handedBack;
    std::atomic<bool> anyBack{false};
    auto claim = [&]() -> std::int32_t {
        if (anyBack.load()) {
            const std::lock_guard lock(backMutex);
            if (!handedBack.empty()) {
                const std::int32_t unit = handedBack.front();
                handedBack.pop_front();
                anyBack = !handedBack.empty();
                return unit;
            }
        }
        const std::int32_t unit = next.fetch_add(1);
        return unit < count ? unit : -1;
    };
    auto work = [&](bool caller) {
        while (!ended.load()) {
            if (!caller && WorkerLoan::leaving())
                return;
            std::int32_t unit = claim();
            if (unit < 0)
                return;
            for (;;) {
                if (!caller && WorkerLoan::leaving()) {
                    const std::lock_guard lock(backMutex);
                    handedBack.push_back(unit);
                    anyBack = true;
                    return;
                }
                bool waits = false;
                if (!stepOnce(
                        [&] {
                            const korvane::units::StepResult r = step(unit);
                            waits = r == korvane::units::StepResult::waiting;
                            return r;
                        },
                        caller))
                    break;
                if (!waits)
                    continue;
                // With fewer threads than units, a unit no thread has claimed yet may be the one
                // this unit waits for (a stage of a pipeline behind a full ring): the thread
                // claims it and hands its own back for the next thread that claims. Claimed
                // first, before a unit handed back, so that two waiting units never take turns
                // on a thread while the one they wait for is left unclaimed.
                if (next.load() < count) {
                    const std::int32_t fresh = next.fetch_add(1);
                    if (fresh < count) {
                        const std::lock_guard lock(backMutex);
                        handedBack.push_back(unit);
                        anyBack = true;
                        unit = fresh;
                        continue;
                    }
                }
                // A unit that waits may wait for one a leaving task handed back, which only a
                // thread that claims next would step: this thread takes the one handed back
                // longest ago and hands its own back behind the others, so that every unit handed
                // back gets its turn and none waits on another for ever.
                if (anyBack.load()) {
                    const std::lock_guard lock(backMutex);
                    if (!handedBack.empty()) {
                        const std::int32_t other = handedBack.front();
                        handedBack.pop_front();
                        handedBack.push_back(unit);
                        unit = other;
                    }
                }
            }
        }
    };
    const auto gate = std::make_shared<Gate>();
    // Raised once the round is closed: a task still queued then is left out by the pool.
    const auto over = std::make_shared<std::atomic<bool>>(false);
    // With a lead every unit may go to a task while the caller leads; without one the caller
    // takes a unit itself.
    const std::size_t spare = count <= 0 ? 0 : static_cast<std::size_t>(lead ? count : count - 1);
    const std::size_t tasks = std::min<std::size_t>(helpers_, spare);
    for (std::size_t i = 0; i < tasks; ++i) {
        try {
            spread_(WorkerLoan::Task(
                [gate, &work] {
                    {
                        const std::lock_guard lock(gate->mutex);
                        if (!gate->open)
                            return;
                        ++gate->inside;
                    }
                    work(false);
                    const std::lock_guard lock(gate->mutex);
                    --gate->inside;
                    gate->left.notify_all();
                },
                over));
        } catch (...) {
            // A task that cannot be handed out leaves its units to the caller.
        }
    }
    while (lead && stepOnce(lead, true)) {
    }
    work(true);
    // The caller's units are claimed: it goes on ticking, and answering a stop, until the
    // tasks inside are done; tasks that start after this find the round closed.
    std::unique_lock lock(gate->mutex);
    gate->open = false;
    over->store(true, std::memory_order_release);
    while (gate->inside != 0) {
        if (gate->left.wait_for(lock, std::chrono::milliseconds(5), [&] { return gate->inside == 0; }))
            break;
        lock.unlock();
        if (!ended.load() && stop())
            ended = true;
        if (tick)
            tick();
        // A unit handed back by a task that left is the caller's to end.
        work(true);
        lock.lock();
    }
    lock.unlock();
    work(true);
    return !ended.load() && !failed.load();
}

} // namespace orvello::vantrel
