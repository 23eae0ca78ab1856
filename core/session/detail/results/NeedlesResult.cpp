/*
 * Copies a finished excursion analysis into named numbers and five arrays held in this object, and
 * points a `MeasurementResult` at them. The helpers derive the figures that the analysis does not
 * store, such as the 90th percentile duration, the bass share of the dose and the ceiling
 * densities. `read` fills the numbers, lays the arrays end to end in one buffer, then sets the
 * status and pointers. The result owns none of this data, so this object must outlive it, and
 * another `read` overwrites what an earlier result points at.
 */
#include "core/session/detail/results/NeedlesResult.h"

#include "core/math/math.h"
#include "core/planner/Readings.h"
#include "core/planner/Rules.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace korvane::session::detail {

namespace {

using analysis::PeakExcursions;

// Looks the setting up in the engine rules on every call; nothing is cached.
double peakClipper(const char* key)
{
    return numberAt(rules().engine.find("limiter").find("peakClipper").find(key));
}

// Walks the duration histogram until nine tenths of the runs are covered and returns the upper
// edge of that bin, so the answer is rounded up to a multiple of 0.03125 ms.
double p90Ms(const PeakExcursions& a)
{
    if (a.runCount <= 0)
        return 0.0;
    // Nine tenths rounded up in whole numbers: 10 runs give 9, 11 runs give 10, and a single run
    // gives 1.
    const std::int64_t n = (9 * a.runCount + 9) / 10;
    std::uint64_t running = 0;
    for (std::size_t b = 0; b < a.durationHistogram.size(); ++b)
    {
        running += a.durationHistogram[b];
        if (running >= static_cast<std::uint64_t>(n))
            return static_cast<double>(b + 1) * 0.03125;
    }
    // Reached when the histogram holds fewer than `n` runs. The value equals the upper edge of bin
    // 2047.
    return 64.0;
}

// The dose of the third-octave bands from 20 Hz up that begin below the bass limit, as a share of
// the whole dose. A limit or a total of 0 gives 0.
double bassDoseShare(const PeakExcursions& a)
{
    const double below = peakClipper("bassBelowHz");
    if (below <= 0.0 || a.totalDose <= 0.0)
        return 0.0;
    double dose = 0.0;
    for (int k = 0; k < PeakExcursions::kBands; ++k)
    {
        const double lower = 20.0 * math::exp2(k / 3.0);
        const double upper = 20.0 * math::exp2((k + 1) / 3.0);
        // A band that straddles the limit counts in full. With a limit of 120 Hz, band 7 (about
        // 100.8 to 127 Hz) is included and band 8 is not.
        const bool counted = k < PeakExcursions::kBands - 1 ? (below >= upper || below > lower) : below > lower;
        if (counted)
            dose += a.bandDose[static_cast<std::size_t>(k)];
    }
    return dose / a.totalDose;
}

/** The first non-empty ceiling bin, or the bin count when there is none. */
std::size_t highestPeakBin(const PeakExcursions& a)
{
    std::size_t j = 0;
    while (j < a.ceilingHistogram.size() && a.ceilingHistogram[j] == 0)
        ++j;
    return j;
}

/** Local peaks in bins from..from + count - 1, cut at the last bin. */
double peaksIn(const PeakExcursions& a, std::size_t from, std::int64_t count)
{
    std::uint64_t sum = 0;
    for (std::int64_t i = 0; i < count && from + static_cast<std::size_t>(i) < a.ceilingHistogram.size(); ++i)
        sum += a.ceilingHistogram[from + static_cast<std::size_t>(i)];
    return static_cast<double>(sum);
}

// The share of local peaks that lie in the first filled bin and the three after it: counts of 3,
// 1, 0, 2, 4 give 6 / 10 = 0.6. The value -1 means no peaks, which 0 could not express.
double ceilingDensity(const PeakExcursions& a)
{
    if (a.localPeaks == 0)
        return -1.0;
    const std::size_t j = highestPeakBin(a);
    const double all = peaksIn(a, j, PeakExcursions::kCeilingBins);
    return all > 0.0 ? peaksIn(a, j, 4) / all : -1.0;
}

// Like `ceilingDensity`, but the settings give both spans in dB, at 20 bins per dB. Returns -1
// when either setting is not positive or there are no peaks.
double ceilingDensityAbove(const PeakExcursions& a)
{
    const double d = peakClipper("densityMinusDb");
    const double w = peakClipper("densityWithinDb");
    if (d <= 0.0 || w <= 0.0 || a.localPeaks == 0)
        return -1.0;
    const std::size_t j = highestPeakBin(a);
    // A width of 0.25 dB takes 5 bins, and a depth of 3 dB takes 61, since the bin at the depth
    // itself is included. The cap at 2240 bins keeps the conversion to an integer in range for
    // very large settings.
    const auto x = static_cast<std::int64_t>(std::ceil(std::min(20.0 * w, 2240.0)));
    auto y = static_cast<std::int64_t>(std::floor(std::min(20.0 * d, 2240.0)));
    if (y < 0)
        y = -1;
    const double total = peaksIn(a, j, y + 1);
    return total > 0.0 ? peaksIn(a, j, x) / total : -1.0;
}

} // namespace

NeedlesResult::NeedlesResult()
{
    for (MeasurementNumber& n : numbers_)
        n.reason = MeasurementReason::pending;
}

void NeedlesResult::read(const PeakExcursions& a, MeasurementResult& result)
{
    runsTruncated = a.runCapacity < a.runCount;
    // One non-finite sample is enough to make the result invalid, though all numbers are still
    // filled in.
    const bool clean = a.nonFiniteSamples == 0;
    const bool measured = a.finished && a.measuredOs >= 1;
    // The measured count runs at four times the sample rate: 11520000 at 48000 Hz is 60 seconds.
    // It can be 0, so the runs per minute below test the count before dividing.
    const double seconds = static_cast<double>(a.measuredOs) / (4.0 * a.sampleRate);
    // Matched to `kNames` by position alone, so an entry added or moved here must be added or
    // moved there too. In the "reason" entry, 1 is unfinished, 2 is nothing measured and 3 is
    // non-finite samples; the first that applies wins.
    const double values[kNumbers] = {
        a.sampleRate,
        static_cast<double>(a.channels),
        a.thresholdDbTp,
        a.thresholdLinear,
        a.mergeMs,
        static_cast<double>(a.samplesProcessed),
        static_cast<double>(a.measuredOs),
        !a.finished ? 1.0 : a.measuredOs < 1 ? 2.0 : !clean ? 3.0 : 0.0,
        measured && clean ? 1.0 : 0.0,
        a.reconstructedPeak,
        a.samplePeak,
        std::max(a.samplePeak, a.reconstructedPeak),
        static_cast<double>(a.runCount),
        static_cast<double>(std::min<std::int64_t>(a.runCapacity, a.runCount)),
        a.runCount <= a.runCapacity ? 1.0 : 0.0,
        static_cast<double>(a.aboveOs),
        a.measuredOs > 0 ? static_cast<double>(a.aboveOs) / static_cast<double>(a.measuredOs) : 0.0,
        a.totalDose,
        a.maxExcess,
        p90Ms(a),
        0.0,
        a.measuredOs > 0 ? static_cast<double>(a.runCount) * 60.0 / seconds : 0.0,
        static_cast<double>(a.nonFiniteSamples),
        static_cast<double>(a.firstNonFiniteAt),
        bassDoseShare(a),
        ceilingDensity(a),
        ceilingDensityAbove(a),
        0.0,
        measured && clean ? 1.0 : 0.0,
    };
    static constexpr std::string_view kNames[kNumbers] = {
        "sampleRate",      "channels",          "thresholdDbTp",      "thresholdLinear", "mergeMs",
        "samplesProcessed", "measuredOs",       "reason",             "valid",           "reconstructedPeak",
        "samplePeakLinear", "truePeakLinear",   "runCount",           "storedRunCount",  "runsComplete",
        "aboveOs",          "occupancy",        "totalDose",          "maxExcess",       "p90Ms",
        "p90Saturated",     "runsPerMinute",    "nonFiniteSamples",   "firstNonFiniteAt", "bassDoseShare",
        "ceilingDensity",   "ceilingDensityAbove", "runListIncluded", "aggregatesComplete",
    };
    // Leaves out the last bin, to find out whether any run landed there.
    std::uint64_t belowLastBin = 0;
    for (std::size_t b = 0; b + 1 < a.durationHistogram.size(); ++b)
        belowLastBin += a.durationHistogram[b];
    for (std::size_t i = 0; i < kNumbers; ++i)
    {
        MeasurementNumber& n = numbers_[i];
        // The names point into string literals, which last as long as the program, so only the
        // values depend on this object.
        n.name = kNames[i].data();
        n.nameLength = kNames[i].size();
        n.value = values[i];
        n.hasValue = true;
        n.reason = MeasurementReason::none;
        n.tag = 0;
    }
    // Entry 20 is "p90Saturated", written as 0 in the table above. It becomes 1 as soon as one run
    // is missing from the bins before the last: 100 runs with 99 of them there give 1.
    numbers_[20].value = a.runCount > 0 && belowLastBin < static_cast<std::uint64_t>(a.runCount) ? 1.0 : 0.0;

    // The arrays' values, one after another.
    double* at = values_.data();
    const MeasurementGrid grid{0, 0, static_cast<std::uint64_t>(a.samplesProcessed),
                               static_cast<std::int32_t>(a.sampleRate)};
    std::size_t index = 0;
    // Takes the next array slot and moves `at` past its values, so each caller saves `at` first
    // and fills the rows through that copy. The rows of all arrays together must fit `kValues`,
    // and the number of calls must fit `kArrays`. An array without rows gets null values but keeps
    // its slot.
    const auto declare = [&](std::string_view name, std::uint32_t columns, std::uint64_t rows) {
        MeasurementArray& array = arrays_[index++];
        array.name = name.data();
        array.nameLength = name.size();
        array.grid = grid;
        array.columns = columns;
        array.expectedRows = rows;
        array.rows = rows;
        array.complete = true;
        array.values = rows != 0 ? at : nullptr;
        array.count = rows * columns;
        at += rows * columns;
    };
    double* duration = at;
    declare("duration", 1, PeakExcursions::kDurationBins);
    for (std::size_t b = 0; b < a.durationHistogram.size(); ++b)
        duration[b] = static_cast<double>(a.durationHistogram[b]);
    double* ceiling = at;
    declare("ceiling", 1, PeakExcursions::kCeilingBins);
    for (std::size_t b = 0; b < a.ceilingHistogram.size(); ++b)
        ceiling[b] = static_cast<double>(a.ceilingHistogram[b]);
    double* crest = at;
    declare("crest", 3, PeakExcursions::kBands);
    for (int k = 0; k < PeakExcursions::kBands; ++k)
    {
        // The lower edge of the band in Hz, by the same formula as in `bassDoseShare`: band 3
        // starts at 40 Hz.
        crest[3 * k] = 20.0 * math::exp2(k / 3.0);
        crest[3 * k + 1] = static_cast<double>(a.bandCount[static_cast<std::size_t>(k)]);
        crest[3 * k + 2] = a.bandDose[static_cast<std::size_t>(k)];
    }
    double* classes = at;
    declare("classes", 3, PeakExcursions::kClasses);
    for (int k = 0; k < PeakExcursions::kClasses; ++k)
    {
        // Only the first four classes have an upper bound; the last is open and gets infinity.
        classes[3 * k] = k < 4 ? a.classBoundsMs[static_cast<std::size_t>(k)] : std::numeric_limits<double>::infinity();
        classes[3 * k + 1] = static_cast<double>(a.classCount[static_cast<std::size_t>(k)]);
        classes[3 * k + 2] = a.classDose[static_cast<std::size_t>(k)];
    }
    double* above = at;
    // The clamp keeps the loop inside `aboveByChannel` and the space reserved in `values_`. The
    // number "channels" still reports the unclamped count.
    const auto channels = static_cast<std::uint64_t>(std::clamp(a.channels, 0, PeakExcursions::kMostChannels));
    declare("above", 1, channels);
    for (std::uint64_t c = 0; c < channels; ++c)
        above[c] = static_cast<double>(a.aboveByChannel[c]);

    // Every failure ends with the same status and the same reason, nonFinite; the number "reason"
    // tells the causes apart.
    if (measured)
    {
        result.status = code(clean ? MeasurementStatus::ready : MeasurementStatus::willNotCome);
        result.reason = clean ? MeasurementReason::none : MeasurementReason::nonFinite;
    }
    else
    {
        result.status = code(MeasurementStatus::willNotCome);
        result.reason = MeasurementReason::nonFinite;
    }
    result.frames = a.samplesProcessed;
    result.total = a.runCount;
    result.done = 0;
    // The total counts the runs, and none of them is delivered here, so the result is complete
    // only when there were no runs.
    result.complete = a.runCount == 0;
    result.numbers = numbers_.data();
    result.numberCount = kNumbers;
    result.arrays = arrays_.data();
    result.arrayCount = kArrays;
}

} // namespace korvane::session::detail
