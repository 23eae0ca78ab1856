#pragma once

#include "core/toml/Error.h"

#include <cstddef>
#include <string_view>

namespace korvane::toml {

/** The first byte-level fault of a text, if any. */
struct TextFault {
    bool found = false;
    ErrorKind kind = ErrorKind::InvalidUtf8;
    std::size_t offset = 0;
};

/** Checks a whole text before it is parsed: a byte-order mark, bare carriage
    returns, control bytes other than tab and line ends, and malformed UTF-8
    (truncated, overlong, surrogates, above U+10FFFF). Stops at the first fault. */
TextFault checkText(const char* text, std::size_t length);

/** Length of the well-formed UTF-8 sequence at data[0] (1 to 4), or 0 when the
    bytes there do not start one. Looks at no more than `available` bytes. */
std::size_t utf8SequenceLength(const unsigned char* data, std::size_t available);

/** True when every byte sequence of the text is well-formed UTF-8. */
bool isValidUtf8(std::string_view text);

} // namespace korvane::toml
