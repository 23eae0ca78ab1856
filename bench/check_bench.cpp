// `vantrel-cli check` of a generated 10-minute 44.1 kHz stereo music-like programme, the median
// of three rounds in one run. Counters: wall seconds, seconds per minute of audio, the multiple
// of real time, average cores busy and peak memory. Run it under taskset to give it a number of
// cores. The command-line program is taken from beside the bench or $VANTREL_CLI.
#include "bench/ChildRun.h"
#include "bench/MusicLikeWav.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 600;
constexpr int kRounds = 3;

void checkTenMinutes(benchmark::State& state)
{
    static const std::string source = bench::musicLikeWav("check_bench.wav", kSeconds, kRate);
    std::vector<double> walls, peaks, cores;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const bench::ChildCost check = bench::runChild({bench::cliProgram(), "check", source});
            if (check.code != 0) {
                state.SkipWithError(("check failed: " + check.err).c_str());
                return;
            }
            walls.push_back(check.wall);
            peaks.push_back(check.peakMiB);
            cores.push_back(check.wall > 0 ? check.cpu / check.wall : 0);
        }
    }
    const double wall = bench::median(walls);
    state.counters["check_s"] = wall;
    state.counters["s_per_audio_minute"] = wall / (kSeconds / 60.0);
    state.counters["realtime_x"] = wall > 0 ? kSeconds / wall : 0;
    state.counters["cores"] = bench::median(cores);
    state.counters["peak_MiB"] = bench::median(peaks);
}

} // namespace

BENCHMARK(checkTenMinutes)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
