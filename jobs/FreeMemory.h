#pragma once

#include <optional>
#include <string>

namespace orvello::vantrel {

/** What the system tells of its memory through /proc, read in one place. */
class FreeMemory
{
public:
    /** A "Name:  N kB" line of a /proc file (such as /proc/meminfo), in bytes; none when the
        file or the line is absent. */
    static std::optional<double> field(const char* file, const std::string& name);

    /** The memory this process can still take without the system swapping: what the system has
        available (MemAvailable), and no more than an address-space limit leaves; in bytes, none
        when unknown. */
    static std::optional<double> available();
};

} // namespace orvello::vantrel
