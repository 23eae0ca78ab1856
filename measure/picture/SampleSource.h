#pragma once

#include <cstdint>
#include <memory>
#include <utility>

namespace orvello::meter
{

/** The signals of a stereo track that a plot can draw: mid is (left + right) / 2, side is
    (left − right) / 2. */
enum class Wave : int
{
    mid = 0,
    left = 1,
    right = 2,
    side = 3
};

/**
    The samples of a track, as a plot reads them for its wave.

    A source is normally owned by a std::shared_ptr, so that a reader thread can keep it alive.
    Every operation is const and may be called from any thread at the same time.
*/
class SampleSource : public std::enable_shared_from_this<SampleSource>
{
public:
    virtual ~SampleSource() = default;

    /** The sample rate in Hz. */
    virtual double sampleRate() const = 0;

    /** The length in frames. */
    virtual std::int64_t frames() const = 0;

    /** The lowest and highest value of the mid signal (of the only channel, for one channel) over
        the frames [first, first + count), cut at the end; both 0 when no frame lies in it. */
    virtual std::pair<float, float> range (std::int64_t first, std::int64_t count) const = 0;

    /** The channel count, at most 2. */
    virtual int channels() const = 0;

    /** Copies up to count frames from first into the two buffers (one channel goes into both) and
        answers the frames copied: 0 when first is negative or at or after the end. */
    virtual int read (std::int64_t first, int count, float* left, float* right) const = 0;
};

/** One drawn pixel column of a wave. A bin without data is all zero. */
struct WaveBin
{
    float peak = 0.0f;      ///< largest sample magnitude
    float envelope = 0.0f;  ///< largest magnitude of the short averages
    float rms = 0.0f;       ///< root mean square
    float low = 0.0f;       ///< mean square below about 250 Hz
    float middle = 0.0f;    ///< mean square between about 250 Hz and 2500 Hz
    float high = 0.0f;      ///< mean square above about 2500 Hz
    bool clipped = false;   ///< peak is at full scale (0.9999 or more)
    bool refined = false;   ///< the bin was computed from the samples themselves
    float lowest = 0.0f;    ///< the lowest sample, when refined
    float highest = 0.0f;   ///< the highest sample, when refined
};

} // namespace orvello::meter
