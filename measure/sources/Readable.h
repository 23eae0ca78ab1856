#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orvello::readable {

/** One decoder that the program knows by name: which framework format reads which file types where. */
struct Decoder
{
    /** The framework reader's format name, e.g. "WAV file". */
    std::string_view formatName;
    /** What a user calls the files it reads; an unused label is empty. */
    std::array<std::string_view, 3> labels;
    /** Operating systems it exists on: macOS 1, Windows 2, Linux 4 (7 is every system). */
    std::uint64_t systems = 0;
};

/** The eight known decoders in table order. */
std::span<const Decoder> decoders();

/** The decoder whose format name equals `name` exactly (case and length included), or null. */
const Decoder* decoderNamed(std::string_view name);

/** The system bit of the running system. */
std::uint64_t thisSystem();

/**
    The sentence that tells what can be read on which operating system, e.g.
    "WAV, AIFF, ... and Opus (.opus) on every system; ... on macOS only; WMA on Windows only".
*/
std::string bySystem();

} // namespace orvello::readable
