#pragma once

#include <string>

namespace orvello {

/** What a normalisation policy judges of a track. */
struct Reading
{
    /** Integrated loudness, LUFS. */
    double integrated = 0.0;
    /** True peak, dBTP; minus infinity when the report has none. */
    double truePeak = 0.0;
};

/** How a verdict treats a track that is quieter than the service's target. */
enum class Upward : int
{
    notNeeded = 0,     ///< the track is at or above the target
    full = 1,          ///< raised all the way
    partlyByPeaks = 2, ///< raised only as far as the headroom allows
    withLimiter = 3,   ///< raised all the way; a limiter takes the peaks
    never = 4,         ///< not raised
    unknown = 5        ///< whether the service raises quiet tracks has not been measured
};

/** How far a service raises quiet tracks. */
struct RaiseRule
{
    /** The kinds of raising a service does. */
    enum class Kind : int
    {
        withinHeadroom = 0,
        withLimiter = 1,
        never = 2,
        unknown = 3
    };

    /** The kind of raising. */
    Kind kind = Kind::never;
    /** The true-peak ceiling of the raising, dBTP; 0 for never and unknown. */
    double ceiling = 0.0;
};

/** What one service does with a track. */
struct Verdict
{
    /** The service's target loudness, LUFS. */
    double target = 0.0;
    /** Integrated loudness minus the target, LU. */
    double delta = 0.0;
    /** The gain the service applies, dB; negative turns down. */
    double gain = 0.0;
    /** The loudness as heard on the service, LUFS. */
    double played = 0.0;
    /** How a track under the target is treated. */
    Upward upward = Upward::notNeeded;
};

/** One service's verdict with the service's key and display name. */
struct ServiceVerdict
{
    /** The service key, e.g. "spotify". */
    std::string key;
    /** The display name, e.g. "Spotify". */
    std::string name;
    /** What the service does with the track. */
    Verdict verdict;
};

} // namespace orvello
