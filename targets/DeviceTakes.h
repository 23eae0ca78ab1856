#pragma once

#include "core/session/records/master/MasterReport.h"
#include "targets/DeviceTake.h"

#include <optional>
#include <vector>

namespace orvello::vantrel {

/** What each reducing device took from a master, read from its report. */
class DeviceTakes
{
public:
    /** Glue, saturation, limiter and cut-peaks takes, in that order, each only when its figure
        exists: the cost measurement's figures (or the rule-4 limiter take without one), and the
        waterfall's peak cut (or, without a cut setting there, the curve landing's). */
    static std::vector<DeviceTake> of(const korvane::session::MasterReport& report);

    /** The peak reduction that regrew after the peak cut, dB, from the waterfall when there is
        one, else from a curve landing whose peak cut measured a peak. */
    static std::optional<double> regrownOf(const korvane::session::MasterReport& report);
};

} // namespace orvello::vantrel
