#pragma once

#include <filesystem>

namespace orvello::cli::testing {

/** Writes a 24-bit stereo 44.1 kHz WAV of a music-like programme (a chord, a pulsing noise band and
    a kick) levelled to `lufs`, its true peak about 12 dB above that; with `clipRuns` a 2 ms run each
    second is driven flat into full scale. With `floatSamples` the file holds 32-bit floats, so
    that peaks above full scale (overs) stay in it. */
void writeMusic(std::filesystem::path const& file, double seconds, double lufs, bool clipRuns = false,
                bool floatSamples = false);

/** Writes a 24-bit stereo 44.1 kHz WAV of the core's music-like programme (a kick every half
    second, a moving bass, a chord and noise hats) at its own level, about -18 LUFS. */
void writeBeat(std::filesystem::path const& file, double seconds);

/** Writes a 24-bit stereo 44.1 kHz WAV of a low tone and a line under noise hits, about -20 LUFS,
    which a loud master limits audibly: a damage stop of a mode makes every gentler master it may. */
void writeHits(std::filesystem::path const& file, double seconds);

/** Integrated loudness and true peak of a file as the measure command reads them; NaN when absent. */
struct FileLoudness
{
    double lufs;
    double truePeak;
};
FileLoudness loudnessOf(std::filesystem::path const& file);

} // namespace orvello::cli::testing
