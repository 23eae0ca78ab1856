#include "measure/sources/OggPages.h"

#include <cstdint>
#include <vector>

namespace orvello::detail {

namespace {

/** The bytes of a page starting at `p` (header, segment table and body), or 0 when the
    buffer ends before its segment table does. */
std::size_t pageLength(const unsigned char* p, std::size_t available)
{
    constexpr std::size_t header = 27;
    if (available < header)
        return 0;
    const std::size_t segments = p[26];
    if (available < header + segments)
        return 0;
    std::size_t body = 0;
    for (std::size_t i = 0; i < segments; ++i)
        body += p[header + i];
    return header + segments + body;
}

/** The page checksum: CRC-32 with the polynomial 0x04c11db7, unreflected, over the page with
    its checksum field read as zeros. */
std::uint32_t pageChecksum(const unsigned char* p, std::size_t length)
{
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < length; ++i)
    {
        const unsigned char byte = i >= 22 && i < 26 ? 0 : p[i];
        crc ^= static_cast<std::uint32_t>(byte) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

bool intact(const unsigned char* p, std::size_t length)
{
    const std::uint32_t stored = static_cast<std::uint32_t>(p[22]) | static_cast<std::uint32_t>(p[23]) << 8
                               | static_cast<std::uint32_t>(p[24]) << 16 | static_cast<std::uint32_t>(p[25]) << 24;
    return pageChecksum(p, length) == stored;
}

} // namespace

bool OggPages::endsWithLastPage(juce::InputStream& stream)
{
    const auto start = stream.getPosition();
    const auto total = stream.getTotalLength();
    // The longest page: a 27-byte header, 255 lacing values and 255 segments of 255 bytes.
    constexpr juce::int64 longestPage = 27 + 255 + 255 * 255;
    const juce::int64 from = std::max<juce::int64>(0, total - longestPage);
    std::vector<unsigned char> tail(static_cast<std::size_t>(total - from));
    const bool read = total > 0 && stream.setPosition(from)
                   && stream.read(tail.data(), static_cast<int>(tail.size())) == static_cast<int>(tail.size());
    stream.setPosition(start);
    if (!read)
        return false;
    for (std::size_t at = tail.size() >= 27 ? tail.size() - 27 : 0;; --at)
    {
        const unsigned char* p = tail.data() + at;
        if (tail.size() - at >= 27 && p[0] == 'O' && p[1] == 'g' && p[2] == 'g' && p[3] == 'S' && p[4] == 0
            && pageLength(p, tail.size() - at) == tail.size() - at)
            return (p[5] & 0x04) != 0 && intact(p, tail.size() - at);
        if (at == 0)
            return false;
    }
}

} // namespace orvello::detail
