#pragma once

#include "core/planner/EqCurve.h"
#include "core/planner/Findings.h"
#include "core/planner/GlueFinding.h"
#include "core/planner/Proposal.h"
#include "core/text/Fact.h"

#include <optional>

namespace korvane::session {

/** The plan's sentences: each builder turns one finding into a fact, or into nothing when the
    finding has nothing to tell. Stateless; the limits come from the built-in rules. */
class PlanText {
public:
    /** Where the high-pass sits and why. */
    static text::Fact hpf(const HpfFinding& f);
    /** A hand cutoff outside the comfort window. */
    static std::optional<text::Fact> hpfCutoffAdvice(const HpfFinding& f);
    /** A hand slope gentler or steeper than the usual ones. */
    static std::optional<text::Fact> hpfSlopeAdvice(const HpfFinding& f);
    static std::optional<text::Fact> monoBass(const MonoBassFinding& f);
    /** Bass in opposite polarity under a crossover set by hand or kept. */
    static std::optional<text::Fact> monoBassPolarity(const MonoBassFinding& f);
    /** Only part of the recording was weighed. */
    static std::optional<text::Fact> monoBassCoverage(const MonoBassFinding& f);
    /** A hand crossover outside the club and vinyl zones. */
    static std::optional<text::Fact> monoBassAdvice(const MonoBassFinding& f);
    static std::optional<text::Fact> glue(const GlueFinding& f);
    /** The tempo the release follows when it was not heard with confidence. */
    static std::optional<text::Fact> glueTempo(const GlueFinding& f);
    static std::optional<text::Fact> glueRelease(const GlueFinding& f);
    /** The equaliser goes beyond its warning level. */
    static std::optional<text::Fact> eqAdvice(const EqFinding& f);
    /** The ceiling and what the peak clipper does. */
    static text::Fact limiter(const LimiterFinding& f);
    static std::optional<text::Fact> needlesAgainstMachine(const LimiterFinding& f);
    static std::optional<text::Fact> vinylCeiling(const LimiterFinding& f);
    static std::optional<text::Fact> vinylNeedles(const LimiterFinding& f);
    static std::optional<text::Fact> vinylTop(const LimiterFinding& f);
    static text::Fact dither(const DitherFinding& f);
};

} // namespace korvane::session
