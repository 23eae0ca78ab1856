#pragma once

#include <cstdint>

namespace korvane::session {

/** The loaded source as the session keeps it after a Load; all zero before one. */
struct SourceDescription
{
    std::uint32_t channels = 0;
    /** Sample rate in Hz. */
    std::uint32_t rate = 0;
    std::uint64_t frames = 0;
    /** The FNV-1a key of the rate, channel count, frame count and samples. */
    std::uint64_t key = 0;
    /** The Load's file rate, from-file flag and bit depth, as given. */
    std::uint32_t fileRate = 0;
    std::uint8_t fromFile = 0;
    std::uint8_t bitDepth = 0;
    /** The session's copy of the source's name: UTF-8 bytes, not terminated. */
    const char* name = nullptr;
    std::uint64_t nameLength = 0;
};

} // namespace korvane::session
