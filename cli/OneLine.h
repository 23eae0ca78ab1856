#pragma once

#include <string>
#include <string_view>

namespace orvello::cli {

/** The text on one line of the program's output: a line break inside it (a file name may hold
    one) is written as the two characters \r or \n, so that it cannot start a false line. */
std::string oneLine(std::string_view text);

} // namespace orvello::cli
