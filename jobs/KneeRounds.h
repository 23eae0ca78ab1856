#pragma once

#include "core/experiment/KneeFit.h"
#include "jobs/DamageRounds.h"
#include "jobs/FitBar.h"
#include "jobs/MasterRecords.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvello::vantrel {

/**
    The knee fit of a rule-4 master ("precise" mastering): masters at lower drives than the
    chosen one are made in parallel on the pool's workers and graded; the fit of their loudness
    and damage may ask for a few more, and when it steps back below a steep break in the damage
    curve the gentler master is delivered with its "Knee fit" lines. The observer sees one
    merged bar while the masters are made, and always a final `fitted` (or `failed` when
    cancelled or when a step throws).

    Made with std::make_shared: the tasks it posts hold it alive until the fit has ended.
*/
class KneeRounds : public std::enable_shared_from_this<KneeRounds>
{
public:
    /** Queues a task on the pool's job queue. */
    using Post = std::function<void(std::function<void()>)>;

    /** The observer of one point's job: its progress goes into the merged bar until the point is
        delivered, and its failures only end its share of the bar. */
    class Relay : public MasterObserver
    {
    public:
        Relay(std::shared_ptr<FitBar> bar, std::shared_ptr<MasterObserver> observer, std::size_t index);

        void progress(const MasterProgress& progress) override;
        void mastered(MasterResult result) override;
        void settled(SettledResult result) override;
        void damaged(DamageResult result) override;
        void stopped(StopResult result) override;
        void fitted(FitResult result) override;
        void failed(std::string text, FailReason reason) override;

        /** From now on progress goes straight to the observer. */
        void goDirect() { direct.store(true); }

    private:
        std::atomic<bool> direct{false};
        const std::shared_ptr<FitBar> bar;
        const std::shared_ptr<MasterObserver> observer;
        const std::size_t index;
    };

    /** One master of the fit. */
    struct Point {
        double drive = 0;
        std::shared_ptr<Relay> relay;
        /** The made and graded job; empty until then, or when it failed. */
        std::unique_ptr<DamageTake> take;
        double lufs = kUnknown;
        double damage = kUnknown;
    };

    /** Opens the fit at the order's chosen master; does no other work. */
    KneeRounds(FitOrder order, std::shared_ptr<MasterObserver> observer,
               std::shared_ptr<const std::atomic<bool>> flag, TakeMaker makeTake);

    /** A damage score's grade as damage: minus the grade clamped to 0..4; NaN when not finite. */
    static double damageOf(double odg);

    /** The drives the fit plans below the chosen one: one to three, or none. */
    static std::vector<double> firstDrives(const FitOrder& order);

    /** Starts the fit: the first planned master on this thread, the others through `post`.
        `done` is called once, when the fit has ended. Throws nothing: a step that throws ends
        the fit with `failed`. */
    void run(const Post& post, std::function<void()> done);

    /** The lines of a fit that stepped back to master `made`. */
    static std::vector<std::string> lines(const korvane::session::experiment::KneeFit& fit, int made);
    /** The same lines as texts to say in any language. */
    static std::vector<Said> saidLines(const korvane::session::experiment::KneeFit& fit, int made);

private:
    void first(std::size_t i);
    void make(Point& point);
    void rest();
    void end();
    bool cancelled() const;
    /** Runs a step; a standard exception ends the fit with `failed`. */
    void guarded(const std::function<void()>& step);
    void finish();

    const FitOrder order;
    const std::shared_ptr<MasterObserver> observer;
    const std::shared_ptr<const std::atomic<bool>> flag;
    const TakeMaker makeTake;
    korvane::session::experiment::KneeFit fit;
    const std::shared_ptr<FitBar> bar;
    std::function<void()> done;
    std::mutex mutex;
    std::vector<std::unique_ptr<Point>> points;
    std::size_t planned = 0;
    std::size_t finished = 0;
    /** A final call (fitted or failed) has been told. */
    std::atomic<bool> told{false};
    std::atomic<bool> doneCalled{false};
};

} // namespace orvello::vantrel
