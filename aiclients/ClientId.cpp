#include "aiclients/ClientId.h"

#include <array>

namespace orvello::mcpclients
{

namespace
{
struct Identity
{
    std::string_view key;
    std::string_view name;
};

constexpr std::array<Identity, clientCount> identities{{
    {"claude-code", "Claude Code"},
    {"claude-desktop", "Claude Desktop"},
    {"codex", "Codex"},
    {"cursor", "Cursor"},
}};

const Identity* identityOf(ClientId client)
{
    const int index = static_cast<int>(client);
    return index >= 0 && index < clientCount ? &identities[static_cast<std::size_t>(index)] : nullptr;
}
} // namespace

std::string_view keyOf(ClientId client)
{
    const Identity* identity = identityOf(client);
    return identity != nullptr ? identity->key : std::string_view();
}

std::string_view nameOf(ClientId client)
{
    const Identity* identity = identityOf(client);
    return identity != nullptr ? identity->name : std::string_view();
}

std::optional<ClientId> clientOf(std::string_view key)
{
    for (int i = 0; i < clientCount; ++i)
        if (identities[static_cast<std::size_t>(i)].key == key)
            return static_cast<ClientId>(i);
    return std::nullopt;
}

} // namespace orvello::mcpclients
