#include "core/units/StagedRing.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using korvane::units::StagedRing;
using korvane::units::StepResult;

/** The head's calls in a row that leave a full ring's work to the stages behind it. */
constexpr std::int32_t kPatience = 16;
/** Looks of a waiter at a stage whose steps do not move before it relieves it. */
constexpr std::uint32_t kLooks = 64;
/** Waiting steps in a row of a crew thread before it yields its core. */
constexpr std::uint32_t kSpins = 32;

std::int64_t seed(std::size_t head, std::int64_t k) { return k * 7 + static_cast<std::int64_t>(head) * 1000 + 3; }
std::int64_t mix(std::size_t stage, std::int64_t in) { return in * 3 + static_cast<std::int64_t>(stage) * 11 + (in >> 5); }

/** A window of integers through the stages of `inputs`: each head makes its seeds, each stage behind
    writes mix(stage, the sum of its inputs' values) into the item's slot and folds it into a state
    of its own (the order matters), each last stage keeps its values in order. The slots, states and
    outputs are plain memory: only the ring orders their accesses. */
template <std::size_t N>
struct Rig {
    using Ring = StagedRing<N>;

    Rig(const std::array<std::uint32_t, N>& in, std::int64_t room) : ring(in, room), inputs(in)
    {
        cells.resize(static_cast<std::size_t>(std::min<std::int64_t>(ring.room(), 1 << 16)));
        for (std::size_t s = 0; s < N; ++s) {
            bool taken = false;
            for (std::size_t t = 0; t < N; ++t)
                taken = taken || (inputs[t] >> s & 1) != 0;
            last[s] = !taken;
        }
    }

    bool work(std::size_t s, std::int64_t k, std::int64_t& budget)
    {
        if (s == failStage && k == failAt)
            return false;
        std::array<std::int64_t, N>& cell = cells[static_cast<std::size_t>(k % static_cast<std::int64_t>(cells.size()))];
        if (inputs[s] == 0) {
            keep(s, cell, seed(s, k));
        } else {
            std::int64_t in = 0;
            for (std::size_t i = 0; i < N; ++i)
                if ((inputs[s] >> i & 1) != 0)
                    in += cell[i];
            keep(s, cell, mix(s, in));
        }
        budget -= 1;
        return true;
    }

    void keep(std::size_t s, std::array<std::int64_t, N>& cell, std::int64_t v)
    {
        cell[s] = v;
        state[s] = state[s] * 1000003u + static_cast<std::uint64_t>(v);
        if (last[s])
            out[s].push_back(v);
    }

    /** One step of head `h`: makes items up to the window's end while `budget` lasts, its room
        made as the project's fronts make it (`looks`: a crest bank's relief by looks). */
    StepResult head(std::size_t h, std::int64_t budget)
    {
        const StepResult now = ring.state(h);
        if (now != StepResult::running)
            return now;
        const auto w = [this](std::size_t s, std::int64_t k, std::int64_t& b) { return work(s, k, b); };
        typename Ring::Patience& p = patience[h];
        while (budget > 0) {
            const std::int64_t k = ring.passed(h);
            if (k == windowEnd) {
                ring.end(h, StepResult::done);
                return StepResult::done;
            }
            if (looks) {
                // A crest bank's way: its own work under its token, others' when they wait on it.
                StepResult r = ring.run(h, windowEnd, budget, w);
                if (r == StepResult::waiting && !ring.hasRoom(h) &&
                    !ring.relieve(h, [&](std::size_t s) { return ring.mayRelieve(p, s, kLooks); }, w))
                    r = StepResult::failed;
                if (r == StepResult::failed || ring.failed()) {
                    ring.end(h, StepResult::failed);
                    return StepResult::failed;
                }
                if (ring.passed(h) == windowEnd) {
                    ring.end(h, StepResult::done);
                    return StepResult::done;
                }
                return r;
            } else {
                const StepResult r = ring.makeRoom(h, p, kPatience, w);
                if (r == StepResult::failed)
                    ring.end(h, r);
                if (r != StepResult::running)
                    return r;
            }
            if (ring.failed() || (h == failStage && k == failAt)) {
                ring.end(h, StepResult::failed);
                return StepResult::failed;
            }
            keep(h, cells[static_cast<std::size_t>(k % static_cast<std::int64_t>(cells.size()))], seed(h, k));
            ring.pass(h, k + 1);
            budget -= 1;
        }
        return StepResult::running;
    }

    StepResult unit(std::size_t s, std::int64_t budget)
    {
        ring.markStepped(s);
        if (ring.isHead(s))
            return head(s, budget);
        return ring.step(s, budget, [this](std::size_t t, std::int64_t k, std::int64_t& b) { return work(t, k, b); });
    }

    void open(std::int64_t start, std::int64_t end)
    {
        ring.open(start);
        for (auto& p : patience)
            p = typename Ring::Patience{};
        windowEnd = end;
    }

    /** The owner's close: whatever the units left, on this thread in stage order. */
    StepResult close()
    {
        ring.forgetSteps();
        StepResult worst = StepResult::done;
        for (std::size_t s = 0; s < N; ++s) {
            StepResult r = StepResult::running;
            for (int i = 0; i < 1000000 && (r == StepResult::running || r == StepResult::waiting); ++i)
                r = unit(s, 1 << 20);
            if (r != StepResult::done)
                worst = StepResult::failed;
        }
        return worst;
    }

    Ring ring;
    std::array<std::uint32_t, N> inputs;
    std::array<bool, N> last{};
    std::vector<std::array<std::int64_t, N>> cells;
    std::array<std::uint64_t, N> state{};
    std::array<std::vector<std::int64_t>, N> out{};
    std::array<typename Ring::Patience, N> patience{};
    std::int64_t windowEnd = 0;
    bool looks = false;
    std::size_t failStage = N;
    std::int64_t failAt = -1;
};

/** The same items on one thread, stage after stage. */
template <std::size_t N>
void expectWhole(const Rig<N>& rig, std::int64_t items)
{
    Rig<N> whole(rig.inputs, 1024);
    std::vector<std::array<std::int64_t, N>> values(static_cast<std::size_t>(items));
    for (std::int64_t k = 0; k < items; ++k) {
        std::array<std::int64_t, N>& cell = values[static_cast<std::size_t>(k)];
        for (std::size_t s = 0; s < N; ++s) {
            if (whole.inputs[s] == 0) {
                whole.keep(s, cell, seed(s, k));
                continue;
            }
            std::int64_t in = 0;
            for (std::size_t i = 0; i < N; ++i)
                if ((whole.inputs[s] >> i & 1) != 0)
                    in += cell[i];
            whole.keep(s, cell, mix(s, in));
        }
    }
    for (std::size_t s = 0; s < N; ++s) {
        EXPECT_EQ(rig.state[s], whole.state[s]) << "stage " << s;
        EXPECT_EQ(rig.out[s], whole.out[s]) << "stage " << s;
        EXPECT_EQ(rig.ring.passed(s), items) << "stage " << s;
    }
}

/** Runs one window's units on `threads` threads, then the owner closes it. Thread t steps the
    units u with u % threads == t in turn, each a few times; nothing but the ring orders what the
    threads touch (their counters are relaxed). The unit `abandon` is stepped a few times and
    never again (its thread had to leave for good). The threads end once their units ended, or
    when nothing moved for a long while: only the close can go on. A thread whose units waited
    kSpins steps in a row gives its core away once: most waits (a head waiting out its patience
    for a stage nobody steps any more) need no other thread, and on a busy machine every yield
    can cost a whole time slice of another process. */
template <std::size_t N>
StepResult runWindow(Rig<N>& rig, int threads, std::size_t abandon = N)
{
    std::atomic<std::size_t> ended{0};
    std::atomic<int> still{0};
    const std::size_t units = abandon < N ? N - 1 : N;
    const auto crew = [&](int id) {
        std::vector<std::size_t> mine;
        for (std::size_t s = static_cast<std::size_t>(id); s < N; s += static_cast<std::size_t>(threads))
            mine.push_back(s);
        std::uint32_t random = static_cast<std::uint32_t>(id) * 2654435761u + 1;
        std::uint32_t waits = 0;
        while (!mine.empty() && ended.load(std::memory_order_relaxed) < units &&
               still.load(std::memory_order_relaxed) < 4000)
            for (std::size_t i = 0; i < mine.size();) {
                const std::size_t unit = mine[i];
                random = random * 1664525u + 1013904223u;
                StepResult r = StepResult::running;
                for (std::uint32_t k = 0; k <= (random >> 30) && r == StepResult::running; ++k)
                    r = rig.unit(unit, 1 + ((random >> 20) & 7));
                if (r == StepResult::waiting) {
                    still.fetch_add(1, std::memory_order_relaxed);
                    if (++waits % kSpins == 0)
                        std::this_thread::yield();
                } else {
                    waits = 0;
                    still.store(0, std::memory_order_relaxed);
                }
                const bool over = r == StepResult::done || r == StepResult::failed;
                if (over)
                    ended.fetch_add(1, std::memory_order_relaxed);
                if (over || unit == abandon)
                    mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(i));
                else
                    ++i;
            }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(crew, t);
    crew(0);
    for (std::thread& t : pool)
        t.join();
    return rig.close();
}

/** Every item through the ring on `fewest` to `most` crew threads, with each unit of a head,
    the middle and the back abandoned in turn (and none), window after window. */
template <std::size_t N>
void passesEveryItemInOrder(const std::array<std::uint32_t, N>& inputs, std::int64_t room, bool looks, int fewest,
                            int most)
{
    constexpr std::int64_t kItems = 2000;
    constexpr std::int64_t kWindow = 450;
    for (int threads = fewest; threads <= most; ++threads)
        for (std::size_t abandon : {N, std::size_t{0}, N / 2, N - 1}) {
            Rig<N> rig(inputs, room);
            rig.looks = looks;
            for (std::int64_t start = 0; start < kItems; start += kWindow) {
                rig.open(start, std::min(start + kWindow, kItems));
                ASSERT_EQ(runWindow(rig, threads, abandon), StepResult::done)
                    << threads << " threads, unit " << abandon << " left, from " << start;
            }
            expectWhole(rig, kItems);
        }
}

std::array<std::uint32_t, 9> chainOfNine()
{
    std::array<std::uint32_t, 9> chain{};
    for (std::size_t s = 1; s < chain.size(); ++s)
        chain[s] = 1u << (s - 1);
    return chain;
}

// A front, a stage behind it, two stages beside each other behind that, and the back.
constexpr std::array<std::uint32_t, 5> kBranchThatJoins{0, 0b1, 0b10, 0b10, 0b1100};
constexpr std::array<std::uint32_t, 3> kTwoHeadsOneBack{0, 0, 0b11};

// Each shape on one to nine threads, in three tests so that a slow machine spreads them.
THREADED_TEST(StagedRing, AChainOfNineStagesPassesEveryItemInOrderOnOneToThreeThreads)
{
    passesEveryItemInOrder(chainOfNine(), 4, false, 1, 3);
}

THREADED_TEST(StagedRing, AChainOfNineStagesPassesEveryItemInOrderOnFourToSixThreads)
{
    passesEveryItemInOrder(chainOfNine(), 4, false, 4, 6);
}

THREADED_TEST(StagedRing, AChainOfNineStagesPassesEveryItemInOrderOnSevenToNineThreads)
{
    passesEveryItemInOrder(chainOfNine(), 4, false, 7, 9);
}

THREADED_TEST(StagedRing, ABranchThatJoinsAgainTakesAnItemOnceBothBranchesPassedItOnOneToThreeThreads)
{
    passesEveryItemInOrder(kBranchThatJoins, 8, false, 1, 3);
}

THREADED_TEST(StagedRing, ABranchThatJoinsAgainTakesAnItemOnceBothBranchesPassedItOnFourToSixThreads)
{
    passesEveryItemInOrder(kBranchThatJoins, 8, false, 4, 6);
}

THREADED_TEST(StagedRing, ABranchThatJoinsAgainTakesAnItemOnceBothBranchesPassedItOnSevenToNineThreads)
{
    passesEveryItemInOrder(kBranchThatJoins, 8, false, 7, 9);
}

THREADED_TEST(StagedRing, TwoHeadsThatRelieveByLooksFeedOneLastStageOnOneToThreeThreads)
{
    passesEveryItemInOrder(kTwoHeadsOneBack, 4, true, 1, 3);
}

THREADED_TEST(StagedRing, TwoHeadsThatRelieveByLooksFeedOneLastStageOnFourToSixThreads)
{
    passesEveryItemInOrder(kTwoHeadsOneBack, 4, true, 4, 6);
}

THREADED_TEST(StagedRing, TwoHeadsThatRelieveByLooksFeedOneLastStageOnSevenToNineThreads)
{
    passesEveryItemInOrder(kTwoHeadsOneBack, 4, true, 7, 9);
}

THREADED_TEST(StagedRing, AnUnboundedRingNeverStopsItsHead)
{
    Rig<2> rig({0, 0b1}, StagedRing<2>::kUnbounded);
    rig.open(0, 5000);
    // The head alone runs to its end without relieving anybody: the last stage took nothing yet.
    EXPECT_EQ(rig.head(0, 1 << 20), StepResult::done);
    EXPECT_EQ(rig.ring.passed(1), 0);
    EXPECT_EQ(rig.close(), StepResult::done);
    expectWhole(rig, 5000);
}

THREADED_TEST(StagedRing, AFullRingWaitsForAStageBeingSteppedThenRelievesItOnceTired)
{
    Rig<2> rig({0, 0b1}, 4);
    rig.open(0, 100);
    EXPECT_EQ(rig.unit(0, 100), StepResult::running); // nobody stepped the back: the head did it
    EXPECT_EQ(rig.ring.passed(1), 96);
    Rig<2> second({0, 0b1}, 4);
    second.open(0, 100);
    EXPECT_EQ(second.unit(1, 1), StepResult::waiting); // the back is being stepped
    EXPECT_EQ(second.unit(0, 100), StepResult::waiting);
    EXPECT_EQ(second.ring.passed(0), 4);
    for (std::int32_t i = 1; i < kPatience; ++i)
        EXPECT_EQ(second.head(0, 100), StepResult::waiting);
    // Tired, it takes the back's work for one slot, then leaves it to the back for a while again.
    EXPECT_EQ(second.head(0, 100), StepResult::waiting);
    EXPECT_EQ(second.ring.passed(1), 1);
    EXPECT_EQ(second.ring.passed(0), 5);
    EXPECT_EQ(second.unit(1, 100), StepResult::running);
    EXPECT_EQ(second.ring.passed(1), 5);
    StepResult head = StepResult::running;
    StepResult back = StepResult::running;
    for (int i = 0; i < 1000 && back != StepResult::done; ++i) {
        head = second.unit(0, 3);
        back = second.unit(1, 2);
    }
    EXPECT_EQ(head, StepResult::done);
    EXPECT_EQ(back, StepResult::done);
    expectWhole(second, 100);
}

THREADED_TEST(StagedRing, AFailedStageEndsEveryStageFailedOnAnyNumberOfThreads)
{
    for (int threads = 1; threads <= 9; ++threads)
        for (std::size_t stage = 0; stage < 5; ++stage) {
            Rig<5> rig({0, 0b1, 0b10, 0b10, 0b1100}, 8);
            rig.failStage = stage;
            rig.failAt = 123;
            rig.open(0, 1000);
            EXPECT_EQ(runWindow(rig, threads), StepResult::failed) << threads << " threads, stage " << stage;
            for (std::size_t s = 0; s < 5; ++s) {
                EXPECT_EQ(rig.ring.state(s), StepResult::failed) << s;
                EXPECT_LE(rig.ring.passed(s), 123 + 8) << s;
            }
        }
}

THREADED_TEST(StagedRing, AHeadSteppedAfterAStageBehindItFailedAnswersFailed)
{
    for (const bool looks : {false, true}) {
        // Room for the whole window: only the window's failure keeps the head from its end.
        Rig<2> rig({0, 0b1}, 64);
        rig.looks = looks;
        rig.failStage = 1;
        rig.failAt = 2;
        rig.open(0, 40);
        EXPECT_EQ(rig.head(0, 4), StepResult::running) << looks;
        EXPECT_EQ(rig.unit(1, 9), StepResult::failed) << looks;
        EXPECT_TRUE(rig.ring.failed()) << looks;
        EXPECT_EQ(rig.unit(0, 100), StepResult::failed) << looks;
        EXPECT_EQ(rig.ring.passed(0), 4) << looks;
        EXPECT_EQ(rig.ring.state(0), StepResult::failed) << looks;
        EXPECT_EQ(rig.close(), StepResult::failed) << looks;
    }
}

THREADED_TEST(StagedRing, AHeldTokenIsTheStagesAloneUntilItsScopeEnds)
{
    StagedRing<2> ring({0, 0b1}, 4);
    ring.open();
    {
        const auto held = ring.hold(1);
        ASSERT_TRUE(held);
        EXPECT_FALSE(ring.hold(1));
        EXPECT_TRUE(ring.hold(0));
        // Its holder is at the stage: a run elsewhere waits.
        ring.pass(0, 1);
        EXPECT_EQ(ring.run(1, StagedRing<2>::kAll, 9, [](std::size_t, std::int64_t, std::int64_t&) { return true; }),
                  StepResult::waiting);
    }
    EXPECT_TRUE(ring.hold(1));
    EXPECT_EQ(ring.run(1, StagedRing<2>::kAll, 9, [](std::size_t, std::int64_t, std::int64_t& b) { return --b, true; }),
              StepResult::running);
    EXPECT_EQ(ring.passed(1), 1);
}

THREADED_TEST(StagedRing, AStageBehindWaitsUntilItsInputsEndThenEndsAsTheyDid)
{
    Rig<3> rig({0, 0, 0b11}, 4);
    rig.open(0, 2);
    EXPECT_EQ(rig.unit(2, 9), StepResult::waiting);
    EXPECT_EQ(rig.unit(0, 9), StepResult::done);
    EXPECT_EQ(rig.unit(2, 9), StepResult::waiting); // the second head has passed nothing on
    EXPECT_EQ(rig.unit(1, 1), StepResult::running);
    EXPECT_EQ(rig.unit(2, 9), StepResult::running);
    EXPECT_EQ(rig.ring.passed(2), 1);
    EXPECT_EQ(rig.unit(2, 9), StepResult::waiting);
    EXPECT_EQ(rig.unit(1, 9), StepResult::done);
    EXPECT_EQ(rig.unit(2, 9), StepResult::running);
    EXPECT_EQ(rig.unit(2, 9), StepResult::done);
    EXPECT_EQ(rig.unit(2, 9), StepResult::done);
}

#if defined(VANTREL_RING_CHECKS) && VANTREL_RING_CHECKS
using StagedRingDeathTest = ::testing::Test;

TEST_F(StagedRingDeathTest, ABrokenInvariantEndsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    StagedRing<3> ring({0, 0b1, 0b10}, 4);
    ring.open(10);
    EXPECT_DEATH(ring.pass(1, 11), "stage 1 passed on more than its inputs");
    EXPECT_DEATH(ring.pass(0, 15), "stage 0 ran past the ring's room");
    EXPECT_DEATH(ring.pass(0, 9), "stage 0 a count fell");
    ring.pass(0, 12);
    EXPECT_DEATH(ring.end(1, StepResult::done), "stage 1 ended with items left before it");
    ring.pass(0, 14);
    ring.pass(1, 14);
    ring.pass(2, 13);
    ring.end(0, StepResult::done);
    ring.end(1, StepResult::done);
    EXPECT_DEATH(ring.end(2, StepResult::done), "stage 2 ended with items left before it");
}
#endif

} // namespace
