#pragma once

#include <string>

namespace orvello::mcp::testing {

/** Writes seconds of a 44.1 kHz stereo programme, 24-bit WAV: a chord under a slow swell and a
    little noise, its level set by gain (0.12 is about -20 LUFS), its peaks well under full scale. */
void writeProgramme(std::string const& path, double seconds, float gain = 0.12f);

/** Writes seconds of a crest-heavy 44.1 kHz stereo programme, 24-bit WAV: a faint chord (about
    -30 LUFS) under a 4 ms burst near full scale every half second, so that a loud target's limiter
    takes its whole budget on the bursts long before the programme reaches the target. */
void writeBursts(std::string const& path, double seconds);

} // namespace orvello::mcp::testing
