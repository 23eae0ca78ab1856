#pragma once

#include <optional>
#include <vector>

namespace orvello {

/** One 10 ms column of a waveform drawing, measured on the first two channels. */
struct WaveColumn
{
    /** Largest sample magnitude of the first and second channel in the column. */
    float peak = 0.0f;
    /** Largest magnitude of the mid signal's short averages (an 8 kHz view of its excursions). */
    float envelope = 0.0f;
    /** Root mean square of the mid signal. */
    float rms = 0.0f;
    /** Mean square of the mid signal below about 250 Hz. */
    float low = 0.0f;
    /** Mean square of the mid signal between about 250 Hz and 2500 Hz. */
    float middle = 0.0f;
    /** Mean square of the mid signal above about 2500 Hz. */
    float high = 0.0f;
};

/**
    The measurement of one track: BS.1770 / EBU R128 readings, the loudness curves,
    the wave columns and the clip-run count.

    Every reading that cannot be stated (too short, silent, gated away) is absent.
    A default report has zeros, absent readings, empty vectors and damaged false.
*/
struct LoudnessReport
{
    /** Sample rate in Hz. */
    double sampleRate = 0.0;
    /** Channel count of the source. */
    int channels = 0;
    /** Length in seconds: frames measured / rate (a partial report carries the announced length). */
    double seconds = 0.0;
    /** Integrated loudness, LUFS; absent under 400 ms, for silence, or at or below -70 LUFS. */
    std::optional<double> integrated;
    /** True peak, dBTP; absent for digital silence. */
    std::optional<double> truePeak;
    /** Loudness range, LU; present only with integrated and at least two 3 s blocks. */
    std::optional<double> lra;
    /** Loudest short-term (3 s) loudness, LUFS; needs 3 s of audio. */
    std::optional<double> shortTermMax;
    /** Loudest momentary (400 ms) loudness, LUFS; needs 400 ms of audio. */
    std::optional<double> momentaryMax;
    /** Peak-to-loudness ratio, dB: truePeak - integrated, when both exist. */
    std::optional<double> plr;
    /** Short-term loudness at the end of each complete 100 ms hop, LUFS (-120 for silence). */
    std::vector<float> shortTerm;
    /** Momentary loudness at the end of each complete 100 ms hop, LUFS (-120 for silence). */
    std::vector<float> momentary;
    /** One wave column per 10 ms of audio. */
    std::vector<WaveColumn> columns;
    /** Length of one column in seconds: column frames / sample rate. */
    double waveColumnSeconds = 0.0;
    /** Some samples were not finite numbers; they were measured as silence. */
    bool damaged = false;
    /** Number of runs of three or more full-scale samples in one channel. */
    int clipRuns = 0;
};

} // namespace orvello
