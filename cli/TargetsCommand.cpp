/*
 * Prints the service catalogue as a table with two closing notes. execute only refuses stray words
 * and passes the catalogue on; writeTargets does the layout and needs no command object, so other
 * code can print the same table.
 */
#include "cli/TargetsCommand.h"

#include "measure/NumberText.h"
#include "measure/ServiceCatalog.h"
#include "measure/reports/VerdictWords.h"

#include <iomanip>
#include <sstream>

namespace orvello::cli {

TargetsCommand::TargetsCommand(ServiceCatalog const& catalog)
    : catalog(catalog)
{
}

std::string_view TargetsCommand::name() const
{
    return "targets";
}

std::string_view TargetsCommand::summary() const
{
    return "List each streaming service's loudness target.";
}

CommandHelp TargetsCommand::help() const
{
    CommandHelp page;
    page.usage = { "" };
    page.description = { "For each streaming service: its target (LUFS, integrated), the true-peak ceiling to master "
                         "to for it (dBTP), and what it does with a quieter track. Every service turns a louder track "
                         "down to its target. It takes no file and no option. The mastering targets are listed by "
                         "master --list." };
    page.examples = { "targets" };
    page.output = "The table goes to stdout.";
    return page;
}

int TargetsCommand::execute(std::vector<std::string> const& args, std::ostream& out, std::ostream& err)
{
    if (refusesArguments(args, err))
        return 2;
    // writeTargets returns the stream it was given, which lets the flush follow at once.
    writeTargets(out, catalog).flush();
    return 0;
}

std::ostream& writeTargets(std::ostream& stream, ServiceCatalog const& catalog)
{
    // Built apart so that the caller's stream keeps its own adjustment flags.
    std::ostringstream out;
    // The widths 15, 7 and 11 must match those of the rows below. setw pads but never cuts, so a
    // service name longer than 15 characters pushes the rest of its row to the right.
    out << std::left << "  " << std::setw(15) << "Service" << std::right << std::setw(7) << "Target"
        << std::setw(11) << "Master TP" << "   A quieter track\n";
    for (auto const& service : catalog.services())
        out << "  " << std::left << std::setw(15) << service.name << std::right << std::setw(7)
            << fixed(service.row.lufs, 1) << std::setw(11) << fixed(service.row.tp, 1) << "   "
            << ruleWords(service.policy->rule()) << '\n';
    out << "\nEvery service turns a louder track down to its target (LUFS, integrated).\n"
        << "Master TP: the true-peak ceiling (dBTP) to master to for the service.\n";
    // The finished text goes out in a single insertion, and that expression yields the caller's
    // stream.
    return stream << out.str();
}

} // namespace orvello::cli
