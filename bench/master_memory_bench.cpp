// The memory of `vantrel-cli master` beside the estimate it checks before it starts: one and four
// masters at once of 1, 3, 10 and 60-minute sources (a generated 44.1 kHz stereo music-like
// programme), for a mode (dense), a release (cd, club), a service (spotify) and a mode whose
// damage stop makes gentler tries (extreme), each in a process of its own. Counters: the process's
// peak resident memory, the estimate the run is refused by, the estimate over the peak, the
// estimate with a damage stop's tries made ahead (the peak where memory is to spare) and it over
// the peak (it must stay within 1.5x of the peak and not below it; the first may be below it
// by the tries made ahead, which are made only in free memory), the decoded source's size, the
// number of gentler tries the report names, and wall seconds. The 60-minute cases take 7 to 11
// minutes each; filter them out (--benchmark_filter='_(1|3|10)min') for a quicker table.
#include "bench/ChildRun.h"
#include "bench/MusicLikeWav.h"
#include "cli/MemoryBudget.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

namespace {

constexpr int kRate = 44100;

const std::string& programme(int minutes)
{
    static std::map<int, std::string> made;
    auto& path = made[minutes];
    if (path.empty())
        path = bench::musicLikeWav("master_memory_bench_" + std::to_string(minutes) + ".wav", minutes * 60, kRate);
    return path;
}

std::size_t countOf(const std::string& text, const std::string& word)
{
    std::size_t n = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size()))
        ++n;
    return n;
}

void masters(benchmark::State& state, int minutes, std::string targets, int landed, int plain)
{
    const std::string& source = programme(minutes);
    const auto folder = std::filesystem::temp_directory_path() / "master_memory_bench";
    bench::ChildCost run;
    for (auto _ : state) {
        std::filesystem::remove_all(folder);
        run = bench::runChild({bench::cliProgram(), "master", "--target", targets, "--out", folder.string(), source});
        if (run.code != 0) {
            state.SkipWithError(("master failed: " + run.err).c_str());
            return;
        }
    }
    std::filesystem::remove_all(folder);
    const double decoded = orvello::cli::MemoryBudget::decodedBytes(source);
    const double estimate = orvello::cli::MemoryBudget::masteringBytes(decoded, landed, plain);
    const double withAhead = orvello::cli::MemoryBudget::peakBytes(decoded, landed, plain);
    const double peak = run.peakMiB * 1024.0 * 1024.0;
    state.counters["peak_MiB"] = run.peakMiB;
    state.counters["estimate_MiB"] = estimate / (1024.0 * 1024.0);
    state.counters["estimate_x"] = peak > 0 ? estimate / peak : 0;
    state.counters["ahead_MiB"] = withAhead / (1024.0 * 1024.0);
    state.counters["ahead_x"] = peak > 0 ? withAhead / peak : 0;
    state.counters["decoded_MiB"] = decoded / (1024.0 * 1024.0);
    state.counters["tries"] = static_cast<double>(countOf(run.err, "gentler"));
    state.counters["wall_s"] = run.wall;
}

} // namespace

#define MEMORY_CASES(minutes)                                                                                          \
    BENCHMARK_CAPTURE(masters, one_dense_##minutes##min, minutes, std::string("dense"), 1, 0)                              \
        ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();                                                      \
    BENCHMARK_CAPTURE(masters, one_cd_##minutes##min, minutes, std::string("cd"), 1, 0)                                    \
        ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();                                                      \
    BENCHMARK_CAPTURE(masters, one_spotify_##minutes##min, minutes, std::string("spotify"), 0, 1)                          \
        ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();                                                      \
    BENCHMARK_CAPTURE(masters, one_extreme_##minutes##min, minutes, std::string("extreme"), 1, 0)                          \
        ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();                                                      \
    BENCHMARK_CAPTURE(masters, four_##minutes##min, minutes, std::string("dense,extreme,club,spotify"), 3, 1)              \
        ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

MEMORY_CASES(1)
MEMORY_CASES(3)
MEMORY_CASES(10)
MEMORY_CASES(60)

BENCHMARK_MAIN();
