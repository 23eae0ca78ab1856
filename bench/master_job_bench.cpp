// One master of a 3-minute stereo 44.1 kHz music-like programme per manual target ("spotify",
// "ebu", "cd"), from MasterJob::begin to done through the job's 1,024-frame steps, beside ffmpeg's
// loudnorm run twice on the same programme (measure, then apply the measured values). Each master
// is made twice: the counters say whether both runs gave the same bytes, how far the delivery
// (re-measured by the project's meters) lies from the target, and whether its true peak is under
// the ceiling. The same programme is also mastered for "spotify" in the curveDense and curve3Dense
// loudness modes, whose tries land it more than once. A 5-minute master reports its planned storage
// and the peak memory with its source.
#include "GeneratedWav.h"
#include "PlanarReadings.h"

#include "core/master/MasterJob.h"
#include "core/mastering/landing/PassReadings.h"
#include "core/master/tests/LoadedSource.h"
#include "core/master/tests/RowStorage.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace korvane::session;
using korvane::mastering::StepResult;

constexpr std::uint32_t kRate = 44100;

/** The programme on the 16-bit grid (so that ffmpeg reads the very same samples from its WAV)
    in a session, with its loudness and true peak as the project's meters read them. */
struct Loaded : detail::LoadedSource {
    explicit Loaded(int seconds) : LoadedSource(detail::musicLike(seconds, kRate, 0.25, true), kRate)
    {
        const auto [lufs, peak] = bench::readings(samples.data(), 2, static_cast<std::int64_t>(frames), kRate);
        numbers[0].value = lufs;
        numbers[1].value = peak;
    }

    detail::MasterPlan plan(const char* target)
    {
        choose(target);
        return LoadedSource::plan();
    }

    /** The plan of `target` landed in `mode` instead of the target's own mode. */
    detail::MasterPlan plan(const char* target, LoudnessMode mode)
    {
        choose(target);
        Project project = session->project();
        session->place(project);
        project.targetEdits.loudnessMode = {mode, true};
        return detail::MasterJob::plan(*session, command::Master{}, project);
    }
};

Loaded& threeMinutes()
{
    static Loaded loaded(180);
    return loaded;
}

/** Runs a program (argv, no shell); answers its exit status and, when asked, its standard error. */
int runProgram(const std::vector<std::string>& args, std::string* errors)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    if (pipe(pipeFds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    close(pipeFds[0]);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (errors != nullptr)
        *errors = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/** The text value of "key" in loudnorm's JSON summary. */
std::string jsonValue(const std::string& text, const std::string& key)
{
    const auto at = text.rfind("\"" + key + "\"");
    if (at == std::string::npos)
        return {};
    const auto open = text.find('"', text.find(':', at) + 1);
    const auto close = text.find('"', open + 1);
    return open == std::string::npos || close == std::string::npos ? std::string{} : text.substr(open + 1, close - open - 1);
}

const std::map<std::string, std::pair<double, double>> kTargets = {
    {"spotify", {-14, -1}}, {"ebu", {-23, -1}}, {"cd", {-9, -0.3}}};

/** One master of the programme for `target`, in the target's own loudness mode or in `mode`. */
void masterIn(benchmark::State& state, const char* target, std::optional<LoudnessMode> mode)
{
    Loaded& s = threeMinutes();
    const detail::MasterPlan plan = mode ? s.plan(target, *mode) : s.plan(target);
    if (plan.answer != AnswerCode::Accepted) {
        state.SkipWithError("the master was refused by its plan");
        return;
    }
    std::vector<float> first;
    bool same = true;
    bool done = true;
    double seconds = 0;
    std::int32_t runs = 0;
    std::int64_t frames = 0;
    double lufs = 0;
    double peak = 0;
    double ceiling = 0;
    double aim = plan.landing.targetLufs;
    std::int32_t tries = 0;
    std::int32_t probes = 0;
    std::int32_t passes = 0;
    for (auto _ : state) {
        for (int run = 0; run < 2; ++run) {
            auto job = std::make_unique<detail::MasterJob>();
            detail::RowStorage row(plan);
            const auto start = std::chrono::steady_clock::now();
            if (!job->begin(*s.session, plan)) {
                state.SkipWithError("begin failed");
                return;
            }
            row.give(*job);
            StepResult r = StepResult::running;
            while (r == StepResult::running)
                r = job->step(1024);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            ++runs;
            done = done && r == StepResult::done;
            frames = job->deliveryFrames;
            const std::vector<float> bytes(job->delivery.get(), job->delivery.get() + 2 * frames);
            if (first.empty())
                first = bytes;
            else
                same = same && std::memcmp(first.data(), bytes.data(), bytes.size() * sizeof(float)) == 0;
            std::tie(lufs, peak) = bench::readings(job->delivery.get(), 2, frames, job->deliveryRate);
            ceiling = job->report.ceilingDbTp;
            aim = job->report.targetLufs;
            if (job->curveLanding)
                tries = job->curveLanding->begun;
            if (job->curveLanding && job->curveLanding->rule4.on) {
                probes = job->curveLanding->rule4.record.probes;
                passes = job->curveLanding->rule4.record.rowCount;
            }
        }
    }
    if (!done)
        state.SkipWithError("a master did not finish");
    state.counters["secondsPerMaster"] = seconds / runs;
    state.counters["xRealtime"] = (180.0 / (seconds / runs));
    if (plan.rule4) {
        state.counters["lufs"] = lufs;
        state.counters["underLoudnessCeiling"] = lufs <= plan.rule4Rules.ceilingLufs ? 1 : 0;
        state.counters["probes"] = probes;
        state.counters["landingPasses"] = passes;
    } else {
        state.counters["missLu"] = lufs - aim;
    }
    if (plan.curve)
        state.counters["curveTries"] = tries;
    state.counters["truePeakUnderCeiling"] = peak <= ceiling ? 1 : 0;
    state.counters["sameBytes"] = same ? 1 : 0;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peakMemoryMiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void master(benchmark::State& state, const char* target) { masterIn(state, target, std::nullopt); }

/** A rule-4 master as the front ends ask one for a menu target: the dense character's mode with
    the target's loudness and ceiling as the rule-4 target. */
void rule4Master(benchmark::State& state, const char* target)
{
    const auto [lufs, tp] = kTargets.at(target);
    threeMinutes().session->setRule4Target(lufs, tp);
    masterIn(state, target, LoudnessMode::curve4Dense);
    threeMinutes().session->setRule4Target(NAN, NAN);
}
void curveMaster(benchmark::State& state, LoudnessMode mode) { masterIn(state, "spotify", mode); }

void loudnorm(benchmark::State& state, const char* target)
{
    Loaded& s = threeMinutes();
    const std::int64_t frames = static_cast<std::int64_t>(s.samples.size() / 2);
    const std::string in = bench::generatedWav("master_job_bench.wav", 180, kRate, [&](std::int64_t n) {
        return std::pair<float, float>{s.samples[static_cast<std::size_t>(n)],
                                       s.samples[static_cast<std::size_t>(frames + n)]};
    });
    const std::string out = (std::filesystem::temp_directory_path() / "master_job_bench_out.wav").string();
    const auto [lufs, tp] = kTargets.at(target);
    const std::string aim = "loudnorm=I=" + std::to_string(lufs) + ":TP=" + std::to_string(tp) + ":LRA=11";
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::string summary;
        if (runProgram({"ffmpeg", "-hide_banner", "-nostats", "-y", "-i", in, "-af", aim + ":print_format=json", "-f",
                        "null", "-"},
                       &summary)
            != 0) {
            state.SkipWithError("ffmpeg is not installed or its measuring pass failed");
            return;
        }
        const std::string apply = aim + ":measured_I=" + jsonValue(summary, "input_i")
                                  + ":measured_TP=" + jsonValue(summary, "input_tp")
                                  + ":measured_LRA=" + jsonValue(summary, "input_lra")
                                  + ":measured_thresh=" + jsonValue(summary, "input_thresh")
                                  + ":offset=" + jsonValue(summary, "target_offset") + ":linear=true";
        if (runProgram({"ffmpeg", "-hide_banner", "-nostats", "-y", "-i", in, "-af", apply, "-ar", "44100", out},
                       nullptr)
            != 0) {
            state.SkipWithError("ffmpeg's applying pass failed");
            return;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["secondsBothPasses"] = seconds / static_cast<double>(state.iterations());
}

/** A 5-minute master with its source: the storage its plan prices, and the process's peak
    resident memory once it is done (run it on its own for a figure of this master alone). The
    master measures into its row's arrays, keeps its delivery and measures its crest late, as a
    session's master does. */
void fiveMinuteMaster(benchmark::State& state)
{
    Loaded s(300);
    const detail::MasterPlan plan = s.plan("spotify");
    if (plan.answer != AnswerCode::Accepted) {
        state.SkipWithError("the master was refused by its plan");
        return;
    }
    // The session holds its own copy of the source: the bench's goes before the master starts.
    const double source = static_cast<double>(s.samples.size() * sizeof(float));
    std::vector<float>().swap(s.samples);
    bool kept = false;
    for (auto _ : state) {
        detail::RowStorage row(plan);
        auto job = std::make_unique<detail::MasterJob>();
        if (!job->begin(*s.session, plan)) {
            state.SkipWithError("begin failed");
            return;
        }
        row.give(*job);
        while (job->step(1024) == StepResult::running) {
        }
        kept = job->keepDelivery();
        if (!job->beginLateCrest(kept)) {
            state.SkipWithError("the late crest did not start");
            return;
        }
        while (job->step(1024) == StepResult::running) {
        }
    }
    state.counters["lateCrestOnKeptCopy"] = kept ? 1 : 0;
    state.counters["plannedMiB"] = static_cast<double>(plan.storageBytes) / 1048576.0;
    state.counters["cacheMiB"] = static_cast<double>(plan.preLimiterCacheBytes) / 1048576.0;
    state.counters["sourceMiB"] = source / 1048576.0;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peakMemoryMiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

} // namespace

BENCHMARK_CAPTURE(master, spotify, "spotify")->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(master, ebu, "ebu")->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(master, cd, "cd")->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(rule4Master, spotify, "spotify")->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(rule4Master, ebu, "ebu")->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(rule4Master, cd, "cd")->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(curveMaster, curveDense, LoudnessMode::curveDense)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(curveMaster, curve3Dense, LoudnessMode::curve3Dense)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(loudnorm, spotify, "spotify")->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(loudnorm, ebu, "ebu")->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(loudnorm, cd, "cd")->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(fiveMinuteMaster)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
