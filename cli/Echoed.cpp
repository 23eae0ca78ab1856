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

std::string echoedIn(std::string_view message, std::string_view value)
{
    // A value of at most kEchoedCharacters bytes has at most as many characters: said whole.
    if (value.size() <= kEchoedCharacters)
        return std::string(message);
    const std::string shown = echoed(value);
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = message.find(value); at != std::string_view::npos; at = message.find(value, from)) {
        out.append(message.substr(from, at - from)).append(shown);
        from = at + value.size();
    }
    return out.append(message.substr(from));
}

} // namespace orvello::cli
