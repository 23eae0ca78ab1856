/*
 * Finds how far drive can be raised before damage climbs steeply with loudness. `open` plans up to
 * three lower drives, and each `take` files a master in drive order and moves to the next planned
 * drive. Once the plan is used up, each further `take` runs `decide`, which fits the curve through
 * `judge` and either finishes or asks for one more drive. The points stay sorted by ascending
 * drive, which the fit, the gap arithmetic and the kept index all depend on.
 */
#include "core/experiment/KneeFit.h"

#include <algorithm>
#include <cmath>

namespace korvane::session::experiment {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kSteepLeast = 0.12;
constexpr double kDriveStep = 0.5;
constexpr double kDriveEps = 1e-9;
/** A knee gap of a quarter of drive or less is resolved. */
constexpr double kGapResolved = 0.250000001;
constexpr double kPivotLeast = 1e-12;

// Damage per LU between two points. When loudness does not increase, a rise in damage counts as
// infinitely steep and anything else as flat, which avoids dividing by zero or by a negative step.
double chordSlope(double x0, double y0, double x1, double y1)
{
    if (x1 > x0)
        return (y1 - y0) / (x1 - x0);
    return y1 > y0 ? kInf : 0.0;
}

// The fitted hinge: `c` is the damage at the hinge, `a` the slope below it, `b` the slope above it
// and `residual` the sum of squared errors. The numbers are NaN when `ok` is false.
struct HingeFit
{
    double c, a, b, residual;
    bool ok;
};

/** Least squares of y = c + a min(x - o, 0) + b max(x - o, 0) over points 0..e, by Gauss-Jordan
    elimination with partial pivoting of the normal equations. */
HingeFit fitHinge(const double* x, const double* y, int e, double o)
{
    double m[3][4] = {};
    for (int i = 0; i <= e; ++i) {
        const double f[3] = {1.0, std::min(x[i] - o, 0.0), std::max(x[i] - o, 0.0)};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                m[r][c] += f[r] * f[c];
            m[r][3] += f[r] * y[i];
        }
    }
    for (int col = 0; col < 3; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 3; ++r)
            if (std::fabs(m[r][col]) > std::fabs(m[pivot][col]))
                pivot = r;
        // A pivot this small means the points cannot determine all three coefficients, for example
        // when no point differs in loudness from the hinge on one side. The negated comparison
        // also rejects a NaN pivot.
        if (!(std::fabs(m[pivot][col]) > kPivotLeast))
            return HingeFit{kNaN, kNaN, kNaN, kNaN, false};
        if (pivot != col)
            for (int c = 0; c < 4; ++c)
                std::swap(m[pivot][c], m[col][c]);
        const double p = m[col][col];
        for (int c = 0; c < 4; ++c)
            m[col][c] /= p;
        for (int r = 0; r < 3; ++r) {
            if (r == col)
                continue;
            const double k = m[r][col];
            for (int c = 0; c < 4; ++c)
                m[r][c] -= k * m[col][c];
        }
    }
    HingeFit fit{m[0][3], m[1][3], m[2][3], 0.0, true};
    for (int i = 0; i <= e; ++i) {
        const double model = fit.c + fit.a * std::min(x[i] - o, 0.0) + fit.b * std::max(x[i] - o, 0.0);
        const double r = y[i] - model;
        fit.residual += r * r;
    }
    return fit;
}

} // namespace

double KneeFit::threshold(double lufs, double damage, double reference)
{
    const double span = lufs - reference;
    if (std::isfinite(damage) && std::isfinite(span) && span > 0.0)
        return std::max(kSteepLeast, 2.0 * damage / span);
    return kSteepLeast;
}

int KneeFit::judge(const double* x, const double* y, int n, double reference, double* slopes)
{
    if (n <= 1)
        return 0;
    for (int i = 0; i < n - 1; ++i)
        slopes[i] = kNaN;
    if (n == 2)
        slopes[0] = chordSlope(x[0], y[0], x[1], y[1]);
    if (n >= 3) {
        int e = n - 1;
        for (;;) {
            int best = -1;
            HingeFit bestFit{};
            // Only interior points are tried as hinges, so both sides have at least one segment.
            // On equal residuals the lower hinge stays, because the comparison is strict.
            for (int h = 1; h <= e - 1; ++h) {
                const HingeFit f = fitHinge(x, y, e, x[h]);
                if (!f.ok || !std::isfinite(f.a) || !std::isfinite(f.b) || !std::isfinite(f.residual))
                    continue;
                if (best < 0 || f.residual < bestFit.residual) {
                    best = h;
                    bestFit = f;
                }
            }
            // No hinge could be fitted, so the segments not yet assigned take their plain
            // point-to-point slopes.
            if (best < 0) {
                for (int i = 0; i < e; ++i)
                    slopes[i] = chordSlope(x[i], y[i], x[i + 1], y[i + 1]);
                break;
            }
            // The upper slope is final for the segments from the hinge to `e`; a refit only
            // rewrites those below it.
            for (int i = best; i < e; ++i)
                slopes[i] = bestFit.b;
            // Refit below the hinge while the curve keeps bending there.
            bool stop;
            // A curve that flattens above the hinge may hide a steep part below it, so it is
            // refitted there. Otherwise a refit is worth it only if the lower slope is itself
            // steep. A hinge below index 2 leaves no interior point to refit with.
            if (bestFit.b < bestFit.a)
                stop = best < 2;
            else
                stop = !(bestFit.a > threshold(x[0], y[0], reference)) || best < 2;
            if (stop) {
                for (int i = 0; i < best; ++i)
                    slopes[i] = bestFit.a;
                break;
            }
            e = best;
        }
    }
    // Segments whose loudness does not increase override the fit, since a fitted slope means
    // nothing across them.
    for (int i = 0; i < std::max(1, n - 1); ++i)
        if (x[i] >= x[i + 1])
            slopes[i] = y[i + 1] > y[i] ? kInf : 0.0;
    // The first steep segment decides, and its lower point is the knee. A NaN slope compares false
    // and so counts as gentle.
    for (int i = 0; i < n - 1; ++i)
        if (threshold(x[i], y[i], reference) < slopes[i])
            return i;
    return n - 1;
}

bool KneeFit::open(double drive, double reference, double lufs, double damage)
{
    points_ = {};
    planned_ = {};
    count_ = 0;
    plannedCount_ = 0;
    cursor_ = 0;
    kept_ = 0;
    extended_ = 0;
    next_ = kNaN;
    outcome_ = notOpened;
    if (!std::isfinite(drive) || !std::isfinite(lufs) || !std::isfinite(damage))
        return false;
    reference_ = reference;
    points_[0] = Point{drive, lufs, damage, kNaN, kNaN, 1, 0};
    count_ = 1;
    // A drive of 1.2 plans 0.7 and 0.2 and stops before -0.3. The small tolerance keeps a drive
    // that rounding put just under zero, and it is then raised to 0.
    for (int k = 1; k <= 3; ++k) {
        const double d = drive - kDriveStep * k;
        if (d < -kDriveEps)
            break;
        planned_[static_cast<std::size_t>(plannedCount_++)] = std::max(d, 0.0);
    }
    if (plannedCount_ > 0) {
        next_ = planned_[0];
        outcome_ = probing;
    } else {
        outcome_ = kneeAtLast;
    }
    return true;
}

const KneeFit::Point& KneeFit::at(int index) const
{
    return points_[static_cast<std::size_t>(std::clamp(index, 0, std::max(0, count_ - 1)))];
}

void KneeFit::take(double lufs, double damage)
{
    if (outcome_ != probing || !std::isfinite(next_) || count_ > pointsMax - 1)
        return;
    if (!std::isfinite(lufs) || !std::isfinite(damage)) {
        next_ = kNaN;
        outcome_ = keepHighest;
        // The points are sorted by drive, so the last one recorded has the highest drive.
        kept_ = count_ - 1;
        return;
    }
    int pos = count_;
    // Insertion step: points with a higher drive move up one slot, while `order` keeps the arrival
    // number.
    while (pos > 0 && points_[static_cast<std::size_t>(pos - 1)].drive > next_) {
        points_[static_cast<std::size_t>(pos)] = points_[static_cast<std::size_t>(pos - 1)];
        --pos;
    }
    points_[static_cast<std::size_t>(pos)] = Point{next_, lufs, damage, kNaN, kNaN, 1, count_};
    ++count_;
    ++cursor_;
    if (cursor_ < plannedCount_) {
        next_ = planned_[static_cast<std::size_t>(cursor_)];
        return;
    }
    decide();
}

void KneeFit::decide()
{
    const int n = count_;
    if (n < 1)
        return;
    std::array<double, pointsMax> x{}, y{}, slopes{};
    for (int i = 0; i < n; ++i) {
        x[static_cast<std::size_t>(i)] = points_[static_cast<std::size_t>(i)].lufs;
        y[static_cast<std::size_t>(i)] = points_[static_cast<std::size_t>(i)].damage;
    }
    const int k = judge(x.data(), y.data(), n, reference_, slopes.data());
    kept_ = k;
    for (int i = 0; i < n; ++i) {
        Point& p = points_[static_cast<std::size_t>(i)];
        if (i == n - 1) {
            p.slope = kNaN;
            p.threshold = kNaN;
            p.gentle = 1;
            continue;
        }
        p.slope = slopes[static_cast<std::size_t>(i)];
        p.threshold = threshold(x[static_cast<std::size_t>(i)], y[static_cast<std::size_t>(i)], reference_);
        p.gentle = p.slope > p.threshold ? 0 : 1;
    }
    // The finished state is set first, so each early return below ends the fit; only the last two
    // lines reopen probing.
    outcome_ = k != n - 1 ? kneeBefore : kneeAtLast;
    next_ = kNaN;
    if (n > pointsMax - 1)
        return;
    const double lowest = points_[0].drive;
    double proposal = kNaN;
    if (k == n - 1) {
        // With no steep segment the curve is extended downwards once; `extended_` prevents a
        // second such step.
        if (extended_ == 0 && lowest > kDriveEps) {
            extended_ = 1;
            proposal = std::max(lowest - kDriveStep, 0.0);
        }
    } else {
        const double g = points_[static_cast<std::size_t>(k + 1)].drive - points_[static_cast<std::size_t>(k)].drive;
        // When the first segment is already steep the knee may lie lower, so a step down is
        // preferred. The exception is a wide gap with a still steeper segment after it, where the
        // gap is halved instead.
        const bool steeper = n >= 3 && g > kGapResolved && slopes[1] - slopes[0] > kDriveEps;
        if (k == 0 && lowest > kDriveEps && !steeper)
            proposal = std::max(lowest - kDriveStep, 0.0);
        else if (g > kGapResolved)
            proposal = points_[static_cast<std::size_t>(k)].drive + g * 0.5;
    }
    if (!std::isfinite(proposal))
        return;
    // A drive already recorded would add nothing to the fit, so the search ends here.
    for (int i = 0; i < n; ++i)
        if (std::fabs(points_[static_cast<std::size_t>(i)].drive - proposal) <= kDriveEps)
            return;
    next_ = proposal;
    outcome_ = probing;
}

} // namespace korvane::session::experiment
