#pragma once

#include "aiclients/Status.h"

#include <filesystem>
#include <string>

namespace orvello::mcpclients
{

/** One AI client: tells its state, enters this program's MCP server into it and
    takes the entry out again. Failures are texts, never exceptions. */
class Client
{
public:
    /** Destroys the client. */
    virtual ~Client() = default;

    /** The client's state, read anew from its configuration. */
    virtual Status status() const = 0;

    /** Enters the entry that runs `program` (an absolute path) with the argument
        "mcp". Empty on success, also when nothing needed doing; else the reason
        as one line. */
    virtual std::string add(const std::filesystem::path& program) const = 0;

    /** Takes the entry out. Empty on success, also when there was none; else the
        reason as one line. */
    virtual std::string remove() const = 0;
};

} // namespace orvello::mcpclients
