// Masters of a generated programme that hides its peaks between samples (decoded overs up to
// +3 dBFS, dense transients, 44.1 kHz stereo, 60 s), and of Debian's wesnoth-music frantic.ogg
// when it is installed, for every processed target, beside ffmpeg's two loudnorm passes to the
// same loudness and ceiling. Counters per target: the ceiling, the report's TP reading, the
// delivered file's 16x reading (the core's fine meter), the master's and ffmpeg's seconds.
// Needs ffmpeg on PATH; the command-line program is taken from beside the bench or $VANTREL_CLI.
#include "bench/ChildRun.h"
#include "bench/FfmpegTwoPasses.h"
#include "bench/GeneratedWav.h"

#include "core/analysis/FinePeakMeter.h"
#include "measure/sources/SourceReader.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 60;
const char* const kFrantic = "/usr/share/games/wesnoth/1.16/data/core/music/frantic.ogg";

/** A kick every half second, a bass, a chord and noise hits every eighth of a second, its
    peaks driven to about +3 dBFS: overs a decoder would hand on. */
const std::string& oversProgramme()
{
    static const std::string path = bench::generatedWav("master_ceiling_bench.wav", kSeconds, kRate, [](std::int64_t n) {
        static std::uint32_t noise = 1;
        const double t = static_cast<double>(n) / kRate;
        const double beat = std::fmod(t, 0.5);
        const double hit = std::fmod(t, 0.125);
        const double kick = std::sin(2 * M_PI * (50 + 90 * std::exp(-beat * 30)) * beat) * std::exp(-beat * 9);
        const double bass = 0.35 * std::sin(2 * M_PI * 55 * t);
        const double chord = 0.12 * (std::sin(2 * M_PI * 220 * t) + std::sin(2 * M_PI * 277.2 * t) + std::sin(2 * M_PI * 329.6 * t));
        noise = noise * 1664525u + 1013904223u;
        const double white = static_cast<double>(noise >> 8) / 8388608.0 - 1.0;
        const double hats = 0.9 * white * std::exp(-hit * 120);
        const double mix = 0.95 * (kick + bass + chord) + hats;
        return std::pair<float, float>(static_cast<float>(mix), static_cast<float>(0.9 * mix + 0.1 * hats));
    }, 32);
    return path;
}

/** The report's TP figure for the master of `file`, as it prints it; empty when absent. */
std::string reportedTp(const std::string& out)
{
    const auto at = out.find("  TP ");
    if (at == std::string::npos)
        return {};
    const auto from = out.find_first_not_of(' ', at + 5);
    const auto end = out.find('\n', at);
    return from == std::string::npos || from > end ? std::string() : out.substr(from, end - from);
}

/** The file's 16x reading by the core's fine meter, dBTP; NaN when it cannot be read. */
double fineReading(const std::filesystem::path& file)
{
    std::string error;
    const auto audio = orvello::vantrel::shell::SourceReader::read(file.string(), error);
    if (!audio || audio->channels.empty())
        return NAN;
    korvane::analysis::FinePeakMeter meter;
    const auto channels = static_cast<std::int32_t>(audio->channels.size());
    if (!meter.prepare(channels))
        return NAN;
    std::vector<const float*> at(audio->channels.size());
    for (std::size_t c = 0; c < at.size(); ++c)
        at[c] = audio->channels[c].data();
    meter.feed(at.data(), channels, static_cast<std::int32_t>(audio->channels[0].size()));
    meter.flush();
    return meter.peakDb();
}

struct Target {
    const char* key;
    double lufs;
    double tp;
    const char* codec;
};

void masterUnderCeiling(benchmark::State& state, const std::string& source, Target target)
{
    if (!std::filesystem::exists(source)) {
        state.SkipWithError(("not installed: " + source).c_str());
        return;
    }
    const auto folder = std::filesystem::temp_directory_path() / ("master_ceiling_bench_" + std::string(target.key));
    for (auto _ : state) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        const bench::ChildCost master
            = bench::runChild({bench::cliProgram(), "master", "--target", target.key, "--force", "--out", folder.string(), source});
        if (master.code != 0) {
            state.SkipWithError(("master failed: " + master.err).c_str());
            return;
        }
        const bench::ChildCost ffmpeg
            = bench::ffmpegTwoPasses(target.lufs, target.tp, target.codec, source, (folder / "ffmpeg.wav").string());
        if (ffmpeg.code != 0) {
            state.SkipWithError(("ffmpeg failed (is it installed?): " + ffmpeg.err).c_str());
            return;
        }
        double fine = NAN;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename() != "ffmpeg.wav")
                fine = fineReading(entry.path());
        state.SetLabel("TP " + reportedTp(master.out));
        state.counters["ceiling_dBTP"] = target.tp;
        state.counters["fine16x_dBTP"] = fine;
        state.counters["over_dB"] = fine - target.tp;
        state.counters["master_s"] = master.wall;
        state.counters["ffmpeg_s"] = ffmpeg.wall;
    }
    std::filesystem::remove_all(folder);
}

const Target kTargets[] = {
    {"clean", -11.0, -1.0, "pcm_s24le"}, {"dense", -9.0, -1.0, "pcm_s24le"},        {"extreme", -7.0, -1.0, "pcm_s24le"},
    {"cd", -10.0, -0.5, "pcm_s16le"},    {"club", -8.0, -1.0, "pcm_s24le"},         {"spotifyLoud", -11.0, -2.0, "pcm_s24le"},
    {"lp", -14.0, -3.0, "pcm_s24le"},    {"youtube", -14.0, -1.0, "pcm_s24le"},     {"deezer", -15.0, -1.0, "pcm_s24le"},
};

const int kRegistered = [] {
    for (const Target& t : kTargets) {
        benchmark::RegisterBenchmark((std::string("overs/") + t.key).c_str(),
                                     [t](benchmark::State& s) { masterUnderCeiling(s, oversProgramme(), t); })
            ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
        benchmark::RegisterBenchmark((std::string("frantic/") + t.key).c_str(),
                                     [t](benchmark::State& s) { masterUnderCeiling(s, kFrantic, t); })
            ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
    }
    return 0;
}();

} // namespace

BENCHMARK_MAIN();
