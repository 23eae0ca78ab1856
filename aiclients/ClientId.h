#pragma once

#include <optional>
#include <string_view>

namespace orvello::mcpclients
{

/** The AI clients this program registers its MCP server with, in the order of
    every list and every loop over them. */
enum class ClientId
{
    claudeCode = 0,
    claudeDesktop = 1,
    codex = 2,
    cursor = 3
};

/** The number of clients. */
inline constexpr int clientCount = 4;

/** The key the command line and logs use ("claude-code"); empty for a value
    outside the four. */
std::string_view keyOf(ClientId client);

/** The name a person reads ("Claude Code"); empty for a value outside the four. */
std::string_view nameOf(ClientId client);

/** The client whose key equals `key` byte for byte (case matters, nothing is
    trimmed); nothing for any other text. */
std::optional<ClientId> clientOf(std::string_view key);

/** The server's name in every client's configuration and client program. */
inline constexpr std::string_view serverName = "vantrel";

} // namespace orvello::mcpclients
