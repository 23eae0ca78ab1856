// The master command's run of four targets (dense, spotify, cd, own) of a generated 5-minute
// stereo 44.1 kHz music-like programme, from reading the file to the written masters, once with
// four workers and once with one. Counters: the process's peak memory after the run (the
// decoded source, every master's audio kept until its file is written, and the engine's caches),
// wall seconds, and whether both worker counts wrote byte-identical files.
#include "bench/MusicLikeWav.h"
#include "cli/master/MasterRun.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using orvello::cli::master::MasterAsk;
using orvello::cli::master::MasterRun;

constexpr int kRate = 44100;
constexpr int kSeconds = 300;

const std::string& programme()
{
    static const std::string path = bench::musicLikeWav("master_run_bench.wav", kSeconds, kRate);
    return path;
}

double peakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

std::string bytesOf(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/** The written files of each worker count, in job order. */
std::map<int, std::vector<std::string>> written;

void fourTargets(benchmark::State& state)
{
    const int workers = static_cast<int>(state.range(0));
    const std::string& source = programme();
    const auto out = std::filesystem::temp_directory_path() / ("master_run_bench_w" + std::to_string(workers));
    double seconds = 0;
    int made = 0;
    for (auto _ : state) {
        std::filesystem::remove_all(out);
        MasterAsk ask;
        ask.sources = {source};
        ask.targets = {"curve4Dense", "spotify", "cd", "own"};
        ask.out = out.string();
        ask.workers = workers;
        const auto start = std::chrono::steady_clock::now();
        const auto results = MasterRun(ask).run(nullptr, {});
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        written[workers].clear();
        made = 0;
        for (const auto& m : results) {
            written[workers].push_back(m.file.empty() ? std::string() : bytesOf(m.file));
            made += m.file.empty() ? 0 : 1;
            if (m.file.empty())
                state.SetLabel(m.name + ": " + m.problem);
        }
    }
    state.counters["masters_written"] = made;
    state.counters["wall_s"] = seconds;
    state.counters["realtime_x"] = kSeconds * 4 / seconds;
    state.counters["peak_MiB"] = peakMiB();
    if (written.count(1) && written.count(4))
        state.counters["same_bytes_1_and_4"] = written[1] == written[4] ? 1 : 0;
    std::filesystem::remove_all(out);
}

} // namespace

// Four workers first, so that the peak memory counter of that case is the run's own.
BENCHMARK(fourTargets)->Arg(4)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
