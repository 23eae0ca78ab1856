#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvello::cli {

/** The longest value, in characters, that an answer or a message gives back whole. */
inline constexpr std::size_t kEchoedCharacters = 200;

/** A value the user gave (a path, a name, a folder) as an answer or a message says it back: whole
    when it has at most kEchoedCharacters characters of UTF-8 text, else its first
    kEchoedCharacters characters and "…". Never cuts inside a character; a byte that starts no
    character counts as one. */
std::string echoed(std::string_view value);

/** A message that names a value the user gave, with every mention of that value echoed: the
    message keeps its words whole, only the value is cut. */
std::string echoedIn(std::string_view message, std::string_view value);

} // namespace orvello::cli
