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

/** The line's text said in `lang` where it knows what it is made of; its text otherwise. */
inline std::string lineIn(const LogLine& line, korvane::session::text::Lang lang)
{
    return line.said.empty() ? line.text : line.said.in(lang);
}

} // namespace orvello::vantrel
