/*
 * Turns the words of a command line into one regular form before a command sees them. Each word is
 * either an operand, passed on as it stands, or an option looked up in the list that the command's
 * own help() returns. The first wrong word ends the run with code 2, so execute() starts only
 * after the whole line has passed.
 */
#include "cli/Command.h"

#include "cli/Echoed.h"

#include <algorithm>
#include <optional>
#include <ostream>

namespace orvello::cli {

int Command::run(std::vector<std::string> const& args, std::ostream& out, std::ostream& err)
{
    auto const options = help().options;
    std::vector<std::string> normalised;
    normalised.reserve(args.size());

    for (std::size_t i = 0; i < args.size(); ++i)
    {
        auto const& word = args[i];
        if (word.size() < 2 || word[0] != '-')
        {
            normalised.push_back(word);
            continue;
        }

        // Only a double-dash word splits at '='; "-x=1" stays one (unknown) name.
        std::string name = word;
        // Keeps "--name=" (an empty value, accepted) apart from "--name" (no value yet, so the
        // next word is taken).
        std::optional<std::string> inlineValue;
        if (word.starts_with("--"))
            if (auto const equals = word.find('='); equals != std::string::npos)
            {
                name = word.substr(0, equals);
                inlineValue = word.substr(equals + 1);
            }

        auto const option = std::find_if(options.begin(), options.end(),
                                         [&](CommandHelp::Option const& o) { return o.name == name; });
        if (option == options.end())
        {
            err << "unknown option " << echoed(name) << '\n';
            return 2;
        }

        // Name and value become separate entries: "--step=1" and "--step 1" both arrive as
        // "--step", "1".
        normalised.push_back(name);
        bool const isFlag = option->value.empty();
        if (inlineValue)
        {
            if (isFlag)
            {
                err << echoed(name) << " takes no value\n";
                return 2;
            }
            normalised.push_back(*inlineValue);
        }
        else if (! isFlag)
        {
            // The next word is the value whatever it looks like ("-14", "", "--help").
            if (i + 1 >= args.size())
            {
                err << name << " needs a value: " << option->value << '\n';
                return 2;
            }
            // Advancing i here keeps the value from being examined as an option in the next round.
            normalised.push_back(args[++i]);
        }
    }

    return execute(normalised, out, err);
}

bool Command::refusesArguments(std::vector<std::string> const& args, std::ostream& err)
{
    // True means refused, so a caller stops on true.
    if (args.empty())
        return false;
    err << "it takes no arguments\n";
    return true;
}

} // namespace orvello::cli
