/*
 * Lays out a PCM WAV file and produces any byte range of it on request, without building the whole
 * file. A plan checks the shape and fixes the sizes; copying recomputes that plan, refuses one
 * that does not agree, and then fills the range from the header, the samples and the pad byte. No
 * state is kept between calls, so ranges may be requested in any order. Input samples lie channel
 * after channel, while the file interleaves them frame by frame.
 */
#include "core/session/WavWriter.h"

#include <array>
#include <cmath>

namespace korvane::session {

namespace {

constexpr std::uint64_t kHeaderBytes = 44;
// The largest data chunk whose RIFF size (36 + data + pad) still fits 32 bits.
constexpr std::uint64_t kMostDataBytes = 4294967251u;

bool shapeFits(std::uint64_t frames, std::uint32_t channels, std::uint32_t rate, std::uint32_t bits)
{
    if (frames == 0 || channels == 0 || channels > 65535 || rate == 0 || (bits != 16 && bits != 24))
        return false;
    const std::uint64_t align = std::uint64_t{channels} * (bits / 8);
    // The header stores the frame size in 16 bits and the bytes per second in 32, so both must
    // fit.
    if (align > 65535 || std::uint64_t{rate} * align > 0xFFFFFFFFu)
        return false;
    return frames <= kMostDataBytes / align;
}

void put(std::array<std::uint8_t, kHeaderBytes>& header, std::size_t at, std::uint64_t value, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i)
        header[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::array<std::uint8_t, kHeaderBytes> headerOf(const WavPlan& plan)
{
    std::array<std::uint8_t, kHeaderBytes> h{};
    const auto text = [&h](std::size_t at, const char* four) {
        for (std::size_t i = 0; i < 4; ++i)
            h[at + i] = static_cast<std::uint8_t>(four[i]);
    };
    // An odd data size gets one pad byte, counted in the RIFF size but not in the data chunk's own
    // size.
    const std::uint64_t pad = plan.dataBytes & 1u;
    const std::uint64_t align = std::uint64_t{plan.channels} * (plan.bits / 8);
    text(0, "RIFF");
    put(h, 4, 36 + std::uint64_t{plan.dataBytes} + pad, 4);
    text(8, "WAVE");
    text(12, "fmt ");
    put(h, 16, 16, 4);
    put(h, 20, 1, 2);
    put(h, 22, plan.channels, 2);
    put(h, 24, plan.rate, 4);
    put(h, 28, std::uint64_t{plan.rate} * align, 4);
    put(h, 32, align, 2);
    put(h, 34, plan.bits, 2);
    text(36, "data");
    put(h, 40, plan.dataBytes, 4);
    return h;
}

} // namespace

WavPlan WavWriter::plan(std::uint64_t frames, std::uint32_t channels, std::uint32_t rate, std::uint32_t bits)
{
    if (!shapeFits(frames, channels, rate, bits))
        return {};
    const std::uint64_t data = std::uint64_t{channels} * (bits / 8) * frames;
    WavPlan p;
    p.frames = frames;
    p.rate = rate;
    p.channels = channels;
    p.bits = bits;
    p.dataBytes = static_cast<std::uint32_t>(data);
    p.fileBytes = kHeaderBytes + data + (data & 1u);
    return p;
}

std::int32_t WavWriter::sampleValue(float sample, std::uint32_t bits)
{
    if (!std::isfinite(sample))
        return 0;
    const double scale = std::ldexp(1.0, static_cast<int>(bits) - 1);
    // Halves round up. At 16 bits the scale is 32768: 0.5 gives 16384, and 1.0 gives 32768, which
    // is clamped to 32767.
    const double v = std::floor(static_cast<double>(sample) * scale + 0.5);
    if (v >= scale - 1.0)
        return static_cast<std::int32_t>(scale - 1.0);
    if (v <= -scale)
        return static_cast<std::int32_t>(-scale);
    return static_cast<std::int32_t>(v);
}

bool WavWriter::copy(const WavPlan& plan, std::span<const float> samples, std::uint64_t offset, std::span<std::uint8_t> out)
{
    const WavPlan own = WavWriter::plan(plan.frames, plan.channels, plan.rate, plan.bits);
    if (!own || own.fileBytes != plan.fileBytes || own.dataBytes != plan.dataBytes)
        return false;
    // `offset` is tested before the subtraction, which therefore cannot wrap.
    if (out.empty() || out.size() > kMostSpanBytes || offset >= plan.fileBytes || out.size() > plan.fileBytes - offset)
        return false;
    if (samples.size() != plan.frames * plan.channels)
        return false;

    const auto header = headerOf(plan);
    const std::uint64_t width = plan.bits / 8;
    const std::uint64_t dataEnd = kHeaderBytes + plan.dataBytes;
    std::uint64_t p = offset;
    std::size_t i = 0;
    for (; i < out.size() && p < kHeaderBytes; ++i, ++p)
        out[i] = header[p];
    while (i < out.size() && p < dataEnd) {
        // For 16-bit stereo, offset 47 gives q = 3 and s = 1: frame 0, channel 1, starting at its
        // high byte. A range may thus begin or end inside a sample.
        const std::uint64_t q = p - kHeaderBytes;
        const std::uint64_t s = q / width;
        const std::uint64_t frame = s / plan.channels;
        const std::uint64_t channel = s % plan.channels;
        const auto value = static_cast<std::uint32_t>(sampleValue(samples[channel * plan.frames + frame], plan.bits));
        for (std::uint64_t b = q % width; b < width && i < out.size(); ++b, ++i, ++p)
            out[i] = static_cast<std::uint8_t>(value >> (8 * b));
    }
    // Only the pad byte can remain here, as the range was checked to end within the file.
    for (; i < out.size(); ++i)
        out[i] = 0;
    return true;
}

} // namespace korvane::session
