#include "jobs/FitBar.h"

#include <algorithm>
#include <cmath>

namespace orvello::vantrel {

namespace {

/** A master's own share of the merged bar: rendering fills its first half, grading the second. */
double shareOf(const MasterProgress& progress)
{
    if (progress.stage == Stage::gradingDamage)
        return progress.grading < 0 ? 0.5 : 0.5 + 0.5 * std::min(progress.grading, 1.0);
    // The bar reaches its hand-over mark when the master is made; the grading fills the rest.
    const double made = progress.handOverBar > 0 ? progress.bar / progress.handOverBar : progress.bar;
    return progress.bar < 0 ? 0.0 : 0.5 * std::min(made, 1.0);
}

/** Four masters' worth of shares fill the bar; it stops short of 1, which means handed over. */
constexpr double kSlotWeight = 0.25;
constexpr double kMergedMost = 0.99;

} // namespace

FitBar::FitBar(std::shared_ptr<MasterObserver> observer) : observer(std::move(observer)) {}

void FitBar::grow(std::size_t i)
{
    if (slots.size() < i + 1)
        slots.resize(i + 1);
}

void FitBar::move(std::size_t i, const MasterProgress& progress)
{
    const std::lock_guard lock(mutex);
    grow(i);
    Slot& slot = slots[i];

    const double share = shareOf(progress);
    // std::max keeps its first argument when the other is NaN.
    slot.share = std::max(slot.share, share);
    double sum = 0;
    for (const Slot& s : slots)
        sum += s.share;
    merged = std::max(merged, std::min(kSlotWeight * sum, kMergedMost));

    bool fell = slot.walk > progress.walk;
    slot.walk = progress.walk;

    if (!leader && !slot.ended)
        leader = i;
    if (leader == i)
        leaderProgress = progress;
    else
        fell = false;

    MasterProgress out = leaderProgress;
    if (lastSent && !fell && out.stage == lastSent->stage && out.step == lastSent->step)
        out.walk = std::max(out.walk, lastSent->walk);
    out.bar = merged;
    out.tryNumber = 0;
    out.handedOver = false;
    out.pass = 0;
    out.passes = 0;

    lastSent = out;
    if (observer)
        observer->progress(out);
}

void FitBar::ended(std::size_t i)
{
    const std::lock_guard lock(mutex);
    grow(i);
    slots[i].ended = true;
    if (leader == i)
        leader.reset();
}

double FitBar::bar() const
{
    const std::lock_guard lock(mutex);
    return merged;
}

} // namespace orvello::vantrel
