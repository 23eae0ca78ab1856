#include "cli/MemoryBudget.h"

#include "jobs/FreeMemory.h"
#include "measure/sources/SourceReader.h"

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace orvello::cli {

namespace {

std::string gigabytes(double bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
    return text;
}

} // namespace

std::optional<double> MemoryBudget::available(std::size_t threads)
{
    // Under an address-space limit a thread's stack (8 MiB) and the arena the allocator gives it
    // (64 MiB reserved) count whole, resident or not.
    constexpr double kThreadAddressSpace = 72.0 * 1024.0 * 1024.0;
    std::optional<double> free;
    if (const auto memory = vantrel::FreeMemory::field("/proc/meminfo", "MemAvailable"))
        free = *memory + vantrel::FreeMemory::field("/proc/meminfo", "SwapFree").value_or(0.0);
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    {
        const double left = static_cast<double>(limit.rlim_cur)
            - vantrel::FreeMemory::field("/proc/self/status", "VmSize").value_or(0.0)
            - kThreadAddressSpace * static_cast<double>(threads);
        free = free ? std::min(*free, left) : left;
    }
    return free;
}

double MemoryBudget::decodedBytes(const std::string& path)
{
    std::string error;
    const auto opened = vantrel::shell::SourceReader::open(path, error);
    if (opened.reader.reader == nullptr)
        return 0.0;
    return decodedBytes(opened.form);
}

double MemoryBudget::decodedBytes(const ReaderForm& form)
{
    if (form.frames <= 0 || form.channels <= 0)
        return 0.0;
    return static_cast<double>(form.frames) * form.channels * 4.0;
}

namespace {

// A master run's peak resident memory, fitted to the peaks bench/master_memory_bench measures
// (one and four masters at once of 1, 3, 10 and 60-minute sources; modes, releases and services):
// the process with its pool, the decoded source with its shared measurement, and each master's
// working copies while it runs (its renders and passes, its delivery, its damage grading; a
// damage stop's gentler try replaces the master it follows, whose audio has been written ahead).
// A master landed in passes keeps more than twice the copies of one landed in a single render.
constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kProcessBytes = 64.0 * kMiB;
constexpr double kSharedCopies = 1.25;
constexpr double kLandedBytes = 64.0 * kMiB;
constexpr double kLandedCopies = 1.65;
constexpr double kPlainBytes = 48.0 * kMiB;
constexpr double kPlainCopies = 0.7;
/** The fit lies at most 9 % under a measured peak, and under a 10-minute source's masters within
    7 % of them: the estimate keeps 15 % over it, 1.05 to 1.40 times the measured peaks (the most
    on the shortest sources, where a peak is a few hundred MB). */
constexpr double kMargin = 1.15;
// A damage stop alone on the pool holds, at its most, three more tries than the estimate counts
// (both children of the try it makes, and a try it may still keep). Fitted to the peaks of a
// programme whose stop makes four gentler tries (1 and 3 minutes: 306 and 614 MiB) and of the
// music-like programme, whose first master stands (216 and 464 MiB).
constexpr double kAheadTries = 3.0;
constexpr double kAheadBytes = 2.0 * kMiB;
constexpr double kAheadCopies = 1.36;

} // namespace

double MemoryBudget::masteringBytes(double decoded, double landed, double plain)
{
    return kMargin
        * (kProcessBytes + kSharedCopies * decoded + landed * (kLandedBytes + kLandedCopies * decoded)
           + plain * (kPlainBytes + kPlainCopies * decoded));
}

double MemoryBudget::peakBytes(double decoded, double landed, double plain)
{
    const double all = masteringBytes(decoded, landed, plain);
    if (landed + plain <= 0)
        return all;
    const double one = landed > 0 ? masteringBytes(decoded, 1, 0) : masteringBytes(decoded, 0, 1);
    return std::max(all, one + kMargin * kAheadTries * (kAheadBytes + kAheadCopies * decoded));
}

std::string MemoryBudget::masteringRefusal(const std::string& path, double decoded, std::size_t landed,
                                           std::size_t plain, std::optional<double> available, bool workersOption)
{
    // The masters that land in passes take more: they are the first of any count at once.
    const auto bytes = [&](std::size_t count) {
        const std::size_t heavy = std::min(landed, count);
        return masteringBytes(decoded, static_cast<double>(heavy), static_cast<double>(count - heavy));
    };
    const std::size_t count = landed + plain;
    const double needed = bytes(count);
    if (!available || needed <= *available)
        return {};
    std::size_t fit = count > 0 ? count - 1 : 0;
    while (fit > 0 && bytes(fit) > *available)
        --fit;
    std::string advice = "master a shorter file";
    if (fit > 0)
        advice = workersOption ? "make fewer masters at once: --workers " + std::to_string(fit)
                               : "ask for fewer targets at once: " + std::to_string(fit) + " fit";
    return refusal("mastering " + path, needed, available, advice);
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
