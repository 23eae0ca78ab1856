#include "core/analysis/BandCrestBank.h"

#include <cstddef>
#include <cstring>

namespace korvane::analysis {

namespace {

using korvane::mastering::Crossover;
using korvane::mastering::CrossoverSection;

/** One channel through the bank, section by section. */
void runChannel(std::array<Crossover, 3>& edges, const float* input, std::int32_t channel,
                std::int32_t channelCount, std::int32_t positions, float* bands)
{
    auto& e1 = edges[0].sections;
    auto& e2 = edges[1].sections;
    auto& e3 = edges[2].sections;
    for (std::int32_t p = 0; p < positions; ++p)
    {
        const float x = input[p];
        const float high1 = e1[3].process(channel, e1[2].process(channel, x));
        const float high2 = e2[3].process(channel, e2[2].process(channel, x));
        float* out = bands + (static_cast<std::size_t>(p) * static_cast<std::size_t>(channelCount) +
                              static_cast<std::size_t>(channel)) * 4;
        out[0] = e1[1].process(channel, e1[0].process(channel, x));
        out[1] = e2[1].process(channel, e2[0].process(channel, high1));
        out[2] = e3[1].process(channel, e3[0].process(channel, high2));
        out[3] = e3[3].process(channel, e3[2].process(channel, x));
    }
}

#if defined(__GNUC__) && defined(__x86_64__)

typedef double Double4 __attribute__((vector_size(32)));
typedef float Float4 __attribute__((vector_size(16)));
typedef int Int4 __attribute__((vector_size(16)));

/** The sections of one vector: lanes 0 and 1 are channels c and c + 1 of one section, lanes 2
    and 3 the same channels of another. The six vectors of the bank, in the order they run:
    edge 1 high 1 | edge 2 high 1, edge 1 low 1 | edge 3 high 1 (both fed with the input), edge 1
    high 2 | edge 2 high 2, edge 1 low 2 | edge 3 high 2 (fed with the two before), edge 2 low 1 |
    edge 3 low 1 (fed with the highs of edges 1 and 2), edge 2 low 2 | edge 3 low 2. */
constexpr int kLaneSections[6][2][2] = {
    {{0, 2}, {1, 2}}, {{0, 0}, {2, 2}}, {{0, 3}, {1, 3}},
    {{0, 1}, {2, 3}}, {{1, 0}, {2, 0}}, {{1, 1}, {2, 1}},
};

struct LaneCoefficients
{
    Double4 a1, a2, a3, m0, m1, m2;
};

CrossoverSection& laneSection(std::array<Crossover, 3>& edges, int vector, int half)
{
    const auto& at = kLaneSections[vector][half];
    return edges[static_cast<std::size_t>(at[0])].sections[static_cast<std::size_t>(at[1])];
}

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

__attribute__((target("avx2"))) void runPairAvx2(std::array<Crossover, 3>& edges, const float* input0,
                                                 const float* input1, std::int32_t channel,
                                                 std::int32_t channelCount, std::int32_t positions,
                                                 float* bands)
{
    const auto k = static_cast<std::size_t>(channel);
    LaneCoefficients co[6];
    Double4 s1[6], s2[6];
    for (int v = 0; v < 6; ++v)
    {
        const auto& a = laneSection(edges, v, 0);
        const auto& b = laneSection(edges, v, 1);
        const auto& ca = a.coefficients;
        const auto& cb = b.coefficients;
        co[v].a1 = Double4{ca.a1, ca.a1, cb.a1, cb.a1};
        co[v].a2 = Double4{ca.a2, ca.a2, cb.a2, cb.a2};
        co[v].a3 = Double4{ca.a3, ca.a3, cb.a3, cb.a3};
        co[v].m0 = Double4{ca.m0, ca.m0, cb.m0, cb.m0};
        co[v].m1 = Double4{ca.m1, ca.m1, cb.m1, cb.m1};
        co[v].m2 = Double4{ca.m2, ca.m2, cb.m2, cb.m2};
        s1[v] = Double4{a.ic1[k], a.ic1[k + 1], b.ic1[k], b.ic1[k + 1]};
        s2[v] = Double4{a.ic2[k], a.ic2[k + 1], b.ic2[k], b.ic2[k + 1]};
    }
    const std::size_t stride = static_cast<std::size_t>(channelCount) * 4;
    float* out = bands + k * 4;
    for (std::int32_t p = 0; p < positions; ++p, out += stride)
    {
        const double x0 = static_cast<double>(input0[p]);
        const double x1 = static_cast<double>(input1[p]);
        const Double4 x = {x0, x1, x0, x1};
        const Double4 highs1 = laneStep(co[0], s1[0], s2[0], x);
        const Double4 lows1 = laneStep(co[1], s1[1], s2[1], x);
        const Double4 highs = laneStep(co[2], s1[2], s2[2], highs1);
        const Double4 outer = laneStep(co[3], s1[3], s2[3], lows1);
        const Double4 inner1 = laneStep(co[4], s1[4], s2[4], highs);
        const Double4 inner = laneStep(co[5], s1[5], s2[5], inner1);
        // outer: band 1 of both channels, then band 4; inner: band 2, then band 3.
        const Float4 o = __builtin_convertvector(outer, Float4);
        const Float4 i = __builtin_convertvector(inner, Float4);
        const Float4 first = __builtin_shuffle(o, i, Int4{0, 4, 6, 2});
        const Float4 second = __builtin_shuffle(o, i, Int4{1, 5, 7, 3});
        std::memcpy(out, &first, sizeof first);
        std::memcpy(out + 4, &second, sizeof second);
    }
    for (int v = 0; v < 6; ++v)
    {
        auto& a = laneSection(edges, v, 0);
        auto& b = laneSection(edges, v, 1);
        const Float4 n1 = __builtin_convertvector(s1[v], Float4);
        const Float4 n2 = __builtin_convertvector(s2[v], Float4);
        a.ic1[k] = n1[0];
        a.ic1[k + 1] = n1[1];
        b.ic1[k] = n1[2];
        b.ic1[k + 1] = n1[3];
        a.ic2[k] = n2[0];
        a.ic2[k + 1] = n2[1];
        b.ic2[k] = n2[2];
        b.ic2[k + 1] = n2[3];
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

void runPairAvx2(std::array<Crossover, 3>&, const float*, const float*, std::int32_t, std::int32_t,
                 std::int32_t, float*)
{
}

#endif

} // namespace

void runBandBank(std::array<Crossover, 3>& edges, const float* const* inputs, std::int32_t channelCount,
                 std::int32_t positions, float* bands)
{
    std::int32_t c = 0;
    if (hasWideBank())
        for (; c + 2 <= channelCount; c += 2)
            runPairAvx2(edges, inputs[c], inputs[c + 1], c, channelCount, positions, bands);
    for (; c < channelCount; ++c)
        runChannel(edges, inputs[c], c, channelCount, positions, bands);
}

} // namespace korvane::analysis
