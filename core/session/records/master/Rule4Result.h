#pragma once

#include <limits>

namespace korvane::session {

/** What a rule-4 master kept of its walks, beside its row: where the source was brought up to
    before them, the drive the saturation walk settled on and the loudness ceiling it worked
    under. Invalid for a master that took no rule-4 walks. */
struct Rule4Result {
    static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

    bool valid = false;
    /** The gain the source was brought up by before the walks, dB. */
    double startGainDb = kNaN;
    /** The drive the master was made with, dB over the start. */
    double driveDb = kNaN;
    /** The loudness ceiling used, LUFS; NaN when none. */
    double ceilingLufs = kNaN;
    /** The drive was given, not walked. */
    bool fixedDrive = false;
};

} // namespace korvane::session
