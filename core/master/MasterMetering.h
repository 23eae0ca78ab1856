#pragma once

#include "core/analysis/LoudnessMeter.h"
#include "core/dsp/WaveColumnMeter.h"
#include "core/session/records/master/MasterReport.h"

#include <algorithm>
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
    readings per block, its channel columns and its wave summaries. The three are independent
    parts with a cursor each, which `step` moves together and `stepPart` one at a time. */
class MasterMetering {
public:
    /** The parts: the loudness readings, the channel columns, the wave summaries. */
    static constexpr std::int32_t kParts = 3;

    /** Starts over `frames` frames of `channels` (1 or 2) channels with blocks of `hop` frames. */
    void begin(std::uint32_t channels, std::uint64_t frames, std::uint64_t hop, bool loudnessOn, bool waveOn);

    /** Meters min(budget, 1024) frames at most; true once every frame has been metered.
        `channelData` holds the delivery's channels; a refused loudness feed switches the loudness
        off for the rest of the master. */
    bool step(const float* const* channelData, analysis::LoudnessMeter& loudness, dsp::WaveColumnMeter& wave,
              MasterMeterRow& row, std::int64_t budget);

    /** Moves part `part` (0..2) on towards frame `end`: the loudness by one slice as `step` makes
        it when `end` is a block boundary or the last frame, the columns and the wave by at most
        max(budget, 1) frames. True once the part is at `end` (or has nothing to do). A part
        writes only its own state (the meter it names and its own fields of `row`), so the three
        parts may run at once on three threads, each part on one at a time. */
    bool stepPart(std::int32_t part, const float* const* channelData, analysis::LoudnessMeter& loudness,
                  dsp::WaveColumnMeter& wave, MasterMeterRow& row, std::uint64_t end, std::int64_t budget);

    /** The first block boundary `frames` or more past the part furthest behind, or the master's
        last frame: where a round of the parts may end with every slice as `step` makes it. */
    std::uint64_t roundEnd(std::uint64_t frames) const;

    /** The frames every part has metered. */
    std::uint64_t measured() const { return std::min({loudnessAt_, columnsAt_, waveAt_}); }
    bool loudnessOn() const { return loudnessOn_; }

private:
    void openColumns(std::uint64_t upTo, MasterMeterRow& row);
    bool stepLoudness(const float* const* channelData, analysis::LoudnessMeter& loudness, MasterMeterRow& row,
                      std::uint64_t end);
    bool stepColumns(const float* const* channelData, MasterMeterRow& row, std::uint64_t end, std::uint64_t most);
    bool stepWave(const float* const* channelData, dsp::WaveColumnMeter& wave, MasterMeterRow& row,
                  std::uint64_t end, std::uint64_t most);

    std::uint32_t channels_ = 0;
    std::uint64_t frames_ = 0;
    std::uint64_t hop_ = 1;
    std::uint64_t loudnessAt_ = 0;
    std::uint64_t columnsAt_ = 0;
    std::uint64_t waveAt_ = 0;
    std::uint64_t nextColumn_ = 0;
    bool loudnessOn_ = false;
    bool waveOn_ = false;
};

/** Puts each counted column's RMS in place of its sum of squares, min(budget, 1024) records from
    `cursor` a call; true (and the cursor back at 0) once every record is done. */
bool columnRmsStep(std::span<MasterColumn> columns, std::uint64_t& cursor, std::int64_t budget);

} // namespace korvane::session::detail
