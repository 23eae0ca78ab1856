#include "core/toml/PositionCounter.h"

namespace korvane::toml::detail {

PositionCounter::PositionCounter(const char* text, std::size_t length, std::uint32_t document)
    : text_(reinterpret_cast<const unsigned char*>(text)), length_(length), document_(document)
{
}

Position PositionCounter::at(std::size_t offset)
{
    if (offset > length_)
        offset = length_;
    if (offset < offset_) {
        offset_ = 0;
        line_ = 1;
        column_ = 1;
    }
    for (; offset_ < offset; ++offset_) {
        const unsigned char b = text_[offset_];
        if (b == 0x0A) {
            ++line_;
            column_ = 1;
        } else if ((b & 0xC0u) != 0x80u) {
            ++column_;
        }
    }
    return Position{line_, column_, document_};
}

} // namespace korvane::toml::detail
