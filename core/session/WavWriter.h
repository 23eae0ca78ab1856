#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvane::session {

/** The shape of a canonical 44-byte-header PCM WAV file; all zero when no file can be written. */
struct WavPlan
{
    /** 44 + dataBytes + one pad byte when dataBytes is odd; 0 = no plan. */
    std::uint64_t fileBytes = 0;
    std::uint64_t frames = 0;
    std::uint32_t rate = 0;
    std::uint32_t channels = 0;
    /** 16 or 24. */
    std::uint32_t bits = 0;
    /** channels x bits / 8 x frames. */
    std::uint32_t dataBytes = 0;

    explicit operator bool() const { return fileBytes != 0; }
};

/** Writes any byte range of an integer PCM WAV file straight from planar float samples. */
class WavWriter
{
public:
    /** The most bytes one copy writes. */
    static constexpr std::size_t kMostSpanBytes = 65536;

    /** The plan of a file of `frames` frames, or the all-zero plan when no RIFF file of 16- or
        24-bit samples can hold them. */
    static WavPlan plan(std::uint64_t frames, std::uint32_t channels, std::uint32_t rate, std::uint32_t bits);

    /** Fills `out` with the file's bytes from `offset`. False, writing nothing, for a plan that
        is not its own shape's, a span of 0 or more than 65,536 bytes, a range past the file's
        end or samples that are not frames x channels values. */
    static bool copy(const WavPlan& plan, std::span<const float> samples, std::uint64_t offset, std::span<std::uint8_t> out);

    /** A sample as an integer of `bits` bits: rounded half up, limited to the integer's range;
        NaN and infinities are 0. */
    static std::int32_t sampleValue(float sample, std::uint32_t bits);
};

} // namespace korvane::session
