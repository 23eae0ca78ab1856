#pragma once

#include "aiclients/ConfigFormat.h"

#include <memory>
#include <string>

namespace orvello::mcpclients
{

/** Makes the TOML format over the table `table` ("mcp_servers" for Codex), one
    sub-table per server. */
std::unique_ptr<ConfigFormat> tomlServers(std::string table);

/** The text of `s` as a TOML basic string the way the TOML format writes it:
    tab, LF, the double quote and the backslash escaped by a backslash, other
    bytes below 0x20 and 0x7F as \u00XX in upper case, every other byte
    unchanged. */
std::string tomlString(std::string_view s);

} // namespace orvello::mcpclients
