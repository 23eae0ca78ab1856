#pragma once

#include "core/units/StepResult.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace korvane::units {

/** Ends the program at once, naming the broken invariant `what` of stage `stage` (its count and
    the bound it passed) on the standard error. */
[[noreturn]] void ringBroken(const char* what, std::size_t stage, std::int64_t count, std::int64_t bound);

/**
    The hand-off between the work units of a window, the one protocol by which the core's units
    pass their items (blocks, chunks, stretches) along.

    A step of the owner opens a window (`open`); the owner runs the window's units on a crew, each
    unit on one thread at a time and the units at once, calling nothing else of the window's owner
    meanwhile; the owner's next step closes the window, first stepping on its own thread, in stage
    order, whatever the units left.

    Each unit runs a stage. Stage s counts the items it has passed on (`passed`); it may take item
    k once every stage it takes from (its inputs, all of lower index) has passed k on (`ready`). A
    stage without inputs, a head, makes items, at most `room` ahead of the slowest of the last
    stages (the stages behind that no stage takes from); item k lives in slot `slot(k)`, free
    again once every last stage has passed k on. A head nobody takes from stands apart. The release of a stage's count makes its items and its own state whole
    for the stages after it; reading a count acquires them.

    Whoever holds a stage's token does the stage's work (`run`): the stage's own unit, or a unit
    that cannot go on (a head without room, a stage waiting for another) and relieves a stage that
    nobody steps (never stepped in this window, or not for a long while: a thread that had to
    leave; `Patience`). So no unit waits for one that is not being stepped, and the units end in
    any order of stepping on any number of threads. An item meets the same operations in the same
    order whoever works on it: the results never depend on the threads.

    A unit's step answers running, waiting (nothing for it yet; for a head, no room while the
    stages behind it are being stepped), done or failed. A failed stage fails the window: every
    stage then ends failed. A stage behind ends as its inputs did, once they all ended and it has
    taken everything they passed on (`step`).

    Built with VANTREL_RING_CHECKS (the project's builds define it unless configured without), every
    hand-over checks the invariants and ends the program when one breaks (`ringBroken`): a count
    never falls, no stage passes on more than its inputs did, no head runs more than the room ahead
    of the last stages, and no stage ends done while its inputs have items it did not take.
*/
template <std::size_t Stages>
class StagedRing {
public:
    static_assert(Stages >= 1 && Stages <= 32);

    /** A set of stages, stage i at bit i. */
    using Mask = std::uint32_t;
    /** The room of a ring whose heads never wait for the last stages (the items are kept whole). */
    static constexpr std::int64_t kUnbounded = std::numeric_limits<std::int64_t>::max() / 4;
    /** A count no stage reaches: the bound of a run up to whatever is ready. */
    static constexpr std::int64_t kAll = std::numeric_limits<std::int64_t>::max();

    /** What a unit that waits remembers of the stages it may relieve: each stage's step count when
        it last looked and its looks since the count last moved, and its own calls in a row that
        left the work to the stages behind it. */
    struct Patience {
        std::array<std::uint64_t, Stages> seen{};
        std::array<std::uint32_t, Stages> waited{};
        std::int32_t calls = 0;

        /** The waiter has waited `limit` calls in a row: it does the work itself now. */
        bool tired(std::int32_t limit) const { return calls >= limit; }
    };

    StagedRing() { shape({}, kUnbounded); }
    /** A ring whose stage s takes from the stages in `inputs[s]` (each of lower index), holding
        `room` items (at least 1). */
    StagedRing(const std::array<Mask, Stages>& inputs, std::int64_t room) { shape(inputs, room); }

    /** Sets the stages' inputs and the room, between windows. */
    void shape(const std::array<Mask, Stages>& inputs, std::int64_t room)
    {
        inputs_ = inputs;
        room_ = std::max<std::int64_t>(room, 1);
        Mask taken = 0;
        Mask behind = 0;
        for (std::size_t s = 0; s < Stages; ++s) {
            inputs_[s] &= (Mask{1} << s) - 1;
            taken |= inputs_[s];
            behind |= inputs_[s] != 0 ? Mask{1} << s : 0;
        }
        last_ = behind & ~taken;
    }

    /** Opens a window: every stage's count at `start`, running, its token free and never stepped. */
    void open(std::int64_t start = 0)
    {
        for (std::size_t s = 0; s < Stages; ++s) {
            counts_[s].store(start, std::memory_order_relaxed);
            tokens_[s].store(false, std::memory_order_relaxed);
            states_[s].store(StepResult::running, std::memory_order_relaxed);
            steps_[s].store(0, std::memory_order_relaxed);
        }
        failed_.store(false, std::memory_order_relaxed);
    }

    std::int64_t room() const { return room_; }
    /** Item `item`'s slot, 0 .. room - 1. */
    std::int64_t slot(std::int64_t item) const { return item % room_; }
    bool isHead(std::size_t s) const { return inputs_[s] == 0; }

    /** The items stage `s` has passed on (acquiring them). */
    std::int64_t passed(std::size_t s) const { return counts_[s].load(std::memory_order_acquire); }

    /** For a stage behind, the items every input has passed on; for a head, the items it may have
        made: the room past the slowest of the last stages. */
    std::int64_t ready(std::size_t s) const
    {
        if (inputs_[s] == 0)
            return last_ == 0 ? kAll - 1 : std::min(lowest(last_), kAll - 1 - room_) + room_;
        return lowest(inputs_[s]);
    }

    /** Head `head` may make an item now. */
    bool hasRoom(std::size_t head) const { return counts_[head].load(std::memory_order_relaxed) < ready(head); }
    /** The items head `head` may make now. */
    std::int64_t roomLeft(std::size_t head) const
    {
        return ready(head) - counts_[head].load(std::memory_order_relaxed);
    }

    /** Stage `s` has passed its first `count` items on (by the holder of its token, or by a head's
        own unit): releases them to the stages after it. */
    void pass(std::size_t s, std::int64_t count)
    {
#if defined(VANTREL_RING_CHECKS) && VANTREL_RING_CHECKS
        const std::int64_t before = counts_[s].load(std::memory_order_relaxed);
        if (count < before)
            ringBroken("a count fell", s, count, before);
        if (inputs_[s] != 0 && count > lowest(inputs_[s]))
            ringBroken("passed on more than its inputs", s, count, lowest(inputs_[s]));
        if (inputs_[s] == 0 && room_ < kUnbounded && count > ready(s))
            ringBroken("ran past the ring's room", s, count, ready(s));
#endif
        counts_[s].store(count, std::memory_order_release);
    }

    /** Stage `s`'s token held for a scope: taken when it was free (acquiring the stage's state),
        given back at the scope's end (releasing it); a held token tests true. Whoever holds it
        does the stage's work. */
    class Held {
    public:
        Held(StagedRing& ring, std::size_t s) : ring_(ring), stage_(s), held_(ring.take(s)) {}
        ~Held()
        {
            if (held_)
                ring_.give(stage_);
        }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

        explicit operator bool() const { return held_; }

    private:
        StagedRing& ring_;
        std::size_t stage_;
        bool held_;
    };

    /** Stage `s`'s token for the caller's scope, when it is free (test the answer). */
    Held hold(std::size_t s) { return Held(*this, s); }

    /** Stage `s`'s state: running, done or failed. */
    StepResult state(std::size_t s) const { return states_[s].load(std::memory_order_acquire); }
    /** Ends stage `s` done or failed; a failure fails the window. */
    void end(std::size_t s, StepResult result)
    {
        if (result == StepResult::failed)
            failed_.store(true, std::memory_order_release);
#if defined(VANTREL_RING_CHECKS) && VANTREL_RING_CHECKS
        if (result == StepResult::done && inputs_[s] != 0 && passed(s) != lowest(inputs_[s]))
            ringBroken("ended with items left before it", s, passed(s), lowest(inputs_[s]));
#endif
        states_[s].store(result, std::memory_order_release);
    }
    /** A stage has failed in this window. */
    bool failed() const { return failed_.load(std::memory_order_acquire); }

    /** How the inputs of stage `s` stand: running while one runs, else failed when one failed,
        else done. */
    StepResult inputsState(std::size_t s) const
    {
        StepResult r = StepResult::done;
        for (std::size_t i = 0; i < Stages; ++i)
            if ((inputs_[s] >> i & 1) != 0) {
                const StepResult x = state(i);
                if (x == StepResult::running)
                    return x;
                if (x == StepResult::failed)
                    r = x;
            }
        return r;
    }

    /** Stage `s`'s unit is being stepped: counted at each of its steps. */
    void markStepped(std::size_t s) { steps_[s].fetch_add(1, std::memory_order_relaxed); }
    /** Stage `s`'s unit has been stepped in this window. */
    bool stepped(std::size_t s) const { return steps_[s].load(std::memory_order_relaxed) != 0; }
    /** Forgets every step: the owner, closing the window, steps what is left itself. */
    void forgetSteps()
    {
        for (std::atomic<std::uint64_t>& n : steps_)
            n.store(0, std::memory_order_relaxed);
    }

    /** Whether the waiter with `p` may do stage `s`'s work: when nobody has stepped the stage's
        unit, or its steps have not moved for `limit` of the waiter's looks. */
    bool mayRelieve(Patience& p, std::size_t s, std::uint32_t limit) const
    {
        const std::uint64_t now = steps_[s].load(std::memory_order_relaxed);
        if (now == 0)
            return true;
        if (now != p.seen[s]) {
            p.seen[s] = now;
            p.waited[s] = 0;
            return false;
        }
        return ++p.waited[s] >= limit;
    }

    /** Does stage `s`'s work under its token: `work(s, k, budget)` does item k, from the stage's
        count up to `until` and what its inputs passed on, while `budget` lasts (the work takes
        what it spends off it), and answers whether it could. A failure fails the stage. Running
        when items were passed on, waiting when none were (nothing ready, or the token is held
        elsewhere: its holder is at it), failed once the window failed. */
    template <typename Work>
    StepResult run(std::size_t s, std::int64_t until, std::int64_t budget, Work&& work)
    {
        const Held held(*this, s);
        if (!held)
            return failed() ? StepResult::failed : StepResult::waiting;
        StepResult r = failed() ? StepResult::failed : StepResult::waiting;
        std::int64_t k = counts_[s].load(std::memory_order_relaxed);
        const std::int64_t end = std::min(until, ready(s));
        while (r != StepResult::failed && k < end && budget > 0) {
            if (!work(s, k, budget)) {
                this->end(s, StepResult::failed);
                r = StepResult::failed;
                break;
            }
            pass(s, ++k);
            r = StepResult::running;
        }
        return r;
    }

    /** One step of stage `s` behind its inputs (see `run`): running while it takes items or its
        inputs have passed on more than it took, waiting while they run with nothing for it, and
        once they have all ended and it took everything, the end they came to (failed when any
        stage failed). */
    template <typename Work>
    StepResult step(std::size_t s, std::int64_t budget, Work&& work)
    {
        const StepResult now = state(s);
        if (now != StepResult::running)
            return now;
        if (failed()) {
            end(s, StepResult::failed);
            return StepResult::failed;
        }
        if (ready(s) > counts_[s].load(std::memory_order_relaxed)) {
            const StepResult r = run(s, kAll, budget, work);
            if (r == StepResult::failed)
                end(s, StepResult::failed);
            return r;
        }
        const StepResult before = inputsState(s);
        if (before == StepResult::running)
            return StepResult::waiting;
        // An input passed its last items on before it ended.
        if (ready(s) > counts_[s].load(std::memory_order_relaxed))
            return StepResult::running;
        end(s, before);
        return before;
    }

    /** For head `head` without room: runs each other stage that `mayRelieve(stage)` lets it (a
        head too, whose work then runs under its token as well), in stage order, up to the items
        that free the head's next slot. False once the window failed. */
    template <typename May, typename Work>
    bool relieve(std::size_t head, May&& mayRelieve, Work&& work)
    {
        const std::int64_t until = counts_[head].load(std::memory_order_relaxed) - room_ + 1;
        for (std::size_t s = 0; s < Stages; ++s)
            if (s != head && mayRelieve(s) && run(s, until, kAll, work) == StepResult::failed)
                return false;
        return !failed();
    }

    /** Before head `head` makes an item: running when it has room. Without room it relieves
        the stages behind the heads whose units nobody has stepped, all of them once it has waited
        `patience` calls in a row (counted in `p`), and answers waiting while it still has no
        room and is not yet tired; failed once the window failed. */
    template <typename Work>
    StepResult makeRoom(std::size_t head, Patience& p, std::int32_t patience, Work&& work)
    {
        while (!hasRoom(head)) {
            if (failed())
                return StepResult::failed;
            const bool tired = p.tired(patience);
            if (!relieve(head, [&](std::size_t s) { return !isHead(s) && (tired || !stepped(s)); }, work))
                return StepResult::failed;
            if (!tired && !hasRoom(head)) {
                ++p.calls;
                return StepResult::waiting;
            }
        }
        p.calls = 0;
        return StepResult::running;
    }

private:
    bool take(std::size_t s)
    {
        return !tokens_[s].load(std::memory_order_relaxed) && !tokens_[s].exchange(true, std::memory_order_acquire);
    }
    void give(std::size_t s) { tokens_[s].store(false, std::memory_order_release); }

    /** The fewest items passed on by a stage of `set`. */
    std::int64_t lowest(Mask set) const
    {
        std::int64_t n = kAll;
        for (std::size_t i = 0; i < Stages; ++i)
            if ((set >> i & 1) != 0)
                n = std::min(n, counts_[i].load(std::memory_order_acquire));
        return n;
    }

    std::array<Mask, Stages> inputs_{};
    Mask last_ = 0;
    std::int64_t room_ = 1;
    std::array<std::atomic<std::int64_t>, Stages> counts_{};
    std::array<std::atomic<bool>, Stages> tokens_{};
    std::array<std::atomic<StepResult>, Stages> states_{};
    std::array<std::atomic<std::uint64_t>, Stages> steps_{};
    std::atomic<bool> failed_{false};
};

} // namespace korvane::units
