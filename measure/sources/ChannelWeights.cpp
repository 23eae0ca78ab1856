/*
 * Maps a stated 5.1 layout, given as a WAV mask or as the fixed Vorbis order, to one loudness
 * weight per channel; an empty result leaves the channels unweighted.
 */
#include "measure/sources/ChannelWeights.h"

namespace orvello::detail {

namespace {

constexpr double surround = 1.41;

} // namespace

std::vector<double> weightsOfChannelMask(std::uint32_t mask, int channels)
{
    constexpr std::uint32_t front = 0x1 | 0x2 | 0x4; // left, right, centre
    constexpr std::uint32_t lfe = 0x8;
    constexpr std::uint32_t back = 0x10 | 0x20;
    constexpr std::uint32_t side = 0x200 | 0x400;
    if (channels != 6 || (mask != (front | lfe | back) && mask != (front | lfe | side)))
        return {};
    std::vector<double> weights;
    // WAV stores channels in ascending mask-bit order, so walking the bits upward lines the
    // weights up with them: mask 0x3F gives 1, 1, 1, 0, 1.41, 1.41.
    for (std::uint32_t bit = 1; bit != 0 && weights.size() < 6; bit <<= 1)
        if ((mask & bit) != 0)
            weights.push_back(bit == lfe ? 0.0 : (bit & front) != 0 ? 1.0 : surround);
    return weights;
}

std::vector<double> weightsInVorbisOrder(int channels)
{
    if (channels != 6)
        return {};
    return {1.0, 1.0, 1.0, surround, surround, 0.0};
}

} // namespace orvello::detail
