#pragma once

#include "cli/Command.h"
#include "measure/ServiceCatalog.h"
#include "measure/sources/SourceFactory.h"

namespace orvello::cli {

/** measure, the default command: for each file its loudness readings and what each streaming
    service of the catalogue does with it, as a table or as key=value lines. */
class MeasureCommand : public Command
{
public:
    /** Keeps references to the program's factory and catalogue, which outlive the command. */
    MeasureCommand(SourceFactory const& factory, ServiceCatalog const& catalog);

    std::string_view name() const override;
    std::string_view summary() const override;
    CommandHelp help() const override;

    /** Measures the files one after another; a failed file is named on err and does not stop
        the others. Returns 0, 1 when any file failed, or 2 for a wrong format or no file. */
    int execute(std::vector<std::string> const& args, std::ostream& out, std::ostream& err) override;

private:
    SourceFactory const& factory;
    ServiceCatalog const& catalog;
};

} // namespace orvello::cli
