#pragma once

#include "measure/LoudnessReport.h"
#include "measure/Verdict.h"

#include <string>
#include <vector>

namespace orvello {

/** A measured track: its path, its report and the streaming services' verdicts. */
struct Measured
{
    /** The path exactly as the caller gave it. */
    std::string file;
    /** The loudness report. */
    LoudnessReport report;
    /** One verdict per service in catalogue order; empty when the report has no integrated loudness. */
    std::vector<ServiceVerdict> verdicts;
};

} // namespace orvello
