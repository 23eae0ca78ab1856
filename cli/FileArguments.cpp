/*
 * Refuses an argument list that is empty or holds an option, naming the first such word; an empty
 * word passes as a file name.
 */
#include "cli/FileArguments.h"

#include "cli/Echoed.h"

#include <ostream>

namespace orvello::cli {

bool onlyFilesNamed(const std::vector<std::string>& args, std::ostream& err)
{
    if (args.empty())
    {
        err << "no file named\n";
        return false;
    }
    for (const auto& word : args)
        if (!word.empty() && word[0] == '-')
        {
            err << "unknown option " << echoed(word) << '\n';
            return false;
        }
    return true;
}

} // namespace orvello::cli
