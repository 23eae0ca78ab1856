/*
 * Measures the tempo of each named file and prints it as a short block of text. For each word
 * execute runs measureTempo, which opens the source, lets the analyzer read it and folds the
 * result into a TempoOutcome, and then hands that to tempotext::write. The outcome's problem text
 * is the one sign of failure: when it is empty the report holds the result, otherwise the report
 * is not read. One failed file does not stop the rest.
 */
#include "cli/TempoCommand.h"

#include "cli/Echoed.h"
#include "core/text/Fact.h"
#include "core/text/Facts.h"
#include "core/text/Terms.h"
#include "measure/SpokenLanguage.h"

#include "cli/OneLine.h"

#include "cli/FileArguments.h"
#include "measure/sources/SourceReader.h"

#include <cmath>
#include <iomanip>
#include <ostream>
#include <sstream>

namespace orvello::cli {

namespace {

std::string fixed(double v, int decimals)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(decimals) << v;
    return text.str();
}

} // namespace

TempoOutcome measureTempo(const SourceFactory& factory, const std::string& path, TempoAnalyzer& analyzer,
                          const std::function<void(double)>& progress)
{
    TempoOutcome outcome {path, {}, {}};
    auto opened = factory.open(path);
    if (opened.source == nullptr)
    {
        outcome.problem = opened.error;
        return outcome;
    }
    TempoAnalysis analysis = analyzer.analyse(*opened.source, progress);
    // The source is done with, and is released before the readFailed case passes the path to
    // cutShort.
    opened.source.reset();
    switch (analysis.status)
    {
    case TempoAnalysis::Status::done: outcome.report = std::move(analysis.report); break;
    case TempoAnalysis::Status::readFailed:
        // A file shorter than its header says is told so, as every command that reads it tells it.
        outcome.problem = vantrel::shell::SourceReader::cutShort(path);
        // An empty answer from cutShort gives no explanation, so a general one is used. problem
        // must not stay empty here, or the failure would be shown as a result.
        if (outcome.problem.empty())
            outcome.problem = "the file could not be read to its end";
        break;
    case TempoAnalysis::Status::notTaken:
        outcome.problem = "the tempo detector does not take this file's rate or length";
        break;
    case TempoAnalysis::Status::cancelled: outcome.problem = "cancelled"; break;
    case TempoAnalysis::Status::notFinite:
        outcome.problem = vantrel::spoken::notFiniteAudio(analysis.notFinite);
        break;
    }
    return outcome;
}

namespace tempotext {

std::string headline(const TempoReport& report)
{
    // Rounded to one decimal, so 119.96 becomes "120.0 BPM".
    if (report.bpm && std::isfinite(*report.bpm))
        return fixed(*report.bpm, 1) + " BPM";
    return "no steady beat found";
}

void write(std::ostream& out, const TempoOutcome& outcome)
{
    out << oneLine(echoed(outcome.file)) << '\n';
    if (!outcome.problem.empty())
    {
        out << "  Failed      " << oneLine(echoedIn(outcome.problem, outcome.file)) << '\n';
        return;
    }
    const TempoReport& r = outcome.report;
    out << "  Tempo       " << headline(r);
    // A NaN confidence was never filled in and is left out, label included; a confidence of 0 is
    // finite and is shown.
    if (std::isfinite(r.confidence))
        out << ", confidence " << fixed(r.confidence, 2) << " (" << r.confidenceLabel << ")";
    out << '\n';
    // The lines below all describe a found tempo, so without one the report ends here.
    if (!r.bpm)
        return;
    if (!r.alternatives.empty())
    {
        out << "  Or          ";
        for (std::size_t i = 0; i < r.alternatives.size(); ++i)
            out << (i > 0 ? " or " : "") << fixed(r.alternatives[i], 0) << " BPM";
        out << " (half or double time)\n";
    }
    if (std::isfinite(r.beatPeriod))
        out << "  Beat        every " << fixed(r.beatPeriod, 3) << " s, the first at " << fixed(r.firstBeat, 3)
            << " s\n";
    // Both ends are needed for a range; varies only picks the closing words.
    if (r.rangeLow && r.rangeHigh)
        out << "  Range       " << fixed(*r.rangeLow, 1) << " to " << fixed(*r.rangeHigh, 1) << " BPM"
            << (r.varies ? ": the tempo varies" : ": steady") << '\n';
}

} // namespace tempotext

TempoCommand::TempoCommand(const SourceFactory& factory) : factory(factory) {}

std::string_view TempoCommand::name() const
{
    return "tempo";
}

std::string_view TempoCommand::summary() const
{
    return "Detect each file's tempo.";
}

CommandHelp TempoCommand::help() const
{
    CommandHelp page;
    page.usage = {"<file>..."};
    page.description = {"For each file: its tempo in BPM, how sure the detection is, the half and double tempo, where "
                        "the first beat is, and whether the tempo varies. Reads "
                        + factory.formatsBySystem() + "."};
    page.examples = {"tempo song.wav", "tempo *.wav"};
    page.output = "The tempos go to stdout, a blank line between files. A file that cannot be read is said on stdout "
                  "and on stderr.";
    page.exitOne = "a file could not be read; the other files were read";
    return page;
}

int TempoCommand::execute(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    // Checked for the whole command line before any file is opened.
    if (!onlyFilesNamed(args, err))
        return 2;
    int code = 0;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        // Each file gets a new analyzer. The empty progress function is allowed, since analyse
        // tests it before each call.
        TempoAnalyzer analyzer;
        const TempoOutcome outcome = measureTempo(factory, args[i], analyzer, {});
        if (i > 0)
            out << '\n';
        tempotext::write(out, outcome);
        if (!outcome.problem.empty())
        {
            err << oneLine(echoed(outcome.file)) << ": " << oneLine(echoedIn(outcome.problem, outcome.file)) << '\n';
            // Stays 1 even when later files succeed.
            code = 1;
        }
    }
    return code;
}

} // namespace orvello::cli
