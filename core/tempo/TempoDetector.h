#pragma once

#include "core/tempo/TempoParameters.h"

#include <array>
#include <complex>
#include <cstdint>
#include <vector>

namespace korvane::tempo {

/** One autocorrelation peak. */
struct TempoCandidate
{
    std::int64_t lag = 0; ///< onset frames
    double bpm = 0;
    double strength = 0; ///< the autocorrelation at the lag
    double score = 0;    ///< strength times the octave weight
};

/** The result of one peak search. */
struct LagEstimate
{
    bool found = false;
    double bpm = 0;
    double confidence = 0; ///< 0..1
    double lag = 0;        ///< the refined, fractional lag in onset frames
    std::int64_t candidateCount = 0;
};

/** One window of the tempo curve. */
struct TempoPoint
{
    double timeSec = 0; ///< window centre, steps of 0.1 s
    double bpm = 0;     ///< NaN when not found
    double confidence = 0;
    bool found = false;
};

/** A tempo with its confidence, label, alternatives and beat grid. */
struct TempoEstimate
{
    bool found = false;
    double bpm = 0;
    double confidence = 0;
    /** 0 undetermined, 1 low, 2 medium, 3 high. */
    std::uint8_t label = 0;
    std::int32_t alternativeCount = 0;
    std::array<double, 2> alternatives{};
    double beatPeriodSec = 0;
    double beatOffsetSec = 0;
};

/**
    Estimates the tempo of a source from a spectral-flux onset signal sampled every 512 frames:
    whitened by its local mean, autocorrelated over the lags of the BPM range and searched for
    the strongest periodicity with an octave prior, for the whole track and for overlapping
    windows whose smoothed curve gives the headline, its spread and the beat grid.

    prepare sizes everything; feed and finishStep allocate nothing and do bounded work a call.
*/
class TempoDetector
{
public:
    /** The caller's settings, copied in before prepare. */
    TempoParameters settings;

    /** Sizes the detector for a source; false (and unprepared) for a rate outside 8 to 768 kHz,
        more than 2^33 frames, channels outside 1 to 16 or unusable settings. */
    bool prepare(std::int32_t channels, std::uint64_t frames, double sampleRate);

    /** Pushes `count` frames of every channel from `first` on. False, and nothing changes, when
        the detector is not prepared, finishing has begun, the channel count differs, a channel
        is null or more frames come than were announced. */
    bool feed(const float* const* channelData, std::int32_t channelCount, std::uint64_t first, std::uint64_t count);

    /** One slice of the finishing work: false while work remains, true once finished. False
        for an unprepared detector. */
    bool finishStep();

    bool isPrepared() const { return prepared_; }
    bool isFinished() const { return finished_; }
    double odfSampleRate() const { return odfSampleRate_; }
    std::int64_t onsetFrames() const { return onsetFrames_; }
    std::uint64_t nonFiniteSamples() const { return nonFiniteSamples_; }
    std::uint64_t framesFed() const { return written_; }
    const TempoEstimate& headline() const { return headline_; }
    const TempoEstimate& wholeTrack() const { return wholeTrack_; }
    bool varies() const { return varies_; }
    bool hasRange() const { return hasRange_; }
    double rangeLowBpm() const { return rangeLowBpm_; }
    double rangeHighBpm() const { return rangeHighBpm_; }
    double anchorBpm() const { return anchorBpm_; }
    double anchorConfidence() const { return anchorConfidence_; }
    double anchorLag() const { return anchorLag_; }
    /** The whole-track candidates in score order; the first candidateCount() of them count. */
    const std::vector<TempoCandidate>& candidates() const { return candidates_; }
    std::int32_t candidateCount() const { return candidateCount_; }
    /** The smoothed curve and the points before smoothing; the first curvePoints() count. */
    const std::vector<TempoPoint>& points() const { return points_; }
    const std::vector<TempoPoint>& rawPoints() const { return rawPoints_; }
    std::int64_t curvePoints() const { return curvePoints_; }
    double windowFrames() const { return windowFrames_; }
    double hopFrames() const { return hopFrames_; }

private:
    enum class Mode { global, window };

    void push(float value);
    void onsetFrame();
    LagEstimate pickTempo(std::int64_t first, std::int64_t last, Mode mode, double anchor,
                          std::vector<TempoCandidate>& into);
    double fold(double bpm, double anchor) const;
    TempoPoint analyseWindow(std::int64_t start);
    void smoothCurve();
    void conclude();
    TempoEstimate describe(double x) const;
    bool done();

    TempoParameters working_;
    bool prepared_ = false;
    bool finished_ = false;
    double sampleRate_ = 0;
    double odfSampleRate_ = 0;
    std::int32_t channels_ = 0;
    std::uint64_t frames_ = 0;
    std::uint64_t written_ = 0;
    std::int64_t onsetFrames_ = 0;
    std::uint64_t nonFiniteSamples_ = 0;
    std::array<float, 1024> ring_{};
    std::array<double, 1024> window_{};
    std::vector<std::complex<double>> spectrum_;
    std::array<double, 1026> magnitudes_{};
    std::vector<double> odf_;
    std::vector<double> prefix_;
    std::vector<double> acf_;
    std::vector<TempoCandidate> candidates_;
    std::vector<TempoCandidate> windowCandidates_;
    std::vector<TempoCandidate> mergeScratch_;
    std::vector<TempoPoint> rawPoints_;
    std::vector<TempoPoint> points_;
    std::vector<double> sortScratch_;
    TempoEstimate headline_;
    TempoEstimate wholeTrack_;
    bool varies_ = false;
    bool hasRange_ = false;
    double rangeLowBpm_ = 0;
    double rangeHighBpm_ = 0;
    std::int32_t candidateCount_ = 0;
    std::int64_t curvePoints_ = 0;
    double windowFrames_ = 0;
    double hopFrames_ = 0;
    double anchorBpm_ = 0;
    double anchorConfidence_ = 0;
    double anchorLag_ = 0;
    std::uint8_t phase_ = 0;
    std::int64_t cursor_ = 0;
    std::int64_t lag_ = 0;
    std::int64_t minLag_ = 0;
    std::int64_t maxLag_ = 0;
    std::int64_t windowLength_ = 0;
    std::int64_t windowHop_ = 0;
    double accumulator_ = 0;
    bool windowsFit_ = false;
    LagEstimate global_;
};

/** e^(-0.5 d^2) with d = log2(x / reference) / width, through the core's own exponential. */
double octaveWeight(double x, double reference, double width);

} // namespace korvane::tempo
