#pragma once

#include "measure/sources/AudioSource.h"

#include <cstdint>
#include <vector>

namespace orvello {

/**
    Serves planar samples that are already in memory, so that a rendered master can be
    measured without writing it to a file. The memory belongs to the caller and must
    outlive the source.
*/
class PcmSource : public AudioSource
{
public:
    /**
        Serves `frames` frames of the given channel arrays at `sampleRate`; a negative
        frame count is taken as 0.
    */
    PcmSource(double sampleRate, std::vector<const float*> channels, std::int64_t frames);

    /** The rate, the number of channel pointers and the frame count. */
    SourceFormat format() const override;

    /** Copies the next frames into `channels`; never fails. */
    int read(float* const* channels, int frames) override;

private:
    double sampleRate;
    std::vector<const float*> channelData;
    std::int64_t frameCount;
    std::int64_t position = 0;
};

} // namespace orvello
