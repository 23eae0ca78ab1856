/*
 * Checks the named files one after another and writes each result to the output stream, repeating
 * a file's problem on the error stream. A failed file does not end the run; it only turns the exit
 * code to 1.
 */
#include "cli/CheckCommand.h"

#include "cli/Echoed.h"
#include "cli/OneLine.h"

#include "cli/FileArguments.h"
#include "cli/check/CheckReport.h"

#include <ostream>

namespace orvello::cli {

std::string_view CheckCommand::name() const { return "check"; }

std::string_view CheckCommand::summary() const { return "Check mixes for clipping, DC offset, hum and other problems."; }

CommandHelp CheckCommand::help() const
{
    // No options are declared, so Command::run refuses a word of two or more characters that
    // begins with '-'.
    CommandHelp page;
    page.usage = {"<file>..."};
    page.description = {"For each file: what the mastering engine finds in the mix before a master (clipping, DC offset, a "
                        "spectral wall, sibilance, hum and more), errors first, then warnings, notes and readings, and the "
                        "mix's loudness."};
    page.examples = {"check mix.wav", "check *.wav"};
    page.output = "The findings go to stdout, a blank line between files. A file that cannot be read is said on stdout and "
                  "on stderr.";
    page.exitOne = "a file could not be read; the other files were checked";
    return page;
}

int CheckCommand::execute(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (!onlyFilesNamed(args, err))
        return 2;

    // Nothing sets this flag, so no check is cancelled from here.
    const std::atomic<bool> cancel{false};
    // One file at a time, its analysers on the pool's workers beside this thread.
    check::CheckWorkers workers;
    int code = 0;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const auto mix = check::checkFile(args[i], cancel, {}, &workers);
        // Written before each file but the first, so no blank line trails the last.
        if (i > 0)
            out << '\n';
        check::checktext::write(out, mix);
        if (!mix.problem.empty())
        {
            err << oneLine(echoed(mix.file)) << ": " << oneLine(echoedIn(mix.problem, mix.file)) << '\n';
            // Stays 1 even when later files are read without a problem.
            code = 1;
        }
    }
    return code;
}

} // namespace orvello::cli
