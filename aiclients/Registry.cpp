#include "aiclients/Registry.h"

#include "aiclients/CommandLineClient.h"
#include "aiclients/FileClient.h"
#include "aiclients/JsonServers.h"
#include "aiclients/TomlServers.h"

namespace orvello::mcpclients
{

namespace fs = std::filesystem;

Registry::Registry(Places places, std::shared_ptr<const Programs> p, fs::path exe)
    : programs(std::move(p)), program(std::move(exe))
{
    const std::string name(serverName);
    const fs::path claudeFile = places.claudeConfig / ".claude.json";
    clients.push_back(std::make_unique<CommandLineClient>(
        std::make_unique<FileClient>(ClientId::claudeCode, claudeFile, claudeFile, jsonServers("mcpServers")), programs,
        CommandLineClient::Words{"claude",
                                 {"mcp", "add", "--scope", "user", name},
                                 {"mcp", "remove", "--scope", "user", name},
                                 false}));
    const fs::path claudeDesktop = places.applicationSupport / "Claude";
    clients.push_back(std::make_unique<FileClient>(ClientId::claudeDesktop, claudeDesktop / "claude_desktop_config.json",
                                                   claudeDesktop, jsonServers("mcpServers")));
    clients.push_back(std::make_unique<CommandLineClient>(
        std::make_unique<FileClient>(ClientId::codex, places.codexHome / "config.toml", places.codexHome,
                                     tomlServers("mcp_servers")),
        programs, CommandLineClient::Words{"codex", {"mcp", "add", name}, {"mcp", "remove", name}, true}));
    const fs::path cursor = places.home / ".cursor";
    clients.push_back(std::make_unique<FileClient>(ClientId::cursor, cursor / "mcp.json", cursor, jsonServers("mcpServers")));
}

const Client& Registry::client(ClientId id) const
{
    return *clients[static_cast<std::size_t>(id)];
}

std::vector<Status> Registry::list() const
{
    std::vector<Status> out;
    for (const auto& c : clients)
        out.push_back(c->status());
    return out;
}

Status Registry::status(ClientId id) const
{
    return client(id).status();
}

Status Registry::add(ClientId id) const
{
    Status s = client(id).status();
    if (!s.found)
    {
        s.problem = std::string(nameOf(id)) + " is not installed on this computer";
        return s;
    }
    if (!s.problem.empty())
        return s;
    const std::string failure = client(id).add(program);
    Status after = client(id).status();
    if (!failure.empty())
        after.problem = failure;
    return after;
}

Status Registry::remove(ClientId id) const
{
    Status s = client(id).status();
    if (!s.problem.empty() || !s.registered)
        return s;
    const std::string failure = client(id).remove();
    Status after = client(id).status();
    if (!failure.empty())
        after.problem = failure;
    return after;
}

std::vector<Status> Registry::repair() const
{
    std::vector<Status> out;
    for (int i = 0; i < clientCount; ++i)
    {
        const auto id = static_cast<ClientId>(i);
        const Status s = client(id).status();
        if (!s.found || !s.registered || s.program.empty() || s.program == program)
            continue;
        std::error_code ec;
        const fs::file_status there = fs::status(s.program, ec);
        if (!ec && there.type() != fs::file_type::not_found && there.type() != fs::file_type::none)
            continue;
        out.push_back(add(id));
    }
    return out;
}

} // namespace orvello::mcpclients
