#pragma once

#include <cstdint>

namespace korvane::analysis {

/** The sizes a band crest analyser needs for a channel count, a programme length, its settings
    and a rate, as BandCrest::plan answers them before anything is allocated. A refused plan has
    every field 0 and ok false. */
struct BandCrestPlan
{
    /** Whether the arguments are accepted. */
    bool ok = false;
    /** Input frames per hop. */
    std::int32_t hopFrames = 0;
    /** Hop records that fit: whole hops of the programme plus one. */
    std::uint64_t capacity = 0;
    /** Doubles of the hop records, 10 per record. */
    std::uint64_t recordValues = 0;
    /** Plain hops that fit, the same count as capacity. */
    std::uint64_t plainCapacity = 0;
    /** Floats of oversampled scratch, 4,096 per channel. */
    std::uint64_t scratchFloats = 0;
    /** The channel count planned for. */
    std::int32_t channels = 0;
};

} // namespace korvane::analysis
