#pragma once

#include "core/planner/ReadingText.h"
#include "core/session/records/master/LandingMeasure.h"
#include "core/session/records/master/LandingSummary.h"
#include "core/session/records/master/MasterDamage.h"
#include "core/session/records/master/MasterReport.h"
#include "core/text/Fact.h"

#include <array>
#include <cstdint>
#include <optional>

namespace korvane::session {

namespace detail {

/** A dB amount for the report text with no more decimals than it needs (0, 1 or 2, judged on
    the amount rounded to hundredths, itself capped at 1,000,000; a negative or non-finite
    amount counts as 0). */
text::Arg trimmedValueArg(double value);

} // namespace detail

/** One reading of a finished master: which reading, and its number as the fact "value". */
struct MasterReading {
    ReadingKind kind = ReadingKind::integrated;
    text::Fact value{};
};

/** A master's readings in their fixed order, at most nine. */
struct ReadingFacts {
    static constexpr std::size_t kCapacity = 9;
    std::array<MasterReading, kCapacity> entries{};
    std::uint8_t count = 0;
};

/** How a vinyl master's settings depart from the medium's rules, one sentence a rule. */
struct VinylDepartures {
    std::optional<text::Fact> fold;
    std::optional<text::Fact> highPass;
    std::optional<text::Fact> ceiling;
    std::optional<text::Fact> needles;
};

/** The sentences of a finished master's report. Each builder reads one part of the records and
    gives its fact, or nothing when that part has nothing to say; a missing or non-finite figure
    never gives a wrong sentence. Pure functions: no state, no configuration read. */
class MasterReportText {
public:
    using Said = std::optional<text::Fact>;

    // Landing.
    /** How far a master that missed its target landed from it. */
    static Said miss(const MasterReport& report);
    /** The gated loudness when it differs from the file's integrated reading by more than
        `toleranceLu`. */
    static Said gate(const MasterReport& report, const LandingMeasure& measure, double toleranceLu);
    /** How the loudness landing ended. */
    static Said landing(const MasterReport& report, const LandingSummary& summary, double toleranceLu,
                        const LandingMeasure& measure);
    /** The delivered render whose true peak stays above the ceiling. */
    static Said peaksAboveCeiling(const MasterReport& report);
    /** Why a delivered master of a curve-4 mode stays more than the tolerance under its target,
        with how far: the true-peak ceiling that bound the landing, a loudness ceiling held under
        the target, or else the limiter's take. Nothing for a master within the tolerance, one
        above its ceiling, or one of any other mode (their landing sentences say it). */
    static Said shortfall(const MasterReport& report, const LandingSummary& summary, double toleranceLu,
                          const LandingMeasure& measure);

    // Max modes.
    /** Why a max-mode landing stopped; `budgetDb` is the mode's limiter budget and `takenDb` the
        delivered render's 95th-percentile limiter reduction. */
    static Said max(const MasterReport& report, double budgetDb, double takenDb);
    /** The floor a max-mode landing was brought up to, from its first landing. */
    static Said maxFloorDetail(const MasterReport& report, double budgetDb, double takenDb, double floorLufs,
                               double firstLufs);

    // Curve landings.
    static Said curveLimiter(const MasterReport& report);
    static Said curve4Ceiling(const MasterReport& report);

    // Hints, crest and cost.
    static Said hint(const MasterHint& hint);
    static text::Fact crest(const MasterCrest& crest);
    static text::Fact shape(const MasterCost& cost);
    static text::Fact impact(const MasterCost& cost);
    static text::Fact pumping(const MasterCost& cost);
    static text::Fact tonal();
    static Said section(const MasterCost& cost);
    static Said sections(const MasterCost& cost);
    static Said limiter(const MasterCost& cost);
    static Said active(const MasterCost& cost);
    static Said bands(const MasterCost& cost);
    static Said glue(const MasterCost& cost);
    static Said saturation(const MasterCost& cost);

    // Readings; `passes` is the landing's pass count.
    static ReadingFacts readings(const MasterReport& report, unsigned passes);

    // Damage and loudness range.
    static text::Fact damage(const MasterDamage& damage);
    static text::Fact lra(const MasterDamage& damage);

    // Target notes.
    static Said vinyl(const MasterReport& report);
    static Said vinylChecked(const MasterReport& report);
    static Said vinylUncheckable(const MasterReport& report);
    static Said quietInput(const MasterReport& report);
    static VinylDepartures vinylDepartures(const MasterReport& report);
};

} // namespace korvane::session
