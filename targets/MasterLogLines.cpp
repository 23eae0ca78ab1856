/*
 * Sorts a finished master's sentences into groups by fact id and turns those groups, with the
 * crest and damage results, into the lines of the job log. PublishedFacts::of() comes first, and
 * its groups then feed both masterLogSaid() here and the readings table. Each text is built once
 * as Said, a form that can be spoken in another language, and the string versions are the same
 * list passed through texts(). The id tables below decide which group shows a sentence. The order
 * within a group is that of the input, while the order of the groups is fixed in masterLogSaid().
 */
#include "targets/MasterLogLines.h"

#include "core/text/Facts.h"
#include "measure/SpokenLanguage.h"

#include <algorithm>
#include <array>
#include <span>

namespace orvello::vantrel {

namespace text = korvane::session::text;
namespace facts = korvane::session::text::facts;
using korvane::session::DamageState;
using korvane::session::MasterReport;
using korvane::session::MeasurementStatus;
using korvane::session::OwnedFact;

namespace {

// A new landing sentence must be listed here and the array size raised with it. An id that no
// table lists is dropped by PublishedFacts::of() without any sign, and a size larger than the list
// would compile and leave value-initialized ids at its end. The quiet and as-is rule-4 ids must
// stay in this table, because MasterReadings::quietLines() looks for them in the landing group
// alone.
constexpr std::array<text::FactId, 43> kLanding = {
    facts::masterLandingSolved,   facts::masterLandingUnreachable, facts::masterLandingPassLimit,
    facts::masterLandingBetween,  facts::masterLandingFailed,      facts::masterPeaksAboveCeiling,
    facts::masterLandingMiss,     facts::masterLandingAbove,       facts::masterLandingBudget,
    facts::masterLandingGate,     facts::masterLandingOverBudget,  facts::masterMaxBudget,
    facts::masterMaxGuard,        facts::masterMaxGuardUnmet,      facts::masterMaxCeiling,
    facts::masterMaxPasses,       facts::masterMaxTruePeak,        facts::masterMaxUnguarded,
    facts::masterMaxOverBudget,   facts::masterMaxFloor,           facts::masterLandingWall,
    facts::sourceMasterLouder,    facts::sourceDeliveryAsIs,       facts::sourceDeliveryPeaksOnly,
    facts::rule4AsIs,             facts::rule4AsIsPeaks,           facts::rule4AsIsPeaksGain,
    facts::rule4AsIsTooHot,       facts::rule4Quiet,               facts::rule4QuietHeld,
    facts::masterShortLimiter,    facts::masterShortTruePeak,      facts::masterShortCeiling,
    facts::masterShortDamage,     facts::masterShortDamageLeast,   facts::masterShortSaturation,
    facts::masterShortAsIs,       facts::masterAboveAsIs,          facts::masterShortPumping,
    facts::masterShortSaturationPlanned, facts::rule4AsIsGain,     facts::rule4QuietGain,
    facts::masterAboveAsIsPeaks,
};
constexpr std::array<text::FactId, 5> kLandingDetails = {
    facts::masterMaxFloorDetail, facts::masterLandingWallDetail, facts::masterCurveLimiter,
    facts::masterCurveLimiterCeiling, facts::masterCurveLimiterMissed,
};
constexpr std::array<text::FactId, 6> kHints = {
    facts::masterHintSubBass, facts::masterHintPeaks,     facts::masterHintDark,
    facts::masterHintDemand,  facts::masterHintGainRange, facts::masterHintTruePeak,
};
// The deferred-crest id belongs here although the log skips it: MasterReadings::impact() takes
// that sentence from this group.
constexpr std::array<text::FactId, 5> kCost = {
    facts::masterCostShape, facts::masterCostCrest, facts::masterCostPumping,
    facts::masterCostK2Deferred, facts::masterCostUnavailable,
};
constexpr std::array<text::FactId, 2> kGlueAndSaturation = {facts::masterGlue, facts::masterSaturation};
constexpr std::array<text::FactId, 11> kVinyl = {
    facts::masterVinylReady,        facts::masterVinylDeparts,         facts::masterVinylChecked,
    facts::masterVinylUncheckable,  facts::masterQuietInput,           facts::masterVinylNoFold,
    facts::masterVinylFoldDeparts,  facts::masterVinylNoHighPass,      facts::masterVinylHighPassDeparts,
    facts::masterVinylCeilingDeparts, facts::masterVinylNeedlesDeparts,
};
constexpr std::array<text::FactId, 3> kDamage = {
    facts::masterDamage, facts::masterDamageInaudible, facts::masterDamageUnmeasured};
constexpr std::array<text::FactId, 2> kLoudnessRange = {facts::masterLraChange, facts::masterLraUnmeasured};

// Walks the facts, not the ids, so the input order survives and a fact that occurs twice is kept
// twice. The result holds copies and does not depend on the lifetime of the input.
std::vector<OwnedFact> withIds(const std::vector<OwnedFact>& all, std::span<const text::FactId> ids)
{
    std::vector<OwnedFact> group;
    for (const auto& f : all)
        if (std::find(ids.begin(), ids.end(), f.fact.id) != ids.end())
            group.push_back(f);
    return group;
}

void appendLog(std::vector<Said>& lines, const std::vector<OwnedFact>& group)
{
    for (const auto& f : group)
        lines.push_back(Said::fact(f.view()));
}

std::vector<std::string> texts(const std::vector<Said>& said)
{
    std::vector<std::string> out;
    out.reserve(said.size());
    for (const Said& s : said)
        out.push_back(s.text());
    return out;
}

} // namespace

// The tables share no id, so a fact lands in one group at most. Were an id put in two tables, its
// sentence would appear twice in the log.
PublishedFacts PublishedFacts::of(const std::vector<OwnedFact>& all)
{
    PublishedFacts p;
    p.landing = withIds(all, kLanding);
    p.landingDetails = withIds(all, kLandingDetails);
    p.hints = withIds(all, kHints);
    p.cost = withIds(all, kCost);
    p.glueAndSaturation = withIds(all, kGlueAndSaturation);
    p.vinyl = withIds(all, kVinyl);
    p.damage = withIds(all, kDamage);
    p.loudnessRange = withIds(all, kLoudnessRange);
    return p;
}

text::Fact crestFact(const MasterReport& report)
{
    // Any state other than pending and ready, even a value outside the enumeration, ends in the
    // default branch and reads as unavailable.
    switch (static_cast<MeasurementStatus>(report.crest.state)) {
    case MeasurementStatus::pending:
        return text::Fact::of(facts::masterCrestPending);
    case MeasurementStatus::ready: {
        // The rate is given in whole hertz, so 44100 keeps all its digits.
        const auto rate = text::Arg::value(static_cast<double>(report.crest.rate), text::Unit::hz, 0,
                                           text::Sign::plain, text::Bound::exact);
        return text::Fact::of(report.crest.atSourceRate != 0 ? facts::masterCrestSourceRate
                                                             : facts::masterCrestDelivered,
                              rate);
    }
    default:
        return text::Fact::of(facts::masterCrestUnavailable);
    }
}

// An unavailable measurement counts as settled too, so the log then states that it is unavailable
// instead of staying silent.
bool crestSettled(const MasterReport& report) { return report.crest.state != MeasurementStatus::pending; }

bool damageSettled(const MasterReport& report) { return report.damage.state != DamageState::pending; }

std::vector<std::string> masterLogLines(const MasterReport& report, const PublishedFacts& groups, bool withCrest)
{
    return texts(masterLogSaid(report, groups, withCrest));
}

std::vector<Said> masterLogSaid(const MasterReport& report, const PublishedFacts& groups, bool withCrest)
{
    std::vector<Said> lines;
    appendLog(lines, groups.landing);
    appendLog(lines, groups.landingDetails);
    appendLog(lines, groups.hints);
    // A pending crest adds no line even when the caller asks for it. The Impact row differs here:
    // it shows the crest sentence in every state, pending included.
    if (withCrest && crestSettled(report))
        lines.push_back(Said::fact(crestFact(report)));
    // This loop replaces appendLog() because the deferred-crest sentence has to be left out of the
    // log while staying in the group for the table.
    for (const auto& f : groups.cost)
        if (f.fact.id != facts::masterCostK2Deferred)
            lines.push_back(Said::fact(f.view()));
    appendLog(lines, groups.glueAndSaturation);
    appendLog(lines, groups.vinyl);
    appendLog(lines, groups.loudnessRange);
    // While the grading is pending, its group is held back even if it already has facts.
    if (damageSettled(report))
        appendLog(lines, groups.damage);
    return lines;
}

std::vector<std::string> linesOf(const std::vector<OwnedFact>& all, unsigned short id) { return texts(saidOf(all, id)); }

std::vector<std::string> linesOf(const std::vector<OwnedFact>& all) { return texts(saidOf(all)); }

// Every match is returned, duplicates included, and an id that is not present gives an empty list,
// so callers can append the result without a check.
std::vector<Said> saidOf(const std::vector<OwnedFact>& all, unsigned short id)
{
    std::vector<Said> lines;
    for (const auto& f : all)
        if (f.fact.id == id)
            lines.push_back(Said::fact(f.view()));
    return lines;
}

std::vector<Said> saidOf(const std::vector<OwnedFact>& all)
{
    std::vector<Said> lines;
    for (const auto& f : all)
        lines.push_back(Said::fact(f.view()));
    return lines;
}

} // namespace orvello::vantrel
