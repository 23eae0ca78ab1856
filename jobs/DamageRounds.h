#pragma once

#include "core/experiment/DamageStop.h"
#include "jobs/AheadTry.h"
#include "jobs/MasterRecords.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvello::vantrel {

/** Makes one master job for the rounds: the first argument is the loudness ceiling in LUFS (NaN:
    the order's own) or the rule-4 drive in dB, the second the observer the job reports to. */
using TakeMaker = std::function<std::unique_ptr<DamageTake>(double, std::shared_ptr<MasterObserver>)>;

/**
    A damage stop over master jobs: the first master is made and handed over at once; its
    grading, run later as background work, decides whether gentler masters are made under lower
    loudness ceilings until the graded damage is within the maximum. The loudest master within
    (or the least damaged one) is delivered through `stopped`, with the "Damage stop" lines in
    its log. Failures of the gentler masters never reach the observer.

    With `Ahead` work, the search makes its tries ahead of the grades that decide on them: the
    next loudness of the bisection is known before the grade that chooses between its two
    children. The tries of the search's next two steps are kept in flight on idle workers,
    nearest and likelier first, as many as `room` allows (the pool's count of memory holds one
    at a time, AheadTry::kMostHeld): while the first master is graded, the first gentler try,
    then one of its children; while a try is made and graded, its likelier child, then the
    other. The search's decisions stay those of one try after another: it takes a try made
    ahead only when it would have made that very try now, and lets every other go unseen as
    soon as the search can no longer make it.

    Shared by the pool between its call of master() and the background task that calls grade();
    the two never run at once.
*/
class DamageRounds
{
public:
    /** The bar the real observer was told last, shared by the relays of one stop so that it
        never falls from one try to the next. */
    struct ToldBar {
        std::mutex mutex;
        double bar = 0;
        /** The first master's own bar, as its meter told it last. */
        double firstOwn = 0;
        /** Once the search is sure to make gentler masters: the first master's own bar and the
            bar told then, and how much of the told bar each part of the first's own bar left
            fills. Until then the first master's bar passes as it is. */
        bool searching = false;
        double ownFrom = 0;
        double toldFrom = 0;
        double scale = 1;

        /** The search is sure to make gentler masters, up to `tries`: most stops keep their first
            master, so its bar fills nearly all of the told bar up to its end; now the rest of its
            work fills only its part, by time, of what is left beside the tries'. Once. */
        void searchSure(int tries);
    };

    /** The observer every job of the rounds reports to: it numbers the progress with its try and
        holds failures instead of telling them. The first master's bar passes as it is; a gentler
        master's own bar fills an equal part of what is left of the bar when it starts, one for
        each try the search may still make (this one included), so that the bar rises through
        every try and is 1 only at the end. Once the search is sure (ToldBar::searchSure), the
        rest of the first master's bar is narrowed to leave the tries their part. */
    class Relay : public MasterObserver
    {
    public:
        /** tries: the number of the last try the search can make (0 for the first master).
            A `held` relay tells nothing until it is told (live): the try is made ahead. */
        Relay(std::shared_ptr<MasterObserver> observer, int tryNumber, std::shared_ptr<ToldBar> told = {},
              int tries = korvane::session::experiment::DamageStop::triesMax - 1, bool held = false);

        void progress(const MasterProgress& progress) override;
        void mastered(MasterResult result) override;
        void settled(SettledResult result) override;
        void damaged(DamageResult result) override;
        void stopped(StopResult result) override;
        void fitted(FitResult result) override;
        void failed(std::string text, FailReason reason) override;
        bool takesKeptAudio() const override;
        void keptAudio(MasterResult master) override;

        /** The last failure a job told, if any. */
        std::optional<std::pair<std::string, FailReason>> held() const;

        /** From now on the try's progress is told: the search took the try, at the point where
            it would have begun it. The last progress held is told now. */
        void live();

    private:
        /** Fills the try's part of the bar from where the real observer stands now. */
        void placeBar();
        void tell(const MasterProgress& progress);

        const std::shared_ptr<MasterObserver> observer;
        const int tryNumber;
        const std::shared_ptr<ToldBar> told;
        const int tries;
        double from = 0;
        double span = 1;
        mutable std::mutex mutex;
        std::optional<std::pair<std::string, FailReason>> failure;
        /** Guards the telling of progress, and whether it is told yet. */
        std::mutex flow;
        bool hold = false;
        std::optional<MasterProgress> last;
    };

    /** How a search makes its tries ahead: `spawn` hands a task to an idle worker of the pool,
        at the priority of grading; `makeTake` makes a take that ends once its flag is raised;
        `room`, when set, answers whether one more try made ahead has room now beside the given
        number of the stop's tries in flight (the tries it may hold at once take memory that
        other masters of the pool, or the system, would need). */
    struct Ahead {
        AheadTry::Spawn spawn;
        AheadTry::Maker makeTake;
        std::function<bool(int flying)> room;
        /** Told once, as the search begins (the first master graded over the maximum): from
            then on the stop holds that master beside each try it makes. */
        std::function<void()> searches;
    };

    /** damageMax: the damage maximum, 0 (none) .. 4 (worst); `flag` is raised by the pool to
        cancel; `makeTake` makes each master. Does no work. */
    DamageRounds(double damageMax, std::shared_ptr<MasterObserver> observer,
                 std::shared_ptr<const std::atomic<bool>> flag, TakeMaker makeTake, Ahead ahead = {});

    /** Makes the first master and hands it to the observer; false, and its failure told, when it
        could not be made. */
    bool master();

    /** Grades the first master and runs the search; ends with `damaged` and `stopped` unless
        cancelled. A second call does nothing. */
    void grade();

    /** Whether an order goes through a damage stop: its key names a target with numbers or a
        rule-4 mode, it has no fixed drive, and a damage maximum exists. Answers that maximum. */
    static std::optional<double> maximumOf(const MasterOrder& order);

    /** The gentler masters an opened search can make at most: each try halves its loudness
        bracket whatever its damage, so the count is known when it opens; it may end sooner. */
    static int triesOf(const korvane::session::experiment::DamageStop& stop);

    /** The closing lines of a search: one per try, then the summary naming the kept try. */
    static std::vector<std::string> lines(const korvane::session::experiment::DamageStop& stop, double damageMax);
    /** The same lines as texts to say in any language. */
    static std::vector<Said> saidLines(const korvane::session::experiment::DamageStop& stop, double damageMax);
    /** Whether a log line is the summary that closes a search, as said in any of the languages
        (with the number of any kept try): a master's log holds it once its stop has ended. */
    static bool closesAStop(std::string_view line);
    /** The line a stop gives its first try (the master made at the order's own ceiling, its
        setting not said): its loudness and its damage against the maximum. */
    static Said firstTryLine(double lufs, double damage, double damageMax);
    /** Whether a log line is the line of a stop's first try, as said in any of the languages. */
    static bool tellsAFirstTry(std::string_view line);
    /** Whether a log line tells that a master was held at a quiet target (brought up to it by
        gain, its peaks held by the limiter), as said in any of the languages: such a master
        walked no drive, yet its stop searches from where that gain started. */
    static bool heldAtAQuietTarget(std::string_view line);

private:
    /** A try a search may make: its loudness ceiling (LUFS) and its number. */
    struct Possible {
        double ceiling = 0;
        int tryNumber = 0;
        bool operator==(const Possible&) const = default;
    };

    /** A try in flight ahead of the search, with the relay it reports to. */
    struct Flying {
        Possible at;
        std::shared_ptr<AheadTry> made;
        std::shared_ptr<Relay> relay;
    };

    /** Every try the search may make in its next `steps` steps from `stop`, nearest first: the
        try it makes next, then the two that may follow it (first the one its grade is likelier
        to choose, likelyWithin), and so on. */
    std::vector<Possible> possible(const korvane::session::experiment::DamageStop& stop, int steps) const;
    /** Whether the try `stop` makes next is likelier to land within the maximum than over it:
        the damage on a line between the made tries nearest to its loudness on either side (the
        bracket's quiet end, before any try below it, as undamaged) is under the maximum. False
        when nothing below it is known. It only orders the tries made ahead; the search decides on grades. */
    bool likelyWithin(const korvane::session::experiment::DamageStop& stop) const;
    bool cancelled() const;
    bool overlapping() const { return static_cast<bool>(ahead.spawn) && static_cast<bool>(ahead.makeTake); }
    /** Keeps every try of the search's next two steps from `stop` in flight: starts those not in
        flight on idle workers while there is room, nearest first, and lets go every try in flight
        the search can no longer make. With `making`, the search makes `stop`'s next try itself,
        and it is not started. */
    void fly(const korvane::session::experiment::DamageStop& stop, int tries, bool making);
    /** The try at `at`, taken out of the flight (made now when it is not in flight). */
    Flying claim(Possible at, int tries);
    /** Lets every try in flight go and waits until no worker makes any of them. */
    void letAllGo();

    const double damageMax;
    const std::shared_ptr<MasterObserver> observer;
    const std::shared_ptr<const std::atomic<bool>> flag;
    const TakeMaker makeTake;
    const Ahead ahead;
    const std::shared_ptr<ToldBar> told = std::make_shared<ToldBar>();
    /** The loudness bracket's quiet end, LUFS, once the first master is graded. */
    double quietEnd = std::nan("");
    std::unique_ptr<DamageTake> take;
    std::vector<Flying> flying;
    /** Tries let go that a worker may still be making. */
    std::vector<std::shared_ptr<AheadTry>> leaving;
};

} // namespace orvello::vantrel
