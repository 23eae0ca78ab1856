#pragma once

#include "core/analysis/BandCrestParams.h"
#include "core/analysis/BandCrestResult.h"
#include "core/session/records/master/MasterReport.h"

namespace korvane::session {

/** Whether a master's band-crest measurement can be compared with the source's, block for
    block: both must lie on the same grid. */
class MasterCrestGrid {
public:
    /** True when the master's crest has values on a set grid and the source's result is whole
        (no dropped hops, no non-finite samples, valid) and lies on exactly that grid: rate,
        frames per block row, block hops, grid length, block count, activity rows and band
        edges. The master crest's state is not looked at. */
    static bool compatible(const MasterCrest& master, const analysis::BandCrestResult& source);

    /** The same, and the source was measured with exactly `params`: hop, block hops, floors
        and band edges. */
    static bool compatible(const MasterCrest& master, const analysis::BandCrestResult& source,
                           const analysis::BandCrestParams& params);
};

} // namespace korvane::session
