#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvello::vantrel {

// The kinds of target key. Keys are short ASCII words compared byte for byte; these lists are
// built during static initialisation and read-only afterwards, so any thread may read them.

/** The by-ear loudness modes. */
inline const std::vector<std::string> kByEar{"maxClean", "maxDense", "maxExtreme", "maxNuke"};

/** The curve loudness modes. */
inline const std::vector<std::string> kCurveModes{"curveClean", "curveDense", "curveExtreme", "curveNuke"};

/** The rule-4 loudness modes ("curve4Nuke" is tested beside them by name but is not one of them). */
inline const std::vector<std::string> kRule4Modes{"curve4Clean", "curve4Dense", "curve4Extreme"};

/** The release targets. */
inline const std::vector<std::string> kRule4Releases{"lp", "cd", "club"};

/** The broadcast loudness standards. */
inline const std::vector<std::string> kStandards{"td1008", "ebu", "atsc", "arib", "op59"};

/** The streaming services. */
inline const std::vector<std::string> kServices{"allStreaming", "spotify", "spotifyLoud", "appleMusic", "youtube",
                                                "amazon",       "tidal",   "deezer",      "soundcloud"};

/** Keys that may stand in the configuration or a stored project but are no longer offered. */
inline const std::vector<std::string> kWithdrawnTargets{"youtubeMusic", "distrokid",  "cdbaby",
                                                        "tunecore",     "amuse",      "feiyr",
                                                        "routenote",    "horusmusic", "dittomusic"};

/** The loudness and ceiling of the own target. */
struct TargetNumbers {
    double lufs = 0; ///< integrated loudness, LUFS
    double dbtp = 0; ///< true-peak ceiling, dBTP
};

/** True when `key` is one of `list`. */
bool isKeyIn(const std::vector<std::string>& list, std::string_view key);

/** True for the keys whose target brings its own loudness and ceiling: "own", the release
    targets, the standards and the services. */
bool hasTargetNumbers(std::string_view key);

/** True for the keys whose masters land in one render, not in passes: the standards and the
    services. */
bool landsInOneRender(std::string_view key);

/** True for the rule-4 modes and "curve4Nuke". */
bool isRule4ModeKey(std::string_view key);

} // namespace orvello::vantrel
