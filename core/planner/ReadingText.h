#pragma once

#include "core/session/records/measurement/MeasurementResult.h"
#include "core/text/Fact.h"

#include <array>
#include <cstdint>
#include <span>

namespace korvane::session {

/** A plain reading of a source (0 to 25) or of a master (26 to 30). */
enum class ReadingKind : std::uint8_t {
    integrated = 0,
    truePeak = 1,
    lra = 2,
    plr = 3,
    dcOffset = 4,
    dcOffsetLeft = 5,
    dcOffsetRight = 6,
    lowestBand = 7,
    pcmBits = 8,
    correlation = 9,
    burstsMid = 10,
    burstsSide = 11,
    hum = 12,
    tempo = 13,
    tempoConfidence = 14,
    clipRuns = 15,
    longestRun = 16,
    clippedSamples = 17,
    samplePeak = 18,
    lowSide = 19,
    stereoWindows = 20,
    crestBlocksLow = 21,
    crestBlocksLowMid = 22,
    crestBlocksHighMid = 23,
    crestBlocksHigh = 24,
    crestBlocksFull = 25,
    target = 26,
    ceiling = 27,
    gain = 28,
    passes = 29,
    checkPasses = 30,
};

/** One reading with its sentence. */
struct SourceReading {
    ReadingKind kind = ReadingKind::integrated;
    text::Fact fact{};
};

/** A source's readings in ascending kind order, each kind at most once. */
struct SourceReadings {
    static constexpr std::size_t kMostReadings = 26;
    std::array<SourceReading, kMostReadings> entries{};
    std::uint8_t count = 0;
};

/** Words a source's plain readings as text facts. */
class ReadingText {
public:
    /** The catalogue word that labels a reading. */
    static text::Term name(ReadingKind kind);

    /** The readings found in a source's results (by analyser slot; a slot beyond the span is
        absent) for a source of `channels` channels. Missing or unusable measurements drop
        their readings; nothing fails. */
    static SourceReadings source(std::span<const MeasurementResult> results, unsigned channels);
};

} // namespace korvane::session
