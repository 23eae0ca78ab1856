#pragma once

#include "core/analysis/HumParameters.h"
#include "core/analysis/HumPlan.h"
#include "core/analysis/HumRecords.h"
#include "core/dsp/SlidingWindowPower.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace korvane::analysis {

/**
    The mains hum detector: looks for 50 or 60 Hz hum and its harmonics in the quiet passages
    of a source.

    A long sliding power spectrum is taken per channel; every spectrum frame is classed by its
    programme power with the mains bins left out (holed, silent, loud or quiet), runs of quiet
    frames form quiet stretches, and peaks near 50, 100, 60 and 120 Hz are counted per frame and
    per stretch. `finish` then decides per channel whether there is hum, at which mains
    frequency and how steady it was; a channel without an accepted candidate reports no hum or a
    reason, never a guessed mains. Nothing is allocated after `prepare`.
*/
class HumDetector
{
public:
    /** The widest bin, Hz, at which hum is judged. */
    static constexpr double kWidestBinHz = 0.37037037037037035;

    /** Checks `params` at `rate` (8,000..768,000 Hz) and derives the window (the order picked
        for a bin width of at most 10/27 Hz when fftOrder is 0), the hop and the bin ranges of
        the peak search and the noise estimate; invalid on any failed check. */
    static HumPlan plan(const HumParameters& params, double rate);

    /** Prepares the detector for `channels` (1..16) channels at `rate` Hz: refused, leaving it
        unprepared, unless the plan of `params` is valid with an order of 4..22 and a hop of
        1..N and the rate is a positive normal number. Sizes every buffer, builds the mains bin
        intervals and starts empty. */
    bool prepare(const HumParameters& params, std::int32_t channels, double rate);

    /** Starts again without reallocating: an empty spectrum, every record zeroed, each
        channel's reason `notFinished` and its candidates at 50 and 60 Hz. */
    void reset();

    /** Pushes `frames` frames of planar samples; channels from `channelCount` up count as
        missing. Each completed spectrum frame is classed and counted for every channel. False,
        changing nothing, when a count is negative, the detector is not prepared or finished, or
        `channelCount` is above the prepared channels. */
    bool feed(const float* const* channels, std::int32_t channelCount, std::int32_t frames);

    /** Ends the source: closes every open stretch and decides each channel. Does nothing when
        the detector is not prepared or already finished. */
    void finish();

    /** The peak nearest `f0` in `row`, which holds powers for bins `first`..`last`: the largest
        local maximum within `tolerance` Hz of f0 among those within `wander` Hz, judged against
        the median noise of its neighbourhood and the floor over `frames` frames. `strongest`,
        when not null, receives the largest local maximum of the range, judged the same way. */
    HumPeak findPeak(double f0, double tolerance, double wander, std::int64_t frames, const double* row,
                     std::int32_t first, std::int32_t last, HumPeak* strongest);

    bool ready() const { return ready_; }
    bool finished() const { return finished_; }
    double sampleRate() const { return rate_; }
    std::int32_t channels() const { return channels_; }
    /** The parameters in effect since prepare. */
    const HumParameters& parameters() const { return params_; }
    /** The plan in effect since prepare. */
    const HumPlan& windowPlan() const { return plan_; }
    const dsp::SlidingSpectrum& spectrum() const { return spectrum_; }
    const HumChannel& channel(std::int32_t c) const { return channelRecords_[static_cast<std::size_t>(c)]; }
    /** Channel `c`'s stretch record `index` (below the stretch capacity). */
    const HumStretch& stretch(std::int32_t c, std::int64_t index) const;
    /** Channel `c`'s record of harmonic `h` (1..harmonicCount) of candidate `candidate`. */
    const HumHarmonic& harmonic(std::int32_t c, std::int32_t candidate, std::int32_t h) const;
    /** The merged, sorted bin intervals around the mains frequencies and their harmonics. */
    const std::vector<std::pair<std::int32_t, std::int32_t>>& mainsIntervals() const { return mainsIntervals_; }

private:
    void buildMainsIntervals();
    void frame(std::int32_t c);
    void closeStretch(std::int32_t c);
    void finishChannel(std::int32_t c);
    void foldPendingFaint(std::int32_t c);
    void judgeCandidate(std::int32_t c, std::int32_t i);
    double noiseAround(const double* row, std::int32_t first, std::int32_t last, std::int32_t k);
    void judgePeak(HumPeak& peak, const double* row, std::int32_t first, std::int32_t last, std::int64_t frames);
    double* quietSpectrum(std::int32_t c);
    double* searchRow(std::vector<double>& rows, std::int32_t c);

    HumParameters params_;
    HumPlan plan_;
    dsp::SlidingSpectrum spectrum_;
    bool ready_ = false;
    bool finished_ = false;
    double rate_ = 0.0;
    double quietPower_ = 0.0;
    double prominenceRatio_ = 0.0;
    double floorPower_ = 0.0;
    double harmonicToleranceHz_ = 0.0;
    std::int32_t channels_ = 0;

    std::vector<double> quietSpectrum_;
    std::vector<double> stretchSpectrum_;
    std::vector<double> enclosedFaint_;
    std::vector<double> pendingFaint_;
    std::vector<double> noiseScratch_;
    std::vector<HumStretch> stretches_;
    std::vector<HumHarmonic> harmonics_;
    std::vector<HumChannel> channelRecords_;
    std::vector<std::pair<std::int32_t, std::int32_t>> mainsIntervals_;
};

} // namespace korvane::analysis
