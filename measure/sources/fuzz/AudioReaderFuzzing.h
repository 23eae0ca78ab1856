#pragma once

// The fuzz targets' entry point into the audio readers: an input is the bytes of an audio file
// (WAV, RF64, W64, AIFF, FLAC, MP3, Ogg Vorbis or Opus, or anything else), read whole from memory
// by SourceReader as a stream it is handed. A refusal is an answer; a crash, a hang or a leak is a
// fault.

#include <cstdint>
#include <span>

namespace orvello::vantrel::shell::fuzzing {

/** The most channels x frames an input may claim and be decoded: a claim beyond it is refused
    before anything is held, so that a few bytes cannot ask for gigabytes. */
inline constexpr long long kMaxSamples = 1 << 22;

/** Reads `bytes` as an audio file; true when it decoded. */
bool readAudio(std::span<const std::uint8_t> bytes);

} // namespace orvello::vantrel::shell::fuzzing
