#pragma once

#include <optional>
#include <string>

namespace orvello::cli {

/** The memory a long job may still take before it starts, so that a job too large for this
    computer is refused with a sentence rather than ended by the system half-way. */
class MemoryBudget
{
public:
    /** The bytes this process may still take: what the system has available (its available memory
        and free swap), and no more than its address-space limit leaves; none when unknown. */
    static std::optional<double> available();

    /** The bytes that `path` takes decoded, as 32-bit float samples of every channel; 0 when it
        does not open or cannot tell its length. */
    static double decodedBytes(const std::string& path);

    /** Empty when `needed` bytes fit in `available` (or that is unknown), else the sentence
        "<doing> needs about X GB of memory, more than the Y GB this computer has free; <advice>". */
    static std::string refusal(const std::string& doing, double needed, std::optional<double> available,
                               const std::string& advice);
};

} // namespace orvello::cli
