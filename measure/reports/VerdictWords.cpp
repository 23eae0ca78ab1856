/*
 * Maps verdict kinds, raise rules and unmastered signs to fixed report keys, and puts verdicts and
 * reports into English sentences. The keys are for programs and the sentences for people, so
 * rewording a sentence leaves the keys alone. unmasteredWords() asks unmasteredSign() for the sign
 * and only words the answer.
 */
#include "measure/reports/VerdictWords.h"

#include "measure/NumberText.h"

#include <limits>

namespace orvello
{

// The JSON, its schema and the TOML all use these keys, so changing one changes what readers of
// the reports have to match. With no default case, compilers can warn when a new kind is not
// handled.
std::string_view upwardKey (Upward upward)
{
    switch (upward)
    {
        case Upward::notNeeded:     return "not_needed";
        case Upward::full:          return "full";
        case Upward::partlyByPeaks: return "partly_by_peaks";
        case Upward::withLimiter:   return "with_limiter";
        case Upward::never:         return "never";
        case Upward::unknown:       break;
    }
    return "unknown";
}

std::string_view raiseKey (RaiseRule::Kind kind)
{
    switch (kind)
    {
        case RaiseRule::Kind::withinHeadroom: return "within_headroom";
        case RaiseRule::Kind::withLimiter:    return "with_limiter";
        case RaiseRule::Kind::never:          return "never";
        case RaiseRule::Kind::unknown:        break;
    }
    return "unknown";
}

std::string_view unmasteredKey (UnmasteredSign sign)
{
    switch (sign)
    {
        case UnmasteredSign::quiet:     return "quiet";
        case UnmasteredSign::peaksOver: return "peaks_over";
        case UnmasteredSign::clipped:   return "clipped";
        case UnmasteredSign::none:      break;
    }
    return "none";
}

std::string whatItDoes (const Verdict& v)
{
    const std::string gain = fixed (v.gain, 1);
    // A target of -14 and a played loudness of -20 give "6.0", the shortfall the listener hears.
    const std::string quieter = fixed (v.target - v.played, 1);

    switch (v.upward)
    {
        case Upward::notNeeded:
            // The limit of 0.05 matches the one decimal shown: a gain of -0.04 would read as "0.0
            // dB", so the track counts as unchanged. The sign is flipped because "down" already
            // says it.
            return v.gain <= -0.05 ? "turns it down " + fixed (-v.gain, 1) + " dB" : "plays it as it is";
        case Upward::full:
            return "turns it up " + gain + " dB";
        case Upward::partlyByPeaks:
            // Peaks may leave no room at all, and the second wording then avoids "turns it up 0.0
            // dB".
            return v.gain >= 0.05 ? "turns it up " + gain + " dB, the peaks stop it: plays " + quieter + " dB quieter"
                                  : "no room under the peaks: plays " + quieter + " dB quieter";
        case Upward::withLimiter:
            return "turns it up " + gain + " dB, its limiter takes the peaks";
        case Upward::never:
            return "never turns it up: plays " + quieter + " dB quieter";
        case Upward::unknown:
            return "turning up not measured: may play up to " + quieter + " dB quieter";
    }
    // Reached only by a value outside the six kinds, for instance one cast from an integer.
    return {};
}

std::string ruleWords (const RaiseRule& rule)
{
    const std::string ceiling = fixed (rule.ceiling, 1);

    switch (rule.kind)
    {
        case RaiseRule::Kind::withinHeadroom: return "raised only until its true peak reaches " + ceiling + " dBTP, no limiter";
        case RaiseRule::Kind::withLimiter:    return "raised all the way; a limiter at about " + ceiling + " dB takes the peaks";
        case RaiseRule::Kind::never:          return "never raised: it plays quieter";
        case RaiseRule::Kind::unknown:        return "not measured whether it is raised";
    }
    return {};
}

std::string unmasteredWords (const LoudnessReport& report)
{
    // Only a fallback for value_or(): quiet is given only when integrated exists, and peaksOver
    // only for a true peak above 1, so the value printed is a real one. That also makes the fixed
    // plus sign below correct.
    constexpr double unknown = std::numeric_limits<double>::quiet_NaN();

    switch (unmasteredSign (report))
    {
        case UnmasteredSign::quiet:
            return "Looks like an unmastered mix: it is at " + fixed (report.integrated.value_or (unknown), 1) + " LUFS.";
        case UnmasteredSign::peaksOver:
            return "Looks like an unmastered mix: peaks at +" + fixed (report.truePeak.value_or (unknown), 1) + " dBTP, no limiter.";
        case UnmasteredSign::clipped:
            return "Looks like an unmastered mix: it clips in " + std::to_string (report.clipRuns) + " places.";
        case UnmasteredSign::none:
            break;
    }
    return {};
}

std::string noVerdictBecause (const LoudnessReport& report)
{
    if (report.integrated.has_value())
        return {};
    // Length is tested first, so a silent file of 0.3 s is called too short; at exactly 0.4 s the
    // other reason applies.
    return report.seconds < 0.4 ? "the file is shorter than 0.4 s" : "the file is silent or quieter than -70 LUFS";
}

} // namespace orvello
