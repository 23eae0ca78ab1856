// The needle analysis of a curve3 landing over the fine columns of a 10-minute 48 kHz master
// (1.2 M half-millisecond columns), as it runs once before every landing pass. Goal: under 1 s
// a call.
#include "core/master/Curve3Landing.h"
#include "core/planner/Rules.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using namespace korvane::session::detail;

/** Column peaks of a pinkish programme with a kick every half second and a few needles. */
std::vector<float> musicColumns(std::size_t columns, std::size_t width)
{
    std::vector<float> out(columns);
    std::uint32_t seed = 7;
    // The filter states live outside the column loop, so the noise runs on unbroken from one
    // column to the next.
    double b0 = 0, b1 = 0, b2 = 0;
    for (std::size_t c = 0; c < columns; ++c) {
        float peak = 0;
        for (std::size_t i = 0; i < width; ++i) {
            // The 32-bit seed wraps on overflow by design. Its upper 24 bits, 0 to 16777215, map
            // to -1 up to just under 1.
            seed = seed * 1664525u + 1013904223u;
            const double w = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
            b0 = 0.99765 * b0 + w * 0.0990460;
            b1 = 0.96300 * b1 + w * 0.2965164;
            b2 = 0.57000 * b2 + w * 1.0526913;
            const std::size_t frame = c * width + i;
            // Time since the last kick, for 48 kHz: the remainder restarts every 24000 frames. The
            // kick starts at 0.6 and has decayed to about 0.011 after 0.1 s.
            const double beat = static_cast<double>(frame % 24000) / 48000.0;
            const double kick = 0.6 * std::exp(-beat * 40.0);
            const double v = std::fabs((b0 + b1 + b2 + w * 0.1848) * 0.08) + kick;
            peak = std::max(peak, static_cast<float>(v));
        }
        // With half-millisecond columns this raises one column every 20 s, which makes 30 needles
        // in 1.2 million columns.
        if (c % 40000 == 123)
            peak *= 1.8f;
        out[c] = peak;
    }
    return out;
}

void needlesOfATenMinuteMaster(benchmark::State& state)
{
    // The call is fully qualified because the local of the same name is already in scope in its
    // own initializer and would hide the function.
    const CurveRules rules = curveRules(korvane::session::detail::rules().engine,
                                        korvane::session::LoudnessMode::curve3Dense);
    // At half a millisecond a column is 24 frames wide, so 28,800,000 frames give 1,200,000
    // columns.
    const std::int64_t width = curve3FineWidth(48000, rules.cutColumnMs);
    const std::int64_t frames = 600 * 48000;
    const auto count = static_cast<std::uint64_t>(curve3ColumnCount(48000, frames, width));
    const std::vector<float> columns = musicColumns(count, static_cast<std::size_t>(width));
    Curve3NeedleWork work;
    // Reserved once before the timed loop, so that the iterations share this storage and its
    // set-up stays out of the figure.
    if (!work.reserve(count)) {
        state.SkipWithError("no memory for the needle work");
        return;
    }
    const double seconds = static_cast<double>(width) / 48000.0;
    Curve3NeedleReport report;
    for (auto _ : state) {
        report = curve3Needles(rules, columns.data(), count, seconds, rules.cutEventsPerSecond, work);
        benchmark::DoNotOptimize(report);
    }
    state.counters["columns"] = static_cast<double>(count);
    state.counters["cutDb"] = report.cutDb;
    // The rate is iterations over time, and inverting it gives seconds per call: 4 iterations in 2
    // s make a rate of 2, shown as 0.5.
    state.counters["secondsPerCall"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate
                                                                 | benchmark::Counter::kInvert);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB. It is the peak of the whole process, so the column vector
    // counts too, beside the needle work's own bytes below.
    state.counters["peakRssMiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["needleMiB"] = static_cast<double>(curve3NeedleBytes(count)) / 1048576.0;
}

} // namespace

BENCHMARK(needlesOfATenMinuteMaster)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
