#pragma once

#include "aiclients/Programs.h"

#include <chrono>

namespace orvello::mcpclients
{

/** The programs of this computer: searched for in PATH and the usual install
    folders, run as child processes from an argument vector (never a shell). */
class SystemPrograms : public Programs
{
public:
    /** Runs wait at most `limit` for a program, 30 s unless a test asks less. */
    explicit SystemPrograms(std::chrono::milliseconds limit = std::chrono::milliseconds(30000));

    /** Searches PATH's folders, then the home's ".local/bin" and ".claude/local",
        "/opt/homebrew/bin" and "/usr/local/bin", for an executable file named
        `name`. Empty, relative and blank folders are passed over; one quote at
        either end of a folder is dropped and a leading "~" is the home folder
        (the one the operating system reports for this user). */
    std::filesystem::path find(std::string_view name) const override;

    /** Runs `argv` with its standard input empty and its standard output and
        error captured together, read while it runs. A program that cannot be
        started gives -1 and no output; one still running after the limit is
        killed with its process group and gives -1 and "it did not finish in 30 s". */
    Result run(const std::vector<std::string>& argv) const override;

private:
    std::chrono::milliseconds limit;
};

} // namespace orvello::mcpclients
