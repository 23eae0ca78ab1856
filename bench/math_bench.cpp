// Calls per second of the core's deterministic maths against the C library.
#include "core/math/math.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// Each benchmark hands one function pointer to run, which calls it over the same 4096 precomputed
// arguments as its counterpart, so both sides bear the same loop and indirect call. The arguments
// are evenly spaced with lo included and hi left out: from -10 to 10 the step is 20 / 4096, about
// 0.0049, and the last one falls a step short of 10.
std::vector<double> inputs(double lo, double hi)
{
    std::vector<double> v(4096);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = lo + (hi - lo) * static_cast<double>(i) / static_cast<double>(v.size());
    return v;
}

void run(benchmark::State& state, double (*fn)(double), double lo, double hi)
{
    const auto xs = inputs(lo, hi);
    for (auto _ : state)
        for (double x : xs)
            benchmark::DoNotOptimize(fn(x));
    state.SetItemsProcessed(state.iterations() * static_cast<long>(xs.size()));
}

double cSin(double x) { return std::sin(x); }
double cCos(double x) { return std::cos(x); }
double cTan(double x) { return std::tan(x); }
double cLog2(double x) { return std::log2(x); }
double cLog10(double x) { return std::log10(x); }
double cExp2(double x) { return std::exp2(x); }
// The C++ standard library has no exp10, so this is pow with base 10.
double cExp10(double x) { return std::pow(10.0, x); }

} // namespace

BENCHMARK_CAPTURE(run, korvane_sin, korvane::math::sin, -10.0, 10.0);
BENCHMARK_CAPTURE(run, libc_sin, cSin, -10.0, 10.0);
BENCHMARK_CAPTURE(run, korvane_cos, korvane::math::cos, -10.0, 10.0);
BENCHMARK_CAPTURE(run, libc_cos, cCos, -10.0, 10.0);
// The range stays between the poles of the tangent at about -1.5708 and 1.5708.
BENCHMARK_CAPTURE(run, korvane_tan, korvane::math::tan, -1.5, 1.5);
BENCHMARK_CAPTURE(run, libc_tan, cTan, -1.5, 1.5);
// The lower end stays above zero, where a logarithm has no finite value. The spacing is linear, so
// the argument after 1e-6 is already about 244.
BENCHMARK_CAPTURE(run, korvane_log2, korvane::math::log2, 1e-6, 1e6);
BENCHMARK_CAPTURE(run, libc_log2, cLog2, 1e-6, 1e6);
BENCHMARK_CAPTURE(run, korvane_log10, korvane::math::log10, 1e-6, 1e6);
BENCHMARK_CAPTURE(run, libc_log10, cLog10, 1e-6, 1e6);
BENCHMARK_CAPTURE(run, korvane_exp2, korvane::math::exp2, -60.0, 60.0);
BENCHMARK_CAPTURE(run, libc_exp2, cExp2, -60.0, 60.0);
BENCHMARK_CAPTURE(run, korvane_exp10, korvane::math::exp10, -20.0, 20.0);
BENCHMARK_CAPTURE(run, libc_exp10, cExp10, -20.0, 20.0);

BENCHMARK_MAIN();
