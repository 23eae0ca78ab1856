/*
 * Stores a finished detector's findings, with one reason deciding whether they count as valid.
 * That reason is worked out first and passed along with the estimates, while diagnostic counts are
 * stored with no reason against them. An invalid result declares both arrays with zero rows, so
 * rows are to be fetched only up to the declared counts.
 */
#include "core/session/detail/results/TempoResults.h"

#include <cmath>

namespace korvane::session::detail {

namespace {

// Rounds to one decimal with halves going up: 120.25 scales to 1202.5, whose fraction reaches 0.5,
// so 1203 and then 120.3 come out. Working from the floor sends negative halves up too, -0.25 to
// -0.2.
double tenthsHalfUp(double v)
{
    const double scaled = v * 10.0;
    const double whole = std::floor(scaled);
    return (scaled - whole >= 0.5 ? whole + 1.0 : whole) / 10.0;
}

bool valid(const tempo::TempoDetector& d)
{
    return d.nonFiniteSamples() == 0 && d.headline().found;
}

/** One estimate's numbers under a prefix ("headline" or "wholeTrack"). */
void writeEstimate(MeasurementStore& store, const char* prefix, const tempo::TempoEstimate& e, MeasurementReason reason,
                   bool isValid)
{
    const std::string base(prefix);
    store.number(base + "Bpm", e.bpm, -1, reason, 0);
    store.number(base + "Confidence", e.confidence, -1, reason, 0);
    store.number(base + "Label", e.label, -1, reason, 0);
    store.number(base + "BeatPeriodSec", e.beatPeriodSec, -1, reason, 0);
    store.number(base + "BeatOffsetSec", e.beatOffsetSec, -1, reason, 0);
    store.number(base + "AlternativeCount", e.alternativeCount, -1, reason, 0);
    // The alternatives are left out altogether when the result is invalid, although their count is
    // still stored with the reason.
    if (isValid)
        for (int i = 0; i < e.alternativeCount; ++i)
            store.number(base + "Alternative", e.alternatives[static_cast<std::size_t>(i)], i, MeasurementReason::none, 0);
}

} // namespace

MeasurementReason TempoResults::reasonOf(const tempo::TempoDetector& d)
{
    // Non-finite input comes first because it also makes valid() false and would otherwise be
    // reported as one of the two reasons below.
    if (d.nonFiniteSamples() > 0)
        return MeasurementReason::nonFinite;
    if (valid(d))
        return MeasurementReason::none;
    // Less than 1.5 seconds of onset frames is too short: at 100 onset frames per second, fewer
    // than 150.
    if (static_cast<double>(d.onsetFrames()) < 1.5 * d.odfSampleRate())
        return MeasurementReason::tooShort;
    return MeasurementReason::noSignal;
}

void TempoResults::write(MeasurementStore& store, const tempo::TempoDetector& d, std::uint32_t sampleRate,
                         std::uint64_t frames)
{
    const MeasurementReason reason = reasonOf(d);
    const bool isValid = reason == MeasurementReason::none;
    const auto none = MeasurementReason::none;
    writeEstimate(store, "headline", d.headline(), reason, isValid);
    writeEstimate(store, "wholeTrack", d.wholeTrack(), reason, isValid);
    store.number("varies", d.varies() ? 1.0 : 0.0, -1, reason, 0);
    store.number("hasRange", d.hasRange() ? 1.0 : 0.0, -1, reason, 0);
    // A valid tempo can still lack a range, and then only the two range numbers are marked too
    // short.
    const MeasurementReason rangeReason = isValid ? (d.hasRange() ? none : MeasurementReason::tooShort) : reason;
    store.number("rangeLowBpm", d.rangeLowBpm(), -1, rangeReason, 0);
    store.number("rangeHighBpm", d.rangeHighBpm(), -1, rangeReason, 0);
    store.number("anchorBpm", d.anchorBpm(), -1, reason, 0);
    store.number("anchorConfidence", d.anchorConfidence(), -1, reason, 0);
    store.number("anchorLag", d.anchorLag(), -1, reason, 0);
    store.number("nonFiniteSamples", static_cast<double>(d.nonFiniteSamples()), -1, none, 0);
    store.number("onsetFrames", static_cast<double>(d.onsetFrames()), -1, none, 0);
    store.number("odfSampleRate", d.odfSampleRate(), -1, none, 0);
    store.number("candidateCount", isValid ? d.candidateCount() : 0, -1, none, 0);
    store.number("curvePoints", isValid ? static_cast<double>(d.curvePoints()) : 0.0, -1, none, 0);

    const std::uint64_t candidates = isValid ? static_cast<std::uint64_t>(d.candidateCount()) : 0;
    const std::uint64_t points = isValid ? static_cast<std::uint64_t>(d.curvePoints()) : 0;
    store.array("candidates", 2, candidates, candidates, true, MeasurementGrid{0, 0, frames, static_cast<std::int32_t>(sampleRate)});
    store.array("curve", 6, points, points, true,
                MeasurementGrid{static_cast<std::uint64_t>(d.windowFrames() * 256.0),
                                static_cast<std::uint64_t>(d.hopFrames() * 512.0), frames,
                                static_cast<std::int32_t>(sampleRate)});
}

// Any array index other than 0 reads the curve. The row is not checked against the lists, and the
// smoothed and raw points are read at the same index, so both must reach it. Only the candidates'
// bpm is rounded to tenths.
void TempoResults::row(const tempo::TempoDetector& d, int array, std::uint64_t row, double* out)
{
    if (array == 0) {
        const auto& c = d.candidates()[static_cast<std::size_t>(row)];
        out[0] = tenthsHalfUp(c.bpm);
        out[1] = c.score;
        return;
    }
    const auto& p = d.points()[static_cast<std::size_t>(row)];
    const auto& raw = d.rawPoints()[static_cast<std::size_t>(row)];
    out[0] = p.timeSec;
    out[1] = p.bpm;
    out[2] = p.confidence;
    out[3] = p.found ? 1.0 : 0.0;
    out[4] = raw.bpm;
    out[5] = raw.confidence;
}

} // namespace korvane::session::detail
