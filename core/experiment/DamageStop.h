#pragma once

#include "core/session/records/master/MasterDamage.h"

#include <array>
#include <cstdint>
#include <limits>

namespace korvane::session::experiment {

/** The damage stop: when a master's damage is above the user's maximum, gentler masters are made
    at lower loudness targets until the damage is within it, and the loudest satisfying one is kept.
    Holds no audio and makes no master: it proposes targets, takes each master's landed loudness and
    damage, bisects a loudness bracket and says which master to keep. At most five masters (the
    opening one included); a bracket of 0.15 LU or less ends the search. A value type, no allocation. */
class DamageStop
{
public:
    /** One master of the search. */
    struct Try
    {
        /** The loudness target the master was asked for, LUFS. */
        double target = std::numeric_limits<double>::quiet_NaN();
        /** The loudness it landed at, LUFS. */
        double lufs = std::numeric_limits<double>::quiet_NaN();
        /** Its damage on the 0..4 scale; NaN when not graded. */
        double damage = std::numeric_limits<double>::quiet_NaN();
        /** 1 when the damage is finite and at or below the limit. */
        std::uint8_t within = 0;
    };

    static constexpr int triesMax = 5;

    /** A damage grade on the 0 (no audible damage) .. 4 scale: minus the worst window's difference
        grade, clamped. NaN when the record is not graded or carries no finite difference grade. */
    static double damageOf(const MasterDamage& damage);

    /** Starts a search from the opening master, landed at `lufs` with `damage`, asked for
        `ceilingLufs`; `limit` is the damage maximum and `startLufs` the quietest target offered. */
    void open(double limit, double startLufs, double ceilingLufs, double lufs, double damage);

    /** The next loudness target, LUFS; NaN when the search is over. */
    double next() const;

    /** Records the master made at the target `next` gives: its landed loudness and damage. Nothing
        is recorded when the search is over. */
    void take(double lufs, double damage);

    /** The masters recorded, the opening one included. */
    int tries() const { return count_; }

    /** The gentler masters made after the opening one. */
    int rounds() const { return count_ > 1 ? count_ - 1 : 0; }

    /** Whether `damage` is finite and at or below the limit. */
    bool passes(double damage) const;

    /** The try at `index`, clamped to the recorded ones. */
    const Try& at(int index) const;

    /** The index of the try to keep. */
    int kept() const;

    /** How the search stands: the values of `outcome`. */
    enum Outcome : int {
        /** Not opened, or no limit. */
        notOpened = 0,
        openingWithin = 1,
        /** The opening master was not graded. */
        openingNotGraded = 2,
        /** A later master is within the limit. */
        laterWithin = 3,
        /** No master reached the limit. */
        noneWithin = 4,
        /** Stopped early: lowering the loudness barely lowers the damage. */
        damageFloor = 5,
    };

    /** An Outcome: 0 not opened or no limit, 1 the opening master is within the limit, 2 the
        opening master was not graded, 3 a later master is within the limit, 4 no master reached
        it, 5 stopped early because lowering the loudness barely lowers the damage. */
    int outcome() const;

private:
    std::array<Try, triesMax> tries_{};
    std::int32_t count_ = 0;
    std::uint8_t stopped_ = 0;
    double limit_ = std::numeric_limits<double>::quiet_NaN();
    double low_ = std::numeric_limits<double>::quiet_NaN();
    double high_ = std::numeric_limits<double>::quiet_NaN();
};

} // namespace korvane::session::experiment
