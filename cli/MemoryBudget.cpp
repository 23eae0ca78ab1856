#include "cli/MemoryBudget.h"

#include "jobs/AheadTry.h"
#include "jobs/FreeMemory.h"
#include "measure/sources/SourceReader.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace orvello::cli {

namespace {

std::string gigabytes(double bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
    return text;
}

/** Set once boundArenas has bounded the allocator's arenas to one. */
std::atomic<bool> arenasBounded{false};

/** The address space one more thread maps: its stack, of the size new threads take, with its
    guard page, and, unless the arenas are bounded, the arena the allocator reserves for it. */
double threadAddressSpace()
{
    constexpr double kArenaBytes = 64.0 * 1024.0 * 1024.0;
    std::size_t stack = 8u * 1024u * 1024u;
    pthread_attr_t attributes;
    if (::pthread_getattr_default_np(&attributes) == 0)
    {
        std::size_t size = 0;
        if (::pthread_attr_getstacksize(&attributes, &size) == 0 && size > 0)
            stack = size;
        ::pthread_attr_destroy(&attributes);
    }
    const double page = static_cast<double>(::sysconf(_SC_PAGESIZE));
    return static_cast<double>(stack) + page + (arenasBounded.load() ? 0.0 : kArenaBytes);
}

} // namespace

bool MemoryBudget::boundArenas()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return false;
    // Every thread then shares the main arena's lock; the large blocks of audio are mapped
    // apart from any arena, and the small ones mostly come from each thread's own cache.
    if (::mallopt(M_ARENA_MAX, 1) != 1)
        return false;
    arenasBounded.store(true);
    return true;
}

std::optional<double> MemoryBudget::available(std::size_t threads, double mappedPerCounted)
{
    std::optional<double> free;
    if (const auto memory = vantrel::FreeMemory::field("/proc/meminfo", "MemAvailable"))
        free = *memory + vantrel::FreeMemory::field("/proc/meminfo", "SwapFree").value_or(0.0);
    const auto least = [&free](std::optional<double> left) {
        if (left)
            free = free ? std::min(*free, *left) : *left;
    };
    if (const auto left = vantrel::FreeMemory::addressLeft(threadAddressSpace() * static_cast<double>(threads)))
        least(*left / mappedPerCounted);
    // A container's memory limit ends the process as surely as the system's memory does.
    least(vantrel::FreeMemory::groupLeft());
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

// A master run's peak resident memory where it makes no tries ahead, fitted to the peaks
// bench/master_memory_bench measures: one and four masters at once of 1, 3 and 10-minute sources
// (modes, releases and services) of a music-like programme whose damage stops keep the first
// master, of noise hits whose stops make gentler tries, and of music under the noise hits, whose
// stops fire at once. The process with its pool, the decoded source with its shared measurement,
// and each master's working copies while it runs: its renders and passes, its delivery, its
// damage grading and its stop's own tries. A stop holds its graded first master while it makes
// its tries, so several stops at once hold more than the masters alone: the copies per master
// at once are fitted to four masters whose stops fire together, and reach the 2,232 MiB four
// 10-minute masters of real music were measured at.
constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kProcessBytes = 59.93 * kMiB;
constexpr double kSharedCopies = 0.458;
constexpr double kLandedBytes = 4.067 * kMiB;
constexpr double kLandedCopies = 2.677;
constexpr double kPlainBytes = 16.97 * kMiB;
constexpr double kPlainCopies = 1.6;
/** The estimates keep 5 % over the fits. Without tries ahead, the estimate is 1.05 to 1.35 times
    the peaks of one master that lands in passes (a steady sine's, whose landing writes its best
    try's copy, to the music-like programme's; a stop that fires holds no more than one that
    does not), 1.05 to 1.33 times a service's, 1.21 to 1.37 times four masters' of the music-like
    programme and 1.05 to 1.31 times four whose stops fire together. A single 3-hour master is
    estimated at 16.6 GB. */
constexpr double kMargin = 1.05;
/** A searching stop's graded first master beside its try: its audio, in decoded sources, and
    its records. */
constexpr double kFirstMasterBytes = 20.0 * kMiB;
constexpr double kFirstMasterCopies = 1.0;
/** A landing's copy of its best try, the delivered audio (about the decoded source: the targets
    that land in passes deliver at the source's rate, or CD's 44.1 kHz). Its pages take memory
    only once a landing writes it: when a curve landing makes another try after a best one, or
    its loudness ceiling pulls the landed master down. Steady material does so, a 997 Hz sine
    among it (one master's peak 1.0 decoded source higher than the music-like programme's);
    the fits above come from material that seldom does. Several masters at once are fitted to
    stops that hold more than it, so a run counts it as one master's, beside no other. */
constexpr double kBestTryCopies = 1.0;
/** What a grading that keeps its renderings holds over the rendering copies it lets go. Real
    music lets go of less than noise hits do: four 10-minute masters of it, three stops
    searching at once, peaked at 2,977 MiB keeping their renderings (2,273 MiB rendering them
    twice), over a count of a quarter of a decoded source a stop. */
constexpr double kKeepingBytes = 35.0 * kMiB;
constexpr double kKeepingCopies = 0.6;

/** The fitted peak of `landed` and `plain` masters at once, margin aside. */
double fitted(double decoded, double landed, double plain)
{
    return kProcessBytes + kSharedCopies * decoded + landed * (kLandedBytes + kLandedCopies * decoded)
        + plain * (kPlainBytes + kPlainCopies * decoded);
}

/** One master that lands in passes, with its best try's copy written where the run holds a
    master that lands in passes (`landed`), margin aside. A master that lands in one render
    holds no copy. */
double oneLanded(double decoded, double landed)
{
    return fitted(decoded, 1, 0) + (landed > 0 ? kBestTryCopies * std::max(decoded, 0.0) : 0.0);
}

} // namespace

double MemoryBudget::masteringBytes(double decoded, double landed, double plain)
{
    // A master landed in passes may write its best try's copy. A service lands in one render;
    // its damage stop's gentler tries, which land in passes, begin only once the stop searches,
    // and the run is counted for them from then on (searchingBytes; peakBytes for tries ahead).
    const double one = landed > 0 ? oneLanded(decoded, landed) : 0.0;
    return kMargin * std::max(fitted(decoded, landed, plain), one);
}

double MemoryBudget::peakBytes(double decoded, double landed, double plain)
{
    const double all = masteringBytes(decoded, landed, plain);
    if (landed + plain <= 0)
        return all;
    // A damage stop makes tries ahead only once it has the pool alone, the other masters ended:
    // one master beside the tries its stop may hold at once, each a master of its own.
    return std::max(all, kMargin * oneLanded(decoded, landed)
                             + kMargin * vantrel::AheadTry::kMostHeld * vantrel::AheadTry::bytesOf(decoded));
}

double MemoryBudget::searchingBytes(double decoded, int stops)
{
    // Fitted with keepingBytes to the peaks of bench/master_memory_bench's runs whose stops
    // search: one, three and four targets on 1, 3 and 10 minutes of noise hits and of music
    // under them, with and without tries ahead, keeping their renderings or rendering them twice.
    // The run's count stands at 1.07 to 1.43 times each of those peaks.
    if (stops <= 0)
        return 0.0;
    const double d = std::max(decoded, 0.0);
    const double n = static_cast<double>(stops);
    return kMargin * (fitted(d, n, 0) + n * (kFirstMasterBytes + kFirstMasterCopies * d));
}

double MemoryBudget::keepingBytes(double decoded)
{
    return kMargin * (kKeepingBytes + kKeepingCopies * std::max(decoded, 0.0));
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
