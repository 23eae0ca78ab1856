// One plain master per target ("spotify", "cd" and "maxDense") of a 3-minute stereo 44.1 kHz
// music-like programme through the engine's master job, from the order to `mastered`, with the
// session measuring the source itself. Each master is made twice: the counters give the seconds
// to `mastered`, whether both runs gave the same sample bytes, how far the delivery (measured by
// the project's loudness analyser) lies from the target, whether its true peak is at or under
// the ceiling, and the process's peak memory; the first run's job log says how the master was
// made. ffmpeg's two loudnorm passes over this very programme are timed by master_job_bench's
// loudnorm cases.
#include "EngineMaster.h"

#include "core/master/tests/LoadedSource.h"
#include "jobs/MasterJob.h"
#include "measure/LoudnessAnalyzer.h"
#include "measure/sources/PcmSource.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace orvello::vantrel;

constexpr std::uint32_t kRate = 44100;

std::shared_ptr<const SourceAudio> threeMinutes()
{
    static const std::shared_ptr<const SourceAudio> source =
        bench::engineSource(korvane::session::detail::musicLike(180, kRate, 0.25, true), kRate);
    return source;
}

void master(benchmark::State& state, const char* target)
{
    const auto source = threeMinutes();
    std::vector<std::uint64_t> hashes;
    double seconds = 0;
    MasterResult last;
    for (auto _ : state) {
        for (int run = 0; run < 2; ++run) {
            const auto start = std::chrono::steady_clock::now();
            const auto keeper = bench::engineMaster(source, target, start);
            if (!keeper->made) {
                state.SkipWithError(("no master: " + keeper->failure).c_str());
                return;
            }
            seconds += std::chrono::duration<double>(keeper->at - start).count();
            hashes.push_back(bench::hashOf(keeper->result.audio));
            last = std::move(keeper->result);
            if (run == 0)
                for (const LogLine& line : last.log)
                    std::printf("%7.2f %s\n", line.seconds, line.text.c_str());
        }
    }
    std::vector<const float*> pointers;
    for (const auto& channel : last.audio)
        pointers.push_back(channel.data());
    orvello::PcmSource pcm(last.sampleRate, pointers, static_cast<std::int64_t>(last.audio[0].size()));
    orvello::LoudnessAnalyzer analyzer;
    const orvello::AnalysisOutcome measured = analyzer.analyse(pcm, nullptr);
    const double lufs = measured.report.integrated.value_or(std::nan(""));
    const double tp = measured.report.truePeak.value_or(std::nan(""));
    state.counters["secondsToMastered"] = seconds / static_cast<double>(hashes.size());
    state.counters["realTimeMultiple"] = 180.0 / (seconds / static_cast<double>(hashes.size()));
    state.counters["sameBytes"] = hashes.size() == 2 && hashes[0] == hashes[1] ? 1 : 0;
    state.counters["lufs"] = lufs;
    state.counters["reportLufs"] = last.integratedLufs;
    state.counters["offTargetLu"] = lufs - last.targetLufs;
    state.counters["truePeakDbtp"] = tp;
    state.counters["underCeiling"] = tp <= last.ceilingDbtp ? 1 : 0;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peakMemoryMiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

} // namespace

BENCHMARK_CAPTURE(master, spotify, "spotify")->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(master, cd, "cd")->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(master, dense, "maxDense")->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
