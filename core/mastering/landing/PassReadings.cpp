/*
 * Converts raw meter figures into a pass's dB readings and sets the flags that say whether they
 * count.
 */
#include "core/mastering/landing/PassReadings.h"

#include "core/math/math.h"

#include <algorithm>
#include <cmath>

namespace korvane::mastering {

double peakLevelDb(double level)
{
    // The negated test sends NaN to -200 too.
    if (!(level > static_cast<double>(1e-10f)))
        return -200.0;
    return 20 * math::log10(std::max(level, 1e-12));
}

void settleReadings(PassReadings& r, double integratedLufs, double oversampledPeak, double plainPeak,
                    std::uint64_t frames, double rate)
{
    r.integratedLufs = integratedLufs;
    // std::max would return a NaN first argument, so the sample peak replaces it.
    const double top = std::isnan(oversampledPeak) ? plainPeak : std::max(oversampledPeak, plainPeak);
    r.truePeakDbTp = peakLevelDb(top);
    r.samplePeakDbFs = peakLevelDb(plainPeak);
    r.plrDb = r.truePeakDbTp - r.integratedLufs;
    r.valid = r.blocks >= 1 && r.droppedBlocks == 0 && r.nonFiniteSamples == 0 && r.integratedLufs > -120 ? 1 : 0;
    // Three seconds is 144000 frames at 48 kHz.
    r.longEnough = r.valid != 0 && frames > 0 && rate > 0 && static_cast<double>(frames) / rate >= 3.0 ? 1 : 0;
}

} // namespace korvane::mastering
