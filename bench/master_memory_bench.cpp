// The memory of `vantrel-cli master` beside the estimates it checks before it starts: one and
// four masters at once of 1, 3, 10 and 60-minute sources (a generated 44.1 kHz stereo music-like
// programme, whose damage stops keep the first master), for a mode (dense), a release (cd, club),
// a service (spotify) and extreme; extreme alone, spotify alone (whose stop keeps the first
// master), Spotify Loud alone and the four at once on 1, 3 and 10 minutes of noise hits, whose
// damage stops make gentler tries; extreme, club and Spotify Loud at once on the noise hits, whose
// three stops all search at once; and extreme alone and the four
// at once on the music-like programme under the noise hits, whose stops fire at once (several of
// them at once among the four); and cd alone on 3 and 10 minutes of a steady sine, whose landing
// writes its best try's copy. Each run is a process of its own. Counters: the process's peak
// resident memory; the estimate a run is refused by (masteringBytes: at or over the peak made
// with no tries ahead, as where memory is short; VANTREL_TRIES_AHEAD=off in the bench's
// environment measures that peak) and it over the peak; the estimate with a damage stop's tries
// held ahead (peakBytes: at or over the peak where memory is to spare) and it over the peak; the
// estimate the run counts itself to by its end (counted: masteringBytes, raised to peakBytes
// where a damage stop searched, the only stops that make tries ahead, and tries ahead pay in this
// environment; the run makes a try ahead only once its count so raised fits its memory; at no
// less than what its stops hold searching at once from their search on, each its first master
// beside its try (MemoryBudget::searchingBytes); and by what the renderings one grading of each
// searching stop keeps add to the peak, a raise the run grants as that grading begins,
// MemoryBudget::keepingBytes) and it over the peak; the decoded source's size, the most gentler
// tries a master made, and wall seconds. The goal of the counted estimate over its peak, in every case: from 1 to 1.5. The
// 60-minute cases take 10 minutes and more each; filter them out
// (--benchmark_filter='_(1|3|10)min/') for a quicker table.
#include "bench/ChildRun.h"
#include "bench/GeneratedWav.h"
#include "bench/MusicLikeWav.h"
#include "cli/MemoryBudget.h"
#include "jobs/AheadTry.h"
#include "jobs/tests/HitsInNoise.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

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

/** Noise hits over a low tone and a line, which the loud targets limit audibly: their damage
    stops make gentler tries. */
const std::string& hits(int minutes)
{
    static std::map<int, std::string> made;
    auto& path = made[minutes];
    if (path.empty()) {
        const std::string name = "master_memory_bench_hits_" + std::to_string(minutes) + ".wav";
        const auto audio = orvello::vantrel::hitsInNoise(minutes * 60.0, name);
        path = bench::generatedWav(name, minutes * 60, kRate, [&](std::int64_t n) {
            const auto i = static_cast<std::size_t>(n);
            return std::pair<float, float>(audio->channels[0][i], audio->channels[1][i]);
        });
    }
    return path;
}

/** The music-like programme at a fifth of its level under the noise hits: music whose damage
    stops fire at once, at the first master's grading. */
const std::string& musicWithHits(int minutes)
{
    static std::map<int, std::string> made;
    auto& path = made[minutes];
    if (path.empty()) {
        const std::string name = "master_memory_bench_mixed_" + std::to_string(minutes) + ".wav";
        const int seconds = minutes * 60;
        const std::vector<float> music = korvane::session::detail::musicLike(seconds, kRate, 0.25, true);
        const std::size_t frames = music.size() / 2;
        const auto audio = orvello::vantrel::hitsInNoise(seconds, name);
        path = bench::generatedWav(name, seconds, kRate, [&](std::int64_t n) {
            const auto i = static_cast<std::size_t>(n);
            return std::pair<float, float>(0.2f * music[i] + audio->channels[0][i],
                                           0.2f * music[frames + i] + audio->channels[1][i]);
        });
    }
    return path;
}

/** A -20 dBFS 997 Hz sine in both channels: steady material, whose landing writes its best
    try's copy whole. */
const std::string& sine(int minutes)
{
    static std::map<int, std::string> made;
    auto& path = made[minutes];
    if (path.empty())
        path = bench::generatedWav("master_memory_bench_sine_" + std::to_string(minutes) + ".wav", minutes * 60, kRate,
                                   [](std::int64_t n) {
                                       const double t = static_cast<double>(n) / kRate;
                                       const auto v = static_cast<float>(0.1 * std::sin(2.0 * M_PI * 997.0 * t));
                                       return std::pair<float, float>(v, v);
                                   });
    return path;
}

/** The targets whose damage stops made gentler tries, from the progress lines of `text`. */
int searchingStops(const std::string& text)
{
    static const std::regex line(R"(\]\s+(.+?)\s+bar\s.*Gentler: try)");
    std::set<std::string> names;
    for (std::sregex_iterator at(text.begin(), text.end(), line), end; at != end; ++at)
        names.insert((*at)[1].str());
    return static_cast<int>(names.size());
}

void measured(benchmark::State& state, const std::string& source, const std::string& targets, int landed, int plain)
{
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
    const int tries = bench::gentlerTries(run.err);
    const int searching = searchingStops(run.err);
    // A try ahead begins only once the stop is sure to search, which then makes gentler tries.
    double counted = tries > 0 && orvello::vantrel::AheadTry::pays() ? withAhead : estimate;
    // From their search on, the stops are counted at no less than what they hold searching at
    // once, and each one's grading of the try it waits for keeps its renderings (a 44.1 kHz
    // source), counted as a raise of its own.
    counted = std::max(counted, orvello::cli::MemoryBudget::searchingBytes(decoded, searching))
        + searching * orvello::cli::MemoryBudget::keepingBytes(decoded);
    const double peak = run.peakMiB * 1024.0 * 1024.0;
    state.counters["peak_MiB"] = run.peakMiB;
    state.counters["estimate_MiB"] = estimate / (1024.0 * 1024.0);
    state.counters["estimate_x"] = peak > 0 ? estimate / peak : 0;
    state.counters["ahead_MiB"] = withAhead / (1024.0 * 1024.0);
    state.counters["ahead_x"] = peak > 0 ? withAhead / peak : 0;
    state.counters["counted_MiB"] = counted / (1024.0 * 1024.0);
    state.counters["counted_x"] = peak > 0 ? counted / peak : 0;
    state.counters["decoded_MiB"] = decoded / (1024.0 * 1024.0);
    state.counters["tries"] = tries;
    state.counters["searching_stops"] = searching;
    state.counters["wall_s"] = run.wall;
}

void masters(benchmark::State& state, int minutes, std::string targets, int landed, int plain)
{
    measured(state, programme(minutes), targets, landed, plain);
}

void sineMasters(benchmark::State& state, int minutes, std::string targets, int landed, int plain)
{
    measured(state, sine(minutes), targets, landed, plain);
}

void hitMasters(benchmark::State& state, int minutes, std::string targets, int landed, int plain)
{
    measured(state, hits(minutes), targets, landed, plain);
}

void mixedMasters(benchmark::State& state, int minutes, std::string targets, int landed, int plain)
{
    measured(state, musicWithHits(minutes), targets, landed, plain);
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

#define HITS_CASES(minutes)                                                                                            \
    BENCHMARK_CAPTURE(hitMasters, one_extreme_hits_##minutes##min, minutes, std::string("extreme"), 1, 0)                 \
        ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();                                                      \
    BENCHMARK_CAPTURE(hitMasters, one_spotify_hits_##minutes##min, minutes, std::string("spotify"), 0, 1)                 \
        ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();                                                      \
    BENCHMARK_CAPTURE(hitMasters, one_spotifyLoud_hits_##minutes##min, minutes, std::string("spotifyLoud"), 0, 1)         \
        ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();                                                      \
    BENCHMARK_CAPTURE(hitMasters, four_hits_##minutes##min, minutes, std::string("dense,extreme,club,spotify"), 3, 1)      \
        ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Several targets whose damage stops all fire, on the noise hits: each stop searches at once.
#define FIRING_CASES(minutes)                                                                                          \
    BENCHMARK_CAPTURE(hitMasters, three_firing_hits_##minutes##min, minutes, std::string("extreme,club,spotifyLoud"),   \
                      2, 1)                                                                                            \
        ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

#define MIXED_CASES(minutes)                                                                                           \
    BENCHMARK_CAPTURE(mixedMasters, one_extreme_mixed_##minutes##min, minutes, std::string("extreme"), 1, 0)              \
        ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();                                                      \
    BENCHMARK_CAPTURE(mixedMasters, four_mixed_##minutes##min, minutes, std::string("dense,extreme,club,spotify"), 3, 1)  \
        ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A steady sine, whose landings write their best try's copy.
#define SINE_CASES(minutes)                                                                                            \
    BENCHMARK_CAPTURE(sineMasters, one_cd_sine_##minutes##min, minutes, std::string("cd"), 1, 0)                          \
        ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

MEMORY_CASES(1)
MEMORY_CASES(3)
MEMORY_CASES(10)
MEMORY_CASES(60)
HITS_CASES(1)
HITS_CASES(3)
HITS_CASES(10)
FIRING_CASES(1)
FIRING_CASES(3)
FIRING_CASES(10)
MIXED_CASES(1)
MIXED_CASES(3)
MIXED_CASES(10)
SINE_CASES(3)
SINE_CASES(10)

BENCHMARK_MAIN();
