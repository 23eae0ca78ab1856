#pragma once

#include "measure/LoudnessReport.h"

namespace orvello {

/** A hint that a report looks like a mix nobody has mastered yet. */
enum class UnmasteredSign : int
{
    none = 0,
    quiet = 1,
    peaksOver = 2,
    clipped = 3
};

/**
    Tells whether a report looks unmastered: quiet, with peaks over full scale, or clipped.
    It is a hint, not a measurement: a quiet classical master reads quiet too.
*/
UnmasteredSign unmasteredSign(const LoudnessReport& report);

} // namespace orvello
