#pragma once

#include "measure/sources/WholeRead.h"

#include <cstddef>
#include <optional>
#include <string>

namespace orvello::cli {

/** The memory a long job may still take before it starts, so that a job too large for this
    computer is refused with a sentence rather than ended by the system half-way. */
class MemoryBudget
{
public:
    /** The bytes this process may still take: what the system has available (its available memory
        and free swap), and no more than a cgroup memory limit (a container's) leaves, nor than its
        address-space limit leaves once `threads` threads more have mapped their stacks (and their
        allocator arenas, unless boundArenas bounded them), over `mappedPerCounted`, the address
        space the job maps for each byte its estimate counts (kMappedPerCounted for a master run);
        none when unknown. */
    static std::optional<double> available(std::size_t threads = 0, double mappedPerCounted = 1.0);

    /** Under an address-space limit, has the allocator serve every thread from its one main
        arena, so that no thread reserves an arena of its own (64 MiB of address space each,
        mostly never used): true when it did. To be called at the program's start, before any
        thread is started; nothing without a limit. */
    static bool boundArenas();

    /** The address space a run maps at its peak for each byte the estimates below count, an
        address-space limit counting reserved and untouched pages too. Over the address space
        mapped before the run and its threads' stacks, the peaks (VmPeak) of masters under bounded
        arenas stand at 0.82 to 1.44 times what the run counts (raised for tries ahead and searching
        stops): one to four targets, with and without searching stops, on 1 to 10-minute sines,
        music-like programmes and noise hits; the most for four targets on a 5-minute sine, a
        single master's at most 1.23 times. */
    static constexpr double kMappedPerCounted = 1.75;

    /** The bytes that `path` takes decoded, as 32-bit float samples of every channel; what a WAV or
        AIFF file holds when its header claims more; 0 when it does not open (a file cut short
        among them) or cannot tell its length. */
    static double decodedBytes(const std::string& path);

    /** The bytes of an opened file's frames decoded, as 32-bit float samples of every channel. */
    static double decodedBytes(const ReaderForm& form);

    /** The peak memory of a run that makes, at once, `landed` masters that land in passes (the
        modes, the releases, own) and `plain` masters that land in one render (the services and
        the standards) of one source that takes `decoded` bytes decoded (see decodedBytes): the
        process, the decoded source with its measurement, each master's working copies and its
        damage grading, and a master landed in passes with its best try's copy written whole (as
        steady material has it written), with a margin. A damage stop's gentler tries, which land
        in passes (a service's too), are counted from its search on (searchingBytes). */
    static double masteringBytes(double decoded, double landed, double plain);

    /** The peak memory of such a run on a computer with memory to spare: a damage stop that has
        the pool alone makes gentler tries ahead of its search while the free memory holds them
        (vantrel::AheadTry::fits), at most vantrel::AheadTry::kMostHeld at once beside the master
        masteringBytes counts. The larger of masteringBytes and one master with its tries ahead.
        A run is refused by masteringBytes alone; it counts a source at peakBytes from the moment
        that source's stop makes a try ahead, which it makes only where the run's memory holds
        that count (MemoryAccount). A stop's search and its kept renderings are counted as raises
        of their own, as they begin (searchingBytes, keepingBytes). */
    static double peakBytes(double decoded, double landed, double plain);

    /** The peak memory of a run while `stops` damage stops of one source that takes `decoded`
        bytes decoded search at once: the process and the source as in masteringBytes, and each
        stop's graded first master (its audio, about the decoded source, with its records) beside
        the try it makes, a master that lands in passes whatever the target. The estimates above
        count a stop only as one master, and may count less than several stops searching at once.
        A run counts a source at no less than this from the moment its stops begin to search
        (MemoryAccount::searches); 0 for no stop. */
    static double searchingBytes(double decoded, int stops);

    /** What a run's peak rises by, beside searchingBytes, for each searching stop whose gradings
        keep their renderings (vantrel::AheadTry::keptBytesOf, about twice the decoded source):
        they are held only while a grading runs, when its try's rendering copies, which its
        master is counted for, are let go. A run grants this raise only where its budget holds
        it (MemoryAccount::keeps). */
    static double keepingBytes(double decoded);

    /** Empty when `landed` and `plain` masters made at once of the file at `path` (see
        masteringBytes) fit in `available` (or that is unknown); else the refusal sentence of
        `refusal` for "mastering <path>", whose advice names fewer masters at once only where
        they would fit: "make fewer masters at once: --workers N" when the asker has that option,
        "ask for fewer targets at once: N fit" when not; "master a shorter file" otherwise. */
    static std::string masteringRefusal(const std::string& path, double decoded, std::size_t landed,
                                        std::size_t plain, std::optional<double> available, bool workersOption);

    /** Empty when `needed` bytes fit in `available` (or that is unknown), else the sentence
        "<doing> needs about X GB of memory, more than the Y GB this computer has free; <advice>". */
    static std::string refusal(const std::string& doing, double needed, std::optional<double> available,
                               const std::string& advice);
};

} // namespace orvello::cli
