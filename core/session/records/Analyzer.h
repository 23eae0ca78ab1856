#pragma once

#include <cstddef>
#include <cstdint>

namespace korvane::session {

/** The fourteen analyser slots of a source's measurement; every per-analyser table of the core
    is indexed by them. */
enum class Analyzer : std::uint8_t
{
    loudness = 0,
    clipRuns = 1,
    loudnessMeasurement = 2,
    lowEnd = 3,
    infraLow = 4,
    forensics = 5,
    stereo = 6,
    waveform = 7,
    bursts = 8,
    crest = 9,
    hum = 10,
    tempo = 11,
    needles = 12,
    lowEnd150 = 13,
};

/** The number of analyser slots. */
inline constexpr std::size_t kAnalyzerCount = 14;

/** Analyser `a`'s slot: its index in every per-analyser table (`results[slotOf(Analyzer::stereo)]`). */
constexpr std::size_t slotOf(Analyzer a) { return static_cast<std::size_t>(a); }

} // namespace korvane::session
