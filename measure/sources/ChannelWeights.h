#pragma once

#include <cstdint>
#include <vector>

namespace orvello::detail {

/**
    A reader whose file states its channel layout, and so the weight of each channel in the
    loudness sum of ITU-R BS.1770-4: in a 5.1 layout left, right and centre weigh 1.0, the
    two surrounds 1.41 and the LFE channel nothing.
*/
class WeighedChannels
{
public:
    virtual ~WeighedChannels() = default;

    /** One weight per channel, or empty when the file states no layout that changes them
        (stereo, mono, a layout not stated): every channel then weighs 1.0. */
    virtual std::vector<double> loudnessWeights() const = 0;
};

/** The weights of a WAV channel mask over `channels` channels: a 5.1 mask (front left, right,
    centre, LFE and the back or the side pair) gives them in the mask's bit order; any other
    mask gives none. */
std::vector<double> weightsOfChannelMask(std::uint32_t mask, int channels);

/** The weights of six channels in the Vorbis order of 5.1 (left, centre, right, left and right
    surround, LFE), the order of Vorbis streams and of Opus streams of mapping family 1; none
    for any other channel count. */
std::vector<double> weightsInVorbisOrder(int channels);

} // namespace orvello::detail
