/*
 * Makes masters at the drives a KneeFit proposes, feeds their loudness and damage back to it, and
 * delivers one if the fit steps back to it. run plans the first drives and spreads them over
 * workers through first; the worker that finishes last goes on alone into rest, which feeds the
 * fit in order and makes further masters one by one, and then into end. So the fit needs no lock.
 * The flags told and doneCalled let one final call and one done through, whichever path ends the
 * fit.
 */
#include "jobs/KneeRounds.h"

#include "measure/SpokenLanguage.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace orvello::vantrel {

namespace {

using korvane::session::experiment::KneeFit;
using korvane::session::text::Unit;

/** A fit never holds more masters than this, the chosen one included. */
constexpr std::size_t kPointsMost = 8;
constexpr int kPlannedMost = 3;
constexpr std::uint8_t kProbing = 1;
constexpr std::uint8_t kKeepHighest = 2;
constexpr std::uint8_t kSteppedBack = 3;

std::optional<double> known(double value)
{
    if (std::isfinite(value))
        return value;
    return std::nullopt;
}

FitPoint pointOf(const KneeFit::Point& p)
{
    return FitPoint{p.drive, p.lufs, p.damage, p.slope, p.threshold, p.gentle != 0, p.order};
}

void open(KneeFit& fit, const FitOrder& order)
{
    fit.open(order.take.driveDb, order.take.startLufs, order.lufs, KneeRounds::damageOf(order.odg));
}

} // namespace

KneeRounds::Relay::Relay(std::shared_ptr<FitBar> bar, std::shared_ptr<MasterObserver> observer, std::size_t index)
    : bar(std::move(bar)), observer(std::move(observer)), index(index)
{
}

void KneeRounds::Relay::progress(const MasterProgress& progress)
{
    // Switched on by end for the point it delivers; until then the job's progress is just its
    // share of the merged bar.
    if (direct.load())
        observer->progress(progress);
    else
        bar->move(index, progress);
}

void KneeRounds::Relay::mastered(MasterResult result)
{
    observer->mastered(std::move(result));
}

void KneeRounds::Relay::settled(SettledResult result)
{
    observer->settled(std::move(result));
}

void KneeRounds::Relay::damaged(DamageResult result)
{
    observer->damaged(std::move(result));
}

void KneeRounds::Relay::stopped(StopResult) {}

void KneeRounds::Relay::fitted(FitResult) {}

void KneeRounds::Relay::failed(std::string, FailReason)
{
    bar->ended(index);
}

KneeRounds::KneeRounds(FitOrder order, std::shared_ptr<MasterObserver> observer,
                       std::shared_ptr<const std::atomic<bool>> flag, TakeMaker makeTake)
    : order(std::move(order)),
      observer(std::move(observer)),
      flag(std::move(flag)),
      makeTake(std::move(makeTake)),
      bar(std::make_shared<FitBar>(this->observer))
{
    // The parameters were moved from above, so `this->` is needed to reach the filled members; bar
    // likewise reads the observer member, which has to stay declared before it.
    open(fit, this->order);
}

double KneeRounds::damageOf(double odg)
{
    // A grade of -1.5 gives damage 1.5; one above 0 gives 0, and one below -4 gives 4. A missing
    // grade becomes kUnknown, not 0, so that it can't pass for an undamaged master.
    if (!std::isfinite(odg))
        return kUnknown;
    return std::clamp(-odg, 0.0, 4.0);
}

std::vector<double> KneeRounds::firstDrives(const FitOrder& order)
{
    KneeFit scratch;
    open(scratch, order);
    const double damage = damageOf(order.odg);
    std::vector<double> drives;
    while (scratch.outcome() == kProbing && std::isfinite(scratch.next()))
    {
        drives.push_back(scratch.next());
        // No master exists yet, so the scratch fit gets the chosen master's own loudness and
        // damage, just to make it name its next drive. The plan is thus a guess, which rest checks
        // against the real fit.
        scratch.take(order.lufs, damage);
        if (scratch.count() >= 2 && std::isfinite(scratch.at(0).threshold))
            break;
        if (static_cast<int>(drives.size()) >= kPlannedMost)
            break;
    }
    return drives;
}

bool KneeRounds::cancelled() const
{
    return flag && flag->load();
}

void KneeRounds::guarded(const std::function<void()>& step)
{
    try
    {
        step();
    }
    catch (const std::exception& e)
    {
        if (!told.exchange(true))
            observer->failed(e.what(), FailReason::told);
        finish();
    }
}

void KneeRounds::finish()
{
    if (!doneCalled.exchange(true) && done)
        done();
}

void KneeRounds::run(const Post& post, std::function<void()> whenDone)
{
    done = std::move(whenDone);
    guarded([&] {
        const std::vector<double> drives = firstDrives(order);
        if (drives.empty() || cancelled())
        {
            end();
            return;
        }
        for (std::size_t i = 0; i < drives.size(); ++i)
        {
            auto point = std::make_unique<Point>();
            point->drive = drives[i];
            point->relay = std::make_shared<Relay>(bar, observer, i);
            points.push_back(std::move(point));
        }
        // The points and planned have to be complete before the first post, since a worker may
        // start at once, index into points and compare its count with planned.
        planned = drives.size();
        for (std::size_t i = 1; i < planned; ++i)
        {
            std::shared_ptr<KneeRounds> self = shared_from_this();
            post([self, i] { self->guarded([&] { self->first(i); }); });
        }
        first(0);
    });
}

void KneeRounds::first(std::size_t i)
{
    make(*points[i]);
    bar->ended(i);
    bool last = false;
    {
        const std::lock_guard lock(mutex);
        // Just one thread sees the count reach planned, and taking the lock also makes the other
        // workers' point results visible to it before rest reads them.
        ++finished;
        last = finished == planned;
    }
    if (last)
        rest();
}

void KneeRounds::make(Point& point)
{
    if (cancelled())
        return;
    try
    {
        std::unique_ptr<DamageTake> job = makeTake(point.drive, point.relay);
        // A job that is missing, fails or gets no grade leaves lufs and damage at kUnknown and
        // take empty. first still counts the point, so the other workers' results aren't left
        // waiting.
        if (job && job->make() && job->gradeHeld())
        {
            point.lufs = job->lufs();
            point.damage = job->damage();
            point.take = std::move(job);
        }
    }
    catch (const std::exception&)
    {
        // The point stays without numbers, which ends the fit without a delivered master.
    }
}

void KneeRounds::rest()
{
    for (std::size_t i = 0; i < planned; ++i)
    {
        const Point& point = *points[i];
        // Once the real figures lead the fit to another drive than the planned one, or to none
        // (NaN equals nothing), the remaining planned masters aren't fed to it.
        if (!(fit.next() == point.drive))
            break;
        fit.take(point.lufs, point.damage);
    }
    while (std::isfinite(fit.next()) && points.size() < kPointsMost && !cancelled())
    {
        const std::size_t index = points.size();
        auto point = std::make_unique<Point>();
        point->drive = fit.next();
        point->relay = std::make_shared<Relay>(bar, observer, index);
        points.push_back(std::move(point));
        Point& made = *points.back();
        make(made);
        bar->ended(index);
        fit.take(made.lufs, made.damage);
    }
    end();
}

std::vector<std::string> KneeRounds::lines(const KneeFit& fit, int made)
{
    std::vector<std::string> out;
    for (const Said& line : saidLines(fit, made))
        out.push_back(line.text());
    return out;
}

std::vector<Said> KneeRounds::saidLines(const KneeFit& fit, int made)
{
    const auto amount = [](std::optional<double> v, Unit unit, int digits) { return Said::amount(v, unit, digits, false); };
    std::vector<Said> out;
    for (int i = 0; i < fit.count(); ++i)
    {
        const KneeFit::Point& p = fit.at(i);
        Said figures = Said::wordsOr("logKneeFigures", "drive {0}, {1}, damage {2}",
                                     {amount(known(p.drive), Unit::db, 2), amount(known(p.lufs), Unit::lufs, 2),
                                      amount(known(p.damage), Unit::none, 3)});
        // The figures become argument {0} of the longer phrase, so the step up joins the same
        // line; without a finite slope there is no step to tell.
        if (std::isfinite(p.slope))
            figures = Said::wordsOr(p.gentle != 0 ? "logKneeStepPassed" : "logKneeStepDear",
                                    p.gentle != 0 ? "{0}, the step up {1} a LU (threshold {2}, passed)"
                                                  : "{0}, the step up {1} a LU (threshold {2}, too dear)",
                                    {figures, amount(p.slope, Unit::none, 3), amount(known(p.threshold), Unit::none, 3)});
        out.push_back(p.order > 0 ? Said::wordsOr("logKneeMaster", "Knee fit, master {0}: {1}",
                                                  {Said::literal(std::to_string(p.order)), figures})
                                  : Said::wordsOr("logKneeChosen", "Knee fit, the chosen master: {0}", {figures}));
    }
    out.push_back(Said::wordsOr("logKneeSteppedBack", "Knee fit: stepped back to master {0}, before the steep break",
                                {Said::literal(std::to_string(made))}));
    return out;
}

void KneeRounds::end()
{
    if (cancelled())
    {
        points.clear();
        if (!told.exchange(true))
            observer->failed(ShellWords::say("failCancelled"), FailReason::told);
        finish();
        return;
    }

    FitResult result;
    for (int i = 0; i < fit.count(); ++i)
        result.points.push_back(pointOf(fit.at(i)));
    result.kept = fit.count() > 0 ? fit.kept() : -1;
    result.outcome = FitOutcome::none;
    if (fit.outcome() == kKeepHighest)
    {
        result.outcome = FitOutcome::kept;
    }
    else if (fit.outcome() == kSteppedBack)
    {
        const int m = fit.at(fit.kept()).order;
        // Order 0 is the chosen master, which isn't made here and has nothing to hand over.
        // Without a take the outcome stays none.
        if (m > 0 && points.size() >= static_cast<std::size_t>(m) && points[static_cast<std::size_t>(m - 1)]->take)
        {
            Point& point = *points[static_cast<std::size_t>(m - 1)];
            // The order counts: the lines are noted and the relay is switched before handOver, so
            // that the master goes out with its lines and its progress is no longer merged.
            for (Said& line : saidLines(fit, m))
                point.take->noteSaid(std::move(line));
            point.relay->goDirect();
            point.take->handOver();
            point.take->tellDamage();
            result.outcome = FitOutcome::steppedBack;
        }
    }

    // The takes are destroyed before the final call, so the observer hears of the end when the fit
    // no longer holds their jobs.
    points.clear();
    if (!told.exchange(true))
        observer->fitted(std::move(result));
    finish();
}

} // namespace orvello::vantrel
