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

/** A 16-bit stereo PCM WAV of `frames` frames whose header gives `rate`; with `rf64` an RF64 file
    whose ds64 chunk claims `claimed` bytes of audio over the frames it holds. */
inline void writeHeaderWav(std::filesystem::path const& file, std::uint32_t rate, std::uint32_t frames, bool rf64 = false,
                           std::uint64_t claimed = 0)
{
    std::ofstream out(file, std::ios::binary);
    auto const word = [&](std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.put(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    std::uint32_t const data = frames * 4;
    out << (rf64 ? "RF64" : "RIFF");
    word(rf64 ? 0xffffffffu : 36u + data, 4);
    out << "WAVE";
    if (rf64)
    {
        out << "ds64";
        word(28, 4);
        word(claimed + 100, 8), word(claimed, 8), word(claimed / 4, 8), word(0, 4);
    }
    out << "fmt ";
    word(16, 4), word(1, 2), word(2, 2), word(rate, 4), word(static_cast<std::uint64_t>(rate) * 4, 4), word(4, 2),
        word(16, 2);
    out << "data";
    word(rf64 ? 0xffffffffu : data, 4);
    for (std::uint32_t i = 0; i < frames * 2; ++i)
        word(static_cast<std::uint16_t>(static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * (i / 2) / 48000.0))), 2);
}

} // namespace orvello::vantrel::testing
