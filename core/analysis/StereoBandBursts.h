#pragma once

#include "core/analysis/StereoBandBurstsParams.h"

#include <cstdint>

namespace korvane::analysis {

/** The stereo band-bursts analyser: bursts of one frequency band of the mid and side signals.
    For now it holds the acceptance test that preparing the analyser applies, so that the engine
    rules can refuse parameters the analyser would refuse. */
class StereoBandBursts
{
public:
    /** True when the analyser accepts these parameters for `channels` channels at `rate` Hz:
        channels 1..16, rate 8,000..768,000 Hz, an event capacity of at most 2^24 (as unsigned),
        a hop of 1..1000 ms of at least one sample, a baseline of hop..65,536,000 ms holding
        1..65,536 hops, 0 < enter <= 200 dB, 0 <= exit <= enter, and a band edge pair
        1 <= low < high that holds in single precision too, with the high edge (single
        precision) at most 0.49 times the rate. */
    static bool parametersAccepted(const StereoBandBurstsParams& params, std::int32_t channels, double rate);
};

} // namespace korvane::analysis
