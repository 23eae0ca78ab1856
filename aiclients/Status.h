#pragma once

#include "aiclients/ClientId.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace orvello::mcpclients
{

/** One AI client's state on this computer. */
struct Status
{
    /** The client. */
    ClientId client = ClientId::claudeCode;
    /** The client is on this computer. */
    bool found = false;
    /** The client's configuration file, whether or not it exists. */
    std::filesystem::path config;
    /** The configuration holds an entry under the server name "vantrel". */
    bool registered = false;
    /** The program the entry runs; empty without an entry or a command. */
    std::filesystem::path program;
    /** The entry names a program that is an existing regular file (a symbolic
        link to one counts). */
    bool programExists = false;
    /** What went wrong, as one line; empty when nothing did. A problem from
        reading the configuration leaves `registered` false and `program` empty. */
    std::string problem;

    /** The registration word shown for this state: "error" with a problem, else
        "yes" when the program exists, else "stale" when registered, else "no". */
    std::string_view registration() const
    {
        if (!problem.empty())
            return "error";
        if (programExists)
            return "yes";
        return registered ? "stale" : "no";
    }
};

} // namespace orvello::mcpclients
