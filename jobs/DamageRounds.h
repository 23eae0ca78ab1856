#pragma once

#include "core/experiment/DamageStop.h"
#include "jobs/MasterRecords.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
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
    };

    /** The observer every job of the rounds reports to: it numbers the progress with its try and
        holds failures instead of telling them. The first master's bar passes as it is; a gentler
        master's own bar fills an equal part of what is left of the bar when it starts, one for
        each try the search may still make (this one included), so that the bar rises through
        every try and is 1 only at the end. */
    class Relay : public MasterObserver
    {
    public:
        /** tries: the number of the last try the search can make (0 for the first master). */
        Relay(std::shared_ptr<MasterObserver> observer, int tryNumber, std::shared_ptr<ToldBar> told = {},
              int tries = korvane::session::experiment::DamageStop::triesMax - 1);

        void progress(const MasterProgress& progress) override;
        void mastered(MasterResult result) override;
        void settled(SettledResult result) override;
        void damaged(DamageResult result) override;
        void stopped(StopResult result) override;
        void fitted(FitResult result) override;
        void failed(std::string text, FailReason reason) override;

        /** The last failure a job told, if any. */
        std::optional<std::pair<std::string, FailReason>> held() const;

    private:
        const std::shared_ptr<MasterObserver> observer;
        const int tryNumber;
        const std::shared_ptr<ToldBar> told;
        double from = 0;
        double span = 1;
        mutable std::mutex mutex;
        std::optional<std::pair<std::string, FailReason>> failure;
    };

    /** damageMax: the damage maximum, 0 (none) .. 4 (worst); `flag` is raised by the pool to
        cancel; `makeTake` makes each master. Does no work. */
    DamageRounds(double damageMax, std::shared_ptr<MasterObserver> observer,
                 std::shared_ptr<const std::atomic<bool>> flag, TakeMaker makeTake);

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

private:
    bool cancelled() const;

    const double damageMax;
    const std::shared_ptr<MasterObserver> observer;
    const std::shared_ptr<const std::atomic<bool>> flag;
    const TakeMaker makeTake;
    const std::shared_ptr<ToldBar> told = std::make_shared<ToldBar>();
    std::unique_ptr<DamageTake> take;
};

} // namespace orvello::vantrel
