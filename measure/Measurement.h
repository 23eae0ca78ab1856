#pragma once

#include "core/analysis/TruePeakMeter.h"
#include "measure/LoudnessReport.h"

#include <cstdint>
#include <vector>

namespace orvello::detail {

/**
    The loudness arithmetic of the track meter: BS.1770-4 K-weighting and gating,
    EBU R128 momentary and short-term loudness once per 100 ms, the loudness range of
    EBU Tech 3342, and the true peak through the core's 4x meter.

    Prepare once, feed every block, end a hop after each 100 ms and finish once. It is
    single-threaded; feeding allocates nothing beyond the growth of its block stores and
    curves, which are reserved from the announced length.
*/
class Measurement
{
public:
    /** Frames of one 100 ms hop at `rate`. */
    static int hopFrames(double rate);

    /** True for 1 to 16 channels at 8000 to 768000 Hz. */
    static bool supports(double rate, int channels);

    /**
        Prepares for `channels` channels at `rate` Hz and an announced length of `frames`
        (negative when unknown). False when the rate, the channel count or the length
        cannot be measured.
    */
    bool prepare(double rate, int channels, std::int64_t frames);

    /** Weighs channel c by `channelWeights[c]` in the loudness sum (every channel weighs 1.0
        after prepare); weights past the prepared channels are ignored. */
    void weigh(const std::vector<double>& channelWeights);

    /** Measures `frames` frames of every prepared channel; false on bad arguments. */
    bool feed(const float* const* channels, int frames);

    /** Closes one 100 ms hop: appends one value to each curve and updates the maxima. */
    void endHop();

    /** Writes the rate, the channel count and copies of both curves into `report`. */
    void sofar(LoudnessReport& report) const;

    /** The final readings for `frames` frames fed; moves the curves out. */
    LoudnessReport finish(std::int64_t frames);

private:
    bool prepareEnergy(double rate, int channels, double lengthHint);
    bool feedEnergy(const float* const* channels, int channelCount, int frames);
    void closeSubBlock();
    double newestMean(int count) const;
    std::optional<double> integratedLoudness() const;
    std::optional<double> loudnessRange() const;

    // The K-weighted gating state.
    double rate = 48000.0;
    int maxChannels = 0;
    int subFrames = 1;
    int activeChannels = 0;
    bool prepared = false;
    double shelf[5] = {};
    double highPass[5] = {};
    double state[16][4] = {};
    double weights[16] = {};
    double energy[16] = {};
    int subFrameCount = 0;
    std::vector<double> ring;
    int ringNext = 0;
    int ringFill = 0;
    int subBlocks = 0;
    std::vector<double> gatingBlocks;
    std::int64_t gatingCapacity = 0;
    int gatingDropped = 0;
    int shortDropped = 0;
    std::uint64_t nonFinite = 0;
    std::vector<double> shortBlocks;
    std::int64_t shortCapacity = 0;

    korvane::analysis::TruePeakMeter truePeak;

    double sampleRate = 0.0;
    int channels = 0;
    int hops = 0;
    double shortTermMax = -120.0;
    double momentaryMax = -120.0;
    std::vector<float> shortTerm;
    std::vector<float> momentary;
};

} // namespace orvello::detail
