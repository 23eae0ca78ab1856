#pragma once

#include "measure/LoudnessReport.h"
#include "measure/picture/SampleSource.h"

#include <span>
#include <vector>

namespace orvello::meter
{

/** Reduces wave columns of columnSeconds each to count bins over the span [from, to) seconds:
    the maxima of peak and envelope, the quadratic mean of rms and the means of the bands of the
    columns each bin covers. Always count bins (none for count < 1); they stay zero when
    from ≥ to, columnSeconds ≤ 0 or there are no columns. */
std::vector<WaveBin> binsOf (std::span<const WaveColumn> columns, double columnSeconds,
                             double from, double to, int count);

/** The same count bins with only those from index first up to last (exclusive) computed, each
    exactly as the whole set would have it; the others stay zero. For painting a part of a plot. */
std::vector<WaveBin> binsOf (std::span<const WaveColumn> columns, double columnSeconds,
                             double from, double to, int count, int first, int last);

/** Recomputes the extremes of each bin over the span [from, to) seconds from the samples of one
    wave of the source, marking the bins refined; band values stay as they were. */
void refine (std::vector<WaveBin>& bins, const SampleSource& source, double from, double to, Wave wave);

/** Refines only the bins from index first up to last (exclusive), each exactly as refining them
    all would; the others stay as they were. */
void refine (std::vector<WaveBin>& bins, const SampleSource& source, double from, double to, Wave wave,
             int first, int last);

} // namespace orvello::meter
