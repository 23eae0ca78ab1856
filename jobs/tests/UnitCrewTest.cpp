#include "jobs/UnitCrew.h"

#include "jobs/WorkerLoan.h"
#include "jobs/tests/Patience.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace orvello::vantrel {
namespace {

using korvane::units::StepResult;

/** Hands each task to a thread of its own, joined when the test is done with it. */
struct Threads
{
    std::vector<std::thread> started;
    UnitCrew::Spread spread()
    {
        return [this](std::function<void()> task) { started.emplace_back(std::move(task)); };
    }
    ~Threads()
    {
        for (std::thread& t : started)
            t.join();
    }
};

/** A caller's lead that goes on until `ready` answers true, and fails past `limit`. */
UnitCrew::Lead leadUntil(std::function<bool()> ready, std::chrono::steady_clock::time_point limit)
{
    return [ready = std::move(ready), limit] {
        if (ready())
            return StepResult::done;
        if (std::chrono::steady_clock::now() > limit)
            return StepResult::failed;
        std::this_thread::yield();
        return StepResult::running;
    };
}

THREADED_TEST(UnitCrew, EveryUnitIsSteppedToItsEndOnceWhateverTheCrew)
{
    for (const std::size_t helpers : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{12}}) {
        SCOPED_TRACE(helpers);
        Threads threads;
        const UnitCrew crew(threads.spread(), helpers);
        constexpr std::int32_t count = 7;
        std::vector<std::atomic<int>> steps(count);
        const bool ran = crew.run(
            count,
            [&](std::int32_t unit) -> StepResult {
                // Unit u needs u + 2 steps; a step after its end would be a fault.
                const int taken = ++steps[static_cast<std::size_t>(unit)];
                return taken >= unit + 2 ? StepResult::done : StepResult::running;
            },
            [] { return false; });
        EXPECT_TRUE(ran);
        for (std::int32_t u = 0; u < count; ++u)
            EXPECT_EQ(steps[static_cast<std::size_t>(u)].load(), u + 2) << u;
        EXPECT_EQ(threads.started.size(), std::min<std::size_t>(helpers, count - 1));
    }
}

THREADED_TEST(UnitCrew, ATaskThatMustLeaveHandsItsUnitBackAndTheUnitEndsOnceOnOneThreadAtATime)
{
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped" : "to the end");
        constexpr std::int32_t count = 5;
        constexpr int needed = 40;
        std::vector<std::atomic<int>> steps(count);
        std::vector<std::atomic<int>> inside(count);
        std::atomic<int> together{0};
        std::atomic<int> total{0};
        std::atomic<int> leftSteps{0};
        std::atomic<int> entered{0};
        std::vector<std::thread> started;
        // Every task's thread must leave after a few steps of its own, as a helping thread does
        // once its own work goes on.
        const UnitCrew crew(
            [&](std::function<void()> task) {
                started.emplace_back([task = std::move(task), &leftSteps, &entered] {
                    thread_local int mine = 0;
                    mine = 0;
                    const std::function<bool()> leave = [&leftSteps] {
                        ++leftSteps;
                        return ++mine > 7;
                    };
                    const WorkerLoan::Leave leaving(leave);
                    ++entered;
                    task();
                });
            },
            4);
        const bool ran = crew.run(
            count,
            [&](std::int32_t unit) -> StepResult {
                const auto u = static_cast<std::size_t>(unit);
                if (++inside[u] > 1)
                    ++together;
                const int taken = ++steps[u];
                // The first steps wait for a task to start, so that tasks take units at all.
                const auto limit = std::chrono::steady_clock::now() + testing::patience(std::chrono::seconds(10));
                while (taken == 1 && entered.load() == 0 && std::chrono::steady_clock::now() < limit)
                    std::this_thread::yield();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                --inside[u];
                ++total;
                return taken >= needed ? StepResult::done : StepResult::running;
            },
            [&] { return stopped && total.load() >= 60; });
        for (std::thread& t : started)
            t.join();
        EXPECT_EQ(ran, !stopped);
        EXPECT_EQ(together.load(), 0) << "a unit was stepped by two threads at once";
        EXPECT_GT(leftSteps.load(), 0) << "no task was asked to leave";
        for (std::int32_t u = 0; u < count; ++u)
            if (stopped)
                EXPECT_LE(steps[static_cast<std::size_t>(u)].load(), needed) << u;
            else
                EXPECT_EQ(steps[static_cast<std::size_t>(u)].load(), needed) << u;
        if (stopped) // every thread ends within one step of the stop
            EXPECT_LE(total.load(), 60 + 5);
    }
}

THREADED_TEST(UnitCrew, AUnitThatWaitsForOneHandedBackTakesItInsteadOfWaitingForEver)
{
    // Unit 1 waits for unit 0 to end; a task takes unit 0 and must leave after a few steps of it
    // while the caller, its lead done, steps unit 1: only the caller is left to end unit 0.
    std::atomic<int> steps0{0};
    std::atomic<bool> done0{false};
    std::atomic<int> inside0{0};
    std::atomic<int> together{0};
    std::vector<std::thread> started;
    const UnitCrew crew(
        [&](std::function<void()> task) {
            started.emplace_back([task = std::move(task), &steps0] {
                const std::function<bool()> leave = [&steps0] { return steps0.load() >= 3; };
                const WorkerLoan::Leave leaving(leave);
                task();
            });
        },
        1);
    const auto limit = std::chrono::steady_clock::now() + testing::patience(std::chrono::seconds(20));
    const bool ran = crew.run(
        2,
        [&](std::int32_t unit) -> StepResult {
            if (std::chrono::steady_clock::now() > limit)
                return StepResult::failed; // never ends: the fault this test is for
            if (unit == 1)
                return done0.load() ? StepResult::done : StepResult::waiting;
            if (++inside0 > 1)
                ++together;
            const int taken = ++steps0;
            --inside0;
            if (taken >= 10) {
                done0 = true;
                return StepResult::done;
            }
            return StepResult::running;
        },
        // The caller leads until the task has stepped unit 0 once, so the caller takes unit 1.
        [] { return false; }, {}, leadUntil([&] { return steps0.load() > 0; }, limit));
    for (std::thread& t : started)
        t.join();
    EXPECT_TRUE(ran) << "the round did not end";
    EXPECT_TRUE(done0.load());
    EXPECT_EQ(steps0.load(), 10);
    EXPECT_EQ(together.load(), 0) << "unit 0 was stepped by two threads at once";
}

THREADED_TEST(UnitCrew, UnitsHandedBackThatWaitInAChainAreEachSteppedInTurn)
{
    // Unit k waits for unit k - 1 to end, as the stages of a pipeline do. Three tasks take units
    // 0 to 2 and hand them back after a few steps, in the order given, all while the caller
    // leads; the caller, left with the three handed back and unit 3, must step each of them in
    // turn, not two waiting ones by turns for ever.
    using Order = std::array<std::int32_t, 3>;
    for (const Order order : {Order{0, 1, 2}, Order{2, 1, 0}}) {
        SCOPED_TRACE(order[0]);
        constexpr std::int32_t count = 4;
        std::array<std::atomic<int>, count> steps{};
        std::array<std::atomic<bool>, count> done{};
        std::array<std::atomic<int>, count> inside{};
        std::atomic<int> together{0};
        std::atomic<int> afterEnd{0};
        std::atomic<int> holding{0};
        std::atomic<int> left{0};
        std::vector<std::thread> started;
        thread_local std::int32_t held = -1;
        const UnitCrew crew(
            [&](std::function<void()> task) {
                started.emplace_back([task = std::move(task), &holding, &left, &order] {
                    held = -1;
                    // Asked before each claim and step: once every task holds a unit, a task
                    // leaves when its unit's turn to be handed back has come.
                    const std::function<bool()> leave = [&holding, &left, &order] {
                        const int turn = left.load();
                        if (holding.load() < 3 || turn >= 3 || order[static_cast<std::size_t>(turn)] != held)
                            return false;
                        ++left;
                        return true;
                    };
                    const WorkerLoan::Leave leaving(leave);
                    task();
                });
            },
            3);
        const auto limit = std::chrono::steady_clock::now() + testing::patience(std::chrono::seconds(20));
        const bool ran = crew.run(
            count,
            [&](std::int32_t unit) -> StepResult {
                if (std::chrono::steady_clock::now() > limit)
                    return StepResult::failed; // never ends: the fault this test is for
                if (held < 0 && left.load() == 0)
                    ++holding;
                held = unit;
                const auto u = static_cast<std::size_t>(unit);
                if (done[u].load())
                    ++afterEnd;
                if (++inside[u] > 1)
                    ++together;
                // No unit makes headway, nor waits, before every task has left: the tasks hand
                // back the units they took, and only then does the chain begin.
                StepResult result = left.load() < 3 ? StepResult::running : StepResult::waiting;
                if (left.load() == 3 && (unit == 0 || done[u - 1].load())) {
                    const int taken = ++steps[u];
                    result = taken >= (unit == 0 ? 10 : 3) ? StepResult::done : StepResult::running;
                    if (result == StepResult::done)
                        done[u] = true;
                }
                --inside[u];
                return result;
            },
            // The caller leads until every task has left, so that it finds them all handed back.
            [] { return false; }, {}, leadUntil([&] { return left.load() == 3; }, limit));
        for (std::thread& t : started)
            t.join();
        EXPECT_TRUE(ran) << "the round did not end";
        for (std::int32_t u = 0; u < count; ++u)
            EXPECT_TRUE(done[static_cast<std::size_t>(u)].load()) << u;
        EXPECT_EQ(afterEnd.load(), 0) << "a unit was stepped after its end";
        EXPECT_EQ(together.load(), 0) << "a unit was stepped by two threads at once";
    }
}

THREADED_TEST(UnitCrew, WithFewerThreadsThanUnitsAUnitThatWaitsLetsItsThreadStepOneNotClaimedYet)
{
    // A pipeline of three units over a ring of four items: unit 0 makes items while the ring has
    // room, unit 1 passes them on, unit 2 takes them off the ring. With fewer threads than units,
    // a unit no thread claimed at first must run beside the others, or unit 0 waits for room
    // that only the unclaimed unit makes, for ever.
    for (const std::size_t helpers : {std::size_t{0}, std::size_t{1}}) {
        SCOPED_TRACE(helpers);
        constexpr int items = 200;
        constexpr int room = 4;
        std::atomic<int> made{0};
        std::atomic<int> passed{0};
        std::atomic<int> taken{0};
        std::array<std::atomic<int>, 3> inside{};
        std::atomic<int> together{0};
        const auto limit = std::chrono::steady_clock::now() + testing::patience(std::chrono::seconds(20));
        bool ran = false;
        {
            Threads threads;
            const UnitCrew crew(threads.spread(), helpers);
            ran = crew.run(
                3,
                [&](std::int32_t unit) -> StepResult {
                    if (std::chrono::steady_clock::now() > limit)
                        return StepResult::failed; // never ends: the fault this test is for
                    const auto u = static_cast<std::size_t>(unit);
                    if (++inside[u] > 1)
                        ++together;
                    StepResult result = StepResult::waiting;
                    if (unit == 0 && made.load() - taken.load() < room)
                        result = ++made == items ? StepResult::done : StepResult::running;
                    else if (unit == 1 && passed.load() < made.load())
                        result = ++passed == items ? StepResult::done : StepResult::running;
                    else if (unit == 2 && taken.load() < passed.load())
                        result = ++taken == items ? StepResult::done : StepResult::running;
                    --inside[u];
                    return result;
                },
                [] { return false; });
        }
        EXPECT_TRUE(ran) << "the round did not end";
        EXPECT_EQ(taken.load(), items);
        EXPECT_EQ(together.load(), 0) << "a unit was stepped by two threads at once";
    }
}

THREADED_TEST(UnitCrew, TasksThatStartLateOrNeverLeaveTheCallerToDoEveryUnit)
{
    std::vector<std::function<void()>> held;
    const UnitCrew crew([&](std::function<void()> task) { held.push_back(std::move(task)); }, 4);
    std::atomic<int> steps{0};
    EXPECT_TRUE(crew.run(5, [&](std::int32_t) -> StepResult { return ++steps % 3 == 0 ? StepResult::done : StepResult::running; },
                         [] { return false; }));
    EXPECT_EQ(steps.load(), 15);
    ASSERT_EQ(held.size(), 4u);
    // After the round, a task finds it closed and touches nothing.
    for (auto& task : held)
        task();
    EXPECT_EQ(steps.load(), 15);
}

THREADED_TEST(UnitCrew, TheCallersLeadRunsBesideTheTasksAndItsFailureEndsTheRound)
{
    // The tasks do every unit while the lead runs; the lead waits for them, so it ends only once
    // they are all done.
    {
        Threads threads;
        const UnitCrew crew(threads.spread(), 4);
        std::atomic<int> done{0};
        int leads = 0;
        EXPECT_TRUE(crew.run(
            4, [&](std::int32_t) -> StepResult { return ++done, StepResult::done; }, [] { return false; }, {},
            [&]() -> StepResult {
                ++leads;
                if (done.load() < 4)
                    std::this_thread::yield();
                return done.load() == 4 ? StepResult::done : StepResult::running;
            }));
        EXPECT_EQ(done.load(), 4);
        EXPECT_GE(leads, 1);
        EXPECT_EQ(threads.started.size(), 4u);
    }
    // Without helpers the caller does every unit after its lead.
    {
        std::vector<std::function<void()>> held;
        const UnitCrew crew([&](std::function<void()> task) { held.push_back(std::move(task)); }, 4);
        std::vector<int> order;
        EXPECT_TRUE(crew.run(
            2, [&](std::int32_t unit) -> StepResult { return order.push_back(unit), StepResult::done; }, [] { return false; },
            {}, [&]() -> StepResult { return order.push_back(-1), order.size() == 3 ? StepResult::done : StepResult::running; }));
        EXPECT_EQ(order, (std::vector<int>{-1, -1, -1, 0, 1}));
    }
    // A failing lead ends the round: no unit is stepped after it.
    {
        std::vector<std::function<void()>> held;
        const UnitCrew crew([&](std::function<void()> task) { held.push_back(std::move(task)); }, 4);
        int steps = 0;
        EXPECT_FALSE(crew.run(
            3, [&](std::int32_t) -> StepResult { return ++steps, StepResult::done; }, [] { return false; }, {},
            []() -> StepResult { return StepResult::failed; }));
        for (auto& task : held)
            task();
        EXPECT_EQ(steps, 0);
    }
}

THREADED_TEST(UnitCrew, AFailureOrAStopEndsEveryUnitAtOnce)
{
    struct Case {
        const char* what;
        bool fail;
    };
    for (const Case c : {Case{"failure", true}, Case{"stop", false}}) {
        SCOPED_TRACE(c.what);
        std::atomic<bool> ended{false};
        std::atomic<bool> returned{false};
        std::atomic<int> steps{0};
        std::atomic<int> after{0};
        std::atomic<int> again{0};
        std::atomic<int> late{0};
        {
            Threads threads;
            const UnitCrew crew(threads.spread(), 5);
            std::atomic<bool> stop{false};
            // The units never end by themselves: the run returns only because unit 3 fails or
            // asks the stop after sixty steps of the round.
            const bool ran = crew.run(
                6,
                [&](std::int32_t unit) -> StepResult {
                    if (returned.load())
                        ++late;
                    if (ended.load()) {
                        ++after;
                        if (unit == 3)
                            ++again;
                    }
                    if (unit == 3 && ++steps > 60) {
                        // The stop is asked before the mark, so a step that sees the mark
                        // began before the stop could be seen.
                        if (!c.fail)
                            stop = true;
                        ended = true;
                        if (c.fail)
                            return StepResult::failed;
                    }
                    return StepResult::running;
                },
                [&] { return stop.load(); });
            returned = true;
            EXPECT_FALSE(ran);
        }
        // A failed unit is never stepped again, and nothing is stepped once the run has returned.
        if (c.fail)
            EXPECT_EQ(again.load(), 0);
        EXPECT_EQ(late.load(), 0);
        // A stop is seen before the next step: each of the six threads takes at most the one
        // step it had begun. (A failure is known only when its step returns, so other threads
        // may step on while the failing one is descheduled before it returns.)
        if (!c.fail)
            EXPECT_LE(after.load(), 6);
    }
}

THREADED_TEST(UnitCrew, AUnitThatThrowsFailsTheRound)
{
    Threads threads;
    const UnitCrew crew(threads.spread(), 2);
    const bool ran = crew.run(
        3, [](std::int32_t unit) -> StepResult { return unit == 1 ? throw 7 : StepResult::done; }, [] { return false; });
    EXPECT_FALSE(ran);
}

THREADED_TEST(UnitCrew, OffThePoolTheCallerRunsAlone)
{
    std::thread([] {
        const UnitCrew crew = UnitCrew::ofThisThread(9);
        const auto self = std::this_thread::get_id();
        bool elsewhere = false;
        EXPECT_TRUE(crew.run(
            4,
            [&](std::int32_t) -> StepResult {
                elsewhere = elsewhere || std::this_thread::get_id() != self;
                return StepResult::done;
            },
            [] { return false; }));
        EXPECT_FALSE(elsewhere);
    }).join();
}

THREADED_TEST(UnitCrew, NoUnitsRunsNothing)
{
    const UnitCrew crew({}, 4);
    EXPECT_TRUE(crew.run(0, [](std::int32_t) -> StepResult { return StepResult::failed; }, [] { return false; }));
    EXPECT_FALSE(crew.run(0, [](std::int32_t) -> StepResult { return StepResult::failed; }, [] { return true; }));
}

} // namespace
} // namespace orvello::vantrel
