// A damage stop that makes four gentler masters, on a generated 44.1 kHz stereo programme of
// noise hits over a low tone and a line (the jobs tests' hits in noise), which the Extreme mode
// limits audibly at every try. Two cases: 3 minutes in full (three rounds), and 10 minutes of
// the command line beside ffmpeg alone (one round), for the longer programme's ratio. Side by
// side in one run:
// - in this process, on the master pool: the stop whole (the first master, its grading and the
//   four gentler tries), and the same target's first master alone (its grading included, under a
//   damage maximum it is within, so that it makes no gentler try); each the median of the rounds;
// - `vantrel-cli master --target extreme` beside ffmpeg's two loudnorm passes (a measuring pass,
//   then a linear pass with the measured values, to the same loudness and ceiling), as
//   master_ffmpeg_bench runs them; the median of the rounds.
// Counters: the seconds of each, their multiples of real time, the stop over the first master
// alone, the master over ffmpeg, the gentler tries made (in this process and by the command
// line), and the master's peak memory (beside what the run counts: the estimate with the tries
// made ahead and the renderings a grading keeps) and cores busy. Needs ffmpeg on PATH; the
// command-line program is taken from beside the bench or $VANTREL_CLI.
#include "bench/ChildRun.h"
#include "bench/FfmpegTwoPasses.h"
#include "bench/GeneratedWav.h"
#include "cli/MemoryBudget.h"
#include "jobs/MasterPool.h"
#include "jobs/tests/HitsInNoise.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;

/** The programme of `seconds`, in memory and as a WAV in the temporary folder. */
struct Programme {
    std::shared_ptr<const orvello::vantrel::SourceAudio> source;
    std::string file;
};

Programme programme(int seconds)
{
    const std::string name = "damage_stop_bench_" + std::to_string(seconds) + ".wav";
    Programme p;
    p.source = orvello::vantrel::hitsInNoise(seconds, name);
    const auto& channels = p.source->channels;
    p.file = bench::generatedWav(name, seconds, kRate, [&channels](std::int64_t n) {
        const auto i = static_cast<std::size_t>(n);
        return std::pair<float, float>(channels[0][i], channels[1][i]);
    });
    return p;
}

/** Waits for the stop's end and counts its gentler tries from the kept master's lines. */
class StopWatch : public orvello::vantrel::MasterObserver
{
public:
    void progress(const orvello::vantrel::MasterProgress&) override {}
    void mastered(orvello::vantrel::MasterResult) override {}
    void settled(orvello::vantrel::SettledResult) override {}
    void damaged(orvello::vantrel::DamageResult result) override { count(result.log); }
    void stopped(orvello::vantrel::StopResult result) override
    {
        count(result.log);
        if (result.master)
            count(result.master->log);
        end();
    }
    void fitted(orvello::vantrel::FitResult) override {}
    void failed(std::string, orvello::vantrel::FailReason) override { end(); }

    void await()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return ended; });
    }
    int tries() const { return lastTry; }

private:
    void count(const std::vector<orvello::vantrel::LogLine>& log)
    {
        static const std::regex line("^Damage stop, try ([0-9]+):");
        std::smatch match;
        for (const auto& l : log)
            if (std::regex_search(l.text, match, line))
                lastTry = std::max(lastTry, std::stoi(match[1].str()));
    }
    void end()
    {
        {
            const std::lock_guard lock(mutex);
            ended = true;
        }
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    int lastTry = 0;
};

/** One master of the programme on a pool of its own, as the command line makes it; its seconds
    and the gentler tries it made. */
std::pair<double, int> poolMaster(const std::shared_ptr<const orvello::vantrel::SourceAudio>& source,
                                  const std::optional<double>& damageMax)
{
    const auto start = std::chrono::steady_clock::now();
    auto watch = std::make_shared<StopWatch>();
    {
        orvello::vantrel::MasterPool pool(0);
        orvello::vantrel::MasterOrder order;
        order.target = "curve4Extreme";
        order.damageMax = damageMax;
        pool.enqueue(source, order, watch);
        watch->await();
    }
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), watch->tries()};
}

/** Arguments: the programme's seconds, the rounds, and whether the stop and the first master
    alone are timed in this process too (1) or the command line beside ffmpeg only (0). */
void damageStop(benchmark::State& state)
{
    const int seconds = static_cast<int>(state.range(0));
    const int roundsAsked = static_cast<int>(state.range(1));
    const bool inProcess = state.range(2) != 0;
    const Programme prog = programme(seconds);
    const std::string& file = prog.file;
    const auto folder = std::filesystem::temp_directory_path() / "damage_stop_bench";
    std::vector<double> stops, firsts;
    bench::SideBySideRounds rounds;
    int tries = 0;
    int masterTries = 0;
    for (auto _ : state) {
        for (int round = 0; round < roundsAsked; ++round) {
            if (inProcess) {
                const auto whole = poolMaster(prog.source, std::nullopt);
                const auto alone = poolMaster(prog.source, 4.0);
                stops.push_back(whole.first);
                firsts.push_back(alone.first);
                tries = whole.second;
            }

            // Extreme's loudness and ceiling.
            const bench::SideBySide run = bench::masterBesideFfmpeg("extreme", -7.0, -1.0, "pcm_s24le", file, folder);
            if (!run.error.empty()) {
                state.SkipWithError(run.error.c_str());
                return;
            }
            rounds.add(run);
            masterTries = std::max(masterTries, bench::gentlerTries(run.master.err));
        }
    }
    std::filesystem::remove_all(folder);
    const double stop = stops.empty() ? 0 : bench::median(stops);
    const double first = firsts.empty() ? 0 : bench::median(firsts);
    const double master = bench::median(rounds.master);
    const double ffmpeg = bench::median(rounds.ffmpeg);
    state.counters["gentler_tries"] = tries;
    state.counters["master_tries"] = masterTries;
    state.counters["stop_s"] = stop;
    state.counters["first_alone_s"] = first;
    state.counters["stop_over_first"] = first > 0 ? stop / first : 0;
    state.counters["stop_realtime_x"] = stop > 0 ? seconds / stop : 0;
    state.counters["master_s"] = master;
    state.counters["ffmpeg_s"] = ffmpeg;
    state.counters["master_over_ffmpeg"] = ffmpeg > 0 ? master / ffmpeg : 0;
    state.counters["master_peak_MiB"] = bench::median(rounds.peakMiB);
    // What the run counts at its peak, over the peak: the estimate with the stop's tries made
    // ahead or, where larger, what its search holds, and what the renderings the grading of the
    // try its search waits for keeps add (a raise of their own, granted as that grading begins).
    const double decoded = orvello::cli::MemoryBudget::decodedBytes(file);
    const double ahead = orvello::cli::MemoryBudget::peakBytes(decoded, 1, 0);
    const double estimate = masterTries > 0 ? std::max(ahead, orvello::cli::MemoryBudget::searchingBytes(decoded, 1))
            + orvello::cli::MemoryBudget::keepingBytes(decoded)
                                            : ahead;
    const double peak = bench::median(rounds.peakMiB) * 1024.0 * 1024.0;
    state.counters["master_estimate_x"] = peak > 0 ? estimate / peak : 0;
    state.counters["master_cores"] = bench::median(rounds.cores);
}

} // namespace

BENCHMARK(damageStop)
    ->Args({180, 3, 1})
    ->Args({600, 1, 0})
    ->ArgNames({"seconds", "rounds", "in_process"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

BENCHMARK_MAIN();
