#pragma once

#include "core/analysis/BandCrestParams.h"
#include "core/analysis/BandCrestPlan.h"

#include <cstdint>

namespace korvane::analysis {

/** Measures, hop by hop, how peaky a programme is in four frequency bands and over the whole
    band, on the signal oversampled four times, beside the plain sample peak and mean square of
    each hop. */
class BandCrest
{
public:
    /** Checks the settings for `channels` (1..16) channels of `frames` frames at `rate`
        (8,000..768,000 Hz) and returns the sizes the analysis needs, without allocating. Every
        edge must be finite, strictly increasing, the first above 0 and all at most 0.49 times
        four times the rate (edges above the base rate's Nyquist are allowed). The hop is a whole
        number of 10 ms units of whole frames; at most 268,435,455 whole hops are planned. */
    static BandCrestPlan plan(std::uint32_t channels, std::uint64_t frames,
                              const BandCrestParams& params, double rate);
};

} // namespace korvane::analysis
