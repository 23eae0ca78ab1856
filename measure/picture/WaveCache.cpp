/*
 * Keeps the bins and colours of one drawn wave between paints and redoes as little as it can. An
 * update with a report first compares its inputs with the stored ones, then returns at once,
 * scrolls through shift(), or rebuilds everything. Bins and colours are parallel by index, so each
 * change to one is made to the other. New bins come from binsFor(), which reads the stored
 * columns, source, wave and span, so these must be set before it is called.
 */
#include "measure/picture/WaveCache.h"

#include "measure/picture/PlotScales.h"
#include "measure/picture/WaveBins.h"

#include <cmath>

namespace orvello::meter
{

std::vector<juce::Colour> WaveCache::coloursOf (const std::vector<WaveBin>& bins)
{
    std::vector<juce::Colour> colours;
    colours.reserve (bins.size());
    for (const auto& bin : bins)
    {
        // The packed colour holds red in its lowest byte, then green, then blue: 0x332211 gives
        // red 0x11, green 0x22 and blue 0x33.
        const auto packed = spectrumColour (bin.low, bin.middle, bin.high);
        colours.emplace_back ((juce::uint8) (packed & 0xff), (juce::uint8) ((packed >> 8) & 0xff),
                              (juce::uint8) ((packed >> 16) & 0xff));
    }
    return colours;
}

// The choice to read samples rests on the stored span and binCount, not on the arguments, so a
// strip of a few new bins is refined by the same test as a full set.
std::vector<WaveBin> WaveCache::binsFor (const LoudnessReport& report, double first, double last, int count) const
{
    auto made = binsOf (columns, report.waveColumnSeconds, first, last, count);
    // Only zoomed-in views, where a bin spans less than two columns, read the samples.
    if (source != nullptr && 2.0 * report.waveColumnSeconds > (to - from) / binCount)
        refine (made, *source, first, last, wave);
    return made;
}

void WaveCache::update (const LoudnessReport* report, int count, double first, double last, const SampleSource* samples)
{
    if (report != nullptr)
    {
        update (report, report->columns, Wave::mid, count, first, last, samples);
        return;
    }

    valid = false;
    bins.clear();
    colours.clear();
    columns = {};
    binCount = count;
    from = first;
    to = last;
    source = samples;
    fresh = 0;
}

void WaveCache::update (const LoudnessReport* report, std::span<const WaveColumn> newColumns, Wave newWave,
                        int count, double first, double last, const SampleSource* samples)
{
    if (report != nullptr && first >= last)
    {
        first = 0.0;
        last = report->seconds;
    }
    // Stays 0 when nothing has to be computed; shift() or the rebuild below sets the real number.
    fresh = 0;

    // Columns are matched by address and size and the source by address; their contents are not
    // compared.
    if (valid && count == binCount && samples == source && newWave == wave
        && newColumns.data() == columns.data() && newColumns.size() == columns.size())
    {
        if (first == from && last == to)
            return;
        if (report != nullptr && shift (*report, first, last))
            return;
    }

    wave = newWave;
    columns = newColumns;
    binCount = count;
    from = first;
    to = last;
    source = samples;
    bins.clear();
    colours.clear();
    valid = false;

    if (report == nullptr || count < 1)
        return;

    valid = true;
    bins = binsFor (*report, from, to, binCount);
    colours = coloursOf (bins);
    fresh = binCount;
}

bool WaveCache::shift (const LoudnessReport& report, double first, double last)
{
    const double span = to - from;
    // The span must keep its length, within a billionth of it, or the kept bins would have the
    // wrong width.
    if (binCount <= 0 || ! (span > 0.0) || std::abs ((last - first) - span) > 1.0e-9 * span)
        return false;

    const double binLength = span / binCount;
    const double d = (first - from) / binLength;
    const double g = std::round (d);
    // Only a move by whole bins, to within a thousandth, can reuse bins. With 100 bins over 10 s,
    // a move of 0.3 s is 3 bins, but 0.35 s is 3.5 and is refused, as is a move of 100 bins or
    // more, which leaves none to keep.
    if (g == 0.0 || std::abs (d - g) > 0.001 || std::abs (g) >= binCount)
        return false;

    const int moved = (int) std::abs (g);
    from = first;
    to = last;

    if (g > 0)
    {
        // Going forward, the new bins lie at the end: after a move from 0 to 0.3 s in that
        // example, the 3 bins over 10.0 to 10.3 s are computed and the first 3 dropped.
        auto made = binsFor (report, last - moved * binLength, last, moved);
        auto madeColours = coloursOf (made);
        bins.erase (bins.begin(), bins.begin() + moved);
        colours.erase (colours.begin(), colours.begin() + moved);
        bins.insert (bins.end(), made.begin(), made.end());
        colours.insert (colours.end(), madeColours.begin(), madeColours.end());
    }
    else
    {
        auto made = binsFor (report, first, first + moved * binLength, moved);
        auto madeColours = coloursOf (made);
        bins.erase (bins.end() - moved, bins.end());
        colours.erase (colours.end() - moved, colours.end());
        bins.insert (bins.begin(), made.begin(), made.end());
        colours.insert (colours.begin(), madeColours.begin(), madeColours.end());
    }

    fresh = moved;
    return true;
}

} // namespace orvello::meter
