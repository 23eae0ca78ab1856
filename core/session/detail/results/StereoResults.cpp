/*
 * Turns raw channel blocks into running sums, then the finished sums and the analyser's column
 * profile into stored numbers. One StereoSums carries over from block to block, so it must have
 * taken in the whole source before the numbers are written. The column array is only declared
 * there; its rows are filled one at a time afterwards.
 */
#include "core/session/detail/results/StereoResults.h"

#include <algorithm>
#include <cmath>

namespace korvane::session::detail {

void StereoResults::accumulate(StereoSums& sums, const float* left, const float* right, std::uint64_t frames)
{
    for (std::uint64_t i = 0; i < frames; ++i)
    {
        const float lf = left[i];
        const float rf = right != nullptr ? right[i] : lf;
        // A NaN or infinity in either channel drops the whole frame from the sums, which it would
        // otherwise turn non-finite for good.
        if (!std::isfinite(lf) || !std::isfinite(rf))
            sums.nonFiniteFrames += 1;
        else
        {
            const double l = lf;
            const double r = rf;
            const double mid = (l + r) / 2.0;
            const double side = (l - r) / 2.0;
            sums.left += l * l;
            sums.right += r * r;
            sums.product += l * r;
            sums.mid += mid * mid;
            sums.side += side * side;
            sums.finiteFrames += 1;
        }
        // Written as a negated equality so that a NaN also counts as a difference. Once cleared,
        // the flag stays cleared for later blocks.
        if (!(lf == rf))
            sums.dualMono = false;
    }
}

void StereoResults::write(MeasurementStore& store, const analysis::StereoColumns& columns, const StereoSums& sums,
                          std::uint32_t channels, std::uint64_t frames, std::uint32_t sampleRate)
{
    const auto none = MeasurementReason::none;
    // Dividing by 1 when no frame was finite keeps the means at 0 instead of 0/0.
    const double n = sums.finiteFrames > 0 ? static_cast<double>(sums.finiteFrames) : 1.0;
    const MeasurementReason reason = sums.finiteFrames == 0 || sums.left + sums.right <= 0.0
                                         ? MeasurementReason::noSignal
                                         : MeasurementReason::none;
    const double m = std::sqrt(sums.mid / n);
    const double s = std::sqrt(sums.side / n);
    const double root = std::sqrt(sums.left * sums.right);
    double minimum = 1.0;
    for (std::int32_t c = 0; c < columns.columns(); ++c)
        minimum = std::min(minimum, static_cast<double>(columns.correlation(c)));
    store.number("mono", channels == 1 ? 1.0 : 0.0, -1, none, 0);
    store.number("dualMono", channels == 2 && sums.dualMono ? 1.0 : 0.0, -1, none, 0);
    store.number("finiteFrames", static_cast<double>(sums.finiteFrames), -1, none, 0);
    store.number("nonFiniteFrames", static_cast<double>(sums.nonFiniteFrames), -1, none, 0);
    store.number("columns", columns.columns(), -1, none, 0);
    store.number("maxRms", columns.maxRms(), -1, none, 0);
    // Equal channels give 0, opposite ones 1, and a signal in one channel alone 0.5, since mid and
    // side are then equally large.
    store.number("width", m + s > 1e-9 ? s / (m + s) : 0.0, -1, reason, 0);
    // Rounding can push the quotient just past 1, hence the clamp.
    store.number("correlation", root > 1e-12 ? std::clamp(sums.product / root, -1.0, 1.0) : 1.0, -1, reason, 0);
    store.number("rms", std::sqrt((sums.left + sums.right) / (2.0 * n)), -1, reason, 0);
    store.number("minimumCorrelation", minimum, -1, reason, 0);
    const auto count = static_cast<std::uint64_t>(std::max(columns.columns(), 0));
    store.array("columns", 3, count, count, true, {0, 0, frames, static_cast<std::int32_t>(sampleRate)});
}

void StereoResults::row(const analysis::StereoColumns& columns, std::uint64_t row, double* out)
{
    const auto c = static_cast<std::int32_t>(row);
    out[0] = columns.width(c);
    out[1] = columns.correlation(c);
    out[2] = columns.rms(c);
}

} // namespace korvane::session::detail
