// The gain-trace stripe on a desk of 8 masters with 4 traces each over a 10-minute track at a
// 10 ms hop: the shared scale (asked on every block's paint) and one stripe painted at 1200 × 60.
#include "vantrel/app/blocks/Stripe.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace orvello::vantrel;

constexpr double kSeconds = 600.0;
constexpr double kHop = 0.01;

// Filled once, by the initialiser of the second static, which must therefore follow the desk it
// fills. Both benchmarks call this before their timed loops, so the filling is not timed.
Desk& desk()
{
    static Desk made;
    static bool const filled = [] {
        char const* devices[] = {"glue", "saturation", "limiter", "cutPeaks"};
        // 600 s at 10 ms are 60000 points a trace, 1.92 million over the 32 traces.
        auto const count = static_cast<std::size_t>(kSeconds / kHop);
        for (int n = 0; n < 8; ++n)
        {
            Master m;
            m.number = n + 1;
            m.targetKey = "cd";
            m.state = code(MasterState::done);
            m.measured = orvello::Measured{};
            m.facts = MasterResult{};
            for (int t = 0; t < 4; ++t)
            {
                std::vector<float> values(count);
                // Trace t swings between 0 and -(4 + 2t) dB, so 4 dB deep for the first and 10 for
                // the last; n shifts the phase, so the masters differ.
                for (std::size_t i = 0; i < count; ++i)
                    values[i] = -static_cast<float>((1.0 + std::sin(i * 0.001 * (t + 1) + n)) * (2.0 + t));
                m.facts->gainTraces.push_back(GainTrace{devices[t], kHop, std::move(values)});
            }
            made.adopt(std::move(m));
        }
        made.setPlace(Desk::Pane::gainReduction, Desk::Place::inBlocks);
        return true;
    }();
    (void)filled;
    return made;
}

void rangeDb(benchmark::State& state)
{
    auto& d = desk();
    // The result is not used otherwise, and the compiler could drop the call without this.
    for (auto _ : state)
        benchmark::DoNotOptimize(stripe::rangeDb(d));
}
BENCHMARK(rangeDb)->Unit(benchmark::kMicrosecond);

void paintOne(benchmark::State& state)
{
    auto& d = desk();
    juce::Image image(juce::Image::ARGB, 1200, 60, true);
    // Worked out ahead of the loop, so that the painting is timed without the scan for the scale.
    double const range = stripe::rangeDb(d);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        stripe::paint(g, {0.0f, 0.0f, 1200.0f, 60.0f}, d.masters[0].facts->gainTraces, d, kSeconds, range);
    }
}
BENCHMARK(paintOne)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
