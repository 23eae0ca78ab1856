#pragma once

#include "aiclients/ConfigFormat.h"

#include <memory>
#include <string>

namespace orvello::mcpclients
{

/** Makes the JSON format over the top-level object of `key` ("mcpServers" for
    Claude Code, Claude Desktop and Cursor). */
std::unique_ptr<ConfigFormat> jsonServers(std::string key);

/** The text of `s` as a JSON string the way the JSON format writes it: tab, LF,
    the double quote and the backslash escaped by a backslash, other bytes below
    0x20 as \u00xx in lower case, every other byte unchanged. */
std::string jsonString(std::string_view s);

} // namespace orvello::mcpclients
