#pragma once

#include <cstdint>

namespace korvane::mastering {

/** The limiter part of the chain topology: what is fixed when the limiter is planned. */
struct LimiterConfig
{
    /** Requested look-ahead in ms; must be finite and not negative; used clamped to 0..20. */
    double lookaheadMs = 1.0;
    /** Oversampling factor, at most 16; values below 3 mean 2. */
    std::int32_t oversampleFactor = 4;
    /** Taps per phase of the polyphase kind, 4..1024 (checked for either kind). */
    std::int32_t tapsPerPhase = 64;
    /** True: half-band cascade; false: polyphase FIR. */
    bool halfband = false;
};

} // namespace korvane::mastering
