/*
 * Cuts incoming blocks into columns of equal length and turns the meter's running statistics into
 * one set of values per column. prepare() must have returned true before feed(), which carries an
 * unfinished column from one call to the next. finish() closes the last, possibly shorter column
 * and leaves the trace empty.
 */
#include "measure/WaveformTrace.h"

#include "measure/Reservation.h"

#include <algorithm>
#include <cmath>

namespace orvello::detail {

namespace {

using Meter = korvane::dsp::WaveColumnMeter;

float largestMagnitude(const Meter::Stats& s)
{
    // A channel without samples counts as silence, whatever its min and max hold.
    if (s.count == 0)
        return 0.0f;
    return static_cast<float>(std::max(std::fabs(s.min), std::fabs(s.max)));
}

} // namespace

bool WaveformTrace::prepare(double rate, int channels, std::int64_t frames)
{
    used = std::min(channels, 2) >= 2 ? 2 : 1;
    // 44100 Hz gives 441 frames, 11025 Hz gives 110. The floor of 1 keeps the division below from
    // dividing by zero.
    frameCount = std::max(1, static_cast<int>(std::lround(rate * 0.01)));
    framesInColumn = 0;
    made.clear();
    // The extra one makes room for a partial last column: 1000 frames at 441 per column ask for 3.
    if (frames > 0)
        made.reserve(reservationFor(frames / frameCount + 1));
    const double rounded = std::round(rate);
    // The negated form also turns away NaN, which fails both comparisons, before the cast to an
    // integer.
    if (!(rounded >= 8000.0 && rounded <= 768000.0))
        return false;
    meter.prepare(static_cast<std::uint32_t>(rounded), used);
    return true;
}

void WaveformTrace::feed(const float* const* channels, int frames)
{
    const float* first = channels[0];
    const float* second = used == 2 ? channels[1] : nullptr;
    // Column by column: the meter takes each run up to the next column edge in one call.
    int done = 0;
    while (done < frames)
    {
        // With 400 of 441 frames already in the column, a block of 100 is fed as 41 and then 59.
        const int run = std::min(frames - done, frameCount - framesInColumn);
        meter.addFrames(first + done, second != nullptr ? second + done : nullptr, run);
        done += run;
        framesInColumn += run;
        if (framesInColumn == frameCount)
            closeColumn();
    }
}

const std::vector<WaveColumn>& WaveformTrace::columns() const noexcept
{
    return made;
}

int WaveformTrace::columnFrames() const noexcept
{
    return frameCount;
}

std::vector<WaveColumn> WaveformTrace::finish()
{
    if (framesInColumn > 0)
        closeColumn();
    return std::move(made);
}

void WaveformTrace::closeColumn()
{
    // The mid signal's unfinished averaging window counts towards this column's envelope;
    // the window itself runs on across the column edge, on the meter's own frame grid.
    auto& mid = meter.stats[Meter::mid];
    if (meter.meanCounts[Meter::mid] != 0)
    {
        const double m = std::fabs(meter.meanSums[Meter::mid] / meter.meanCounts[Meter::mid]);
        if (m > mid.envelope)
            mid.envelope = m;
    }

    WaveColumn column;
    column.peak = std::max(largestMagnitude(meter.stats[Meter::left]),
                           used == 2 ? largestMagnitude(meter.stats[Meter::right]) : 0.0f);
    column.envelope = static_cast<float>(mid.envelope);
    if (mid.count > 0)
    {
        const double n = static_cast<double>(mid.count);
        // Only rms takes the root; the three bands stay mean squares.
        column.rms = std::sqrt(static_cast<float>(mid.sumSquares / n));
        column.low = static_cast<float>(mid.lowSquares / n);
        column.middle = static_cast<float>(mid.midSquares / n);
        column.high = static_cast<float>(mid.highSquares / n);
    }
    made.push_back(column);

    // Just the per-column statistics start afresh. The averaging sums and counts are kept, because
    // their window continues into the next column.
    for (auto& s : meter.stats)
        s = {};
    framesInColumn = 0;
}

} // namespace orvello::detail
