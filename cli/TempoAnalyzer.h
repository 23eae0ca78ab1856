#pragma once

#include "measure/sources/AudioSource.h"

#include <atomic>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace orvello {

/** One tempo candidate of the whole track. */
struct TempoCandidate
{
    double bpm = 0;   ///< to 0.1 BPM
    double score = 0;
};

/** What the tempo detection found in a file; a report not filled keeps these defaults. */
struct TempoReport
{
    double seconds = 0;
    /** The tempo to 0.1 BPM; empty when no steady beat was found. */
    std::optional<double> bpm;
    double confidence = std::numeric_limits<double>::quiet_NaN();
    /** "high", "medium", "low" or "undetermined". */
    std::string confidenceLabel;
    /** The half and double tempo in whole BPM, each only within 60 to 180. */
    std::vector<double> alternatives;
    double beatPeriod = std::numeric_limits<double>::quiet_NaN();
    double firstBeat = std::numeric_limits<double>::quiet_NaN();
    bool varies = false;
    std::optional<double> rangeLow;
    std::optional<double> rangeHigh;
    double wholeTrackBpm = std::numeric_limits<double>::quiet_NaN();
    std::vector<TempoCandidate> candidates;
};

/** What TempoAnalyzer::analyse gives. */
struct TempoAnalysis
{
    enum class Status { done = 0, readFailed = 1, notTaken = 2, cancelled = 3, notFinite = 4 };

    Status status = Status::notTaken;
    TempoReport report;
    /** With notFinite: the first sample that is not finite (infinite or not a number). */
    float notFinite = 0.0f;
};

/** Drives the core's tempo detector over an audio source in blocks of 8192 frames. One analysis
    at a time; cancel() may come from any thread. */
class TempoAnalyzer
{
public:
    /** Reads, feeds and finishes; `progress` (may be empty) hears the share of frames fed. A
        source of unknown length is read whole first: the reading is the first half of the
        work, told by the bytes read when the source tells them, the feeding the second. */
    TempoAnalysis analyse(AudioSource& source, const std::function<void(double)>& progress);

    /** Ends the running analysis at its next checkpoint with the status cancelled. */
    void cancel() { cancelled = true; }

private:
    std::atomic<bool> cancelled {false};
};

} // namespace orvello
