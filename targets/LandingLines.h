#pragma once

#include "core/session/records/master/LandingSummary.h"
#include "core/session/records/master/MasterWaterfall.h"
#include "measure/Said.h"
#include "targets/LogLine.h"

#include <optional>
#include <string>
#include <vector>

namespace orvello::vantrel {

/** The job-log lines of a master's landing, one per pass, then the gain waterfall: in the
    mastering-text language through the front end's words, in English without them. */
class LandingLines
{
public:
    /** The line of pass `number` (counting from 1). */
    static std::string pass(unsigned long number, const korvane::session::LandingPass& pass);

    /** One line per stage (glue, saturation, peak cut, limiter), then the limiter-alone and
        regrown-peaks lines when their figures are known; nothing without a waterfall. */
    static std::vector<std::string> waterfall(const std::optional<korvane::session::MasterWaterfall>& waterfall);

    /** pass() as a text to say in any language. */
    static Said passSaid(unsigned long number, const korvane::session::LandingPass& pass);
    /** waterfall() as texts to say in any language. */
    static std::vector<Said> waterfallSaid(const std::optional<korvane::session::MasterWaterfall>& waterfall);
};

/** The line is one of the waterfall's zone lines: it begins with the name of a zone ("Glue",
    "Saturation", "Peak cut", "Limiter" or "Regrown peaks"), in English or as the current
    language says it, followed by ": ". */
bool saysZone(const LogLine& line);

} // namespace orvello::vantrel
