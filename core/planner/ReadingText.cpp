/*
 * Turns a source's measurement results into a short list of plain readings, each worded as a text
 * fact. A local Gatherer looks numbers up by analyser slot and name and appends facts to the
 * output, dropping a reading whose number is missing. The source method asks for them in ascending
 * kind order and at most once per kind; the output relies on this, since nothing sorts it, removes
 * duplicates or checks its capacity.
 */
#include "core/planner/ReadingText.h"

#include "core/session/records/Analyzer.h"
#include "core/planner/Readings.h"
#include "core/text/Facts.h"
#include "core/text/Terms.h"

#include <optional>

namespace korvane::session {

namespace {

using detail::readingOf;
using text::Arg;
using text::Fact;
using text::Unit;

// Holds a view of the results and a reference to the output, so both must outlive it.
class Gatherer {
public:
    Gatherer(std::span<const MeasurementResult> results, SourceReadings& out) : results_(results), out_(out) {}

    /** The usable number `name` of slot `slot`, or none. */
    std::optional<double> number(Analyzer analyzer, std::string_view name) const
    {
        const std::size_t slot = slotOf(analyzer);
        if (slot >= results_.size())
            return std::nullopt;
        return readingOf(results_[slot], name);
    }

    // Looks up a per-channel name such as dcOffset[1]. The temporary name lives until the call
    // returns, and only a number comes back, so no view of it is left behind.
    std::optional<double> channelNumber(Analyzer analyzer, std::string_view base, std::uint32_t c) const
    {
        return number(analyzer, detail::IndexedName(base, c).view());
    }

    // For analysers whose arrays are read directly: gives the result only if its slot exists and
    // it is ready, otherwise null. The pointer refers into the caller's span.
    const MeasurementResult* ready(Analyzer analyzer) const
    {
        const std::size_t slot = slotOf(analyzer);
        return slot < results_.size() && results_[slot].status == MeasurementStatus::ready ? &results_[slot] : nullptr;
    }

    // Writes without a bounds check. The 26 entries suffice because the source method uses kinds 0
    // to 25, each at most once.
    void add(ReadingKind kind, const Fact& fact) { out_.entries[out_.count++] = SourceReading{kind, fact}; }

    // An empty value adds nothing, which is how missing measurements drop out without a test at
    // each call.
    void value(ReadingKind kind, std::optional<double> v, Unit unit, std::uint8_t digits)
    {
        if (v)
            add(kind, Fact::of(text::facts::value, Arg::value(*v, unit, digits, text::Sign::plain, text::Bound::exact)));
    }

private:
    std::span<const MeasurementResult> results_;
    SourceReadings& out_;
};

} // namespace

// Depends on the catalogue listing its reading words consecutively and in the order of
// ReadingKind, starting at readingIntegrated.
text::Term ReadingText::name(ReadingKind kind)
{
    return static_cast<text::Term>(text::terms::readingIntegrated + static_cast<text::Term>(kind));
}

SourceReadings ReadingText::source(std::span<const MeasurementResult> results, unsigned channels)
{
    SourceReadings out;
    Gatherer g(results, out);
    // At most two channels are looked at, and one even when channels is 0.
    const std::uint32_t cap = channels < 2 ? 1 : 2;
    using K = ReadingKind;

    g.value(K::integrated, g.number(Analyzer::loudness, "integratedLufs"), Unit::lufs, 1);
    g.value(K::truePeak, g.number(Analyzer::loudness, "truePeakDb"), Unit::dbtp, 1);
    g.value(K::lra, g.number(Analyzer::loudnessMeasurement, "lraLu"), Unit::lu, 1);
    g.value(K::plr, g.number(Analyzer::loudnessMeasurement, "plrDb"), Unit::db, 1);
    if (channels == 1)
        g.value(K::dcOffset, g.channelNumber(Analyzer::clipRuns, "dcOffset", 0), Unit::none, 4);
    if (channels >= 2) {
        g.value(K::dcOffsetLeft, g.channelNumber(Analyzer::clipRuns, "dcOffset", 0), Unit::none, 4);
        g.value(K::dcOffsetRight, g.channelNumber(Analyzer::clipRuns, "dcOffset", 1), Unit::none, 4);
    }
    g.value(K::lowestBand, g.number(Analyzer::lowEnd, "lowestOccupiedHz"), Unit::hz, 1);

    // Takes the highest bit count among the channels: 16 on the left and 24 on the right give 24.
    // A channel without the number is passed over.
    std::optional<double> bits;
    for (std::uint32_t c = 0; c < cap; ++c)
        if (const std::optional<double> b = g.channelNumber(Analyzer::forensics, "grid.minExactPcmBits", c); b && (!bits || *b > *bits))
            bits = b;
    g.value(K::pcmBits, bits, Unit::none, 0);

    if (channels >= 2)
        g.value(K::correlation, g.number(Analyzer::stereo, "correlation"), Unit::none, 2);

    // Comparing with a filled optional requires the reading to be present and zero; a missing
    // reason does not count as valid. Index 0 is mid and index 1 is side.
    if (g.channelNumber(Analyzer::bursts, "eventsInvalidReason", 0) == std::optional<double>(0.0))
        g.value(K::burstsMid, g.channelNumber(Analyzer::bursts, "eventCount", 0), Unit::none, 0);
    if (g.number(Analyzer::bursts, "sideAbsent") == std::optional<double>(0.0)
        && g.channelNumber(Analyzer::bursts, "eventsInvalidReason", 1) == std::optional<double>(0.0))
        g.value(K::burstsSide, g.channelNumber(Analyzer::bursts, "eventCount", 1), Unit::none, 0);

    for (std::uint32_t c = 0; c < cap; ++c) {
        if (g.channelNumber(Analyzer::hum, "valid", c) == std::optional<double>(1.0)
            && g.channelNumber(Analyzer::hum, "fundamentalObserved", c) == std::optional<double>(1.0)) {
            g.value(K::hum, g.channelNumber(Analyzer::hum, "fundamentalHz", c), Unit::hz, 1);
            // Stops at the first channel with an observed hum, so the kind is added no more than
            // once.
            break;
        }
    }

    if (const std::optional<double> bpm = g.number(Analyzer::tempo, "headlineBpm"); bpm && *bpm > 0.0)
        g.value(K::tempo, bpm, Unit::bpm, 0);
    if (const std::optional<double> label = g.number(Analyzer::tempo, "headlineLabel")) {
        static constexpr text::Term kConfidences[] = {
            text::terms::tempoConfidenceUndetermined, text::terms::tempoConfidenceLow,
            text::terms::tempoConfidenceMedium, text::terms::tempoConfidenceHigh};
        // The label must equal 0, 1, 2 or 3 exactly. Any other number matches nothing and adds no
        // reading.
        for (int i = 0; i < 4; ++i)
            if (*label == static_cast<double>(i))
                g.add(K::tempoConfidence, Fact::of(text::facts::tempoConfidence, Arg::term(kConfidences[i])));
    }

    g.value(K::clipRuns, g.number(Analyzer::clipRuns, "runCount"), Unit::none, 0);
    // Uses the true channel count as well as the cap, so a source of 0 channels gives 0 here and
    // everyChannel starts out false.
    const std::uint32_t clipChannels = std::min<std::uint32_t>(cap, channels);
    bool everyChannel = clipChannels > 0;
    double longest = 0.0;
    double clipped = 0.0;
    for (std::uint32_t c = 0; c < clipChannels; ++c) {
        const std::optional<double> run = g.channelNumber(Analyzer::clipRuns, "longestRun", c);
        const std::optional<double> samples = g.channelNumber(Analyzer::clipRuns, "clippedSamples", c);
        if (!run || !samples) {
            // One channel without its numbers drops both readings, since a sum or maximum over the
            // rest could understate the source.
            everyChannel = false;
            break;
        }
        // Runs are compared and samples added: 5 and 12 on the left with 3 and 20 on the right
        // give a longest run of 5 and 32 clipped samples.
        longest = c == 0 || *run > longest ? *run : longest;
        clipped += *samples;
    }
    if (everyChannel) {
        g.value(K::longestRun, longest, Unit::none, 0);
        g.value(K::clippedSamples, clipped, Unit::none, 0);
    }
    g.value(K::samplePeak, g.number(Analyzer::clipRuns, "samplePeakDb"), Unit::dbfs, 1);
    if (const std::optional<double> side = g.number(Analyzer::lowEnd, "lowSideFraction"))
        g.value(K::lowSide, *side * 100.0, Unit::percent, 0);
    g.value(K::stereoWindows, g.number(Analyzer::stereo, "columns"), Unit::none, 0);

    if (const MeasurementResult* crest = g.ready(Analyzer::crest)) {
        const MeasurementArray* active = detail::arrayOf(*crest, "active");
        if (active != nullptr && active->columns == 5 && g.number(Analyzer::crest, "invalidReason") == std::optional<double>(0.0)) {
            // Rows are limited to what the value count covers. An array without values counts as 0
            // rows, so the five readings appear as 0 instead of being dropped.
            const std::uint64_t rows = active->values == nullptr ? 0 : std::min<std::uint64_t>(active->rows, active->count / 5);
            for (std::uint32_t b = 0; b < 5; ++b) {
                std::uint64_t n = 0;
                for (std::uint64_t i = 0; i < rows; ++i)
                    n += active->values[i * 5 + b] == 1.0 ? 1 : 0;
                // Column b maps to the kind b places after crestBlocksLow, so the five crest kinds
                // must stay consecutive and in column order.
                g.value(static_cast<K>(static_cast<std::uint8_t>(K::crestBlocksLow) + b), static_cast<double>(n),
                        Unit::none, 0);
            }
        }
    }
    return out;
}

} // namespace korvane::session
