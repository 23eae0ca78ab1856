#pragma once

#include "cli/Command.h"

#include "aiclients/Registry.h"

namespace orvello::cli {

/** mcp-register and mcp-unregister: enter this program's MCP server into the AI clients, or take
    it out again, for every client or the one named with --client. */
class McpRegisterCommand : public Command
{
public:
    /** Keeps a reference to the program's registry, which outlives the command; registering
        chooses mcp-register (true) or mcp-unregister (false). */
    McpRegisterCommand(mcpclients::Registry const& registry, bool registering);

    std::string_view name() const override;
    std::string_view summary() const override;
    CommandHelp help() const override;

    /** Reads all words first (exit code 2 for a wrong one, nothing changed), then changes each
        chosen client in order, writing what was done to out and each failure to err. Returns 1
        when a change failed or the client named with --client is not on this computer. */
    int execute(std::vector<std::string> const& args, std::ostream& out, std::ostream& err) override;

private:
    mcpclients::Registry const& registry;
    bool registering;
};

} // namespace orvello::cli
