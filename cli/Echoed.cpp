#include "cli/Echoed.h"

namespace orvello::cli {

std::string echoed(std::string_view value)
{
    if (value.size() <= kEchoedCharacters)
        return std::string(value);
    std::size_t characters = 0;
    for (std::size_t at = 0; at < value.size(); ++at) {
        // A continuation byte (10xxxxxx) belongs to the character before it.
        if ((static_cast<unsigned char>(value[at]) & 0xC0) == 0x80 && at > 0)
            continue;
        if (characters == kEchoedCharacters)
            return std::string(value.substr(0, at)) + "\xE2\x80\xA6";
        ++characters;
    }
    return std::string(value);
}

} // namespace orvello::cli
