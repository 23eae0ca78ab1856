#include "aiclients/Places.h"
#include "aiclients/Registry.h"
#include "aiclients/SystemPrograms.h"
#include "cli/CheckCommand.h"
#include "cli/CommandSet.h"
#include "cli/CurveCommand.h"
#include "cli/MasterCommand.h"
#include "cli/McpClientsCommand.h"
#include "cli/McpRegisterCommand.h"
#include "cli/MeasureCommand.h"
#include "cli/MemoryBudget.h"
#include "cli/PictureCommand.h"
#include "cli/TargetsCommand.h"
#include "cli/TempoCommand.h"
#include "mcp/McpCommand.h"
#include "measure/sources/JuceSourceFactory.h"
#include "measure/ServiceCatalog.h"

#include <juce_core/juce_core.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

// The vantrel-cli entry: builds the objects the commands share, registers the commands in the
// program's fixed order (measure first: it takes bare file names) and runs the command line.
// Objects are destroyed in the reverse order of their construction, after the commands.
namespace {

/** True when everything written to standard output reached it; otherwise says so in one line on
    standard error. A closed pipe or a full disk must not pass for a run whose output was read. */
bool standardOutputWritten()
{
    std::cout.flush();
    bool const written = std::cout.good() && std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    if (! written)
        std::cerr << "vantrel-cli: cannot write to standard output\n";
    return written;
}

} // namespace

int main(int argc, char** argv)
{
    // A reader that went away shows as a failed write (checked at the end), not as a silent kill.
    std::signal(SIGPIPE, SIG_IGN);
    // Before any thread starts: under an address-space limit, threads reserve no arenas of
    // their own, which the limit would count whole.
    orvello::cli::MemoryBudget::boundArenas();
    try
    {
        orvello::JuceSourceFactory const factory;
        auto const catalog = orvello::ServiceCatalog::standard();

        orvello::cli::CommandSet commands("vantrel-cli", "1.0.0");
        commands.add(std::make_unique<orvello::cli::MeasureCommand>(factory, catalog));
        commands.add(std::make_unique<orvello::cli::CurveCommand>(factory, catalog));
        commands.add(std::make_unique<orvello::cli::PictureCommand>(factory, catalog));
        commands.add(std::make_unique<orvello::cli::TargetsCommand>(catalog));
        commands.add(std::make_unique<orvello::cli::master::MasterCommand>());
        commands.add(std::make_unique<orvello::cli::CheckCommand>());
        commands.add(std::make_unique<orvello::cli::TempoCommand>(factory));
        commands.add(std::make_unique<orvello::mcp::McpCommand>(std::cin, factory, catalog, "1.0.0",
                                                                      STDOUT_FILENO));

        std::filesystem::path const program(
            juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName().toStdString());
        orvello::mcpclients::Registry const registry(orvello::mcpclients::Places::ofThisComputer(),
                                                     std::make_shared<orvello::mcpclients::SystemPrograms const>(),
                                                     program);
        commands.add(std::make_unique<orvello::cli::McpClientsCommand>(registry));
        commands.add(std::make_unique<orvello::cli::McpRegisterCommand>(registry, true));
        commands.add(std::make_unique<orvello::cli::McpRegisterCommand>(registry, false));

        std::vector<std::string> const words(argv + 1, argv + argc);
        int const code = commands.run(words, std::cout, std::cerr);
        return standardOutputWritten() ? code : 1;
    }
    catch (std::exception const& e)
    {
        standardOutputWritten();
        std::cerr << "vantrel-cli: " << e.what() << '\n';
        return 1;
    }
}
