#pragma once

#include <string>

namespace orvello::mcp::testing {

/** Writes seconds of a 44.1 kHz stereo programme, 24-bit WAV: a chord under a slow swell and a
    little noise, its level set by gain (0.12 is about -20 LUFS), its peaks well under full scale. */
void writeProgramme(std::string const& path, double seconds, float gain = 0.12f);

/** Writes seconds of a crest-heavy 44.1 kHz stereo programme, 24-bit WAV: a faint chord (about
    -30 LUFS) under a burst near full scale every half second, a sine of `hz` that dies away by
    `decay` per second and ends after `burstSeconds`. With the short bursts of the defaults a loud
    target's limiter takes its whole budget on them long before the programme reaches the target. */
void writeBursts(std::string const& path, double seconds, double burstSeconds = 0.004, double hz = 3000,
                 double decay = 2000);

} // namespace orvello::mcp::testing
