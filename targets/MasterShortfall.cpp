#include "targets/MasterShortfall.h"

#include "core/text/Facts.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace orvello::vantrel {

namespace text = korvane::session::text;
namespace facts = korvane::session::text::facts;
using korvane::session::OwnedFact;

namespace {

/** The core's shortfall sentences that name the landing's own stop. */
constexpr std::initializer_list<text::FactId> kLandingStops = {
    facts::masterShortLimiter, facts::masterShortTruePeak, facts::masterShortCeiling,
    facts::masterShortSaturation, facts::masterShortSaturationPlanned, facts::masterShortPumping,
};

/** Every sentence that says how far a master is under its aim. */
constexpr std::initializer_list<text::FactId> kShortfalls = {
    facts::masterShortLimiter, facts::masterShortTruePeak,    facts::masterShortCeiling,
    facts::masterShortSaturation, facts::masterShortSaturationPlanned, facts::masterShortPumping,
    facts::masterShortDamage,
    facts::masterShortDamageLeast, facts::masterShortAsIs,    facts::rule4QuietHeld,
    facts::masterLandingMiss,
};

/** The sentences of a source delivered as it is or at its peaks only. */
constexpr std::initializer_list<text::FactId> kAsIs = {
    facts::rule4AsIs, facts::rule4AsIsPeaks, facts::rule4AsIsPeaksGain, facts::rule4AsIsGain,
    facts::rule4Quiet, facts::rule4QuietGain,
};

bool among(text::FactId id, std::initializer_list<text::FactId> ids)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool holds(const std::vector<OwnedFact>& all, std::initializer_list<text::FactId> ids)
{
    return std::any_of(all.begin(), all.end(), [&](const OwnedFact& f) { return among(f.fact.id, ids); });
}

text::Arg exact(double v, text::Unit unit, std::uint8_t digits)
{
    return text::Arg::value(v, unit, digits, text::Sign::plain, text::Bound::exact);
}

void add(std::vector<OwnedFact>& to, const text::Fact& fact)
{
    OwnedFact said;
    if (said.assign(fact))
        to.push_back(std::move(said));
}

} // namespace

std::optional<double> MasterShortfall::underLu(double aimLufs, std::optional<double> integratedLufs)
{
    if (!integratedLufs || !std::isfinite(*integratedLufs) || !std::isfinite(aimLufs))
        return std::nullopt;
    const double gap = aimLufs - *integratedLufs;
    return gap > kToleranceLu ? std::optional<double>(gap) : std::nullopt;
}

std::vector<OwnedFact> MasterShortfall::shown(const std::vector<OwnedFact>& all, const ShortfallFacts& m)
{
    std::vector<OwnedFact> out;
    for (const OwnedFact& f : all)
        if (!(m.gentlerTry && among(f.fact.id, kLandingStops)))
            out.push_back(f);
    const text::Arg target = exact(m.aimLufs, text::Unit::lufs, 1);
    const std::optional<double> under = underLu(m.aimLufs, m.integratedLufs);
    if (!under) {
        // A mode raises a quieter source and leaves a louder one as loud as it came.
        const std::optional<double> over = underLu(-m.aimLufs, m.integratedLufs ? std::optional<double>(-*m.integratedLufs)
                                                                                 : std::nullopt);
        if (over && m.mode && holds(all, kAsIs)) {
            // A gain that reads as lowered (−0.1 dB or less) turned the source down for its peaks.
            const bool lowered = m.gainDb && *m.gainDb <= -0.05;
            add(out, text::Fact::of(lowered ? facts::masterAboveAsIsPeaks : facts::masterAboveAsIs,
                                    exact(*over, text::Unit::lu, 1), target));
        }
        return out;
    }
    const text::Arg by = exact(*under, text::Unit::lu, 1);
    if (m.gentlerTry && std::isfinite(m.damageLimit)) {
        // A gentler master kept over the limit was kept as the least damaged, not to stay within it.
        if (std::isfinite(m.damage) && m.damage > m.damageLimit)
            add(out, text::Fact::of(facts::masterShortDamageLeast, by, target));
        else
            add(out, text::Fact::of(facts::masterShortDamage, exact(m.damageLimit, text::Unit::none, 2), by, target));
        return out;
    }
    if (holds(out, kShortfalls))
        return out;
    if (holds(all, kAsIs))
        add(out, text::Fact::of(facts::masterShortAsIs, by, target));
    else
        add(out, text::Fact::of(facts::masterShortCeiling, target, by));
    return out;
}

} // namespace orvello::vantrel
