#include "core/master/MasterMetering.h"

#include <algorithm>
#include <cmath>

namespace korvane::session::detail {
namespace {

constexpr std::int64_t kSliceFrames = 1024;

/** ceil(a b / c) without overflow for the sizes of a master. */
std::uint64_t ceilMulDiv(std::uint64_t a, std::uint64_t b, std::uint64_t c)
{
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>((p + c - 1) / c);
}

} // namespace

void takeWaveSummary(dsp::WaveColumnMeter& meter, WaveSummary& out)
{
    for (int s = 0; s < dsp::WaveColumnMeter::signalCount; ++s) {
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
    hop_ = std::max<std::uint64_t>(hop, 1);
    measured_ = 0;
    nextColumn_ = 0;
    loudnessOn_ = loudnessOn;
    waveOn_ = waveOn;
}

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
    const std::uint64_t pos = measured_;
    if (budget <= 0 || channels_ == 0)
        return measured_ >= frames_;
    const std::uint64_t n = std::min({hop_ - pos % hop_, static_cast<std::uint64_t>(kSliceFrames), frames_ - pos,
                                      static_cast<std::uint64_t>(budget)});
    if (n == 0)
        return true;
    if (loudnessOn_) {
        const float* planes[2] = {channelData[0] + pos, channels_ > 1 ? channelData[1] + pos : nullptr};
        if (!loudness.feed(planes, static_cast<std::int32_t>(std::min<std::uint32_t>(channels_, 2)),
                           static_cast<std::int32_t>(n)))
            loudnessOn_ = false;
    }
    const std::uint64_t perChannel = row.columns.size() / channels_;
    const bool summaries = waveOn_ && !row.summaries.empty();
    for (std::uint64_t r = pos; r < pos + n; ++r) {
        std::uint64_t t = perChannel;
        if (perChannel > 0) {
            t = std::min(static_cast<std::uint64_t>(static_cast<unsigned __int128>(r) * perChannel / frames_),
                         perChannel - 1);
            if (t >= nextColumn_)
                openColumns(t, row);
            for (std::uint32_t c = 0; c < channels_; ++c) {
                const double x = channelData[c][r];
                if (!std::isfinite(x))
                    continue;
                MasterColumn& col = row.columns[t * channels_ + c];
                if (col.count == 0)
                    col.minimum = col.maximum = x;
                else {
                    col.minimum = std::min(col.minimum, x);
                    col.maximum = std::max(col.maximum, x);
                }
                col.rms += x * x; // the sum of squares until the RMS pass
                ++col.count;
            }
        }
        if (summaries) {
            wave.addFrame(channelData[0][r], channels_ > 1 ? channelData[1][r] : 0.0);
            if (t < perChannel && r + 1 == row.columns[t * channels_].endFrame && t < row.summaries.size()) {
                takeWaveSummary(wave, row.summaries[t]);
                row.summaryCount = t + 1;
            }
        }
    }
    measured_ = pos + n;
    if (loudnessOn_ && measured_ % hop_ == 0 && row.readings < row.shortTerm.size()) {
        if (row.readings < row.momentary.size())
            row.momentary[row.readings] = loudness.momentaryLufs();
        row.shortTerm[row.readings] = loudness.shortTermLufs();
        ++row.readings;
        row.hopFrames = hop_;
    }
    return measured_ == frames_;
}

bool columnRmsStep(std::span<MasterColumn> columns, std::uint64_t& cursor, std::int64_t budget)
{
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
