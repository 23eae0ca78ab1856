#include "jobs/ProgressMeter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvello::vantrel {

namespace {

using korvane::session::PhaseKind;

constexpr auto kHold = std::chrono::milliseconds(40);

// The shares follow the time each part takes for a plain stereo song: the source measurement
// about a quarter, the render a third, the late measurements a few hundredths, the grading
// about a third. A damage stop's first master fills 92 % of the bar with its parts in proportion
// to the time each took on 3-minute programmes on two cores under load (source 18 %, render 42 %,
// late measurements 2 %, grading 38 %): most stops keep the first master, and their call's last
// report must say nearly all of the work was done. The stop shares the rest among the gentler
// masters its search can make, and once the search is sure it narrows the rest of the first
// master's bar to its time (DamageRounds). A gentler master's source was measured before it: its
// own source work (the needles) and its late measurements take under 1 % of its time each, the
// render 52-56 % and the grading 44-48 % (24 s of programme on one processor, the tries made
// ahead beside it).
constexpr ProgressMeter::Shares kPlainShares{0.41, 0.50, 0.09, 0.0};
constexpr ProgressMeter::Shares kRule4Shares{2.0 / 21.0, 15.0 / 21.0, 4.0 / 21.0, 0.0};
constexpr ProgressMeter::Shares kGradedShares{0.26, 0.36, 0.06, 0.32};
constexpr ProgressMeter::Shares kStopShares{0.11, 0.43, 0.02, 0.36};
constexpr ProgressMeter::Shares kGentlerShares{0.02, 0.53, 0.02, 0.43};

constexpr double kStopSum = kStopShares[0] + kStopShares[1] + kStopShares[2] + kStopShares[3];
static_assert(kStopSum - ProgressMeter::stopFirst < 1e-12 && ProgressMeter::stopFirst - kStopSum < 1e-12);

/** How far into a landing pass's expected width its walks may carry the bar, and how much of
    what is left one walk through the pass carries. */
constexpr double kWithinPass = 0.9;
constexpr double kWalkShare = 0.8;
/** A new landing pass may carry the render's bar at most two fifths of what is left of it, and at
    least a fifth: a pass past those the core expected moves its fraction hardly at all. */
constexpr double kPassMost = 0.4;
constexpr double kPassLeast = 0.2;

/** The core's render fraction reaches about a quarter by the end of the render's first phase
    (the solver's renders before its landing passes) when it expects four passes, a sixth or less
    when it expects six, while that phase takes about two fifths of the render's time: the bar
    gives that phase two fifths of the render's share. */
constexpr double kFirstPhaseFraction = 0.25;
constexpr double kFirstPhaseBar = 0.4;
/** A rule-4 render's first phase moves the core's fraction at about 0.18 a second of one processor
    where its landing passes move it 0.4 to 0.8 (24 s of programme); it ends at an eighth of the
    fraction (3-minute programmes, dense and club alike) to three tenths, taking about half of the
    render's time (a first master's: 36-44 % of it on four loaded processors, 50 % on one; a
    gentler master's, whose drive starts near its own: 19-36 % of its render). The bar follows the
    fraction that many times over at first, easing off towards four fifths of the render's bar, and
    never slower than the fraction itself (as far as three tenths).
    A first master's first phase takes 40-50 % of its render's time on 3-minute programmes and
    ends at an eighth of the fraction: at the gentler pace it filled 27 % of the render's share,
    at the first master's 39 %; past the point where its easing would move slower than the
    fraction, it goes on in step with the fraction. A gentler master's first phase is shorter
    (its drive starts near its own) and keeps the gentler pace, its bar as it was. */
constexpr double kRule4FirstMost = 0.8;

constexpr double kGradingRounds = ProgressMeter::gradingRounds;
/** The most of the crest's part that its guessed share done fills. */
constexpr double kCrestMost = 0.95;

double clamp01(double x)
{
    return std::clamp(x, 0.0, 1.0);
}

} // namespace

ProgressMeter::Shares ProgressMeter::sharesOf(bool rule4, After after)
{
    switch (after)
    {
        case After::grading: return kGradedShares;
        case After::damageStop: return kStopShares;
        case After::gentler: return kGentlerShares;
        default: return rule4 ? kRule4Shares : kPlainShares;
    }
}

double ProgressMeter::renderBar(double coreFraction, bool rule4, std::uint32_t passes)
{
    if (rule4)
        return rule4Bar(coreFraction, 0.0);
    const double f = clamp01(coreFraction);
    const double first = passes > 4 ? 1.0 / static_cast<double>(passes) : kFirstPhaseFraction;
    const double g = f <= first ? f * (kFirstPhaseBar / first)
                                : kFirstPhaseBar + (f - first) * ((1.0 - kFirstPhaseBar) / (1.0 - first));
    return coreRender * std::min(g, 1.0);
}

double ProgressMeter::rule4Bar(double coreFraction, double from, double firstEnd, bool first)
{
    const double f = clamp01(coreFraction);
    const double start = clamp01(from);
    const double pace = first ? firstPace : gentlerPace;
    // Where the easing's slope falls to the fraction's own (a first master's only).
    const double knee = first ? kRule4FirstMost / pace * std::log(pace) : 2.0;
    const auto eased = [pace](double x) { return kRule4FirstMost * (1.0 - std::exp(-pace * x / kRule4FirstMost)); };
    const auto firstPhase = [start, knee, eased](double x) {
        const double into = std::max(0.0, x - start);
        return into <= knee ? eased(into) : std::min(1.0, eased(knee) + (into - knee));
    };
    if (firstEnd < 0 || firstEnd >= 1.0)
        return coreRender * firstPhase(f);
    const double end = std::max(start, firstEnd);
    const double atEnd = firstPhase(end);
    const double g = f <= end ? firstPhase(f) : atEnd + (f - end) * ((1.0 - atEnd) / (1.0 - end));
    return coreRender * std::min(g, 1.0);
}

ProgressMeter::ProgressMeter(MasterObserver& theObserver, int passes, bool isRule4, After theAfter, Clock theClock)
    : observer(theObserver),
      weights(sharesOf(isRule4, theAfter)),
      rule4(isRule4),
      after(theAfter),
      clock(theClock ? std::move(theClock) : Clock([] { return std::chrono::steady_clock::now(); }))
{
    progress.passes = isRule4 ? 0 : passes;
    progress.stage = Stage::measuringSource;
    placeEnds();
}

void ProgressMeter::reach(double x)
{
    if (final)
        return;
    const double belowOne = std::nextafter(1.0, 0.0);
    progress.bar = std::max(progress.bar, std::min(belowOne, clamp01(x)));
}

void ProgressMeter::publish()
{
    if (silent)
        return;
    lastPublish = clock();
    observer.progress(progress);
}

bool ProgressMeter::due() const
{
    return clock() - lastPublish >= kHold;
}

void ProgressMeter::phase(Work work, const korvane::session::Phase& ph)
{
    const auto oldStage = progress.stage;
    const auto oldPass = progress.pass;
    const auto oldStep = progress.step;
    const auto kind = ph.kind;

    if (ph.bar)
        progress.walk = *ph.bar;

    switch (work)
    {
        case Work::gradingWork:
            progress.steps = 2;
            progress.step = kind == PhaseKind::damageQueued ? 1 : 2;
            progress.stage = Stage::gradingDamage;
            progress.grading = std::max(progress.grading, clamp01(ph.fraction));
            reach(weights[0] + weights[1] + weights[2] + weights[3] * kGradingRounds * progress.grading);
            break;
        case Work::sourceWork:
            progress.step = progress.steps = 0;
            measureSeen = true;
            progress.stage = Stage::measuringSource;
            reach(weights[0] * (sharedPart + (1.0 - sharedPart) * clamp01(ph.fraction)));
            break;
        case Work::renderWork:
        {
            progress.step = progress.steps = 0;
            if (kind == PhaseKind::analyse && measureSeen)
            {
                // The master waits for its session's own source work (the needles) after the
                // shared measurement: that work's fraction fills the rest of the source share,
                // which the master's waiting would otherwise claim whole at its first word.
                progress.stage = Stage::measuringSource;
                break;
            }
            if (!measureSeen && weights[0] > 0 && progress.bar == 0)
                drop(weights[0]); // the source was measured elsewhere: the rest share the bar
            measureSeen = true;
            double fraction = 0;
            if (rule4)
            {
                const double f = clamp01(ph.fraction);
                if (firstFrom < 0)
                    firstFrom = f;
                if (kind == PhaseKind::land && ph.pass < 1 && firstEnd < 0)
                    firstLast = std::max(firstLast, f);
                else if (kind == PhaseKind::land && firstEnd < 0)
                    firstEnd = std::max(firstLast, firstFrom);
                fraction = rule4Bar(f, firstFrom, firstEnd, after != After::gentler);
            }
            else
            {
                fraction = renderBar(ph.fraction, false, ph.passes);
            }
            // Within a landing pass the bar follows the pass's walk, which goes through the pass
            // evenly, and takes the core's fraction only where a pass or a walk begins: the core
            // moves its fraction mostly in the pass's first half, and the bar following it stood
            // nearly still through the second (a CD master's first pass: 0.5 per mille of a
            // four-target call in 6 s on two loaded processors).
            if (kind != PhaseKind::land || ph.pass < 1 || !ph.bar)
                reach(weights[0] + weights[1] * fraction);
            progress.pass = std::max(oldPass, static_cast<std::int32_t>(ph.pass));
            reach(weights[0] + weights[1] * withinPass(ph, fraction));
            // Kinds 5 to 7 deliver, 8 and 9 grade, 3 lands; the rest measure the source.
            const int k = static_cast<int>(kind);
            if (k >= 5 && k <= 7)
                progress.stage = Stage::delivering;
            else if (k == 8 || k == 9)
                progress.stage = Stage::gradingDamage;
            else if (kind == PhaseKind::land && rule4)
                progress.stage = ph.pass == 0 ? Stage::settingLoudness : Stage::rendering;
            else if (kind == PhaseKind::land)
                progress.stage = ph.pass == 0 ? Stage::rendering : Stage::pass;
            else
                progress.stage = Stage::measuringSource;
            break;
        }
        case Work::impactWork:
        {
            progress.step = progress.steps = 0;
            progress.stage = Stage::measuringImpact;
            const double x = kind == PhaseKind::lateCrest ? clamp01(ph.fraction) : (ph.bar ? *ph.bar : 0.0);
            reach(weights[0] + weights[1] + weights[2] * x);
            break;
        }
    }

    if (!ph.bar && progress.stage != oldStage)
        progress.walk = 0;

    if (progress.stage != oldStage || progress.pass != oldPass || progress.step != oldStep || due())
        publish();
}

double ProgressMeter::withinPass(const korvane::session::Phase& ph, double fraction)
{
    // A landing pass moves the core's fraction only in its second half: the walk through the
    // pass carries the bar towards where the pass should end, by the width the last pass had
    // within two fifths and a fifth of what is left of the render's share, so that passes past
    // those the core expected still move it. A walk that starts again within the pass carries
    // it on through a share of what is left; one that starts past that end (the render's last
    // steps) carries it towards the render's.
    if (ph.kind != PhaseKind::land || ph.pass < 1 || !ph.bar)
        return fraction;
    const auto pass = static_cast<std::int32_t>(ph.pass);
    const double walk = clamp01(*ph.bar);
    const bool last = ph.passes > 0 && ph.pass >= ph.passes;
    if (pass != passSeen)
    {
        if (passSeen >= 1 && fraction > passFrom)
            passWidth = fraction - passFrom;
        else if (passSeen < 1)
            passWidth = (coreRender - fraction) /
                        std::max<double>(2.0, static_cast<double>(ph.passes) - ph.pass + 1.0);
        else
            passWidth = 0;
        passSeen = pass;
        passFrom = fraction;
        const double from = std::max(carried, fraction);
        const double left = 1.0 - from;
        // The last pass the core expects or one past it is the render's last stretch: the core's
        // fraction hardly moves through it, while its final steps take a fifth of the render.
        const double least = last ? kPassMost : kPassLeast;
        passEnd = from + std::max(least * left, std::min(kWithinPass * passWidth, kPassMost * left));
        walkFrom = carried = from;
    }
    else if (walk < lastWalk)
    {
        walkFrom = std::max(carried, fraction);
        if (walkFrom >= passEnd || last)
            passEnd = std::max(passEnd, walkFrom + 0.5 * (1.0 - walkFrom));
    }
    lastWalk = walk;
    carried = std::max(carried, walkFrom + kWalkShare * std::max(0.0, passEnd - walkFrom) * walk);
    return std::min(1.0, carried);
}

void ProgressMeter::drop(double share)
{
    const double rest = 1.0 - share;
    weights[0] -= share;
    for (double& w : weights)
        w /= rest;
    placeEnds();
}

void ProgressMeter::placeEnds()
{
    progress.handOverBar = after == After::nothing ? 1.0 : weights[0] + weights[1] + weights[2];
    if (after == After::damageStop)
        progress.firstEndBar = weights[0] + weights[1] + weights[2] + weights[3];
}

void ProgressMeter::measuring(double fraction)
{
    const double f = clamp01(fraction);
    if (after == After::gentler)
    {
        // Its shares leave out the shared measurement, done before the stop's first master.
        sharedPart = 0;
    }
    else if (!measureSeen && progress.bar == 0 && f >= 1.0 && weights[0] > 0)
    {
        // Measured before this job began (an order of a source measured already): only the
        // session's own source work keeps a share.
        drop(weights[0] * sharedMeasurement);
        sharedPart = 0;
    }
    else if (!measureSeen)
    {
        sharedPart = sharedMeasurement;
    }
    measureSeen = true;
    progress.stage = Stage::measuringSource;
    progress.walk = f;
    reach(weights[0] * sharedPart * f);
    if (due())
        publish();
}

void ProgressMeter::crest(double fraction)
{
    // Never quite the whole: the crest's length is a guess, and its end is the job's.
    const double f = std::min(clamp01(fraction), kCrestMost);
    reach(weights[0] + weights[1] + weights[2] + weights[3] * (kGradingRounds + (1.0 - kGradingRounds) * f));
    if (due())
        publish();
}

void ProgressMeter::rendered()
{
    reach(weights[0] + weights[1]);
    if (rule4 && progress.stage != Stage::measuringImpact)
    {
        progress.stage = Stage::measuringImpact;
        progress.walk = 0;
    }
    publish();
}

void ProgressMeter::handedOver()
{
    if (progress.handedOver)
        return;
    if (after == After::nothing)
    {
        progress.bar = 1.0;
        final = true;
    }
    else
    {
        reach(weights[0] + weights[1] + weights[2]);
    }
    progress.walk = 0;
    publish();
    progress.handedOver = true;
}

void ProgressMeter::finished()
{
    if (final)
        return;
    progress.bar = 1.0;
    final = true;
    publish();
}

void ProgressMeter::drive(double driveDb)
{
    progress.driveDb = driveDb;
}

void ProgressMeter::silence()
{
    silent = true;
}

void ProgressMeter::stage(Stage s)
{
    if (s == progress.stage)
        return;
    progress.stage = s;
    progress.walk = 0;
    publish();
}

std::string englishStage(const MasterProgress& p)
{
    std::string words;
    switch (p.stage)
    {
        case Stage::measuringSource: words = "Measuring the source"; break;
        case Stage::settingLoudness: words = "Setting the loudness"; break;
        case Stage::rendering: words = "Rendering"; break;
        case Stage::pass: words = "Pass " + std::to_string(p.pass); break;
        case Stage::delivering: words = "Delivering"; break;
        case Stage::measuringImpact: words = "Measuring impact"; break;
        case Stage::gradingDamage: words = "Grading damage"; break;
        case Stage::writingFile: words = "Writing the file"; break;
        default: break;
    }
    if (p.tryNumber <= 0)
        return words;
    std::string tried = "Gentler: try " + std::to_string(p.tryNumber);
    if (!words.empty())
        tried += " \xc2\xb7 " + words;
    return tried;
}

} // namespace orvello::vantrel
