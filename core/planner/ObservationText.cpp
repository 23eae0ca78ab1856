/*
 * Turns finished observation records into facts for display. ObservationText::facts walks the
 * records in kind order and asks fact for each: an unmeasured record yields its kind and reason,
 * an observed one goes to observedFact, and any other yields nothing. The wording depends on the
 * values, level, doubt and placeCount that the observers stored, whose meaning changes with the
 * kind. Nothing is measured again here, though clipping is checked once more against the rules.
 */
#include "core/planner/ObservationText.h"

#include "core/planner/Findings.h"
#include "core/planner/SourceJudgement.h"
#include "core/numbers/StorageOverflow.h"
#include "core/text/Facts.h"
#include "core/text/Terms.h"

#include <cmath>

namespace korvane::session {

namespace {

using text::Arg;
using text::Fact;
using text::Unit;
namespace facts = text::facts;

Arg number(double v, Unit unit, std::uint8_t digits)
{
    return Arg::value(v, unit, digits, text::Sign::plain, text::Bound::exact);
}

std::int64_t whole(double v)
{
    // Cuts toward zero, so 3.9 becomes 3 and -3.9 becomes -3. NaN and infinity become 0, as
    // converting them to an integer is undefined.
    return std::isfinite(v) ? static_cast<std::int64_t>(std::trunc(v)) : 0;
}

Arg countOf(double v)
{
    return Arg::count(whole(v));
}

Arg seconds(double v)
{
    return number(v, Unit::s, 0);
}

// Regular clipping is tested first and reported by count and rate, without places. Otherwise the
// fact names as many times as the record holds, up to three.
Fact clippingFact(const Observation& o)
{
    const auto& v = o.values;
    const auto& p = o.places;
    // v[1] is the runs per minute from observeClipping, the same unit that observeAlreadyLimited
    // passes to regularlyClipped.
    if (detail::regularlyClipped(detail::rules(), v[1]).clipped)
        return Fact::of(facts::sourceClipped, countOf(v[0]), number(v[1], Unit::none, 1));
    if (o.placeCount >= 3)
        return Fact::of(facts::sourceClipsAt3, countOf(v[0]), seconds(p[0]), seconds(p[1]), seconds(p[2]));
    if (o.placeCount == 2)
        return Fact::of(facts::sourceClipsAt2, countOf(v[0]), seconds(p[0]), seconds(p[1]));
    if (o.placeCount == 1)
        return Fact::of(facts::sourceClipsAt1, countOf(v[0]), seconds(p[0]));
    return Fact::of(facts::sourceClips, countOf(v[0]));
}

Fact observedFact(ObservationKind kind, const Observation& o)
{
    const auto& v = o.values;
    const auto& p = o.places;
    const bool note = o.level == ObservationLevel::note;
    switch (kind) {
    case ObservationKind::clipping: return clippingFact(o);
    case ObservationKind::dcOffset:
        // placeCount is the channel count for this kind. One channel shows the magnitude in v[0];
        // two show the signed offsets in v[1] and v[2].
        if (o.placeCount != 2)
            return Fact::of(note ? facts::sourceDcNote : facts::sourceDc, number(v[0], Unit::none, 4));
        return Fact::of(note ? facts::sourceDcNoteStereo : facts::sourceDcStereo, number(v[1], Unit::none, 4),
                        number(v[2], Unit::none, 4));
    case ObservationKind::bitsUnused:
        // The level picks the fact: an error names the bits in use and the wanted depth, any lower
        // level only the bits in use.
        if (o.level == ObservationLevel::error)
            return Fact::of(facts::sourceShallowMix, countOf(v[0]), countOf(v[2]));
        return Fact::of(facts::sourceTruncatedBits, countOf(v[0]));
    case ObservationKind::dualMono: return Fact::of(facts::sourceDualMono);
    case ObservationKind::edgeSilence:
        return Fact::of(facts::sourceEdgeSilence, number(v[0], Unit::s, 1), number(v[1], Unit::s, 1));
    case ObservationKind::tooQuiet:
        // v[1] is the flag observeTooQuiet sets when the loudness is below the gainOnlyLufs limit.
        return Fact::of(v[1] > 0.5 ? facts::sourceGainOnly : facts::sourceQuiet, number(v[0], Unit::lufs, 1));
    case ObservationKind::tooShort:
        return Fact::of(facts::sourceShort, number(v[0], Unit::s, 1), number(v[1], Unit::s, 0));
    case ObservationKind::alreadyLimited:
        // v[2] is 1 when clipping alone led to the observation and 0 when the peak-to-loudness
        // distance did.
        return Fact::of(v[2] > 0.5 ? facts::sourceLimitedClipped : facts::sourceLimitedBus, number(v[0], Unit::db, 1));
    // Scaled from Hz to kHz, so 16000 is passed on as 16.0.
    case ObservationKind::spectralWall: return Fact::of(facts::sourceLossy, number(v[0] / 1000.0, Unit::khz, 1));
    case ObservationKind::loudestLowNote:
        // A set flag in v[2] switches from a note name to a plain frequency.
        if (v[2] > 0.5)
            return Fact::of(facts::loudestLowEnergy, number(v[1], Unit::hz, 1));
        return Fact::of(facts::loudestLowNote, Arg::midi(whole(v[0])));
    case ObservationKind::lowestLowBand:
        return Fact::of(o.doubtful ? facts::sourceLowestBandUnsure : facts::sourceLowestBand, Arg::midi(whole(v[0])),
                        number(v[1], Unit::hz, 1));
    case ObservationKind::infraLow:
        if (note)
            return Fact::of(facts::sourceInfraLowNote, number(v[1], Unit::hz, 0));
        // v[0] is a fraction and is scaled to percent: 0.034 becomes 3.4.
        return Fact::of(facts::sourceInfraLowWarning, number(v[0] * 100.0, Unit::percent, 1), number(v[1], Unit::hz, 0));
    case ObservationKind::wideBass: return Fact::of(facts::wideBass, number(v[0] * 100.0, Unit::percent, 0));
    case ObservationKind::polarity: return Fact::of(facts::sourcePolarity);
    case ObservationKind::sibilance:
        // Times are given only when there are at least three; one or two are left out of the text.
        if (o.placeCount >= 3)
            return Fact::of(facts::sourceSibilanceAt, number(v[0], Unit::db, 1), number(v[1], Unit::none, 0),
                            seconds(p[0]), seconds(p[1]), seconds(p[2]));
        return Fact::of(facts::sourceSibilance, number(v[0], Unit::db, 1), number(v[1], Unit::none, 0));
    case ObservationKind::hum:
        return Fact::of(facts::sourceHum, number(v[0], Unit::hz, 1), number(v[1], Unit::db, 0));
    case ObservationKind::humWandered:
        return Fact::of(facts::sourceHumWandered, number(v[0], Unit::hz, 1), number(v[1], Unit::db, 0));
    }
    // Reached only by a kind that matches no case, since every case returns.
    detail::storageOverflow();
}

} // namespace

// Returns a reference into `observations`, so the caller must keep that object alive while using
// it.
const Observation& ObservationText::of(const Observations& observations, ObservationKind kind)
{
    const auto index = static_cast<std::size_t>(kind);
    if (index >= kObservationKindCount)
        detail::storageOverflow();
    return observations.records[index];
}

std::optional<text::Fact> ObservationText::fact(ObservationKind kind, const Observation& observation)
{
    const auto index = static_cast<std::size_t>(kind);
    if (index >= kObservationKindCount)
        detail::storageOverflow();
    // The kind's name is found by adding the index to the first observation term, so the terms
    // must stand in the same order as ObservationKind. Index 3, dual mono, takes the third term
    // after observationClipping.
    if (observation.state == ObservationState::unmeasured)
        return Fact::of(facts::observationUnmeasured,
                        Arg::term(static_cast<text::Term>(text::terms::observationClipping + index)),
                        Arg::term(detail::reasonTerm(observation.reason)));
    if (observation.state == ObservationState::observed)
        return observedFact(kind, observation);
    return std::nullopt;
}

ObservationFacts ObservationText::facts(const Observations& observations)
{
    ObservationFacts out;
    for (std::size_t k = 0; k < kObservationKindCount; ++k) {
        const auto kind = static_cast<ObservationKind>(k);
        // Kinds without a fact are skipped and leave no gap: entries are packed from the front,
        // still in kind order, and count tells how many are filled. Each entry stores its kind
        // because its position no longer shows it.
        if (const std::optional<text::Fact> f = fact(kind, observations.records[k]))
            out.entries[out.count++] = ObservationFact{kind, *f};
    }
    return out;
}

} // namespace korvane::session
