#pragma once

#include "core/session/records/Phase.h"
#include "jobs/MasterRecords.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace orvello::vantrel {

/**
    Turns a master job's core progress phases into one MasterProgress: an overall bar that only
    rises, the current step, pass and stage. The bar covers all the work before the job's result
    reaches the observer for the last time: the source measurement, the render, the late
    measurements and, when they follow the hand-over, the damage grading and a damage stop's
    gentler masters. It is exactly 1 only at that last hand-over. Tells the observer at every
    change of stage, pass or step, and otherwise at most every 40 ms; nothing once silenced.
    Used on its job's thread only.
*/
class ProgressMeter
{
public:
    /** Which kind of session work a phase belongs to. */
    enum class Work : std::uint8_t { sourceWork = 0, renderWork = 1, impactWork = 2, gradingWork = 3 };

    /** What follows the master's hand-over before its result is final. */
    enum class After : std::uint8_t {
        nothing = 0,    ///< the hand-over is the last
        grading = 1,    ///< the damage is graded, then told
        damageStop = 2, ///< the damage is graded, then gentler masters may be made
        gentler = 3,    ///< a damage stop's gentler master: its source was measured before it,
                        ///< its damage is graded before its hand-over
    };

    /** The bar's shares, in order: the source measurement, the render, the late measurements
        up to the hand-over, and the damage grading after it. A damage stop leaves the rest of
        the bar (1 less their sum) to its gentler masters. */
    using Shares = std::array<double, 4>;

    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    /** passes: the target's expected passes (ignored for a rule-4 target); a test may give a clock. */
    ProgressMeter(MasterObserver& observer, int passes, bool rule4, After after = After::nothing, Clock clock = {});

    /** The share of the bar a damage stop's first master fills, its source measurement, render,
        late measurements and grading; the stop's gentler masters share the rest. */
    static constexpr double stopFirst = 0.92;

    /** The shares a meter starts with. */
    static Shares sharesOf(bool rule4, After after);

    /** How much of the render's share the core's fraction of the render fills: the rest is kept
        for landing passes past those the core expected, and filled at the render's end. */
    static constexpr double coreRender = 0.8;
    /** Where the core's fraction of a render puts the render's own bar, 0..coreRender: for other
        than rule-4 targets the render's first phase, before its landing passes, has a larger part
        than the core's fraction gives it, since it takes that much of the render's time; the more
        passes the core expects (`passes`, 0 when it does not say), the less of its fraction that
        phase fills. A rule-4 render goes as rule4Bar, from 0 and its first phase not ended. */
    static double renderBar(double coreFraction, bool rule4, std::uint32_t passes = 0);
    /** A rule-4 render's bar, 0..coreRender. Its first phase (setting the loudness) moves the
        core's fraction about a third as fast as its landing passes do, and ends at a fraction that
        depends on the programme (an eighth to three tenths): through it the bar follows the
        fraction moved since the render's first word (`from`: a damage stop's gentler master
        starts well into it) three and a half times over, easing off towards four fifths of
        the render's bar; once the first phase has ended at `firstEnd` (negative while it runs), the
        passes fill the rest in step with the fraction. A first master's bar (`first`) goes
        through that phase faster (firstPace), never slower than the fraction. */
    static double rule4Bar(double coreFraction, double from, double firstEnd = -1.0, bool first = false);
    /** How many times over the core's fraction a first master's bar follows it through the
        render's first phase, and a gentler master's. */
    static constexpr double firstPace = 6.0;
    static constexpr double gentlerPace = 3.5;
    /** A damage stop's gentler master's work, as a share of its first master's (which also
        waited for the source's measurement and set the loudness from nothing). */
    static constexpr double gentlerWork = 0.7;
    /** Of the grading's share, the part its rounds fill: the late crest that a job with no worker
        free measures after them takes about an eighth of the grading's time. Where the crest ran
        beside the rounds, the rest is filled when the job ends. */
    static constexpr double gradingRounds = 0.88;
    /** Of the source share, the part the shared source measurement fills; the session's own source
        work after it (its needles) fills the rest. */
    static constexpr double sharedMeasurement = 0.9;

    /** Folds one core phase in and publishes when due. */
    void phase(Work work, const korvane::session::Phase& phase);
    /** The shared source measurement's progress while the job waits for it. */
    void measuring(double fraction);
    /** The late crest measured after the damage grading's rounds, on the grading's thread: its
        share done (0..1, a guess) fills the last part of the grading's share of the bar. */
    void crest(double fraction);
    /** The render has ended and its audio was taken. */
    void rendered();
    /** The master is about to be handed to the observer: the bar becomes 1 when nothing follows,
        else it stands at the end of the late measurements' share; once. */
    void handedOver();
    /** The job's result is about to reach the observer for the last time: the bar becomes 1. */
    void finished();
    /** The drive the rule-4 render settled on: told with the next report, and every later one. */
    void drive(double driveDb);
    /** The job failed or was cancelled: nothing more is told. */
    void silence();
    /** Sets the stage. */
    void stage(Stage stage);

    const MasterProgress& record() const { return progress; }
    const Shares& shares() const { return weights; }

private:
    void reach(double x);
    /** Takes `share` off the source's share and scales every share so that they sum to 1 again. */
    void drop(double share);
    /** Where the master is handed over and where the first master's own work ends, on the bar
        the shares give. */
    void placeEnds();
    double withinPass(const korvane::session::Phase& phase, double fraction);
    void publish();
    bool due() const;

    MasterObserver& observer;
    Shares weights;
    bool rule4;
    After after;
    bool measureSeen = false;
    /** The part of the source share that the shared source measurement fills: 0 without one, or
        when it was done before this job began. */
    double sharedPart = 0;
    bool final = false;
    bool silent = false;
    /** A rule-4 render: the core's fraction at its first word (negative before it), its last
        fraction within the first phase, and where that phase ended (negative while it runs). */
    double firstFrom = -1;
    double firstLast = 0;
    double firstEnd = -1;
    /** The landing pass seen last, the render fraction at its start and the last pass's width. */
    std::int32_t passSeen = 0;
    double passFrom = 0;
    double passWidth = 0;
    /** Within the pass: where it should end, where the current walk began, the walk seen
        last, the render fraction carried. */
    double passEnd = 0;
    double walkFrom = 0;
    double lastWalk = 0;
    double carried = 0;
    MasterProgress progress;
    Clock clock;
    std::chrono::steady_clock::time_point lastPublish{};
};

/** "Measuring the source", "Pass 3", "Gentler: try 2 · Rendering" ...; empty for stage 0 without a try. */
std::string englishStage(const MasterProgress& progress);

} // namespace orvello::vantrel
