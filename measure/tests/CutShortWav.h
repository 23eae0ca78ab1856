#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>

namespace orvello::vantrel::testing {

/** Writes a mono 16-bit WAV whose header claims `claimed` frames at 44.1 kHz over `held` frames
    of a sine: a file cut short. */
inline void writeCutShortWav(const std::filesystem::path& file, std::uint32_t claimed, std::uint32_t held)
{
    std::ofstream out(file, std::ios::binary);
    const auto word = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.put(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    out << "RIFF";
    word(36 + 2 * claimed, 4);
    out << "WAVEfmt ";
    word(16, 4), word(1, 2), word(1, 2), word(44100, 4), word(88200, 4), word(2, 2), word(16, 2);
    out << "data";
    word(2 * claimed, 4);
    for (std::uint32_t i = 0; i < held; ++i)
        word(static_cast<std::uint16_t>(static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * i / 44100.0))), 2);
}

} // namespace orvello::vantrel::testing
