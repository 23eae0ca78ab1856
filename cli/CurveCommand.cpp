/*
 * Takes one file from command line to printed curve. execute() has parse() turn the words into a
 * CurveAsk, measures the file, thins the readings to the asked step with curveOf() and hands the
 * result to the writer for the format. Each stage can stop the run before anything reaches the
 * output stream: a refusal by parse() gives 2, a failed measurement gives 1.
 */
#include "cli/CurveCommand.h"

#include "cli/Echoed.h"
#include "cli/CurveWriter.h"
#include "cli/MeasureOneFile.h"

#include <cstdlib>
#include <ostream>

namespace orvello::cli {

CurveCommand::CurveCommand(SourceFactory const& factory, ServiceCatalog const& catalog)
    : factory(factory), catalog(catalog)
{
}

std::string_view CurveCommand::name() const
{
    return "curve";
}

std::string_view CurveCommand::summary() const
{
    return "Print a file's short-term and momentary loudness over time.";
}

CommandHelp CurveCommand::help() const
{
    CommandHelp page;
    page.usage = { "[--format csv|json] [--step SECONDS] <file>" };
    // Command::run accepts only the options listed here, and parse() acts on them by name, so a
    // new option has to be added in both places.
    page.options = {
        { "--format", "csv|json",
          "csv: a header line, then a line a step: time_s, short_term_lufs, momentary_lufs. json: one object with "
          "the file, step_seconds and the three lists. Default: csv." },
        { "--step", "SECONDS", "Seconds between points: a multiple of 0.1, at least 0.1. Default: 0.1 (every reading)." },
    };
    page.description = { "The short-term loudness at a time is the loudness (LUFS) of the 3 seconds that end there; the "
                         "momentary loudness, of the 400 ms that end there. Where a window is not full yet, or is "
                         "silent, the value is empty in CSV and null in JSON. One file a run." };
    page.examples = { "curve song.wav", "curve --format json --step 1 song.wav" };
    page.output = "The curve goes to stdout. Errors go to stderr.";
    page.exitOne = "the file could not be read or measured";
    return page;
}

std::optional<CurveAsk> CurveCommand::parse(std::vector<std::string> const& args, std::ostream& err) const
{
    CurveAsk ask;
    bool haveFile = false;

    for (std::size_t i = 0; i < args.size(); ++i)
    {
        auto const& word = args[i];
        std::string option;
        std::string value;

        // After Command::run an option and its value are already separate words. The "=" form
        // below serves a direct caller of parse(), which is public.
        if (word == "--format" || word == "--step")
        {
            if (i + 1 >= args.size())
            {
                err << word << " needs a value\n";
                return std::nullopt;
            }
            option = word;
            value = args[++i];
        }
        else if (word.starts_with("--format=") || word.starts_with("--step="))
        {
            auto const equals = word.find('=');
            option = word.substr(0, equals);
            value = word.substr(equals + 1);
        }

        if (option == "--format")
        {
            ask.format = value;
        }
        else if (option == "--step")
        {
            char* end = nullptr;
            // The end pointer shows whether the whole value was a number: "1.5s" stops at the 's'
            // and is refused. An empty value skips strtod and leaves end null, so value.empty()
            // must be tested first in the next statement.
            double const seconds = value.empty() ? 0.0 : std::strtod(value.c_str(), &end);
            auto const readings = value.empty() || end == value.c_str() || *end != '\0' ? std::nullopt
                                                                                         : stepReadings(seconds);
            if (! readings)
            {
                err << "--step " << value << ": give a multiple of 0.1 seconds\n";
                return std::nullopt;
            }
            // "0.5" gives 5 readings, while "0.25" is 2.5 tenths and is refused. When an option is
            // repeated, the last value stands.
            ask.step = *readings;
        }
        else if (word.size() <= 1 || word[0] != '-')
        {
            if (haveFile)
            {
                err << "one file at a time\n";
                return std::nullopt;
            }
            ask.file = word;
            haveFile = true;
        }
        else
        {
            err << "unknown option " << echoed(word) << '\n';
            return std::nullopt;
        }
    }

    // Checked after the loop, so only the last --format counts. The check also guarantees that
    // CurveWriter::forFormat() does not return null in execute(); a new format must be added to
    // both.
    if (ask.format != "csv" && ask.format != "json")
    {
        err << "unknown format '" << ask.format << "': csv or json\n";
        return std::nullopt;
    }
    if (! haveFile)
    {
        err << "no file\n";
        return std::nullopt;
    }
    return ask;
}

int CurveCommand::execute(std::vector<std::string> const& args, std::ostream& out, std::ostream& err)
{
    auto const ask = parse(args, err);
    if (! ask)
        return 2;

    auto const measured = measureOneFile(factory, catalog, ask->file, err);
    if (! measured)
        return 1;

    CurveWriter::forFormat(ask->format)->write(out, curveOf(*measured, ask->step));
    out.flush();
    return 0;
}

} // namespace orvello::cli
