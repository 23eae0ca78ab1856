#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace orvello::cli {

/** For commands that take only file names: says "no file named" for none and "unknown option"
    for any word beginning with "-" (before any file is read) and gives false; true otherwise. */
bool onlyFilesNamed(const std::vector<std::string>& args, std::ostream& err);

} // namespace orvello::cli
