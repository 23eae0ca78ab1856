#pragma once

#include "cli/Command.h"

#include "aiclients/Registry.h"

namespace orvello::cli {

/** mcp-clients: the AI clients of this computer, whether each is found and whether these tools
    are registered with it, with its configuration file. */
class McpClientsCommand : public Command
{
public:
    /** Keeps a reference to the program's registry, which outlives the command. */
    explicit McpClientsCommand(mcpclients::Registry const& registry);

    std::string_view name() const override;
    std::string_view summary() const override;
    CommandHelp help() const override;

    /** Writes the four rows to out, each unreadable configuration's problem to err, and returns
        0, or 1 when a configuration could not be read; refuses any word with exit code 2. */
    int execute(std::vector<std::string> const& args, std::ostream& out, std::ostream& err) override;

private:
    mcpclients::Registry const& registry;
};

} // namespace orvello::cli
