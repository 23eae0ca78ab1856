/*
 * Sorts values into equal-width bins and keeps count, sum and extremes alongside; reset has to
 * succeed before add has bins to fill.
 */
#include "core/mastering/chain/Histogram.h"

#include <cmath>

namespace korvane::mastering {

bool Histogram::reset(double from_, double to_, double step_)
{
    counts.clear();
    // The negated comparisons also reject NaN.
    if (!std::isfinite(from_) || !std::isfinite(to_) || !(from_ < to_) || !(step_ > 0.0) ||
        !std::isfinite(step_))
        return false;
    // From 0 to 1 in steps of 0.25 gives 5 bins, so a value equal to the upper end still has a
    // bin.
    const double bins = std::floor((to_ - from_) / step_) + 1.0;
    if (!(bins >= 1.0 && bins <= 4000000.0))
        return false;
    from = from_;
    step = step_;
    counts.assign(static_cast<std::size_t>(bins), 0);
    count = above = below = nonFinite = minCount = maxCount = 0;
    min = max = sum = 0.0;
    any = false;
    return true;
}

void Histogram::add(double x)
{
    if (!std::isfinite(x))
    {
        ++nonFinite;
        return;
    }
    if (!any || x < min)
    {
        min = x;
        minCount = 1;
    }
    else if (x == min)
        ++minCount;
    if (!any || x > max)
    {
        max = x;
        maxCount = 1;
    }
    else if (x == max)
        ++maxCount;
    any = true;
    ++count;
    sum += x;
    // The range is tested on the double, before the cast, because converting a negative or too
    // large double to an integer is undefined.
    const double i = std::floor((x - from) / step);
    if (i < 0.0)
        ++below;
    else if (i >= static_cast<double>(counts.size()))
        ++above;
    else
        ++counts[static_cast<std::size_t>(i)];
}

} // namespace korvane::mastering
