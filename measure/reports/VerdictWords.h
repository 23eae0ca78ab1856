#pragma once

#include "measure/LoudnessReport.h"
#include "measure/reports/UnmasteredSign.h"
#include "measure/Verdict.h"

#include <string>
#include <string_view>

// The fixed English words of the track meter: the report keys of a verdict's kinds and the
// sentences that say what a service does with a track.
namespace orvello
{

/** The product line that follows an unmastered-mix hint in every report. */
inline constexpr std::string_view kFinishesIt = "Mirrowen Vantrel finishes it";

/** The address of the mastering product's web page, which ends the product line. */
inline constexpr std::string_view kMasteringProductPage = "https://mirrowen.com/vantrel";

/** The report key of an Upward kind: "not_needed", "full", "partly_by_peaks", "with_limiter",
    "never", or "unknown" for any other value. */
std::string_view upwardKey (Upward upward);

/** The report key of a raise rule's kind: "within_headroom", "with_limiter", "never", or
    "unknown" for any other value. */
std::string_view raiseKey (RaiseRule::Kind kind);

/** The report key of an unmastered sign: "quiet", "peaks_over", "clipped", or "none" for any other
    value. */
std::string_view unmasteredKey (UnmasteredSign sign);

/** What the service does with the track, e.g. "turns it down 4.2 dB"; empty for an Upward value
    outside the six kinds. */
std::string whatItDoes (const Verdict& verdict);

/** How a service raises quiet tracks, e.g. "never raised: it plays quieter"; empty for a kind
    outside the four. */
std::string ruleWords (const RaiseRule& rule);

/** The hint that a report looks like an unmastered mix, or empty when unmasteredSign() finds none. */
std::string unmasteredWords (const LoudnessReport& report);

/** Why a report has no verdicts: empty when it has integrated loudness, else the reason. */
std::string noVerdictBecause (const LoudnessReport& report);

} // namespace orvello
