/*
 * Cuts a stereo source into columns of a fixed number of frames and measures the left, right, mid
 * and side signals in each. read() sets up the job and lets build() fill it, on a reader thread or
 * at once; of() hands out the columns finished so far. The two threads meet at the atomic count,
 * which is raised after all four signals of a column are stored. The job's plain fields are
 * changed only after stopJob() has joined the reader, so they hold still while build() runs.
 */
#include "measure/picture/ChannelColumns.h"

#include "core/dsp/WaveColumnMeter.h"

#include <algorithm>
#include <cmath>

namespace orvello::meter
{
namespace
{

using Meter = korvane::dsp::WaveColumnMeter;

bool rateIsUsable (long rate)
{
    return rate >= 8000 && rate <= 768000;
}

WaveColumn columnOf (Meter& meter, int signal)
{
    WaveColumn column;
    const auto& stats = meter.stats[signal];
    const auto n = (double) stats.count;
    if (stats.count == 0)
        return column;

    column.peak = (float) std::max (std::abs (stats.min), std::abs (stats.max));
    column.envelope = (float) stats.envelope;
    column.rms = std::sqrt ((float) (stats.sumSquares / n));
    column.low = (float) (stats.lowSquares / n);
    column.middle = (float) (stats.midSquares / n);
    column.high = (float) (stats.highSquares / n);
    return column;
}

} // namespace

ChannelColumns::ChannelColumns() : job (std::make_unique<Job>())
{
}

ChannelColumns::~ChannelColumns()
{
    stopJob();
}

void ChannelColumns::stopJob()
{
    job->stop = true;
    if (job->reader.joinable())
        job->reader.join();
    // The flag may be cleared only after the join; any earlier and a running build() could miss it
    // and read on to the end of the source.
    job->stop = false;
    job->source = nullptr;
    job->usable = false;
    job->count = 0;
    job->done = false;
}

void ChannelColumns::forget()
{
    stopJob();
}

void ChannelColumns::read (const SampleSource& source, double columnSeconds)
{
    const double rate = source.sampleRate();
    const int columnFrames = std::max (1, (int) std::lround (columnSeconds * rate));
    const auto owner = source.weak_from_this().lock();

    // A new source can sit at the address of a destroyed one, so for an owned source the owner has
    // to match as well.
    const bool sameSource = job->source == &source && (! job->owned || job->owner.lock() == owner);
    if (sameSource && source.frames() == job->frames && columnFrames == job->columnFrames)
        return;

    stopJob();
    job->source = &source;
    job->owner = owner;
    job->owned = owner != nullptr;
    job->frames = source.frames();
    job->columnFrames = columnFrames;

    const long rounded = std::lround (rate);
    job->usable = columnSeconds > 0.0 && source.channels() == 2 && rateIsUsable (rounded) && job->frames > 0;
    if (! job->usable)
        return;

    // Rounds up, so that a remainder gets a column: 10000 frames at 4410 per column give 3, the
    // last with 1180 frames. The full size is set before the reader starts, so the vectors do not
    // move while spans point into them.
    const auto size = (size_t) ((job->frames + columnFrames - 1) / columnFrames);
    for (auto& columns : job->columns)
        columns.assign (size, WaveColumn());

    if (owner != nullptr)
        job->reader = std::thread ([this, owner, rounded] { build (*job, *owner, rounded); });
    else
        build (*job, source, rounded);
}

void ChannelColumns::build (Job& job, const SampleSource& source, long rate)
{
    if (! rateIsUsable (rate))
    {
        job.done = true;
        return;
    }

    Meter meter;
    meter.prepare ((std::uint32_t) rate, 2);
    constexpr int kBlock = 4096;
    std::vector<float> left (kBlock), right (kBlock);
    int inColumn = 0;

    // Closes the current column. A mean still being gathered is taken into the envelope first, so
    // that the column's last frames count.
    auto finish = [&]
    {
        inColumn = 0;
        for (int s = 0; s < Meter::signalCount; ++s)
        {
            if (meter.meanCounts[s] != 0)
                meter.stats[s].envelope = std::max (meter.stats[s].envelope,
                                                    std::abs (meter.meanSums[s] / (double) meter.meanCounts[s]));
            meter.meanSums[s] = 0.0;
            meter.meanCounts[s] = 0;
        }

        const auto index = job.count.load (std::memory_order_relaxed);
        if (index < job.columns[0].size())
        {
            job.columns[(size_t) Wave::mid][index] = columnOf (meter, Meter::mid);
            job.columns[(size_t) Wave::left][index] = columnOf (meter, Meter::left);
            job.columns[(size_t) Wave::right][index] = columnOf (meter, Meter::right);
            job.columns[(size_t) Wave::side][index] = columnOf (meter, Meter::side);
            // The release pairs with the acquire in of(): whoever sees the new count also sees the
            // columns below it.
            job.count.store (index + 1, std::memory_order_release);
        }

        // The filters and the envelope's frame count run on across columns.
        for (auto& stats : meter.stats)
            stats = Meter::Stats();
    };

    std::int64_t position = 0;
    // The stop flag is looked at once per block, so stopJob() waits for the block in hand at most.
    while (position < job.frames && ! job.stop)
    {
        const int want = (int) std::min<std::int64_t> (job.frames - position, kBlock);
        const int got = source.read (position, want, left.data(), right.data());

        for (int i = 0; i < got; ++i)
        {
            meter.addFrame (left[(size_t) i], right[(size_t) i]);
            if (++inColumn == job.columnFrames)
                finish();
        }

        // A short read ends the source early; the columns so far stay, and the job still counts as
        // done.
        if (got < want)
            break;
        position += got;
    }

    if (job.stop)
        return;
    // Frames left over after the last full column make a shorter one.
    if (inColumn > 0)
        finish();
    job.done = true;
}

bool ChannelColumns::usable() const
{
    return job->usable;
}

bool ChannelColumns::done() const
{
    return job->usable && job->done;
}

std::span<const WaveColumn> ChannelColumns::of (Wave wave) const
{
    if (! job->usable)
        return {};
    const auto count = job->count.load (std::memory_order_acquire);
    return { job->columns[(size_t) wave].data(), count };
}

} // namespace orvello::meter
