/*
 * Prints a table of the AI clients in the registry, one row each, and reports a config file
 * problem beside its row. execute asks the registry for the list once and turns each status into a
 * line, which row and padded align in columns. A problem sets the exit code to 1 but does not end
 * the table, so the clients after it are still listed.
 */
#include "cli/McpClientsCommand.h"

#include <ostream>

namespace orvello::cli {

namespace {

/** The text followed by blanks up to the width; a longer text is written whole. */
std::string padded(std::string_view text, std::size_t width)
{
    std::string out(text);
    if (out.size() < width)
        out.append(width - out.size(), ' ');
    return out;
}

std::string row(std::string_view client, std::string_view found, std::string_view registered, std::string_view path)
{
    // A column needs to be wider than its longest word, or the next one follows without a gap:
    // claude-desktop has 14 characters and leaves 2 blanks of 16. The path comes last, so its
    // length needs no limit.
    return padded(client, 16) + padded(found, 7) + padded(registered, 12) + std::string(path) + '\n';
}

} // namespace

McpClientsCommand::McpClientsCommand(mcpclients::Registry const& registry)
    : registry(registry)
{
}

std::string_view McpClientsCommand::name() const
{
    return "mcp-clients";
}

std::string_view McpClientsCommand::summary() const
{
    return "List the AI clients and whether these tools are registered with them.";
}

CommandHelp McpClientsCommand::help() const
{
    CommandHelp page;
    page.usage = { "" };
    page.description = { "For each AI client this program can register its MCP tools (vantrel-cli mcp) with: "
                         "claude-code, claude-desktop, codex and cursor. found: the client is on this computer. "
                         "registered: yes, no, stale (it runs a vantrel-cli that is no longer there) or error (its "
                         "config file cannot be read). path: its config file." };
    page.examples = { "mcp-clients" };
    page.output = "The table goes to stdout. A config file that cannot be read is said on stderr.";
    page.exitOne = "a client's config file could not be read";
    return page;
}

int McpClientsCommand::execute(std::vector<std::string> const& args, std::ostream& out, std::ostream& err)
{
    if (refusesArguments(args, err))
        return 2;
    int code = 0;
    out << row("client", "found", "registered", "path");
    for (auto const& status : registry.list())
    {
        auto const key = mcpclients::keyOf(status.client);
        out << row(key, status.found ? "yes" : "no", status.registration(), status.config.string());
        if (! status.problem.empty())
        {
            // The row goes out before its error, so that the two keep their order on a terminal.
            out.flush();
            err << key << ": " << status.problem << '\n';
            code = 1;
        }
    }
    out.flush();
    return code;
}

} // namespace orvello::cli
