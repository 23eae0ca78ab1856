#include "core/analysis/BandCrestBank.h"

#include "core/math/math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

using korvane::mastering::Crossover;
using Edges = std::array<Crossover, 3>;

Edges designedEdges(double rate, std::int32_t channels, const std::array<double, 3>& hz)
{
    Edges edges{};
    for (std::size_t e = 0; e < 3; ++e)
    {
        edges[e].setup(rate, channels);
        edges[e].designWith(static_cast<float>(hz[e]), [](double x) { return korvane::math::tan(x); });
    }
    return edges;
}

/** The bank wired one section step at a time, as the band crest always ran it. */
void referenceBank(Edges& edges, const std::vector<float>& input, std::int32_t positions, std::vector<float>& bands)
{
    auto& e1 = edges[0].sections;
    auto& e2 = edges[1].sections;
    auto& e3 = edges[2].sections;
    for (std::int32_t p = 0; p < positions; ++p)
    {
        const float x = input[static_cast<std::size_t>(p)];
        const float high1 = e1[3].process(0, e1[2].process(0, x));
        const float high2 = e2[3].process(0, e2[2].process(0, x));
        float* out = bands.data() + static_cast<std::size_t>(p) * 4;
        out[0] = e1[1].process(0, e1[0].process(0, x));
        out[1] = e2[1].process(0, e2[0].process(0, high1));
        out[2] = e3[1].process(0, e3[0].process(0, high2));
        out[3] = e3[3].process(0, e3[2].process(0, x));
    }
}

enum class Signal
{
    Noise,      // white noise at full scale
    Sines,      // a sine at each edge, different per channel
    Overload,   // noise near the float limit: states overflow to infinity and NaN
    Tiny,       // subnormal and signed-zero samples
};

std::vector<float> signal(Signal kind, std::int32_t positions, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<float> out(static_cast<std::size_t>(positions));
    for (std::int32_t p = 0; p < positions; ++p)
    {
        float& v = out[static_cast<std::size_t>(p)];
        switch (kind)
        {
        case Signal::Noise:
            v = unit(rng);
            break;
        case Signal::Sines:
            v = static_cast<float>(0.5 * std::sin(0.01 * (seed % 5 + 1) * p) + 0.4 * std::sin(0.7 * p));
            break;
        case Signal::Overload:
            v = unit(rng) * 3.0e38f;
            break;
        case Signal::Tiny:
            v = rng() % 3 == 0 ? std::copysign(0.0f, unit(rng)) : unit(rng) * 1e-40f;
            break;
        }
    }
    return out;
}

/** The bits of every section state of every channel. */
std::vector<float> states(const Edges& edges)
{
    std::vector<float> out;
    for (const auto& edge : edges)
        for (const auto& s : edge.sections)
        {
            out.insert(out.end(), s.ic1.begin(), s.ic1.end());
            out.insert(out.end(), s.ic2.begin(), s.ic2.end());
        }
    return out;
}

TEST(BandCrestBank, EveryLengthKeepsTheBitsOfTheSingleSectionSteps)
{
    const std::pair<Signal, const char*> signals[] = {
        {Signal::Noise, "noise"}, {Signal::Sines, "sines"}, {Signal::Overload, "overload"}, {Signal::Tiny, "tiny"}};
    unsigned seed = 0;
    // Lengths below, at and past the three positions the vectors run apart, and long ones.
    for (const std::int32_t positions : {0, 1, 2, 3, 4, 5, 7, 64, 300})
        for (const auto& [kind, name] : signals)
        {
            const auto input = signal(kind, std::max(positions, 1), ++seed);
            // Three runs in a row: each starts from the states the one before left.
            Edges expectedEdges = designedEdges(176400.0, 1, {120.0, 1800.0, 9000.0});
            Edges actualEdges = expectedEdges;
            for (int run = 0; run < 3; ++run)
            {
                std::vector<float> expected(static_cast<std::size_t>(positions * 4) + 4, -2.0f);
                referenceBank(expectedEdges, input, positions, expected);
                std::vector<float> actual(expected.size(), -2.0f);
                korvane::analysis::runBandBank(actualEdges, input.data(), positions, actual.data());
                // Nothing is written past the positions asked for.
                ASSERT_EQ(std::memcmp(actual.data(), expected.data(), expected.size() * sizeof(float)), 0)
                    << positions << " positions, " << name << ", run " << run;
                const auto expectedStates = states(expectedEdges);
                const auto actualStates = states(actualEdges);
                ASSERT_EQ(std::memcmp(actualStates.data(), expectedStates.data(), expectedStates.size() * sizeof(float)), 0)
                    << positions << " positions, " << name << ", run " << run;
            }
        }
}

} // namespace
