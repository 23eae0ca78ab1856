#pragma once

#include <string>
#include <vector>

namespace orvello::cli {

/** What a command shows on its help page. Its options are also the list against which
    Command::run checks the words of a command line, so a command declares an option only here. */
struct CommandHelp
{
    /** One option a command accepts. */
    struct Option
    {
        /** The full name with its two leading dashes ("--format"); matched exactly, case counts. */
        std::string name;
        /** The placeholder of the value as shown in help ("table|kv"); empty makes the option a flag. */
        std::string value;
        /** The help text, one or more sentences, wrapped when printed. */
        std::string text;
    };

    /** Usage lines without the program and command name; an empty line means "no arguments". */
    std::vector<std::string> usage;
    /** Every option the command accepts, in the order shown. */
    std::vector<Option> options;
    /** Paragraphs of the help text, each one line of text, wrapped when printed. */
    std::vector<std::string> description;
    /** Example command lines without the program name ("measure song.wav"). */
    std::vector<std::string> examples;
    /** Where the command's output goes; empty leaves out the Output section. */
    std::string output;
    /** What exit code 1 means for the command; empty when the command never exits with 1. */
    std::string exitOne;
};

} // namespace orvello::cli
