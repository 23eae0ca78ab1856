// `vantrel-cli master` beside ffmpeg's two loudnorm passes (a measuring pass, then a linear pass
// with the measured values, to the same loudness and ceiling), on a generated 3-minute 44.1 kHz
// stereo music-like programme, for the cd, dense and spotify targets; each the median of three
// rounds in one run. Counters: the master's and ffmpeg's wall seconds, their multiples of real
// time, the ratio master / ffmpeg, and the master's peak memory and average cores busy.
// Needs ffmpeg on PATH; the command-line program is taken from beside the bench or $VANTREL_CLI.
#include "bench/ChildRun.h"
#include "bench/FfmpegTwoPasses.h"
#include "bench/MusicLikeWav.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 180;
constexpr int kRounds = 3;

const std::string& programme()
{
    static const std::string path = bench::musicLikeWav("master_ffmpeg_bench.wav", kSeconds, kRate);
    return path;
}

struct Target {
    const char* key;
    double lufs;
    double tp;
    const char* codec; ///< the word length the target delivers
};

void masterBesideFfmpeg(benchmark::State& state, Target target)
{
    const std::string& source = programme();
    const auto folder = std::filesystem::temp_directory_path() / ("master_ffmpeg_bench_" + std::string(target.key));
    bench::SideBySideRounds rounds;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const bench::SideBySide run
                = bench::masterBesideFfmpeg(target.key, target.lufs, target.tp, target.codec, source, folder);
            if (!run.error.empty()) {
                state.SkipWithError(run.error.c_str());
                return;
            }
            rounds.add(run);
        }
    }
    std::filesystem::remove_all(folder);
    const double master = bench::median(rounds.master);
    const double ffmpeg = bench::median(rounds.ffmpeg);
    state.counters["master_s"] = master;
    state.counters["ffmpeg_s"] = ffmpeg;
    state.counters["master_realtime_x"] = master > 0 ? kSeconds / master : 0;
    state.counters["ffmpeg_realtime_x"] = ffmpeg > 0 ? kSeconds / ffmpeg : 0;
    state.counters["ratio"] = ffmpeg > 0 ? master / ffmpeg : 0;
    state.counters["master_peak_MiB"] = bench::median(rounds.peakMiB);
    state.counters["master_cores"] = bench::median(rounds.cores);
}

} // namespace

BENCHMARK_CAPTURE(masterBesideFfmpeg, cd, Target{"cd", -10.0, -0.5, "pcm_s16le"})
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(masterBesideFfmpeg, dense, Target{"dense", -9.0, -1.0, "pcm_s24le"})
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(masterBesideFfmpeg, spotify, Target{"spotify", -14.0, -1.0, "pcm_s24le"})
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
