#pragma once

#include <cstdint>

namespace korvane::session::detail {

/** Bytes of a landing solver for `channels` × `frames` of delivered audio with `buckets`
    gain-reduction buckets, `lanes` dynamic EQ lanes, the delivery `rate` and a histogram step
    of `histogramStep` dB; 0 for input it cannot size. */
std::uint64_t solverStorageBytes(std::int32_t channels, std::int64_t frames, std::int64_t buckets,
                                 std::int32_t lanes, double rate, double histogramStep);

/** True when no output channel's range overlaps an input channel's range or another output
    channel's range. Touching ranges do not overlap. */
bool buffersDisjoint(const float* const* inputs, float* const* outputs, std::int32_t channels,
                     std::int64_t inputFrames, std::int64_t outputFrames);

} // namespace korvane::session::detail
