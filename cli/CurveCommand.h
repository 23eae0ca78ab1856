#pragma once

#include "cli/Command.h"
#include "measure/ServiceCatalog.h"
#include "measure/sources/SourceFactory.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace orvello::cli {

/** What the curve command was asked for. */
struct CurveAsk
{
    std::string format = "csv"; ///< "csv" or "json"
    int step = 1;               ///< 0.1 s readings between points
    std::string file;           ///< the audio file as typed
};

/** curve: prints one file's short-term and momentary loudness over time as CSV or JSON. */
class CurveCommand : public Command
{
public:
    /** Keeps references to the program's source factory and catalogue, which outlive the command. */
    CurveCommand(SourceFactory const& factory, ServiceCatalog const& catalog);

    std::string_view name() const override;
    std::string_view summary() const override;
    CommandHelp help() const override;

    /** Measures the file and prints its curve. Exit 0, 1 when the file cannot be measured, 2 on a
        refused command line; nothing goes to out on a failure. */
    int execute(std::vector<std::string> const& args, std::ostream& out, std::ostream& err) override;

    /** Reads the words; on a refusal writes one line to err and gives nothing. */
    std::optional<CurveAsk> parse(std::vector<std::string> const& args, std::ostream& err) const;

private:
    SourceFactory const& factory;
    ServiceCatalog const& catalog;
};

} // namespace orvello::cli
