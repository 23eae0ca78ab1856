#pragma once

#include <limits>

namespace korvane::session {

/** Four figures of a finished landing that the master report's landing sentences need beside
    the landing summary. */
struct LandingMeasure {
    /** The solver's own reading of the landed loudness, LUFS; NaN when the solver did not
        finish. */
    double landedLufs = std::numeric_limits<double>::quiet_NaN();
    /** The landed loudness read with the landing gate, LUFS; NaN likewise. */
    double gatedLufs = std::numeric_limits<double>::quiet_NaN();
    /** The limiter budget at the target, dB. */
    double budgetDb = std::numeric_limits<double>::quiet_NaN();
    /** The 95th-percentile limiter reduction of the delivered render, dB. */
    double takenDb = std::numeric_limits<double>::quiet_NaN();
};

} // namespace korvane::session
