#pragma once

#include "cli/Command.h"
#include "cli/TempoAnalyzer.h"

#include "measure/sources/SourceFactory.h"

#include <functional>
#include <iosfwd>
#include <string>

namespace orvello::cli {

/** One file's tempo, or why it could not be had. */
struct TempoOutcome
{
    /** The path as the user typed it. */
    std::string file;
    /** Empty when the tempo was detected. */
    std::string problem;
    TempoReport report;
};

/** Opens `path` through the factory and runs the analyser over it. */
TempoOutcome measureTempo(const SourceFactory& factory, const std::string& path, TempoAnalyzer& analyzer,
                          const std::function<void(double)>& progress);

namespace tempotext {

/** "128.0 BPM", or "no steady beat found". */
std::string headline(const TempoReport& report);

/** The indented lines of one file. */
void write(std::ostream& out, const TempoOutcome& outcome);

} // namespace tempotext

/** tempo: each file's tempo, confidence, half and double time, beat grid and steadiness. */
class TempoCommand : public Command
{
public:
    /** Keeps a reference to the program's source factory, which outlives the command. */
    explicit TempoCommand(const SourceFactory& factory);

    std::string_view name() const override;
    std::string_view summary() const override;
    CommandHelp help() const override;
    int execute(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) override;

private:
    const SourceFactory& factory;
};

} // namespace orvello::cli
