#pragma once

#include "core/analysis/LoudnessMeter.h"
#include "core/dsp/WaveColumnMeter.h"
#include "core/session/records/master/MasterReport.h"

#include <array>
#include <cstdint>
#include <span>

namespace korvane::session::detail {

/** One waveform column of the wave meter: left, right, mid and side statistics (256 bytes). */
using WaveSummary = std::array<dsp::WaveColumnMeter::Stats, dsp::WaveColumnMeter::signalCount>;

/** Folds the meter's pending window into its envelopes, copies the column's statistics to `out`
    and clears them; the meter's filters keep running across columns. */
void takeWaveSummary(dsp::WaveColumnMeter& meter, WaveSummary& out);

/** The master row's metering storage, owned by the session and sized for the master. */
struct MasterMeterRow {
    /** Channels x columns records; for two channels channel 0 then 1 per column. */
    std::span<MasterColumn> columns;
    std::span<WaveSummary> summaries;
    std::uint64_t summaryCount = 0;
    /** Loudness readings every 100 ms block (LUFS). */
    std::span<double> momentary;
    std::span<double> shortTerm;
    std::uint64_t readings = 0;
    /** The frames of one reading's block. */
    std::uint64_t hopFrames = 0;
};

/** Meters the delivered master in slices that never cross a 100 ms block boundary: its loudness
    readings per block, its channel columns and its wave summaries. */
class MasterMetering {
public:
    /** Starts over `frames` frames of `channels` (1 or 2) channels with blocks of `hop` frames. */
    void begin(std::uint32_t channels, std::uint64_t frames, std::uint64_t hop, bool loudnessOn, bool waveOn);

    /** Meters min(budget, 1024) frames at most; true once every frame has been metered.
        `channelData` holds the delivery's channels; a refused loudness feed switches the loudness
        off for the rest of the master. */
    bool step(const float* const* channelData, analysis::LoudnessMeter& loudness, dsp::WaveColumnMeter& wave,
              MasterMeterRow& row, std::int64_t budget);

    std::uint64_t measured() const { return measured_; }
    bool loudnessOn() const { return loudnessOn_; }

private:
    void openColumns(std::uint64_t upTo, MasterMeterRow& row);

    std::uint32_t channels_ = 0;
    std::uint64_t frames_ = 0;
    std::uint64_t hop_ = 1;
    std::uint64_t measured_ = 0;
    std::uint64_t nextColumn_ = 0;
    bool loudnessOn_ = false;
    bool waveOn_ = false;
};

/** Puts each counted column's RMS in place of its sum of squares, min(budget, 1024) records from
    `cursor` a call; true (and the cursor back at 0) once every record is done. */
bool columnRmsStep(std::span<MasterColumn> columns, std::uint64_t& cursor, std::int64_t budget);

} // namespace korvane::session::detail
