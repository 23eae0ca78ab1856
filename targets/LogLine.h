#pragma once

#include "measure/Said.h"

#include <string>

namespace orvello::vantrel {

/** One timed line of a job's log. */
struct LogLine {
    double seconds = 0; ///< since the job's start
    std::string text;
    /** What the text is made of, to be said again in another language; empty for a line known
        only by its text. */
    Said said;
};

} // namespace orvello::vantrel
