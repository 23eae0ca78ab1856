#pragma once

#include "measure/LoudnessReport.h"
#include "measure/picture/SampleSource.h"

#include <juce_graphics/juce_graphics.h>

#include <span>
#include <vector>

namespace orvello::meter
{

/** The bins of one wave for one drawing width and span, with their spectrum colours. They are
    recomputed only when the width, span, source, wave or columns change; a scroll by whole bins
    computes only the bins that came into view. */
struct WaveCache
{
    bool valid = false;
    Wave wave = Wave::mid;
    std::span<const WaveColumn> columns;  ///< where the bins came from
    int binCount = 0;
    int fresh = 0;                        ///< bins computed by the last update
    double from = 0.0;
    double to = 0.0;
    const SampleSource* source = nullptr;
    std::vector<WaveBin> bins;
    std::vector<juce::Colour> colours;

    /** The whole track's wave from the report's own columns; without a report the cache empties. */
    void update (const LoudnessReport* report, int binCount, double from, double to, const SampleSource* source);

    /** The bins of a wave from these columns; from ≥ to means the whole track. */
    void update (const LoudnessReport* report, std::span<const WaveColumn> columns, Wave wave,
                 int binCount, double from, double to, const SampleSource* source);

    /** Moves the bins by a whole number of bins to the span [from, to) of the same length,
        computing only the new ones; false when the move is not such a scroll. */
    bool shift (const LoudnessReport& report, double from, double to);

private:
    std::vector<WaveBin> binsFor (const LoudnessReport& report, double first, double last, int count) const;
    static std::vector<juce::Colour> coloursOf (const std::vector<WaveBin>& bins);
};

} // namespace orvello::meter
