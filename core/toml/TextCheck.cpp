#include "core/toml/TextCheck.h"

#include <cstdint>

namespace korvane::toml {

std::size_t utf8SequenceLength(const unsigned char* data, std::size_t available)
{
    if (available == 0)
        return 0;
    const unsigned char lead = data[0];
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    std::uint32_t point = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07u;
    } else {
        return 0;
    }
    if (available < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((data[i] & 0xC0u) != 0x80u)
            return 0;
        point = (point << 6) | (data[i] & 0x3Fu);
    }
    if (length == 3 && point < 0x800)
        return 0;
    if (length == 4 && point < 0x10000)
        return 0;
    if (point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return 0;
    return length;
}

bool isValidUtf8(std::string_view text)
{
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t n = utf8SequenceLength(data + i, text.size() - i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

TextFault checkText(const char* text, std::size_t length)
{
    const auto* data = reinterpret_cast<const unsigned char*>(text);
    if (length >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF)
        return {true, ErrorKind::Bom, 0};
    std::size_t i = 0;
    while (i < length) {
        const unsigned char b = data[i];
        if (b == 0x0D) {
            if (i + 1 == length || data[i + 1] != 0x0A)
                return {true, ErrorKind::BareCarriageReturn, i};
            ++i;
            continue;
        }
        if (b == 0x7F || (b < 0x20 && b != 0x09 && b != 0x0A))
            return {true, ErrorKind::InvalidControl, i};
        if (b < 0x80) {
            ++i;
            continue;
        }
        const std::size_t n = utf8SequenceLength(data + i, length - i);
        if (n == 0)
            return {true, ErrorKind::InvalidUtf8, i};
        i += n;
    }
    return {};
}

} // namespace korvane::toml
