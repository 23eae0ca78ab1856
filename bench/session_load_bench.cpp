// Loading a 10-minute stereo 44.1 kHz source into a session, and loading the same samples again
// (which keys them and keeps the copy the session holds): time per Load, the bytes the session
// holds after it, and the process's peak resident memory.
#include "bench/StereoLoad.h"
#include "core/session/Session.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using namespace korvane::session;

constexpr std::uint32_t kRate = 44100;
constexpr std::uint64_t kFrames = 600ull * kRate;

// The pointers in channels are set from the two vectors, which must therefore be declared first. A
// copied Source would still point at the buffers of the one it was copied from.
struct Source
{
    std::vector<float> left = std::vector<float>(kFrames);
    std::vector<float> right = std::vector<float>(kFrames);
    const float* channels[2] = {left.data(), right.data()};

    Source()
    {
        std::mt19937 rng(7);
        std::normal_distribution<float> noise(0.0f, 0.1f);
        for (std::uint64_t i = 0; i < kFrames; ++i) {
            const float tone = 0.3f * static_cast<float>(std::sin(2.0 * M_PI * 110.0 * double(i) / kRate));
            left[i] = tone + noise(rng);
            right[i] = tone - noise(rng);
        }
    }

    command::Load load() const { return bench::stereoLoad(channels, kFrames, kRate, "ten minutes.wav"); }
};

const Source& source()
{
    // Built once, on the first call; both benchmarks make that call before their timed loop, so
    // generating 26,460,000 frames per channel is not counted as loading.
    static const Source s;
    return s;
}

void report(benchmark::State& state, const Session& s)
{
    state.counters["liveMiB"] = s.liveBytes() / (1024.0 * 1024.0);
    state.counters["xRealtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * 600.0,
                                                     benchmark::Counter::kIsRate);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // A high-water mark for the whole process, so sameLoad also reports what firstLoad reached
    // before it.
    state.counters["peakMemoryKiB"] = static_cast<double>(usage.ru_maxrss);
}

void firstLoad(benchmark::State& state)
{
    const command::Load load = source().load();
    std::unique_ptr<Session> last;
    for (auto _ : state) {
        state.PauseTiming();
        // The previous session is let go before the next is created, with the clock stopped, so
        // two of them do not add up in the peak memory and teardown is not timed.
        last.reset();
        std::unique_ptr<Session> s = Session::create().session;
        state.ResumeTiming();
        const Answer a = s->apply(load);
        if (a.code != 0)
            state.SkipWithError("the Load was refused");
        benchmark::DoNotOptimize(a);
        // Keeping the session past the iteration lets report read its live bytes after the loop
        // and moves its destruction out of the timed part.
        last = std::move(s);
    }
    report(state, *last);
}

void sameLoad(benchmark::State& state)
{
    const command::Load load = source().load();
    std::unique_ptr<Session> s = Session::create().session;
    if (s->apply(load).code != 0)
        state.SkipWithError("the first Load was refused");
    // Taken after the first, untimed Load as the baseline: the repeated Loads below must leave
    // this count exactly as it is.
    const double held = s->liveBytes();
    for (auto _ : state) {
        const Answer a = s->apply(load);
        benchmark::DoNotOptimize(a);
    }
    // Loading the same samples again must not take a second copy.
    if (s->liveBytes() != held)
        state.SkipWithError("the same samples were held twice");
    report(state, *s);
}

} // namespace

BENCHMARK(firstLoad)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(sameLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
