// The limiter's gain stage alone (peaks, peak clipper, gain computer, look-ahead delays) on the
// core's music-like programme driven into it and brought up x4, in blocks of the chain's 256
// frames, in nanoseconds per oversampled frame: with and without the peak clipper, the dual
// release and the traces, at two drives. Each case also prints a hash of everything the stage
// writes, so that two builds can be compared for the same bits.
#include "core/mastering/limiter/Limiter.h"
#include "core/master/tests/LoadedSource.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using korvane::mastering::Limiter;
using korvane::mastering::LimiterConfig;
using korvane::mastering::LimiterParams;
using korvane::mastering::LimiterTraces;

// Generates a programme, scales it by the drive and upsamples it once, then times
// limitOversampled() over the result block by block. The limiter writes its output over its input,
// so each iteration first restores the upsampled copy and resets the limiter, with the clock
// paused. The first iteration's audio, traces and statistics are chained into one hash.
constexpr int kRate = 44100;
constexpr int kSeconds = 20;
constexpr int kBlock = 256;

// FNV-1a, with the multiplication wrapping at 64 bits. Passing the last result back in as h chains
// several buffers, so their order is part of the hash.
std::uint64_t fnv(std::uint64_t h, const void* p, std::size_t n)
{
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i)
        h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

void gain(benchmark::State& state)
{
    const bool clip = state.range(0) != 0;
    const bool dual = state.range(1) != 0;
    const bool traced = state.range(2) != 0;
    const double drive = static_cast<double>(state.range(3));
    std::vector<float> planar = korvane::session::detail::musicLike(kSeconds, kRate, 0.25, true);
    // The samples are planar: the first half is the left channel, the second half the right.
    const std::size_t frames = planar.size() / 2;
    // Decibels to linear gain: 6 dB gives about 1.995 and 14 dB about 5.01.
    const float g = static_cast<float>(std::pow(10.0, drive / 20.0));
    for (float& x : planar)
        x *= g;
    Limiter l;
    LimiterConfig config;
    l.params.ceilingDbTp = -1.0;
    l.params.releaseMs = 60.0;
    l.params.dualRelease = dual;
    l.params.peakClip = clip;
    l.params.overCeilingDb = 1.5;
    l.params.kneeDb = 0.5;
    if (!Limiter::prepare(l, kBlock, 2, config, kRate)) {
        state.SkipWithError("no limiter");
        return;
    }
    // Every input frame becomes four, so the block at input frame 256 starts at 1024 in the wide
    // buffers.
    const std::size_t wide = frames * 4;
    std::vector<float> up0(wide), up1(wide), os0(wide), os1(wide);
    std::vector<float> gt(wide), pt(wide), ct(wide);
    for (std::size_t s = 0; s < frames; s += kBlock) {
        // The last block may be short: 882000 frames leave 80 after 3445 full blocks.
        const auto n = static_cast<std::int32_t>(std::min<std::size_t>(kBlock, frames - s));
        float* in[2] = {planar.data() + s, planar.data() + frames + s};
        float* out[2] = {up0.data() + 4 * s, up1.data() + 4 * s};
        Limiter::upsample(l, in, 2, n, out);
    }
    std::uint64_t hash = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Without this copy a second iteration would limit audio that was already limited.
        std::memcpy(os0.data(), up0.data(), wide * sizeof(float));
        std::memcpy(os1.data(), up1.data(), wide * sizeof(float));
        // Clears what the upsampling or the previous iteration left in the limiter, so that each
        // iteration starts alike.
        Limiter::reset(l);
        state.ResumeTiming();
        for (std::size_t s = 0; s < frames; s += kBlock) {
            const auto n = static_cast<std::int32_t>(std::min<std::size_t>(kBlock, frames - s));
            float* out[2] = {os0.data() + 4 * s, os1.data() + 4 * s};
            LimiterTraces t{gt.data() + 4 * s, pt.data() + 4 * s, n * 4, ct.data() + 4 * s};
            Limiter::limitOversampled(l, 2, n, traced ? &t : nullptr, out);
        }
        benchmark::ClobberMemory();
        // Zero means not hashed yet. The variable is local, so a case prints its line again
        // whenever the library calls the function anew to settle the iteration count.
        if (hash == 0) {
            std::uint64_t h = 1469598103934665603ull;
            // This 4 is the size of a float in bytes, not the oversampling factor.
            h = fnv(h, os0.data(), wide * 4);
            h = fnv(h, os1.data(), wide * 4);
            // Traced and untraced cases hash different data, so compare a case only with itself.
            if (traced) {
                h = fnv(h, gt.data(), wide * 4);
                h = fnv(h, pt.data(), wide * 4);
                h = fnv(h, ct.data(), wide * 4);
            }
            const std::int64_t stats[] = {l.clippedFrames, l.clipperFrames, l.clipRuns, l.longestRun};
            h = fnv(h, stats, sizeof stats);
            // sizeof covers the counts only while the histogram holds them inline, as std::array
            // does.
            h = fnv(h, l.clipHistogram.data(), sizeof l.clipHistogram);
            const float fs[] = {l.maxClipDb, l.fastGainDb, l.slowGainDb, l.maxPeak};
            h = fnv(h, fs, sizeof fs);
            hash = h;
            std::fprintf(stderr, "hash clip=%d dual=%d traced=%d drive=%g: %016llx\n", clip, dual, traced, drive,
                         static_cast<unsigned long long>(hash));
        }
    }
    // The inverted rate is seconds per frame, shown with an SI prefix: 3,528,000 frames in 35.28
    // ms read as 10n.
    state.counters["nsPerOversampledFrame"] = benchmark::Counter(
        static_cast<double>(wide) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

// Sixteen cases; the lists follow the order of range(0) to range(3): clip, dual, traced, drive.
BENCHMARK(gain)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}, {6, 14}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
