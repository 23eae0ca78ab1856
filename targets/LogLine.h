#pragma once

#include <string>

namespace orvello::vantrel {

/** One timed line of a job's log. */
struct LogLine {
    double seconds = 0; ///< since the job's start
    std::string text;
};

} // namespace orvello::vantrel
