#pragma once

#include "measure/LoudnessReport.h"
#include "measure/Measured.h"
#include "measure/Verdict.h"
#include "measure/reports/VerdictWords.h"

#include <functional>
#include <string>

// The human-readable text and the TOML document of one measured track.
namespace orvello
{

/** What produced a report and when. */
struct ReportStamp
{
    /** The producing program's name and version, e.g. "Vantrel 1.0.0". */
    std::string heading;

    /** The time of the measurement as an ISO 8601 date-time with offset, or empty. */
    std::string measuredAt;
};

/** The words of the text report that a front end may give in the user's language. An empty
    function means the built-in English wording. */
struct ReportWords
{
    std::string integrated = "Integrated";                ///< name of the integrated loudness
    std::string truePeak = "True peak";                   ///< name of the true peak
    std::string lra = "LRA";                              ///< name of the loudness range
    std::string shortTermMax = "Short-term max";          ///< name of the loudest short-term loudness
    std::string momentaryMax = "Momentary max";           ///< name of the loudest momentary loudness
    std::string plr = "PLR";                              ///< name of the peak-to-loudness ratio
    std::string finishesIt = std::string (kFinishesIt);   ///< the product line after a hint

    /** The words for a channel count ("stereo", "mono", "6 channels"). */
    std::function<std::string (int)> channelWords;

    /** The line written in place of the verdicts when there are none. */
    std::function<std::string (const LoudnessReport&)> noVerdict;

    /** What a service does with the track. */
    std::function<std::string (const Verdict&)> whatItDoes;

    /** The unmastered-mix hint; an empty answer leaves the hint line out. */
    std::function<std::string (const LoudnessReport&)> unmastered;
};

/** The measured track as a TOML document, every line ended by a line feed. */
std::string tomlOf (const Measured& measured, const ReportStamp& stamp);

/** The measured track as a plain text of a few lines, every line ended by a line feed. */
std::string textOf (const Measured& measured, const ReportStamp& stamp, const ReportWords& words);

} // namespace orvello
