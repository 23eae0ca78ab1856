// The checks an analysis from outside passes before a session adopts it. Each one is a relation
// every fresh measurement of the source satisfies, so a fresh analysis always passes.

#include "core/session/SourceAnalysisCheck.h"

#include "core/planner/Readings.h"
#include "core/session/records/Analyzer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string_view>
#include <vector>

namespace korvane::session {
namespace {

using detail::arrayOf;
using detail::IndexedName;

/** The largest reason code a loudness row stores. */
constexpr double kMostRowReason = 10.0;
/** How far below the sample peak a true peak may read. */
constexpr double kTruePeakBelowDb = 0.5;
/** How far above the sample peak a true peak may read: the overshoot between samples. */
constexpr double kTruePeakAboveDb = 12.0;
/** The absolute gate: no gated loudness reads below it. */
constexpr double kGateLufs = -70.0;
/** How far above the sample peak the loudness of one channel may read: the K-weighting's
    highest gain (4 dB) on a signal at its peak all the time, and some room. */
constexpr double kLoudnessAbovePeakDb = 6.0;
/** The tempo a beat can have. */
constexpr double kLeastBpm = 1.0;
constexpr double kMostBpm = 1000.0;

/** The number named `name` of a result, when it has a value; null otherwise. */
const MeasurementNumber* numberOf(const MeasurementResult& r, std::string_view name)
{
    for (std::size_t i = 0; i < r.numberCount; ++i)
        if (std::string_view(r.numbers[i].name, r.numbers[i].nameLength) == name)
            return r.numbers[i].hasValue ? &r.numbers[i] : nullptr;
    return nullptr;
}

bool same(double a, double b)
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

/** Every present number a number (a few readings are infinite by nature, a steepness, a level
    of silence), every array on the source's grid. */
bool finiteOnGrid(const MeasurementResult& r, const Pcm& source)
{
    if (r.frames < 0 || static_cast<std::uint64_t>(r.frames) > source.frames || r.total < 0 || r.done < 0)
        return false;
    for (std::size_t i = 0; i < r.numberCount; ++i)
        if (r.numbers[i].hasValue && std::isnan(r.numbers[i].value))
            return false;
    for (std::size_t i = 0; i < r.arrayCount; ++i)
    {
        const MeasurementArray& a = r.arrays[i];
        if (a.grid.sourceFrames != source.frames || a.grid.sampleRate != static_cast<std::int32_t>(source.sampleRate))
            return false;
    }
    return true;
}

/** The momentary and short-term rows: one column each, a reason per row, on a grid of whole
    blocks that fits the source, finite wherever their reason says they count. */
bool loudnessRowsFit(const MeasurementResult& r, const Pcm& source)
{
    for (const std::string_view name : {std::string_view("momentary"), std::string_view("shortTerm")})
    {
        const MeasurementArray* values = arrayOf(r, name);
        const MeasurementArray* reasons = arrayOf(r, std::string(name) + "Reasons");
        if (values == nullptr || reasons == nullptr)
            return false;
        const std::uint64_t hop = values->grid.framesPerRow;
        if (values->columns != 1 || reasons->columns != 1 || hop == 0 || reasons->grid.framesPerRow != hop ||
            values->grid.firstFrame != 0 || reasons->grid.firstFrame != 0 || values->rows != reasons->rows ||
            values->rows > source.frames / hop + 1)
            return false;
        for (std::uint64_t i = 0; i < values->rows; ++i)
        {
            const double reason = reasons->values[i];
            if (!(reason >= 0.0 && reason <= kMostRowReason) || reason != std::floor(reason))
                return false;
            if (reason == 0.0 && !std::isfinite(values->values[i]))
                return false;
        }
    }
    return true;
}

/** The largest magnitude of each channel's samples. */
std::vector<double> peaksOf(const Pcm& source)
{
    std::vector<double> peaks(source.channelCount, 0.0);
    for (std::uint32_t c = 0; c < source.channelCount; ++c)
    {
        float most = 0.0f;
        const float* samples = source.channels[c];
        for (std::uint64_t i = 0; i < source.frames; ++i)
        {
            const float m = std::fabs(samples[i]);
            if (m > most)
                most = m;
        }
        peaks[c] = most;
    }
    return peaks;
}

/** The sample peaks a result states, per channel and in all, are the samples' own. */
bool peaksAreTheSamples(const MeasurementResult& r, const std::vector<double>& peaks)
{
    double largest = 0.0;
    for (std::uint32_t c = 0; c < peaks.size(); ++c)
    {
        largest = std::max(largest, peaks[c]);
        if (const MeasurementNumber* n = numberOf(r, IndexedName("samplePeak", c)); n && !same(n->value, peaks[c]))
            return false;
    }
    const MeasurementNumber* all = numberOf(r, "samplePeak");
    return all == nullptr || same(all->value, largest);
}

/** True peak and loudness of the loudness result within what the sample peak allows, and the
    loudness measurement's copies of them the same. */
bool loudnessFitsPeak(const MeasurementResult& loudness, const MeasurementResult& measurement,
                      const std::vector<double>& peaks)
{
    const double peak = *std::max_element(peaks.begin(), peaks.end());
    const MeasurementNumber* integrated = numberOf(loudness, "integratedLufs");
    const MeasurementNumber* truePeak = numberOf(loudness, "truePeakDb");
    if (truePeak != nullptr)
    {
        if (!(peak > 0.0))
            return false;
        const double peakDb = 20.0 * std::log10(peak);
        if (truePeak->value < peakDb - kTruePeakBelowDb || truePeak->value > peakDb + kTruePeakAboveDb)
            return false;
    }
    if (integrated != nullptr)
    {
        if (!(peak > 0.0) || integrated->value < kGateLufs)
            return false;
        const double most = 20.0 * std::log10(peak) + 10.0 * std::log10(1.5 * static_cast<double>(peaks.size())) +
                            kLoudnessAbovePeakDb;
        if (integrated->value > most)
            return false;
    }
    const MeasurementNumber* copiedLoudness = numberOf(measurement, "integratedLufs");
    const MeasurementNumber* copiedPeak = numberOf(measurement, "truePeakDbtp");
    if (copiedLoudness != nullptr && (integrated == nullptr || !same(copiedLoudness->value, integrated->value)))
        return false;
    return copiedPeak == nullptr || (truePeak != nullptr && same(copiedPeak->value, truePeak->value));
}

/** Every tempo reading a beat can have. */
bool tempoFits(const MeasurementResult& r)
{
    for (std::size_t i = 0; i < r.numberCount; ++i)
    {
        const MeasurementNumber& n = r.numbers[i];
        const std::string_view name(n.name, n.nameLength);
        if (n.hasValue && name.ends_with("Bpm") && !(n.value >= kLeastBpm && n.value <= kMostBpm))
            return false;
    }
    return true;
}

std::size_t at(Analyzer a)
{
    return static_cast<std::size_t>(a);
}

} // namespace

bool SourceAnalysisCheck::fits(const SourceAnalysis& analysis, const Pcm& source)
{
    const std::span<const MeasurementResult> results = analysis.results();
    if (results.size() != kAnalyzerCount || source.channelCount == 0 || source.channels == nullptr)
        return false;
    for (std::uint32_t c = 0; c < source.channelCount; ++c)
        if (source.channels[c] == nullptr)
            return false;
    for (std::size_t k = 0; k < results.size(); ++k)
        if (results[k].analyzer != k || !finiteOnGrid(results[k], source))
            return false;

    const MeasurementResult& loudness = results[at(Analyzer::loudness)];
    if (loudness.status == MeasurementStatus::ready && !loudnessRowsFit(loudness, source))
        return false;
    const std::vector<double> peaks = peaksOf(source);
    if (!peaksAreTheSamples(results[at(Analyzer::clipRuns)], peaks) ||
        !peaksAreTheSamples(results[at(Analyzer::loudnessMeasurement)], peaks) ||
        !loudnessFitsPeak(loudness, results[at(Analyzer::loudnessMeasurement)], peaks) ||
        !tempoFits(results[at(Analyzer::tempo)]))
        return false;

    const detail::WaveformIndex* waveform = analysis.waveform();
    return waveform == nullptr || waveform->fits(source.sampleRate, source.channelCount, source.frames);
}

} // namespace korvane::session
