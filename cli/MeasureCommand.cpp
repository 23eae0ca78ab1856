/*
 * Measures the files named on the command line and writes one report for each, in the order they
 * were given. execute sorts the words into a format and a list of files, refuses a wrong format or
 * an empty list with 2, and hands the list to a pool that calls back with each file's outcome. The
 * callback writes either the report or an error line, and two flags it shares with execute decide
 * the blank lines and the exit code.
 */
#include "cli/MeasureCommand.h"

#include "cli/Echoed.h"
#include "cli/ReportWriter.h"
#include "measure/sources/SourceFactory.h"
#include "measure/TrackMeasurerPool.h"

#include <optional>
#include <ostream>

namespace orvello::cli {

MeasureCommand::MeasureCommand(SourceFactory const& factory, ServiceCatalog const& catalog)
    : factory(factory), catalog(catalog)
{
}

std::string_view MeasureCommand::name() const
{
    return "measure";
}

std::string_view MeasureCommand::summary() const
{
    return "Show how loud each file is and what each streaming service does with it.";
}

CommandHelp MeasureCommand::help() const
{
    CommandHelp page;
    page.usage = { "[--format table|kv] <file>..." };
    page.options = { { "--format", "table|kv",
                       "table: a table for people. kv: one key=value line a reading, for scripts. Default: table." } };
    page.description = {
        "For each file: its integrated loudness (LUFS), true peak (dBTP), loudness range (LRA, LU), short-term and "
        "momentary maximum (LUFS) and PLR (dB). Then each streaming service's target, and what the service does with "
        "the file: turns it down, turns it up, or plays it quieter.",
        "Reads " + factory.formatsBySystem() + ".",
    };
    page.examples = { "measure song.wav", "measure --format kv song.wav mix.flac",
                      "song.wav  (the same as measure song.wav)" };
    page.output = "The readings go to stdout, a blank line between files. Errors go to stderr.";
    page.exitOne = "a file could not be read or measured; the other files were measured";
    return page;
}

int MeasureCommand::execute(std::vector<std::string> const& args, std::ostream& out, std::ostream& err)
{
    std::string format = "table";
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        // The bound keeps args[++i] inside the vector. In "--format kv a.wav" the value at 1 is
        // taken here, so only a.wav reaches files; a repeated --format leaves the last one in
        // force.
        if (args[i] == "--format" && i + 1 < args.size())
            format = args[++i];
        else
            files.push_back(args[i]);
    }

    // Settled before any file is opened, so a wrong format costs no measuring.
    auto const writer = ReportWriter::forFormat(format);
    if (! writer)
    {
        err << "unknown format '" << format << "': table or kv\n";
        return 2;
    }
    if (files.empty())
    {
        err << "no file to measure\n";
        return 2;
    }

    // The files are measured side by side and written in their order, as one after another.
    TrackMeasurerPool pool(factory, catalog);
    bool anyFailed = false;
    bool anyWritten = false;
    std::vector<std::optional<std::string>> paths(files.begin(), files.end());
    // The callback changes plain bools and writes to unguarded streams, so it relies on its calls
    // not overlapping. Its index is a position in files, as paths is built from files in the same
    // order.
    pool.measureInOrder(
        paths, [](std::size_t) { return true; },
        [&](std::size_t index, MeasureOutcome&& outcome) {
            if (! outcome.measured)
            {
                err << echoed(files[index]) << ": " << echoedIn(outcome.error, files[index]) << '\n';
                anyFailed = true;
                return;
            }
            // Written before a report rather than after it, so failed files leave no stray blank
            // line: of three files whose second fails, out gets two reports with one blank line
            // between.
            if (anyWritten)
                out << '\n';
            writer->write(out, *outcome.measured);
            anyWritten = true;
        });
    out.flush();
    return anyFailed ? 1 : 0;
}

} // namespace orvello::cli
