#include "jobs/FreeMemory.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <sys/resource.h>

namespace orvello::vantrel {

std::optional<double> FreeMemory::field(const char* file, const std::string& name)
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

std::optional<double> FreeMemory::available()
{
    std::optional<double> free = field("/proc/meminfo", "MemAvailable");
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    {
        const double left = static_cast<double>(limit.rlim_cur) - field("/proc/self/status", "VmSize").value_or(0.0);
        free = free ? std::min(*free, left) : left;
    }
    return free;
}

} // namespace orvello::vantrel
