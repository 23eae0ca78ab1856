/*
 * Searches by bisection for the loudest master whose damage is within a limit. The caller opens
 * the search, makes a master at the target from `next`, reports it through `take`, and repeats
 * until `next` gives NaN; `kept` and `outcome` read the recorded tries. Slot 0 holds the opening
 * master throughout, and the stop rule and `outcome` depend on that.
 */
#include "core/experiment/DamageStop.h"

#include <algorithm>
#include <cmath>

namespace korvane::session::experiment {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint8_t kGraded = 1;
constexpr double kBracketDoneLu = 0.15;
/** How close to the least damage a master may come to be kept when none is within the limit. */
constexpr double kNearLeastDamage = 0.02;

} // namespace

double DamageStop::damageOf(const MasterDamage& damage)
{
    if (damage.state != kGraded || !damage.odg.has_value() || !std::isfinite(*damage.odg))
        return kNaN;
    // A difference grade of -1.3 becomes damage 1.3, and a slightly positive grade becomes 0.
    return std::clamp(-*damage.odg, 0.0, 4.0);
}

bool DamageStop::passes(double damage) const
{
    return std::isfinite(damage) && limit_ >= damage;
}

void DamageStop::open(double limit, double startLufs, double ceilingLufs, double lufs, double damage)
{
    tries_ = {};
    limit_ = limit;
    low_ = startLufs;
    // The upper end is the loudness the opening master landed at, not the target it was asked for,
    // so every proposal lies below what was really reached.
    high_ = lufs;
    tries_[0] = Try{ceilingLufs, lufs, damage, static_cast<std::uint8_t>(passes(damage) ? 1 : 0)};
    count_ = 1;
    stopped_ = 0;
}

double DamageStop::next() const
{
    if (count_ == 0 || count_ >= triesMax || stopped_ != 0)
        return kNaN;
    if (!std::isfinite(limit_) || !std::isfinite(tries_[0].damage) || tries_[0].within != 0)
        return kNaN;
    if (!std::isfinite(low_) || !std::isfinite(high_) || high_ - low_ <= kBracketDoneLu)
        return kNaN;
    return low_ + (high_ - low_) * 0.5;
}

void DamageStop::take(double lufs, double damage)
{
    const double t = next();
    if (std::isnan(t))
        return;
    const bool within = passes(damage);
    tries_[static_cast<std::size_t>(count_)] = Try{t, lufs, damage, static_cast<std::uint8_t>(within ? 1 : 0)};
    ++count_;
    // The bracket moves to the target asked for, not to the landed loudness. From -14 to -9 the
    // first target is -11.5: a pass leaves -11.5 to -9, a failed or ungraded master leaves -14 to
    // -11.5.
    if (within)
        low_ = t;
    else
        high_ = t;
    // The first gentler master removed less than a fifth of the excess damage (and less than 0.05
    // in any case): lowering the loudness further is not worth more masters.
    if (!within && std::isfinite(damage) && count_ == 2) {
        // With a limit of 1.0 and an opening damage of 1.5 the drop must reach 0.1, so a second
        // master at 1.45 stops the search.
        const double d0 = tries_[0].damage;
        if (std::max((d0 - limit_) * 0.2, 0.05) > d0 - damage)
            stopped_ = 1;
    }
}

const DamageStop::Try& DamageStop::at(int index) const
{
    const int last = std::max(0, count_ - 1);
    return tries_[static_cast<std::size_t>(std::clamp(index, 0, last))];
}

int DamageStop::kept() const
{
    if (stopped_ != 0)
        return 0;
    int best = -1;
    double least = kNaN;
    for (int i = 0; i < count_; ++i) {
        const Try& t = tries_[static_cast<std::size_t>(i)];
        if (!std::isfinite(t.lufs))
            continue;
        if (t.within != 0 && (best < 0 || t.lufs > tries_[static_cast<std::size_t>(best)].lufs))
            best = i;
        // The negated test lets the first finite damage replace the initial NaN.
        if (std::isfinite(t.damage) && !(least <= t.damage))
            least = t.damage;
    }
    if (best >= 0)
        return best;
    if (!std::isfinite(least))
        return 0;
    int near = 0;
    bool found = false;
    for (int i = 0; i < count_; ++i) {
        const Try& t = tries_[static_cast<std::size_t>(i)];
        // With a least damage of 1.20, a louder master at 1.21 still competes and one at 1.23 does
        // not.
        if (!std::isfinite(t.lufs) || !std::isfinite(t.damage) || t.damage > least + kNearLeastDamage)
            continue;
        if (!found || t.lufs > tries_[static_cast<std::size_t>(near)].lufs) {
            near = i;
            found = true;
        }
    }
    return near;
}

int DamageStop::outcome() const
{
    if (count_ == 0 || !std::isfinite(limit_))
        return notOpened;
    if (!std::isfinite(tries_[0].damage))
        return openingNotGraded;
    if (tries_[0].within != 0)
        return openingWithin;
    if (stopped_ != 0)
        return damageFloor;
    if (count_ == 1)
        return noneWithin;
    for (int i = 1; i < count_; ++i)
        if (tries_[static_cast<std::size_t>(i)].within != 0)
            return laterWithin;
    return noneWithin;
}

} // namespace korvane::session::experiment
