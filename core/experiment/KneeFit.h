#pragma once

#include <array>
#include <cstdint>
#include <limits>

namespace korvane::session::experiment {

/** The knee fit of "precise" masters: masters are made at a few drive settings below a starting
    drive, and the fit finds the knee of the damage-against-loudness curve, the last point before
    the damage starts to rise steeply. It plans up to three drives below the start, then proposes
    one more at a time (a bisection of the knee gap, or a step further down) while it has room, with
    at most five points. Damage is on the 0..4 scale of DamageStop::damageOf. A value type with no
    allocation. */
class KneeFit
{
public:
    /** One master of the fit. */
    struct Point
    {
        /** The drive setting of the master. */
        double drive = std::numeric_limits<double>::quiet_NaN();
        /** Its landed loudness, LUFS. */
        double lufs = std::numeric_limits<double>::quiet_NaN();
        /** Its damage, 0..4. */
        double damage = std::numeric_limits<double>::quiet_NaN();
        /** Damage per LU of the segment to the next point; NaN for the last point. */
        double slope = std::numeric_limits<double>::quiet_NaN();
        /** The slope above which that segment counts as steep; NaN for the last point. */
        double threshold = std::numeric_limits<double>::quiet_NaN();
        /** 1 when the segment is not steeper than its threshold; 1 for the last point. */
        std::uint8_t gentle = 1;
        /** The arrival number of the point; -1 for an empty slot. */
        std::int32_t order = -1;
    };

    static constexpr int pointsMax = 5;

    /** Starts a fit from the opening master made at `drive`, landed at `lufs` with `damage`;
        `reference` is the loudness at which damage is taken as zero. False, and nothing to probe,
        when any opening value is not finite. */
    bool open(double drive, double reference, double lufs, double damage);

    /** The drive of the next master wanted; NaN when none. */
    double next() const { return next_; }

    /** The points recorded, the opening one included. */
    int count() const { return count_; }

    /** The masters made after the opening one. */
    int masters() const { return count_ > 1 ? count_ - 1 : 0; }

    /** The index (in drive order) of the point to keep. */
    int kept() const { return kept_; }

    /** Where the fit stands: the values of `outcome`. */
    enum Outcome : int {
        notOpened = 0,
        /** A further master is wanted at `next`. */
        probing = 1,
        /** Finished with the knee at the last point (or nothing to probe). */
        kneeAtLast = 2,
        /** Finished with the knee before the last point. */
        kneeBefore = 3,
        /** A master came back without a finite loudness or damage; the highest drive is kept. */
        keepHighest = 4,
    };

    /** An Outcome: 0 not opened; 1 a further master is wanted at `next`; 2 finished with the knee
        at the last point (or nothing to probe); 3 finished with the knee before the last point; 4 a
        master came back without a finite loudness or damage, and the highest drive is kept. */
    int outcome() const { return outcome_; }

    /** The point at `index` in drive order, clamped to the recorded ones. */
    const Point& at(int index) const;

    /** Records the master made at `next`: its landed loudness and damage. Ignored unless a master
        is wanted. */
    void take(double lufs, double damage);

    /** Fits the points, marks each segment's steepness and chooses the next drive or finishes. */
    void decide();

    /** The steepness threshold of a point at `lufs` with `damage`: twice its average damage per LU
        from `reference`, at least 0.12 per LU. */
    static double threshold(double lufs, double damage, double reference);

    /** The knee index of `n` points (ascending drive) at loudness `lufs` with `damage`; fills
        `slopes` (n - 1 values) with each segment's fitted damage per LU. A hinge model is fitted by
        least squares, refitting below the hinge while the curve keeps bending. */
    static int judge(const double* lufs, const double* damage, int n, double reference, double* slopes);

private:
    std::array<Point, pointsMax> points_{};
    std::array<double, 3> planned_{};
    std::int32_t count_ = 0;
    std::int32_t plannedCount_ = 0;
    std::int32_t cursor_ = 0;
    std::int32_t kept_ = 0;
    std::uint8_t extended_ = 0;
    double reference_ = std::numeric_limits<double>::quiet_NaN();
    double next_ = std::numeric_limits<double>::quiet_NaN();
    std::uint8_t outcome_ = 0;
};

} // namespace korvane::session::experiment
