#pragma once

#include <cstdint>

namespace korvane::dsp {

/**
    Gathers, frame by frame, what a waveform picture's columns are drawn from:
    for the left, right, mid and side signals the extremes, the sum of squares,
    the energy below 250 Hz, between 250 and 2500 Hz and above 2500 Hz, and an
    envelope of the signal's means over windows of about 1/8000 s.

    The owner decides when a column ends: it reads the statistics and clears
    them itself. All arithmetic is in double; nothing is allocated and nothing
    can fail.
*/
class WaveColumnMeter
{
public:
    /** Index of each signal in the state and statistics arrays. */
    enum Signal : int { left = 0, right = 1, mid = 2, side = 3, signalCount = 4 };

    /** The statistics of one signal since the owner last cleared them. */
    struct Stats
    {
        double min = 0.0;         ///< Smallest value seen (the first value sets min and max).
        double max = 0.0;         ///< Largest value seen.
        double sumSquares = 0.0;  ///< Sum of v x v.
        double envelope = 0.0;    ///< Largest |window mean| seen at a fold.
        double lowSquares = 0.0;  ///< Sum of squares of the part below 250 Hz.
        double midSquares = 0.0;  ///< Sum of squares of the part from 250 to 2500 Hz.
        double highSquares = 0.0; ///< Sum of squares of the part above 2500 Hz.
        std::int64_t count = 0;   ///< Values counted.
    };

    /** 2 for stereo; any other value means one channel (left and mid only). */
    std::int32_t channels = 0;
    /** One-pole coefficient of the 250 Hz split. */
    double lowCoefficient = 0.0;
    /** One-pole coefficient of the 2500 Hz split. */
    double midCoefficient = 0.0;
    /** 250 Hz one-pole state per signal. */
    double lowState[signalCount] = {};
    /** 2500 Hz one-pole state per signal. */
    double midState[signalCount] = {};
    /** Statistics per signal. */
    Stats stats[signalCount] = {};
    /** Sum of the values of the current envelope window, per signal. */
    double meanSums[signalCount] = {};
    /** Values in the current envelope window, per signal. */
    std::uint32_t meanCounts[signalCount] = {};
    /** Frames added since the owner last cleared the meter. */
    std::uint64_t frames = 0;
    /** Frames per envelope window. */
    std::uint32_t foldInterval = 0;

    /** Sets the meter up for a sample rate in Hz (8000..768000) and a channel
        count (2 means stereo, anything else one channel), clearing everything. */
    void prepare(std::uint32_t sampleRate, int channelCount);

    /** Returns states, statistics, window sums, counts and frames to zero,
        keeping the channel count, the coefficients and the fold interval. */
    void clear();

    /** Runs one frame through the splits; with counted set it also updates the
        statistics and the envelope window sums. Owners that only want the
        filters to follow the signal pass counted = false. */
    void accumulate(double leftSample, double rightSample, bool counted);

    /** Adds one counted frame and, at the end of every envelope window, folds
        the window means into the envelopes. A one-channel owner passes 0 as
        rightSample. */
    void addFrame(double leftSample, double rightSample);

    /** Adds `count` counted frames with the same results, bit for bit, as `count` calls of
        addFrame, but keeps the filters and sums in registers between frames. Right is
        read from rightSamples, or is 0 in every frame when rightSamples is null. */
    void addFrames(const float* leftSamples, const float* rightSamples, std::int32_t count);

private:
    bool everySignalCounted() const;
    template <bool Stereo>
    std::int32_t addFramesFast(const float* leftSamples, const float* rightSamples, std::int32_t count);
};

} // namespace korvane::dsp
