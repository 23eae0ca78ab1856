#pragma once

#include <array>
#include <cstdint>

namespace korvane::analysis {

/** Why a channel's hum verdict is what it is. */
enum class HumReason : std::uint8_t
{
    /** Measured: hum found or not. */
    measured = 0,
    /** The detector was not prepared (only the results say so). */
    notPrepared = 1,
    /** The detector has not finished. */
    notFinished = 2,
    /** The bin width is above 10/27 Hz. */
    binTooWide = 3,
    noSpectrumFrame = 4,
    noValidFrame = 5,
    noQuietStretch = 6,
    oneQuietStretch = 7,
    tooFewEligibleStretches = 8,
    /** Hum found, but its frequency was not steady. */
    unsteady = 9,
    /** No fundamental found, but the harmonics agree on one. */
    harmonicsOnly = 10,
    /** Hum found and steady, but missing in the faint frames between programme. */
    notInFaintFrames = 11,
};

/** One spectral peak as the peak finder answers it. */
struct HumPeak
{
    bool found = false;
    bool prominent = false;
    /** Always equal to prominent. */
    bool prominentAgain = false;
    /** -1 when none. */
    std::int32_t bin = -1;
    double frequencyHz = 0.0;
    /** 2 x (left + centre + right bin power). */
    double summedPower = 0.0;
    double centrePower = 0.0;
    /** The median of the neighbourhood's geometric pair means. */
    double noise = 0.0;
    double prominenceDb = 0.0;
};

/** What one analysed frequency (50, 100, 60 or 120 Hz) showed in the frames and stretches of a
    channel. Frequencies found at 100 and 120 Hz are kept halved, as the fundamentals they imply. */
struct HumPeakStats
{
    std::int64_t frameFinds = 0;
    std::int64_t stretchFinds = 0;
    std::int64_t stretchRejects = 0;
    double frameMinHz = 0.0;
    double frameMaxHz = 0.0;
    double stretchMinHz = 0.0;
    double stretchMaxHz = 0.0;
    double largestInStretchRangeHz = 0.0;
    /** Frame finds within the current stretch and their range. */
    std::int64_t stretchFrameFinds = 0;
    double stretchFrameMinHz = 0.0;
    double stretchFrameMaxHz = 0.0;
};

/** One mains candidate of a channel (50 Hz or 60 Hz) and how it was judged. */
struct HumCandidate
{
    double mainsHz = 0.0;
    bool found = false;
    /** 1 when found at the fundamental, 2 when at its second harmonic; 0 when not found. */
    std::int32_t baseHarmonic = 0;
    double fundamentalHz = 0.0;
    /** Found at the fundamental itself. */
    bool observed = false;
    /** The peak of the fundamental or of the second harmonic. */
    HumPeak peak;
    /** The strongest local maximum near the fundamental. */
    HumPeak strongest;
    std::int32_t harmonicsObserved = 0;
    /** 0 when none. */
    std::int32_t firstObservedHarmonic = 0;
    bool harmonicsAgree = false;
    double impliedFundamentalHz = 0.0;
    std::int64_t stretchFinds = 0;
    std::int64_t stretchRejects = 0;
    std::int64_t frameFinds = 0;
    double stretchRangeHz = 0.0;
    double frameRangeHz = 0.0;
    double largestInStretchRangeHz = 0.0;
    bool steady = false;
    bool accepted = false;
    bool absentInFaintFrames = false;
};

/** The counts, statistics and verdict of one channel. */
struct HumChannel
{
    std::int64_t frames = 0;
    std::int64_t validFrames = 0;
    std::int64_t holedFrames = 0;
    std::int64_t quietFrames = 0;
    std::int64_t silentFrames = 0;
    /** Faint quiet frames between programme frames, and those still waiting for programme. */
    std::int64_t enclosedFaintFrames = 0;
    std::int64_t pendingFaintFrames = 0;
    bool programmeSeen = false;
    std::int64_t stretches = 0;
    std::int64_t eligibleStretches = 0;
    /** The open stretch: frames, first sample, one past its last sample. */
    std::int64_t stretchFrames = 0;
    std::int64_t stretchStart = 0;
    std::int64_t stretchEnd = 0;
    bool inStretch = false;
    /** 50, 100, 60 and 120 Hz, in this order. */
    std::array<HumPeakStats, 4> stats{};
    /** 50 Hz, then 60 Hz. */
    std::array<HumCandidate, 2> candidates{};
    HumReason reason = HumReason::notFinished;
    /** 0 none, 1 = 50 Hz, 2 = 60 Hz. */
    std::uint8_t mains = 0;
    /** The chosen candidate, -1 for none. */
    std::int32_t chosen = -1;
};

/** One quiet stretch of a channel: its index, first sample, one past its last sample, frames. */
struct HumStretch
{
    std::int64_t index = 0;
    std::int64_t startSample = 0;
    std::int64_t endSample = 0;
    std::int64_t frames = 0;
};

/** One harmonic of a candidate as looked for in the channel's quiet spectrum. */
struct HumHarmonic
{
    std::int32_t harmonic = 0;
    bool searchable = false;
    HumPeak peak;
};

} // namespace korvane::analysis
