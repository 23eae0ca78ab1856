#pragma once

#include "jobs/MasterRecords.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace orvello::vantrel {

/**
    One gentler try of a damage stop made ahead of the grade that decides whether the search
    needs it: made and graded on an idle worker (or, when no worker has begun it by the time it
    is needed, on the thread that needs it), and kept until the search takes it or lets it go.

    A try let go ends at once: its flag is raised, a finished take is freed at once and a
    running one by its worker as soon as it ends. Its reports go to its own observer (the
    stop's relay of the try), which holds them until the search takes the try.

    Shared between the search and the worker task that makes it; every member is guarded.
*/
class AheadTry : public std::enable_shared_from_this<AheadTry>
{
public:
    /** Makes one take: the loudness ceiling in LUFS, the observer it reports to, the flag that
        ends it, and the flag that stays raised while the try is made ahead of the search's need
        (none: the search makes the take itself). */
    using Maker = std::function<std::unique_ptr<DamageTake>(double, std::shared_ptr<MasterObserver>,
                                                            std::shared_ptr<const std::atomic<bool>>,
                                                            std::shared_ptr<const std::atomic<bool>>)>;
    /** Hands a task to an idle worker under a flag the pool raises on a cancel; the task may
        run late or never. The third argument is true while the try is still made ahead of the
        search's need: until then its work takes only what the pool's other work leaves. */
    using Spawn = std::function<void(std::function<void()>, std::shared_ptr<std::atomic<bool>>,
                                     std::shared_ptr<const std::atomic<bool>>)>;

    /** A try under `ceiling` (LUFS) that reports to `observer`. */
    AheadTry(double ceiling, std::shared_ptr<MasterObserver> observer);
    ~AheadTry();

    AheadTry(const AheadTry&) = delete;
    AheadTry& operator=(const AheadTry&) = delete;

    /** Whether making tries ahead can pay: the process may keep more than one processor busy.
        On one, a try made ahead only takes time from the try the search waits for. Never
        where the environment sets VANTREL_TRIES_AHEAD=off (for benches that compare). */
    static bool pays();

    /** The memory a try made ahead takes at its most, in bytes, for a source that takes
        `decoded` bytes decoded (32-bit samples of every channel): its session's working copies,
        its master and its grading. */
    static double bytesOf(double decoded);

    /** Whether the grading of a try of `source` may keep its first renderings (instead of
        rendering them again) where keptBytesOf is counted for it: a source at 44.1 kHz or more,
        whose 48 kHz renderings are never longer than 48/44.1 of its frames. */
    static bool keeps(const SourceAudio& source);

    /** The memory a grading that keeps its renderings holds more, in bytes, for a source of
        `keeps` that takes `decoded` bytes decoded: the master's and its reference's renderings
        at 48 kHz as 32-bit samples of every channel. Only the try the search waits for keeps
        them, so a stop holds one such grading at a time. */
    static double keptBytesOf(double decoded);

    /** The most tries made ahead one stop holds at once: those in flight and those let go that
        a worker still makes. The memory estimate a run is accepted by counts so many beside the
        master and the try the search makes itself, so a stop's peak stays bounded whichever of
        its tries overlap. */
    static constexpr int kMostHeld = 1;

    /** Whether one more try made ahead of a source that takes `decoded` bytes decoded may start
        beside the `held` tries of its stop that hold or will take memory (in flight, or let go
        and still made): fewer than `most` are held, and the memory the process may still take
        holds them all with one try's memory to spare (true when that memory is unknown). */
    static bool fits(double decoded, int held, int most = kMostHeld);

    /** The loudness ceiling it is made under, LUFS. */
    double ceiling() const { return ceiling_; }

    /** Hands the making to a worker through `spawn`. The worker makes nothing once the try was
        let go, taken over, or `stop` (the stop's own cancel flag) is raised. */
    void spawn(const Spawn& spawn, Maker maker, std::shared_ptr<const std::atomic<bool>> stop);

    /** Makes the try on this thread under `flag` unless a worker has begun it, else waits for
        the worker, doing the pool's lent units meanwhile. From the call on, the try is no longer
        made ahead: its work goes before that of the tries still made ahead. False when `flag`
        was raised before the worker had ended. */
    bool await(const Maker& maker, const std::shared_ptr<const std::atomic<bool>>& flag);

    /** From now on the try is no longer made ahead: its work, and its lent units, go before
        those of the tries still made ahead (the search waits for it, or will next). */
    void hurry();

    /** The made and graded take, once awaited; empty when it could not be made or graded. */
    std::unique_ptr<DamageTake> take();

    /** Lets the try go: a worker that has not begun it never will, a running one is told to
        end, and a finished take is freed now. */
    void letGo();

    /** Waits until no worker makes the try any more. */
    void settle();

    /** Whether a worker makes the try now (a try let go holds its memory until it ends). */
    bool making() const;

private:
    enum class State { waiting, running, done };

    /** Makes and grades the take under `flag`, then keeps it or, when let go meanwhile, frees it. */
    void run(const Maker& maker, std::shared_ptr<const std::atomic<bool>> flag);

    const double ceiling_;
    const std::shared_ptr<MasterObserver> observer;
    /** Ends a take made by a worker: raised on letting go, and by the pool on a cancel. */
    const std::shared_ptr<std::atomic<bool>> own = std::make_shared<std::atomic<bool>>(false);
    /** True until the search claims the try (await). */
    const std::shared_ptr<std::atomic<bool>> ahead = std::make_shared<std::atomic<bool>>(true);
    mutable std::mutex mutex;
    std::condition_variable changed;
    State state = State::waiting;
    bool dropped = false;
    std::atomic<bool> ended{false};
    std::unique_ptr<DamageTake> made;
};

} // namespace orvello::vantrel
