/*
 * Adds this program's entry to the AI clients' configurations or takes it out; the flag given at
 * construction picks the command's name, its texts and the branch taken. execute works in two
 * passes: the first reads the words and returns 2 at a wrong one, before the registry has been
 * asked for anything, and the second goes through the clients, looks at each one's status and then
 * adds or removes. A failure at one client sets the exit code and the loop goes on to the next.
 */
#include "cli/McpRegisterCommand.h"

#include <optional>
#include <ostream>

namespace orvello::cli {

McpRegisterCommand::McpRegisterCommand(mcpclients::Registry const& registry, bool registering)
    : registry(registry), registering(registering)
{
}

std::string_view McpRegisterCommand::name() const
{
    return registering ? "mcp-register" : "mcp-unregister";
}

std::string_view McpRegisterCommand::summary() const
{
    return registering ? "Register these tools with AI clients." : "Remove these tools from AI clients.";
}

CommandHelp McpRegisterCommand::help() const
{
    CommandHelp page;
    page.usage = { "[--client claude-code|claude-desktop|codex|cursor | --all]" };
    page.options = {
        { "--client", "NAME", "Only this client: claude-code, claude-desktop, codex or cursor." },
        { "--all", "", registering ? "Every client found on this computer. The default." : "Every client. The default." },
    };
    page.description = { registering
        ? "Adds vantrel-cli mcp, this very program, to each client's config file, so the client can start it. "
          "A client not found on this computer is skipped and said."
        : "Takes vantrel-cli mcp out of each client's config file. A client it is not registered with is said "
          "and left alone." };
    std::string const self(name());
    page.examples = { self, self + " --client claude-desktop" };
    page.output = "What was done for each client goes to stdout, its config file named. Errors go to stderr.";
    page.exitOne = registering
        ? "a client's config file could not be written, or the client named with --client is not on this computer"
        : "a client's config file could not be written";
    return page;
}

int McpRegisterCommand::execute(std::vector<std::string> const& args, std::ostream& out, std::ostream& err)
{
    // Stays empty when every client is meant, which is why --all has nothing to store below.
    std::optional<mcpclients::ClientId> named;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        auto const& word = args[i];
        if (word == "--all" || word == "--client")
        {
            // A client once named can be followed by neither option: for "--client codex --client
            // cursor" the second --client, at i = 2, returns 2.
            if (named)
            {
                err << "one --client NAME, or --all\n";
                return 2;
            }
            if (word == "--all")
                continue;
            auto const& key = args[++i]; // Command::run has made sure a value follows
            named = mcpclients::clientOf(key);
            if (! named)
            {
                err << "no client named " << key << ": claude-code, claude-desktop, codex or cursor\n";
                return 2;
            }
            continue;
        }
        err << word << " is not understood\n";
        return 2;
    }

    // Only ever raised to 1, so a later client's success does not hide an earlier failure.
    int code = 0;
    for (int i = 0; i < mcpclients::clientCount; ++i)
    {
        // The cast relies on the ClientId values running from 0 to clientCount - 1 without a gap.
        auto const id = static_cast<mcpclients::ClientId>(i);
        if (named && *named != id)
            continue;
        auto const key = mcpclients::keyOf(id);
        auto const status = registry.status(id);
        mcpclients::Status after;
        if (registering)
        {
            if (! status.found)
            {
                // A client that is absent counts as a failure only when it was asked for by name.
                if (named)
                {
                    // Flushed before err is written, so that the lines keep the clients' order
                    // where both streams reach one terminal.
                    out.flush();
                    err << key << ": not found on this computer\n";
                    code = 1;
                }
                else
                    out << key << ": not found on this computer\n";
                continue;
            }
            after = registry.add(id);
        }
        else
        {
            // A status that carries a problem does not show that the entry is absent, so such a
            // client goes on to remove and the outcome of that is reported.
            if (! status.registered && status.problem.empty())
            {
                out << key << ": not registered\n";
                continue;
            }
            after = registry.remove(id);
        }
        if (! after.problem.empty())
        {
            out.flush();
            err << key << ": " << after.problem << '\n';
            code = 1;
        }
        else
            out << key << ": " << (registering ? "registered in " : "removed from ") << after.config.string() << '\n';
    }
    out.flush();
    return code;
}

} // namespace orvello::cli
