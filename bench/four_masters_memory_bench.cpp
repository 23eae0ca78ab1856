// Four 5-minute masters at once (dense, spotify, cd, own) of a generated 44.1 kHz stereo
// music-like programme, by `vantrel-cli master` in a process of its own. Counters: the process's
// peak resident memory, the average cores busy (CPU seconds over wall seconds), wall seconds and
// the multiple of real time (four masters' audio over wall time); and the same for one cd master
// beside the decoded source's size, for the one-master memory multiple.
#include "bench/ChildRun.h"
#include "bench/MusicLikeWav.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 300;

const std::string& programme()
{
    static const std::string path = bench::musicLikeWav("four_masters_memory_bench.wav", kSeconds, kRate);
    return path;
}

void masters(benchmark::State& state, std::string targets, int count)
{
    const auto folder = std::filesystem::temp_directory_path() / "four_masters_memory_bench";
    bench::ChildCost run;
    for (auto _ : state) {
        std::filesystem::remove_all(folder);
        run = bench::runChild({bench::cliProgram(), "master", "--target", targets, "--out", folder.string(), programme()});
        if (run.code != 0) {
            state.SkipWithError(("master failed: " + run.err).c_str());
            return;
        }
    }
    std::filesystem::remove_all(folder);
    const double sourceMiB = static_cast<double>(kSeconds) * kRate * 2 * sizeof(float) / (1024.0 * 1024.0);
    state.counters["wall_s"] = run.wall;
    state.counters["realtime_x"] = run.wall > 0 ? kSeconds * count / run.wall : 0;
    state.counters["peak_MiB"] = run.peakMiB;
    state.counters["cores_busy"] = run.wall > 0 ? run.cpu / run.wall : 0;
    state.counters["peak_per_source"] = run.peakMiB / sourceMiB;
}

} // namespace

BENCHMARK_CAPTURE(masters, four, std::string("dense,spotify,cd,own"), 4)
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(masters, one_cd, std::string("cd"), 1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
