/*
 * Meters a delivery in small slices and writes loudness readings, column statistics and wave
 * summaries into a row owned by the caller. Each of the three parts has its own cursor: `step`
 * brings them all to a common frame, `stepPart` moves one, and `measured` gives the one furthest
 * behind. A part with nothing to do still has its cursor at or moved to the requested end, so it
 * does not hold the others back. Columns carry sums of squares until `columnRmsStep` has run over
 * them, which must wait until the column part is done.
 */
#include "core/master/MasterMetering.h"

#include <algorithm>
#include <cmath>

namespace korvane::session::detail {
namespace {

// Caps the work of one call: frames in `step` and the loudness part, records in `columnRmsStep`.
constexpr std::int64_t kSliceFrames = 1024;

/** ceil(a b / c) without overflow for the sizes of a master. */
std::uint64_t ceilMulDiv(std::uint64_t a, std::uint64_t b, std::uint64_t c)
{
    // The product is formed in 128 bits because a * b may pass 2^64. Adding c - 1 rounds up: for
    // 1, 10 and 3 it gives (10 + 2) / 3 = 4. c must not be 0.
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>((p + c - 1) / c);
}

} // namespace

void takeWaveSummary(dsp::WaveColumnMeter& meter, WaveSummary& out)
{
    for (int s = 0; s < dsp::WaveColumnMeter::signalCount; ++s) {
        // A window cut short by the column's end is averaged over the values it holds; an empty
        // one is skipped, which also avoids a division by zero.
        if (meter.meanCounts[s] != 0)
            meter.stats[s].envelope = std::max(
                meter.stats[s].envelope, std::fabs(meter.meanSums[s] / static_cast<double>(meter.meanCounts[s])));
        meter.meanSums[s] = 0.0;
        meter.meanCounts[s] = 0;
        out[static_cast<std::size_t>(s)] = meter.stats[s];
        meter.stats[s] = {};
    }
}

void MasterMetering::begin(std::uint32_t channels, std::uint64_t frames, std::uint64_t hop, bool loudnessOn,
                           bool waveOn)
{
    channels_ = channels;
    frames_ = frames;
    // The block arithmetic divides by hop_, so 0 becomes 1.
    hop_ = std::max<std::uint64_t>(hop, 1);
    // Starting at the last frame is what keeps the part off: stepLoudness looks at its cursor and
    // not at loudnessOn_. A cursor left at 0 would feed the meter anyway.
    loudnessAt_ = loudnessOn ? 0 : frames;
    columnsAt_ = 0;
    waveAt_ = waveOn ? 0 : frames;
    nextColumn_ = 0;
    loudnessOn_ = loudnessOn;
    waveOn_ = waveOn;
}

// Clears and bounds the records from nextColumn_ through `upTo`, including empty columns passed
// over when there are more columns than frames. Ends are exclusive: 10 frames in 3 columns give 0
// to 4, 4 to 7 and 7 to 10. The row must hold at least one column per channel.
void MasterMetering::openColumns(std::uint64_t upTo, MasterMeterRow& row)
{
    const std::uint64_t perChannel = row.columns.size() / channels_;
    for (; nextColumn_ <= upTo; ++nextColumn_)
        for (std::uint32_t c = 0; c < channels_; ++c) {
            MasterColumn& r = row.columns[nextColumn_ * channels_ + c];
            r = MasterColumn{};
            r.startFrame = ceilMulDiv(nextColumn_, frames_, perChannel);
            r.endFrame = ceilMulDiv(nextColumn_ + 1, frames_, perChannel);
            r.channel = c;
        }
}

bool MasterMetering::step(const float* const* channelData, analysis::LoudnessMeter& loudness,
                          dsp::WaveColumnMeter& wave, MasterMeterRow& row, std::int64_t budget)
{
    const std::uint64_t pos = measured();
    // Without a budget nothing is metered; the call only tells whether the end has been reached.
    if (budget <= 0 || channels_ == 0)
        return pos >= frames_;
    // The slice also stops at the next block boundary: with a hop of 4410 and pos at 4096, it is
    // 314 frames even if the budget allows 1024.
    const std::uint64_t n = std::min({hop_ - pos % hop_, static_cast<std::uint64_t>(kSliceFrames), frames_ - pos,
                                      static_cast<std::uint64_t>(budget)});
    if (n == 0)
        return true;
    // No cursor is behind pos, so n frames are enough to bring each part to pos + n; one that is
    // already ahead does less or nothing.
    for (std::int32_t part = 0; part < kParts; ++part)
        stepPart(part, channelData, loudness, wave, row, pos + n, static_cast<std::int64_t>(n));
    return measured() == frames_;
}

bool MasterMetering::stepPart(std::int32_t part, const float* const* channelData, analysis::LoudnessMeter& loudness,
                              dsp::WaveColumnMeter& wave, MasterMeterRow& row, std::uint64_t end, std::int64_t budget)
{
    end = std::min(end, frames_);
    // At least one frame, so that a column or wave call short of its end makes progress even with
    // a budget of 0.
    const auto most = static_cast<std::uint64_t>(std::max<std::int64_t>(budget, 1));
    switch (part) {
    case 0: return stepLoudness(channelData, loudness, row, end);
    case 1: return stepColumns(channelData, row, end, most);
    case 2: return stepWave(channelData, wave, row, end, most);
    default: return true;
    }
}

// With a hop of 4800, 4800 frames measured and 6000 asked for, the count reaches 10800 and rounds
// up to 14400, unless the master ends sooner.
std::uint64_t MasterMetering::roundEnd(std::uint64_t frames) const
{
    const std::uint64_t from = std::min(measured() + frames, frames_);
    const std::uint64_t boundary = (from + hop_ - 1) / hop_ * hop_;
    return std::min(boundary, frames_);
}

bool MasterMetering::stepLoudness(const float* const* channelData, analysis::LoudnessMeter& loudness,
                                  MasterMeterRow& row, std::uint64_t end)
{
    const std::uint64_t pos = loudnessAt_;
    if (pos >= end || channels_ == 0)
        return true;
    const std::uint64_t n =
        std::min({hop_ - pos % hop_, static_cast<std::uint64_t>(kSliceFrames), frames_ - pos, end - pos});
    // The meter is given two channels at most; mono passes null for the second.
    const float* planes[2] = {channelData[0] + pos, channels_ > 1 ? channelData[1] + pos : nullptr};
    if (!loudness.feed(planes, static_cast<std::int32_t>(std::min<std::uint32_t>(channels_, 2)),
                       static_cast<std::int32_t>(n))) {
        // A refused feed ends the readings; the other parts go on.
        loudnessOn_ = false;
        // Sends the cursor to the last frame, so that measured() does not wait for a part that has
        // stopped.
        loudnessAt_ = frames_;
        return true;
    }
    loudnessAt_ = pos + n;
    // A reading is taken only where a full block ends, so a shorter last block gives none: 10000
    // frames with a hop of 4800 give two, at 4800 and 9600. A full shortTerm ends the readings,
    // while a shorter momentary only goes without its value.
    if (loudnessAt_ % hop_ == 0 && row.readings < row.shortTerm.size()) {
        if (row.readings < row.momentary.size())
            row.momentary[row.readings] = loudness.momentaryLufs();
        row.shortTerm[row.readings] = loudness.shortTermLufs();
        ++row.readings;
        row.hopFrames = hop_;
    }
    return loudnessAt_ >= end;
}

bool MasterMetering::stepColumns(const float* const* channelData, MasterMeterRow& row, std::uint64_t end,
                                 std::uint64_t most)
{
    const std::uint64_t perChannel = channels_ != 0 ? row.columns.size() / channels_ : 0;
    if (perChannel == 0) {
        // With no columns to fill the cursor still advances; max keeps it from moving back when
        // `end` lies behind it.
        columnsAt_ = std::max(columnsAt_, end);
        return true;
    }
    const std::uint64_t stop = std::min(end, columnsAt_ + most);
    // A column's frames at a time, channel after channel: each record sums its own channel's
    // frames in frame order.
    for (std::uint64_t r = columnsAt_; r < stop;) {
        // Rounding down here matches the rounded-up bounds of openColumns: with 10 frames in 3
        // columns, frame 3 gives 9 / 10 = 0 and frame 4 gives 12 / 10 = 1, the first frame of
        // column 1.
        const std::uint64_t t = std::min(
            static_cast<std::uint64_t>(static_cast<unsigned __int128>(r) * perChannel / frames_), perChannel - 1);
        // Opened only on first reach: a column split over several calls keeps its sums, because
        // nextColumn_ is already past it.
        if (t >= nextColumn_)
            openColumns(t, row);
        const std::uint64_t to = std::min(stop, row.columns[t * channels_].endFrame);
        for (std::uint32_t c = 0; c < channels_; ++c) {
            MasterColumn& col = row.columns[t * channels_ + c];
            const float* x = channelData[c];
            for (std::uint64_t i = r; i < to; ++i) {
                const double v = x[i];
                // NaN and infinity are left out of the count as well, so one such sample cannot
                // spoil the column's sum or its later mean.
                if (!std::isfinite(v))
                    continue;
                // The first counted sample sets both extremes, so a default value never passes for
                // a sample.
                if (col.count == 0)
                    col.minimum = col.maximum = v;
                else {
                    col.minimum = std::min(col.minimum, v);
                    col.maximum = std::max(col.maximum, v);
                }
                col.rms += v * v; // the sum of squares until the RMS pass
                ++col.count;
            }
        }
        r = to;
    }
    columnsAt_ = std::max(columnsAt_, stop);
    return columnsAt_ >= end;
}

bool MasterMetering::stepWave(const float* const* channelData, dsp::WaveColumnMeter& wave, MasterMeterRow& row,
                              std::uint64_t end, std::uint64_t most)
{
    if (!waveOn_ || row.summaries.empty() || channels_ == 0) {
        waveAt_ = std::max(waveAt_, end);
        return true;
    }
    const std::uint64_t perChannel = row.columns.size() / channels_;
    const std::uint64_t stop = std::min(end, waveAt_ + most);
    const float* right = channels_ > 1 ? channelData[1] : nullptr;
    for (std::uint64_t r = waveAt_; r < stop;) {
        // Up to the end of the frame's column, where its summary is taken.
        std::uint64_t to = stop;
        std::uint64_t t = perChannel;
        std::uint64_t columnEnd = 0;
        // Without columns t stays equal to perChannel, so the frames still reach the meter but no
        // summary is taken.
        if (perChannel > 0) {
            t = std::min(static_cast<std::uint64_t>(static_cast<unsigned __int128>(r) * perChannel / frames_),
                         perChannel - 1);
            // Worked out again instead of read from the column's record, which the column part may
            // not have opened yet or may be writing on another thread.
            columnEnd = ceilMulDiv(t + 1, frames_, perChannel);
            to = std::min(stop, columnEnd);
        }
        wave.addFrames(channelData[0] + r, right != nullptr ? right + r : nullptr, static_cast<std::int32_t>(to - r));
        // A column that the budget splits is summarised only once its last frame is in; until then
        // the meter keeps gathering across calls.
        if (t < perChannel && to == columnEnd && t < row.summaries.size()) {
            takeWaveSummary(wave, row.summaries[t]);
            row.summaryCount = t + 1;
        }
        r = to;
    }
    waveAt_ = std::max(waveAt_, stop);
    return waveAt_ >= end;
}

// Must go over the columns once only, since a second round would take the root of a finished RMS.
// A sum of 1.0 over 4 samples becomes sqrt(0.25) = 0.5, and a column without counted samples is
// left as it is.
bool columnRmsStep(std::span<MasterColumn> columns, std::uint64_t& cursor, std::int64_t budget)
{
    // A budget of 0 or less handles no record, yet the call still returns true for an empty span.
    const std::uint64_t items = budget <= 0 ? 0 : static_cast<std::uint64_t>(std::min(budget, kSliceFrames));
    const std::uint64_t end = std::min<std::uint64_t>(columns.size(), cursor + items);
    for (; cursor < end; ++cursor) {
        MasterColumn& c = columns[cursor];
        if (c.count != 0)
            c.rms = std::sqrt(c.rms / static_cast<double>(c.count));
    }
    if (cursor < columns.size())
        return false;
    cursor = 0;
    return true;
}

} // namespace korvane::session::detail
