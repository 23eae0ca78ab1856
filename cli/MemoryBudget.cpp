#include "cli/MemoryBudget.h"

#include "measure/sources/JuceSourceFactory.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/resource.h>

namespace orvello::cli {

namespace {

/** A "Name:  N kB" line of a /proc file, in bytes; none when absent. */
std::optional<double> procField(const char* file, const std::string& name)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(name + ":", 0) == 0)
        {
            std::istringstream fields(line.substr(name.size() + 1));
            double kilobytes = 0;
            if (fields >> kilobytes)
                return kilobytes * 1024.0;
        }
    return std::nullopt;
}

std::string gigabytes(double bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
    return text;
}

} // namespace

std::optional<double> MemoryBudget::available()
{
    std::optional<double> free;
    if (const auto memory = procField("/proc/meminfo", "MemAvailable"))
        free = *memory + procField("/proc/meminfo", "SwapFree").value_or(0.0);
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    {
        const double left = static_cast<double>(limit.rlim_cur) - procField("/proc/self/status", "VmSize").value_or(0.0);
        free = free ? std::min(*free, left) : left;
    }
    return free;
}

double MemoryBudget::decodedBytes(const std::string& path)
{
    const JuceSourceFactory factory;
    const auto opened = factory.open(path);
    if (opened.source == nullptr)
        return 0.0;
    const auto format = opened.source->format();
    if (format.frames <= 0 || format.channels <= 0)
        return 0.0;
    return static_cast<double>(format.frames) * format.channels * 4.0;
}

std::string MemoryBudget::refusal(const std::string& doing, double needed, std::optional<double> available,
                                  const std::string& advice)
{
    if (!available || needed <= *available)
        return {};
    return doing + " needs about " + gigabytes(needed) + " of memory, more than the "
        + gigabytes(std::max(*available, 0.0)) + " this computer has free; " + advice;
}

} // namespace orvello::cli
