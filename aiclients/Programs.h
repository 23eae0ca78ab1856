#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvello::mcpclients
{

/** The seam to the operating system through which the clients' own programs
    are found and run; any implementation can stand in for this computer's. */
class Programs
{
public:
    /** What a run gave. */
    struct Result
    {
        /** The exit code; -1 when the program could not be started or was stopped. */
        int exitCode = -1;
        /** What it wrote to its standard output and standard error, together, in
            the order it arrived. */
        std::string output;
    };

    /** Destroys the seam. */
    virtual ~Programs() = default;

    /** The full path of the program named `name`; empty when it is not found. */
    virtual std::filesystem::path find(std::string_view name) const = 0;

    /** Runs `argv`, whose first element is the program's path, and waits for it. */
    virtual Result run(const std::vector<std::string>& argv) const = 0;
};

} // namespace orvello::mcpclients
