/*
 * Reduces stored wave columns to a fixed number of plot bins, and can then replace the extremes of
 * those bins by ones taken from the samples. Both steps place a bin's edges from its index and the
 * whole bin count, so computing a part of the bins gives the same values as computing them all.
 * The edges pass through the snapping helpers, which keep rounding noise from pulling in a
 * neighbouring column or sample.
 */
#include "measure/picture/WaveBins.h"

#include <algorithm>
#include <cmath>

namespace orvello::meter
{
namespace
{

// The tolerance grows with the value, since the error of a double does too, but has a floor of
// 1.0e-11 for values below 1. whole is written even when the result is false.
bool snaps (double value, double& whole)
{
    whole = std::round (value);
    return std::abs (value - whole) <= std::max (std::abs (value), 1.0) * 1.0e-11;
}

double snapped (double value)
{
    double whole;
    return snaps (value, whole) ? whole : value;
}

// Without the snap, an end edge of 3.000000000001 would round up to 4 and take in one column too
// many; here it gives 3.
double snappedOrUp (double value)
{
    double whole;
    return snaps (value, whole) ? whole : std::ceil (value);
}

} // namespace

std::vector<WaveBin> binsOf (std::span<const WaveColumn> columns, double columnSeconds,
                             double from, double to, int count)
{
    return binsOf (columns, columnSeconds, from, to, count, 0, count);
}

std::vector<WaveBin> binsOf (std::span<const WaveColumn> columns, double columnSeconds,
                             double from, double to, int count, int firstBin, int lastBin)
{
    std::vector<WaveBin> bins ((size_t) std::max (count, 0));
    if (bins.empty() || from >= to || columnSeconds <= 0.0 || columns.empty())
        return bins;

    const double step = (to - from) / columnSeconds / count;
    const auto available = (double) columns.size();

    for (int i = std::max (firstBin, 0); i < std::min (lastBin, count); ++i)
    {
        const double start = snapped (i * step + from / columnSeconds);
        const double end = snappedOrUp (start + step);

        // A column belongs to the bin in which it starts. With 2.5 columns per bin, bin 0 takes
        // columns 0 to 2 and bin 1 takes 3 and 4, so none is counted twice.
        double first = std::ceil (start);
        double last = end;
        if (! (first < end))
        {
            // No column starts inside this narrow bin, so it shows the one it lies in: at 0.4
            // columns per bin, bin 1 runs from 0.4 to 0.8 and takes column 0.
            first = std::floor (start);
            last = first + 1.0;
        }
        first = std::max (first, 0.0);
        last = std::min (last, available);
        if (first >= last)
            continue;

        double peak = 0.0, envelope = 0.0, squares = 0.0, low = 0.0, middle = 0.0, high = 0.0;
        const auto begin = (size_t) first;
        const auto stop = (size_t) last;
        for (size_t c = begin; c < stop; ++c)
        {
            const auto& column = columns[c];
            peak = std::max (peak, (double) column.peak);
            envelope = std::max (envelope, (double) column.envelope);
            // RMS values combine through their squares: 0.6 and 0.8 give the root of 0.5, about
            // 0.707, not 0.7.
            squares += (double) column.rms * column.rms;
            low += column.low;
            middle += column.middle;
            high += column.high;
        }

        const auto k = (double) (stop - begin);
        auto& bin = bins[(size_t) i];
        bin.peak = (float) peak;
        bin.envelope = (float) envelope;
        bin.rms = (float) std::sqrt (squares / k);
        bin.low = (float) (low / k);
        bin.middle = (float) (middle / k);
        bin.high = (float) (high / k);
        bin.clipped = bin.peak >= 0.9999f;
    }

    return bins;
}

void refine (std::vector<WaveBin>& bins, const SampleSource& source, double from, double to, Wave wave)
{
    refine (bins, source, from, to, wave, 0, (int) bins.size());
}

void refine (std::vector<WaveBin>& bins, const SampleSource& source, double from, double to, Wave wave,
             int firstBin, int lastBin)
{
    const double rate = source.sampleRate();
    const auto frames = source.frames();
    if (from >= to || bins.empty() || rate <= 0.0 || frames <= 0)
        return;

    const double per = (to - from) * rate / (double) bins.size();
    constexpr int kBlock = 4096;
    std::vector<float> left (kBlock), right (kBlock);

    const auto stop = std::min ((size_t) std::max (lastBin, 0), bins.size());
    for (size_t k = (size_t) std::max (firstBin, 0); k < stop; ++k)
    {
        auto& bin = bins[k];
        const double start = snapped ((double) k * per + from * rate);
        const double end = snappedOrUp (start + per);

        if (end < 0.0 || std::floor (start) >= (double) frames)
        {
            bin = WaveBin();
            continue;
        }

        const auto first = (std::int64_t) std::max (std::floor (start), 0.0);
        // last is inclusive, so neighbouring bins share their border sample and their value ranges
        // meet. With 100 samples per bin, bin 0 reads 0 to 100 and bin 1 reads 100 to 200.
        const auto last = (std::int64_t) std::min (end, (double) (frames - 1));
        float lowest = 0.0f, highest = 0.0f;

        if (wave == Wave::mid)
        {
            std::tie (lowest, highest) = source.range (first, last - first + 1);
        }
        else
        {
            bool any = false;
            for (auto position = first; position <= last;)
            {
                const int want = (int) std::min<std::int64_t> (kBlock, last - position + 1);
                const int got = source.read (position, want, left.data(), right.data());
                for (int i = 0; i < got; ++i)
                {
                    const float v = wave == Wave::left ? left[(size_t) i]
                                  : wave == Wave::right ? right[(size_t) i]
                                  : (left[(size_t) i] - right[(size_t) i]) / 2.0f;
                    // The first sample sets both extremes; starting from 0 would give a bin of
                    // purely positive samples a lowest value of 0.
                    lowest = any ? std::min (lowest, v) : v;
                    highest = any ? std::max (highest, v) : v;
                    any = true;
                }
                // A short read ends the bin with what was found so far. It also ends the loop when
                // nothing was read, as position would then never advance.
                if (got < want)
                    break;
                position += got;
            }
        }

        bin.refined = true;
        bin.lowest = lowest;
        bin.highest = highest;
        bin.peak = bin.envelope = std::max (std::abs (lowest), std::abs (highest));
        // The column RMS no longer matches the new extremes; the wave layer draws refined bins
        // from lowest and highest alone.
        bin.rms = 0.0f;
        bin.clipped = bin.peak >= 0.9999f;
    }
}

} // namespace orvello::meter
