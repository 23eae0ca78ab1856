#pragma once

#include "measure/Measured.h"

#include <optional>
#include <string>

// Hand-made measured tracks for the report tests: their numbers are chosen to land on the
// rounding edges of the reports, which a measured file would reach only by chance.
namespace orvello::fixtures
{

inline ServiceVerdict verdict (std::string key, std::string name, double target, double integrated, double gain,
                               Upward upward)
{
    return { std::move (key), std::move (name), Verdict { target, integrated - target, gain, integrated + gain, upward } };
}

/** A loud stereo song of 3 min 7 s at 44.1 kHz with two verdicts. */
inline Measured loudSong()
{
    Measured m;
    m.file = "song.wav";
    m.report.sampleRate = 44100.0;
    m.report.channels = 2;
    m.report.seconds = 187.2;
    m.report.integrated = -9.8234;
    m.report.truePeak = 0.4449;
    m.report.lra = 5.2;
    m.report.shortTermMax = -7.125;
    m.report.momentaryMax = -5.9;
    m.report.plr = 10.2683;
    m.verdicts.push_back (verdict ("spotify", "Spotify", -14.0, -9.8234, -4.1766, Upward::notNeeded));
    m.verdicts.push_back (verdict ("appleMusic", "Apple Music", -16.0, -9.8234, -6.1766, Upward::notNeeded));
    return m;
}

/** Two seconds of digital silence at 48 kHz, stereo: no readings, no verdicts. */
inline Measured silence()
{
    Measured m;
    m.file = "silence.wav";
    m.report.sampleRate = 48000.0;
    m.report.channels = 2;
    m.report.seconds = 2.0;
    return m;
}

/** A quiet mono mix at -18 LUFS that a service raises only partly. */
inline Measured quietMix()
{
    Measured m;
    m.file = "mix.wav";
    m.report.sampleRate = 48000.0;
    m.report.channels = 1;
    m.report.seconds = 65.0;
    m.report.integrated = -18.04;
    m.report.truePeak = -3.0;
    m.report.momentaryMax = -12.5;
    m.report.plr = 15.04;
    m.verdicts.push_back (verdict ("spotify", "Spotify", -14.0, -18.04, 2.0, Upward::partlyByPeaks));
    m.verdicts.push_back (verdict ("youtube", "YouTube", -14.0, -18.04, 0.0, Upward::never));
    return m;
}

} // namespace orvello::fixtures
