#pragma once

#include <string>

namespace orvello::mcp::testing {

/** Writes seconds of a 44.1 kHz stereo programme, 24-bit WAV: a chord under a slow swell and a
    little noise, its level set by gain (0.12 is about -20 LUFS), its peaks well under full scale. */
void writeProgramme(std::string const& path, double seconds, float gain = 0.12f);

} // namespace orvello::mcp::testing
