#pragma once

#include <cstdint>
#include <vector>

namespace orvello {

/** The format of an audio stream. */
struct SourceFormat
{
    /** Samples per second. */
    double sampleRate = 0.0;
    /** Channel count. */
    int channels = 0;
    /** Frames as announced by the source; may be 0; negative when the source cannot tell its length. */
    std::int64_t frames = 0;
    /** The weight of each channel in the loudness sum, when the file states a layout that
        gives them (5.1); empty when every channel weighs 1.0. */
    std::vector<double> weights;
};

/**
    An open stream of planar float samples with a known format. It is used by one
    thread at a time and is owned by whoever opened it.
*/
class AudioSource
{
public:
    virtual ~AudioSource() = default;

    /** The stream's rate, channel count and announced length. */
    virtual SourceFormat format() const = 0;

    /**
        Fills at most `frames` samples into each of the format().channels destination arrays,
        continuing where the previous read stopped. Answers the frames written (0 at the end
        of the stream), or -1 when the stream failed.
    */
    virtual int read(float* const* channels, int frames) = 0;

    /** The part of the source's bytes read so far, 0..1, which tells how far a source of unknown
        length has been read; negative when the source cannot tell. */
    virtual double bytesRead() const { return -1.0; }
};

} // namespace orvello
