/*
 * Copies the text byte by byte, so UTF-8 characters pass through whole, and lengthens only its
 * line breaks.
 */
#include "cli/OneLine.h"

namespace orvello::cli {

std::string oneLine(std::string_view text)
{
    std::string line;
    line.reserve(text.size());
    for (char const c : text)
    {
        if (c == '\n')
            line += "\\n";
        else if (c == '\r')
            line += "\\r";
        else
            line += c;
    }
    return line;
}

} // namespace orvello::cli
