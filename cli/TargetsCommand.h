#pragma once

#include "cli/Command.h"

#include "measure/ServiceCatalog.h"

#include <iosfwd>

namespace orvello::cli {

/** targets: the streaming-service catalogue as a table of targets, ceilings and what each
    service does with a quieter track. */
class TargetsCommand : public Command
{
public:
    /** Keeps a reference to the program's catalogue, which outlives the command. */
    explicit TargetsCommand(ServiceCatalog const& catalog);

    std::string_view name() const override;
    std::string_view summary() const override;
    CommandHelp help() const override;

    /** Writes the table to out and returns 0; refuses any word with exit code 2. */
    int execute(std::vector<std::string> const& args, std::ostream& out, std::ostream& err) override;

private:
    ServiceCatalog const& catalog;
};

/** Writes the catalogue's table and its two notes to out and returns out. */
std::ostream& writeTargets(std::ostream& out, ServiceCatalog const& catalog);

} // namespace orvello::cli
