#pragma once

#include "core/text/OwnedFact.h"

#include <optional>
#include <vector>

namespace orvello::vantrel {

/** What a master's shortfall sentence rests on: the loudness it aimed at and reached, and the
    damage stop that may have kept it. */
struct ShortfallFacts {
    /** The loudness the master aimed at, LUFS (`aimedLufs`). */
    double aimLufs = 0;
    /** The master's integrated loudness, LUFS; absent when it was not measured. */
    std::optional<double> integratedLufs;
    /** The target is a loudness mode, whose "up to" never turns a louder source down. */
    bool mode = false;
    /** The gain the master applied to its source, dB; absent when unknown. */
    std::optional<double> gainDb;
    /** The master is a damage stop's gentler try: its own ceiling is no reason to name. */
    bool gentlerTry = false;
    /** The damage stop's limit and the master's graded damage; NaN when unknown. */
    double damageLimit = 0;
    double damage = 0;
};

/**
    The sentences of a master as the report shows them, so that every master more than the
    landing tolerance under the loudness it aimed at says by how much and why, and a mode's
    master left louder than its "up to" says why: never turned down, or turned down only as far
    as its peaks needed.

    The core's own shortfall sentence stands where it has one; a gentler try of a damage stop says
    that the damage stop keeps it under; a source delivered as it is, or only limited at its
    peaks, says that its peaks keep it under; any other master says that its target is a ceiling.
*/
class MasterShortfall
{
public:
    /** The landing tolerance, LU: a master this close to its aim has no shortfall. */
    static constexpr double kToleranceLu = 0.1;

    /** How far the master is under its aim, LU, when by more than the tolerance. */
    static std::optional<double> underLu(double aimLufs, std::optional<double> integratedLufs);

    /** `facts` with the shortfall said as above. */
    static std::vector<korvane::session::OwnedFact> shown(const std::vector<korvane::session::OwnedFact>& facts,
                                                          const ShortfallFacts& master);
};

} // namespace orvello::vantrel
