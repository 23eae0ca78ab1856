// `vantrel-cli master` beside ffmpeg's two loudnorm passes (a measuring pass, then a linear pass
// with the measured values, to the same loudness and ceiling), on a generated 3-minute 44.1 kHz
// stereo music-like programme, for the cd, dense and spotify targets; each the median of three
// rounds in one run. Counters: the master's and ffmpeg's wall seconds, their multiples of real
// time, the ratio master / ffmpeg, and the master's peak memory and average cores busy.
// Needs ffmpeg on PATH; the command-line program is taken from beside the bench or $VANTREL_CLI.
#include "bench/ChildRun.h"
#include "bench/MusicLikeWav.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <regex>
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

/** A number of loudnorm's JSON report on stderr; empty when absent. */
std::string measured(const std::string& report, const std::string& name)
{
    const std::regex pattern("\"" + name + "\"\\s*:\\s*\"([^\"]+)\"");
    std::smatch match;
    return std::regex_search(report, match, pattern) ? match[1].str() : std::string();
}

/** ffmpeg's two passes; their summed cost, or code -1 when a pass failed. */
bench::ChildCost ffmpegTwoPasses(const Target& t, const std::string& in, const std::string& out)
{
    const std::string aim = "I=" + std::to_string(t.lufs) + ":TP=" + std::to_string(t.tp) + ":LRA=20";
    bench::ChildCost first = bench::runChild({"ffmpeg", "-hide_banner", "-nostats", "-y", "-i", in, "-af",
                                              "loudnorm=" + aim + ":print_format=json", "-f", "null", "-"});
    if (first.code != 0)
        return first;
    const std::string filter = "loudnorm=" + aim + ":measured_I=" + measured(first.err, "input_i")
        + ":measured_TP=" + measured(first.err, "input_tp") + ":measured_LRA=" + measured(first.err, "input_lra")
        + ":measured_thresh=" + measured(first.err, "input_thresh") + ":offset=" + measured(first.err, "target_offset")
        + ":linear=true";
    std::filesystem::remove(out);
    bench::ChildCost second = bench::runChild(
        {"ffmpeg", "-hide_banner", "-nostats", "-y", "-i", in, "-af", filter, "-ar", "44100", "-c:a", t.codec, out});
    second.wall += first.wall;
    second.cpu += first.cpu;
    second.peakMiB = std::max(first.peakMiB, second.peakMiB);
    return second;
}

void masterBesideFfmpeg(benchmark::State& state, Target target)
{
    const std::string& source = programme();
    const auto folder = std::filesystem::temp_directory_path() / ("master_ffmpeg_bench_" + std::string(target.key));
    std::vector<double> ours, theirs, peaks, cores;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            std::filesystem::remove_all(folder);
            std::filesystem::create_directories(folder);
            const bench::ChildCost master = bench::runChild(
                {bench::cliProgram(), "master", "--target", target.key, "--out", folder.string(), source});
            if (master.code != 0) {
                state.SkipWithError(("master failed: " + master.err).c_str());
                return;
            }
            const bench::ChildCost ffmpeg = ffmpegTwoPasses(target, source, (folder / "ffmpeg.wav").string());
            if (ffmpeg.code != 0) {
                state.SkipWithError(("ffmpeg failed (is it installed?): " + ffmpeg.err).c_str());
                return;
            }
            ours.push_back(master.wall);
            theirs.push_back(ffmpeg.wall);
            peaks.push_back(master.peakMiB);
            cores.push_back(master.wall > 0 ? master.cpu / master.wall : 0);
        }
    }
    std::filesystem::remove_all(folder);
    const double master = bench::median(ours);
    const double ffmpeg = bench::median(theirs);
    state.counters["master_s"] = master;
    state.counters["ffmpeg_s"] = ffmpeg;
    state.counters["master_realtime_x"] = master > 0 ? kSeconds / master : 0;
    state.counters["ffmpeg_realtime_x"] = ffmpeg > 0 ? kSeconds / ffmpeg : 0;
    state.counters["ratio"] = ffmpeg > 0 ? master / ffmpeg : 0;
    state.counters["master_peak_MiB"] = bench::median(peaks);
    state.counters["master_cores"] = bench::median(cores);
}

} // namespace

BENCHMARK_CAPTURE(masterBesideFfmpeg, cd, Target{"cd", -10.0, -0.5, "pcm_s16le"})
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(masterBesideFfmpeg, dense, Target{"dense", -9.0, -1.0, "pcm_s24le"})
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(masterBesideFfmpeg, spotify, Target{"spotify", -14.0, -1.0, "pcm_s24le"})
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
