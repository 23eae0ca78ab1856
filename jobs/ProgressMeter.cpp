#include "jobs/ProgressMeter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvello::vantrel {

namespace {

using korvane::session::PhaseKind;

constexpr auto kHold = std::chrono::milliseconds(40);

double clamp01(double x)
{
    return std::clamp(x, 0.0, 1.0);
}

} // namespace

ProgressMeter::ProgressMeter(MasterObserver& theObserver, int passes, bool isRule4, Clock theClock)
    : observer(theObserver),
      weights(isRule4 ? std::array<double, 3>{2.0 / 21.0, 15.0 / 21.0, 4.0 / 21.0} : std::array<double, 3>{0.0, 1.0, 0.0}),
      rule4(isRule4),
      clock(theClock ? std::move(theClock) : Clock([] { return std::chrono::steady_clock::now(); }))
{
    progress.passes = isRule4 ? 0 : passes;
    progress.stage = Stage::measuringSource;
}

void ProgressMeter::reach(double x)
{
    if (progress.handedOver)
        return;
    const double belowOne = std::nextafter(1.0, 0.0);
    progress.bar = std::max(progress.bar, std::min(belowOne, clamp01(x)));
}

void ProgressMeter::publish()
{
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
            break;
        case Work::sourceWork:
            progress.step = progress.steps = 0;
            measureSeen = true;
            progress.stage = Stage::measuringSource;
            reach(weights[0] * ph.fraction);
            break;
        case Work::renderWork:
        {
            progress.step = progress.steps = 0;
            if (!measureSeen && weights[0] > 0 && progress.bar == 0)
            {
                // The source was measured elsewhere: the render and what follows share the bar.
                const double rest = weights[1] + weights[2];
                weights = {0.0, weights[1] / rest, weights[2] / rest};
            }
            measureSeen = true;
            reach(weights[0] + weights[1] * clamp01(ph.fraction));
            progress.pass = std::max(oldPass, static_cast<std::int32_t>(ph.pass));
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

void ProgressMeter::measuring(double fraction)
{
    measureSeen = true;
    progress.stage = Stage::measuringSource;
    progress.walk = clamp01(fraction);
    reach(weights[0] * progress.walk);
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
    progress.bar = 1.0;
    progress.walk = 0;
    publish();
    progress.handedOver = true;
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
