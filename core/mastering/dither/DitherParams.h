#pragma once

#include <cstdint>

namespace korvane::mastering {

/** The dither stage's settings. */
struct DitherParams
{
    /** Word length of the output. */
    std::int32_t bits = 24;
    /** Noise shaping: 0 none, 1 weighted, 2 psycho. */
    std::int32_t shaping = 1;
    /** Seed of every channel's generator (the engine configuration's dither seed). */
    std::uint64_t seed = 0x853C49E6748FEA9Bull;
    /** Stop dithering after a run of digital silence. */
    bool autoBlank = true;
    /** Zero samples in a row after which the output is exact silence. */
    std::int32_t autoBlankSamples = 4096;
};

/** Visits every field of DitherParams `a` beside the same field of `b`, in declaration order, as
    `m(a.field, b.field)`: the one list of the record's fields that its keys, fingerprints and
    comparisons read (`Params` is the record, const or not). */
template <class Params, class Visit>
void ditherFields(Params& a, Params& b, Visit& m)
{
    m(a.bits, b.bits);
    m(a.shaping, b.shaping);
    m(a.seed, b.seed);
    m(a.autoBlank, b.autoBlank);
    m(a.autoBlankSamples, b.autoBlankSamples);
}

} // namespace korvane::mastering
