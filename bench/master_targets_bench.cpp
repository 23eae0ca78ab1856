// Every target of `vantrel-cli master --list` on a generated 3-minute 44.1 kHz stereo music-like
// programme, beside ffmpeg's two loudnorm passes (a measuring pass, then a linear pass with the
// measured values, to the target's loudness and ceiling), with and without a damage stop's tries
// made ahead (VANTREL_TRIES_AHEAD=off in the master's environment). Each round runs the master
// with tries ahead, the master without, then ffmpeg, so that the three share the machine's
// moments; the counters are the medians of three rounds. Run it under `taskset -c 0-4` for the
// five-core figures: the children keep the bench's processors.
// Counters per target: both masters' wall seconds, CPU seconds and peak memory, their ratios to
// ffmpeg, the ratio with over without (the goal: at most 1.05 where the first master stands),
// and the gentler tries the stop made (0: the first master stood). Needs ffmpeg on PATH; the
// command-line program is taken from beside the bench or $VANTREL_CLI.
#include "bench/ChildRun.h"
#include "bench/FfmpegTwoPasses.h"
#include "bench/MusicLikeWav.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 180;
constexpr int kRounds = 3;

const std::string& programme()
{
    static const std::string path = bench::musicLikeWav("master_targets_bench.wav", kSeconds, kRate);
    return path;
}

struct Target {
    std::string key;
    double lufs = -14.0;
    double tp = -1.0;
    std::string codec;
};

/** The targets as `master --list` prints them: key, name, loudness ("up to" for the modes),
    ceiling, rate and word length. */
std::vector<Target> listed()
{
    std::vector<Target> out;
    const bench::ChildCost list = bench::runChild({bench::cliProgram(), "master", "--list"});
    std::istringstream lines(list.out + list.err);
    static const std::regex row(R"(^(\S+)\s+.*?\s(-?[0-9]+\.[0-9])\s+(-?[0-9]+\.[0-9])\s+\S+\s+([0-9]+)\s*$)");
    std::string line;
    std::smatch m;
    while (std::getline(lines, line))
        if (std::regex_match(line, m, row))
            out.push_back(Target{m[1].str(), std::stod(m[2].str()), std::stod(m[3].str()),
                                 m[4].str() == "16" ? "pcm_s16le" : "pcm_s24le"});
    return out;
}

bench::ChildCost master(const Target& target, const std::filesystem::path& folder, bool ahead)
{
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    if (ahead)
        ::unsetenv("VANTREL_TRIES_AHEAD");
    else
        ::setenv("VANTREL_TRIES_AHEAD", "off", 1);
    bench::ChildCost run = bench::runChild({bench::cliProgram(), "master", "--target", target.key, "--out",
                                            folder.string(), programme()});
    ::unsetenv("VANTREL_TRIES_AHEAD");
    return run;
}

void targetBesideFfmpeg(benchmark::State& state, const Target& target)
{
    const auto folder = std::filesystem::temp_directory_path() / ("master_targets_bench_" + target.key);
    std::vector<double> wall[2], cpu[2], peak[2], ffmpeg;
    int tries[2] = {0, 0};
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            for (const bool ahead : {true, false}) {
                const bench::ChildCost run = master(target, folder, ahead);
                if (run.code != 0) {
                    state.SkipWithError(("master failed: " + run.err).c_str());
                    return;
                }
                wall[ahead].push_back(run.wall);
                cpu[ahead].push_back(run.cpu);
                peak[ahead].push_back(run.peakMiB);
                tries[ahead] = std::max(tries[ahead], bench::gentlerTries(run.err));
            }
            const bench::ChildCost two = bench::ffmpegTwoPasses(target.lufs, target.tp, target.codec, programme(),
                                                                (folder / "ffmpeg.wav").string());
            if (two.code != 0) {
                state.SkipWithError(("ffmpeg failed (is it installed?): " + two.err).c_str());
                return;
            }
            ffmpeg.push_back(two.wall);
        }
    }
    std::filesystem::remove_all(folder);
    const double f = bench::median(ffmpeg);
    const double with = bench::median(wall[1]);
    const double without = bench::median(wall[0]);
    state.counters["ffmpeg_s"] = f;
    state.counters["ahead_s"] = with;
    state.counters["none_s"] = without;
    state.counters["ahead_ratio"] = f > 0 ? with / f : 0;
    state.counters["none_ratio"] = f > 0 ? without / f : 0;
    state.counters["ahead_over_none"] = without > 0 ? with / without : 0;
    state.counters["ahead_cpu_s"] = bench::median(cpu[1]);
    state.counters["none_cpu_s"] = bench::median(cpu[0]);
    state.counters["ahead_peak_MiB"] = bench::median(peak[1]);
    state.counters["none_peak_MiB"] = bench::median(peak[0]);
    state.counters["tries"] = std::max(tries[0], tries[1]);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    for (const Target& target : listed())
        benchmark::RegisterBenchmark(("targetBesideFfmpeg/" + target.key).c_str(),
                                     [target](benchmark::State& state) { targetBesideFfmpeg(state, target); })
            ->Iterations(1)
            ->Unit(benchmark::kSecond)
            ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
