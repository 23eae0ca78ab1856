#include "core/analysis/BandCrestBank.h"

#include <algorithm>
#include <cstddef>

namespace korvane::analysis {

namespace {

using korvane::mastering::Crossover;
using korvane::mastering::CrossoverSection;

/** The bank section by section. */
void runScalar(std::array<Crossover, 3>& edges, const float* input, std::int32_t positions, float* bands)
{
    auto& e1 = edges[0].sections;
    auto& e2 = edges[1].sections;
    auto& e3 = edges[2].sections;
    for (std::int32_t p = 0; p < positions; ++p)
    {
        const float x = input[p];
        const float high1 = e1[3].process(0, e1[2].process(0, x));
        const float high2 = e2[3].process(0, e2[2].process(0, x));
        float* out = bands + static_cast<std::size_t>(p) * 4;
        out[0] = e1[1].process(0, e1[0].process(0, x));
        out[1] = e2[1].process(0, e2[0].process(0, high1));
        out[2] = e3[1].process(0, e3[0].process(0, high2));
        out[3] = e3[3].process(0, e3[2].process(0, x));
    }
}

#if defined(__GNUC__) && defined(__x86_64__)

typedef double Double4 __attribute__((vector_size(32)));
typedef float Float4 __attribute__((vector_size(16)));

struct LaneCoefficients
{
    Double4 a1, a2, a3, m0, m1, m2;
};

__attribute__((target("avx2"), always_inline)) inline Double4 roundToFloat(Double4 v)
{
    return __builtin_convertvector(__builtin_convertvector(v, Float4), Double4);
}

/** The section step of `process` in four lanes; states hold float values as doubles. */
__attribute__((target("avx2"), always_inline)) inline Double4 laneStep(const LaneCoefficients& c, Double4& s1,
                                                                      Double4& s2, Double4 in)
{
    const Double4 e = in - s2;
    const Double4 b = (e * c.a2) + (c.a1 * s1);
    const Double4 l = (e * c.a3) + ((c.a2 * s1) + s2);
    const Double4 n1 = roundToFloat((b + b) - s1);
    const Double4 n2 = roundToFloat((l + l) - s2);
    s1 = n1;
    s2 = n2;
    return roundToFloat((c.m2 * l) + ((c.m0 * in) + (c.m1 * b)));
}

/** The sections of one channel in three vectors, lane by lane: the four fed with the input
    (edge 1 high 1, edge 2 high 1, edge 1 low 1, edge 3 high 1), the four fed with those (edge 1
    high 2, edge 2 high 2, edge 1 low 2, edge 3 high 2), and edge 2 low 1 and edge 3 low 1, fed
    with the highs of edges 1 and 2, beside edge 2 low 2 and edge 3 low 2, fed with those two. */
constexpr int kChannelSections[3][4][2] = {
    {{0, 2}, {1, 2}, {0, 0}, {2, 2}},
    {{0, 3}, {1, 3}, {0, 1}, {2, 3}},
    {{1, 0}, {2, 0}, {1, 1}, {2, 1}},
};

CrossoverSection& channelSection(std::array<Crossover, 3>& edges, int vector, int lane)
{
    const auto& at = kChannelSections[vector][lane];
    return edges[static_cast<std::size_t>(at[0])].sections[static_cast<std::size_t>(at[1])];
}

/** The states and last outputs of one channel's three vectors. */
struct ChannelLanes
{
    Double4 s1[3], s2[3];
    Double4 out1{}, out2{}, out3{};
};

/** Iteration i of one channel's bank runs the first vector at position i, the second at i - 1
    and the third's first two lanes at i - 2, its last two at i - 3: each takes what the vector
    before it (the third: itself) gave in the iteration before, so the three steps of an
    iteration depend on nothing of one another. With `edge`, a lane outside 0..positions-1
    keeps its states. */
template <bool edge>
__attribute__((target("avx2"), always_inline)) inline void channelIteration(const LaneCoefficients* co,
                                                                           ChannelLanes& w, const float* input,
                                                                           std::int32_t positions, std::int32_t i,
                                                                           float* bands)
{
    const double x = !edge || i < positions ? static_cast<double>(input[i]) : 0.0;
    const Double4 in2 = w.out1;
    const Double4 in3 = Double4{w.out2[0], w.out2[1], w.out3[0], w.out3[1]};
    const Double4 k1[3] = {w.s1[0], w.s1[1], w.s1[2]};
    const Double4 k2[3] = {w.s2[0], w.s2[1], w.s2[2]};
    w.out1 = laneStep(co[0], w.s1[0], w.s2[0], Double4{x, x, x, x});
    w.out2 = laneStep(co[1], w.s1[1], w.s2[1], in2);
    w.out3 = laneStep(co[2], w.s1[2], w.s2[2], in3);
    if (edge)
        for (int lane = 0; lane < 4; ++lane)
        {
            const std::int32_t at[3] = {i, i - 1, lane < 2 ? i - 2 : i - 3};
            for (int v = 0; v < 3; ++v)
                if (at[v] < 0 || at[v] >= positions)
                {
                    w.s1[v][lane] = k1[v][lane];
                    w.s2[v][lane] = k2[v][lane];
                }
        }
    if (!edge || (i >= 1 && i - 1 < positions))
    {
        bands[static_cast<std::size_t>(i - 1) * 4] = static_cast<float>(w.out2[2]);
        bands[static_cast<std::size_t>(i - 1) * 4 + 3] = static_cast<float>(w.out2[3]);
    }
    if (!edge || (i >= 3 && i - 3 < positions))
    {
        bands[static_cast<std::size_t>(i - 3) * 4 + 1] = static_cast<float>(w.out3[2]);
        bands[static_cast<std::size_t>(i - 3) * 4 + 2] = static_cast<float>(w.out3[3]);
    }
}

__attribute__((target("avx2"))) void runOneAvx2(std::array<Crossover, 3>& edges, const float* input,
                                                std::int32_t positions, float* bands)
{
    LaneCoefficients co[3];
    ChannelLanes lanes;
    for (int v = 0; v < 3; ++v)
    {
        for (int lane = 0; lane < 4; ++lane)
        {
            const CrossoverSection& l = channelSection(edges, v, lane);
            const korvane::eq::SvfCoefficients& c = l.coefficients;
            co[v].a1[lane] = c.a1;
            co[v].a2[lane] = c.a2;
            co[v].a3[lane] = c.a3;
            co[v].m0[lane] = c.m0;
            co[v].m1[lane] = c.m1;
            co[v].m2[lane] = c.m2;
            lanes.s1[v][lane] = static_cast<double>(l.ic1[0]);
            lanes.s2[v][lane] = static_cast<double>(l.ic2[0]);
        }
    }
    const std::int32_t iterations = positions > 0 ? positions + 3 : 0;
    std::int32_t i = 0;
    for (; i < std::min(3, iterations); ++i)
        channelIteration<true>(co, lanes, input, positions, i, bands);
    for (; i < positions; ++i)
        channelIteration<false>(co, lanes, input, positions, i, bands);
    for (; i < iterations; ++i)
        channelIteration<true>(co, lanes, input, positions, i, bands);
    for (int v = 0; v < 3; ++v)
        for (int lane = 0; lane < 4; ++lane)
        {
            CrossoverSection& l = channelSection(edges, v, lane);
            l.ic1[0] = static_cast<float>(lanes.s1[v][lane]);
            l.ic2[0] = static_cast<float>(lanes.s2[v][lane]);
        }
}

bool hasWideBank()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

#else

bool hasWideBank()
{
    return false;
}

void runOneAvx2(std::array<Crossover, 3>&, const float*, std::int32_t, float*)
{
}

#endif

} // namespace

void runBandBank(std::array<Crossover, 3>& edges, const float* input, std::int32_t positions, float* bands)
{
    if (hasWideBank())
        runOneAvx2(edges, input, positions, bands);
    else
        runScalar(edges, input, positions, bands);
}

} // namespace korvane::analysis
