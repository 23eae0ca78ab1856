#pragma once

#include "cli/CommandHelp.h"

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace orvello::cli {

/** One command of the command-line program.

    A command describes itself (name, summary, help) and does its work in execute(). The command
    set calls run(), which checks the words against the options the help declares, refuses a wrong
    command line before any work is done, and hands execute() a normalised word list.

    Exit codes, the same for every command: 0 when the work was done, 1 when a file or master
    failed, 2 when the command line is wrong and nothing was done. Results go to the output
    stream; refusals, failures and notes go to the error stream. */
class Command
{
public:
    virtual ~Command() = default;

    /** The word that selects the command on the command line ("measure"). */
    virtual std::string_view name() const = 0;

    /** One English sentence ending with a full stop, shown in the overview and the help title. */
    virtual std::string_view summary() const = 0;

    /** The help record, built afresh on every call. */
    virtual CommandHelp help() const = 0;

    /** Does the command's work on the list normalised by run(), in which every option that takes
        a value is immediately followed by its value. Returns the exit code. */
    virtual int execute(std::vector<std::string> const& args, std::ostream& out, std::ostream& err) = 0;

    /** Checks args against the declared options. On a refusal writes one line to err and returns
        2 without calling execute(); otherwise returns what execute() returns.

        An option is written "--name value" or "--name=value" and may stand anywhere among the
        operands; a word shorter than two characters or not beginning with '-' is an operand.
        There is no end-of-options marker: "--" is refused like any undeclared option. */
    int run(std::vector<std::string> const& args, std::ostream& out, std::ostream& err);

protected:
    /** For a command that takes no words: when args holds any, writes "it takes no arguments" as
        one line to err and answers true. */
    static bool refusesArguments(std::vector<std::string> const& args, std::ostream& err);
};

} // namespace orvello::cli
