#pragma once

#include "cli/Command.h"
#include "mcp/ServerInfo.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace orvello {
class ServiceCatalog;
class SourceFactory;
}

namespace orvello::mcp {

class McpServer;

/** mcp: the MCP server on standard input and output. Reads one JSON-RPC message a line until the
    client closes its input, answers on the output stream, then waits for the tool calls still
    queued or running and exits with 0. SIGTERM, SIGINT or SIGHUP, or a client that is gone (a
    message that cannot be written, an output closed by its reader), stops every call as a
    cancel would and then ends the program: by that signal, or with exit code 1. */
class McpCommand : public cli::Command
{
public:
    /** Keeps references to the stream to read (the program's standard input), the source factory
        and the catalogue the tools use; all of them outlive the command. version is the program's.
        outputFd, when not -1, is the descriptor under the output stream (the program's standard
        output): its reader closing it ends the server even while nothing is written. */
    McpCommand(std::istream& input, SourceFactory const& factory, ServiceCatalog const& catalog, std::string version,
               int outputFd = -1);

    std::string_view name() const override;
    std::string_view summary() const override;
    cli::CommandHelp help() const override;

    /** Runs the server until the end of input and returns 0; refuses any word with exit code 2. */
    int execute(std::vector<std::string> const& args, std::ostream& out, std::ostream& err) override;

    /** How the server introduces itself for a program of that version. */
    static ServerInfo serverInfo(std::string const& version);

    /** Registers the product's tools with the server, in the order tools/list shows them. */
    static void addTools(McpServer& server, SourceFactory const& factory, ServiceCatalog const& catalog);

private:
    std::istream& input;
    SourceFactory const& factory;
    ServiceCatalog const& catalog;
    std::string version;
    int outputFd;
};

} // namespace orvello::mcp
