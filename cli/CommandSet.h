#pragma once

#include "cli/Command.h"

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvello::cli {

/** The program's commands and the first reader of its command line.

    From the words after the program name it decides whether the user asked for the overview,
    a command's help or the version, named a command, mistyped one, or gave files to the default
    command (the first one added). It prefixes every error line of a command with the program
    and command name, prints the usage after a wrong command line, and lays out all help text. */
class CommandSet
{
public:
    /** Starts an empty set for the program of that name and version ("vantrel-cli", "1.0.0"). */
    CommandSet(std::string program, std::string version);

    /** Destroys the commands, the last added first. */
    ~CommandSet();

    CommandSet(CommandSet const&) = delete;
    CommandSet& operator=(CommandSet const&) = delete;

    /** Appends a command and takes ownership of it; the first one added is the default command. */
    void add(std::unique_ptr<Command> command);

    /** Dispatches the words after the program name and returns the exit code: 0 done, 1 a file
        or master failed, 2 the command line is wrong. Exceptions of a command are not caught. */
    int run(std::vector<std::string> const& words, std::ostream& out, std::ostream& err) const;

    /** Writes the program overview: usage, the commands with their summaries, and pointers. */
    void overview(std::ostream& stream) const;

    /** The command whose name is exactly name, or null. */
    Command* find(std::string_view name) const;

    /** Writes the help page of a command. */
    void help(Command const& command, std::ostream& stream) const;

    /** Writes the usage lines of a command; the first begins with leadIn, later ones with as
        many blanks, so that the lines stay aligned. */
    void usage(Command const& command, std::string const& leadIn, std::ostream& stream) const;

    /** The name of the command nearest to a mistyped word (edit distance under 3, the first
        added winning a tie), or an empty string. */
    std::string nearest(std::string_view word) const;

private:
    void unknownCommand(std::string_view word, std::ostream& err) const;
    int runCommand(Command& command, std::vector<std::string> const& words,
                   std::ostream& out, std::ostream& err) const;

    std::string program;
    std::string version;
    std::vector<std::unique_ptr<Command>> commands;
};

} // namespace orvello::cli
