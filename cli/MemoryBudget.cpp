#include "cli/MemoryBudget.h"

#include "jobs/FreeMemory.h"
#include "measure/sources/SourceReader.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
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
    // A container's memory limit ends the process as surely as the system's memory does.
    std::ifstream in("/proc/self/cgroup");
    std::ostringstream text;
    text << in.rdbuf();
    if (const std::optional<double> left = vantrel::FreeMemory::groupLeft(text.str(), "/sys/fs/cgroup"))
        free = free ? std::min(*free, *left) : *left;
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

// A master run's peak resident memory, fitted to the peaks bench/master_memory_bench measures:
// one and four masters at once of 1, 3, 10 and 60-minute sources (modes, releases and services),
// of a music-like programme whose damage stops keep the first master and of noise hits whose
// stops keep a gentler try. The process with its pool, the decoded source with its shared
// measurement, and each master's working copies while it runs (its renders and passes, its
// delivery, its damage grading and its stop's tries; a master handed over, and a stop's kept
// try, are written ahead and not held). A master landed in passes keeps about three times the
// copies of one landed in a single render; what a master holds beside the source is small, so
// the source's own share and the process's dominate a short source's peak.
constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kProcessBytes = 122.0 * kMiB;
constexpr double kSharedCopies = 1.31;
constexpr double kLandedBytes = 12.0 * kMiB;
constexpr double kLandedCopies = 2.0;
constexpr double kPlainBytes = 4.5 * kMiB;
constexpr double kPlainCopies = 0.59;
/** The estimate keeps 15 % over the fit. It is at or over every peak measured without tries made
    ahead, so that a run it accepts where memory is short does not die; four masters at once make
    none (no stop has the pool alone until the others end), and are estimated at 1.13 to 1.24
    times the noise hits' peaks and 1.25 to 1.43 times the music-like programme's. A single
    3-hour master is estimated at 14.7 GB. */
constexpr double kMargin = 1.15;
// A damage stop alone on the pool holds, at its most, three more tries than the estimate counts
// (the try it makes and both of its children, beside the first master's grading or the try it
// waits for), made only in free memory; a try is a master of its own kind. Fitted to the peaks
// with the tries made ahead: at or over the noise hits', whose tries go on to the end (1.04 to
// 1.20 times them), and within 1.45 times the music-like programme's, whose tries the first
// master's grade lets go early (1.15 to 1.45 times them, the services' 1.15 to 1.24).
constexpr double kAheadTries = 3.0;
constexpr double kAheadLandedBytes = 9.0 * kMiB;
constexpr double kAheadLandedCopies = 1.16;
constexpr double kAheadPlainBytes = 22.0 * kMiB;
constexpr double kAheadPlainCopies = 0.7;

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
    const bool landedOne = landed > 0;
    const double one = landedOne ? masteringBytes(decoded, 1, 0) : masteringBytes(decoded, 0, 1);
    const double tryBytes = landedOne ? kAheadLandedBytes + kAheadLandedCopies * decoded
                                      : kAheadPlainBytes + kAheadPlainCopies * decoded;
    return std::max(all, one + kMargin * kAheadTries * tryBytes);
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
