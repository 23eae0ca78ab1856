/*
 * Reports mains-like hum in one of two forms chosen by a flag: a steady line taken from the
 * per-channel verdict numbers, or a wandering one picked from the table of candidates. Both passes
 * share one walk over the channels, which decides which channels are eligible and remembers the
 * first reason a channel could not be judged. The most prominent line then has to clear the
 * threshold; only if it does not does that reason matter. Severity compares the line's power with
 * the programme's and needs the loudness measurement, while the observation itself does not.
 */
#include "core/analysis/HumRecords.h"
#include "core/math/math.h"
#include "core/session/records/Analyzer.h"
#include "core/planner/ObservationFrame.h"
#include "core/planner/Readings.h"

#include <cmath>

namespace korvane::session::detail {

using namespace observation;

namespace {

// Candidate columns.
constexpr std::size_t kChannel = 0;
constexpr std::size_t kHeld = 2;
constexpr std::size_t kExcludedA = 16;
constexpr std::size_t kExcludedB = 17;
constexpr std::size_t kRequiredA = 18;
constexpr std::size_t kRequiredB = 19;
constexpr std::size_t kFrequency = 22;
constexpr std::size_t kTonePower = 23;
constexpr std::size_t kProminence = 26;
// The column positions above hold for this exact width; a table of any other width is treated as
// having no rows.
constexpr std::size_t kColumns = 36;

// The first present and finite number of that name; a failed result is read as far as its
// numbers go.
std::optional<double> firstNumber(const MeasurementResult& r, std::string_view name)
{
    for (std::size_t i = 0; r.numbers != nullptr && i < r.numberCount; ++i) {
        const MeasurementNumber& n = r.numbers[i];
        // A matching name without a usable value does not end the search, so a later entry of the
        // same name can still supply it.
        if (n.name != nullptr && std::string_view(n.name, n.nameLength) == name && n.hasValue && std::isfinite(n.value))
            return n.value;
    }
    return std::nullopt;
}

using analysis::HumReason;

// A channel's stored verdict code read as its reason; none for a code outside the table.
std::optional<HumReason> humReasonOf(long long stored)
{
    // The bounds are the first and last accepted verdicts. A verdict added after notInFaintFrames
    // would be rejected here until the upper bound is moved.
    if (stored < static_cast<long long>(HumReason::measured) || stored > static_cast<long long>(HumReason::notInFaintFrames))
        return std::nullopt;
    return static_cast<HumReason>(stored);
}

// What a channel's verdict contributes to the reason the kind is unmeasured.
MeasurementReason reasonOfVerdict(std::optional<HumReason> verdict, bool held)
{
    if (!verdict)
        return MeasurementReason::unsupported;
    // Verdicts that are a real answer about the channel give none, so they lead towards absent.
    // The others explain why no answer exists.
    switch (*verdict) {
    case HumReason::measured:
    case HumReason::noQuietStretch:
    case HumReason::unsteady:
    case HumReason::harmonicsOnly:
    case HumReason::notInFaintFrames: return MeasurementReason::none;
    case HumReason::notPrepared:
    case HumReason::notFinished:
    case HumReason::binTooWide: return MeasurementReason::unsupported;
    case HumReason::noSpectrumFrame: return MeasurementReason::tooShort;
    case HumReason::noValidFrame: return MeasurementReason::nonFinite;
    case HumReason::oneQuietStretch:
    // Too few quiet stretches count as a lack of signal only if the channel has a held candidate
    // that could not be confirmed. Without one, there was nothing to confirm.
    case HumReason::tooFewEligibleStretches: return held ? MeasurementReason::noSignal : MeasurementReason::none;
    }
    return MeasurementReason::unsupported;
}

// The strongest line found so far. The tone power may be missing, in which case the line is still
// reported but gets no severity.
struct Line {
    bool found = false;
    double fundamental = 0.0;
    double prominence = 0.0;
    std::optional<double> tonePower;
};

} // namespace

void observeHum(Observation& out, const ObservationInputs& in, bool wandered)
{
    beginObservation(out, in, wandered ? "humWandered" : "hum", HandledBy::person);
    if (in.results.size() <= slotOf(Analyzer::hum))
        return unmeasured(out, MeasurementReason::pending);
    const MeasurementResult& r = in.results[slotOf(Analyzer::hum)];
    const bool hasNumbers = r.numbers != nullptr && r.numberCount > 0;
    // A failed result is still read when it carries numbers, since the verdicts may already be
    // among them. Status codes beyond the known range are refused.
    if (r.status == MeasurementStatus::pending || r.status == MeasurementStatus::stopped || (r.status == MeasurementStatus::willNotCome && !hasNumbers) || r.status > code(MeasurementStatus::stopped))
        return unmeasured(out, r.reason);

    // The prominence and power thresholds of the hum rules serve both forms; the wandering form
    // adds only its own confidence ceiling.
    const toml::embedded::View hum = in.rules.engine.find("observations").find("hum");
    const double fromProminence = numberAt(hum.find("fromProminenceDb"));
    const double fullAtProminence = numberAt(hum.find("fullAtProminenceDb"));

    const MeasurementArray* candidates = arrayOf(r, "candidates");
    std::uint64_t rows = 0;
    if (candidates != nullptr && candidates->columns == kColumns && candidates->values != nullptr)
        rows = std::min<std::uint64_t>(candidates->rows, candidates->count / kColumns);
    // May be called only for a row below rows. That count is 0 whenever the table is null or
    // misshapen, which keeps the pointer from being followed.
    auto cell = [&](std::uint64_t row, std::size_t column) { return candidates->values[row * kColumns + column]; };

    MeasurementReason reason = MeasurementReason::none;
    bool reasonSet = false;
    // One entry for each channel, so readChannels must not give more than two.
    bool eligible[2] = {false, false};
    Line best;
    for (std::uint32_t c = 0; c < readChannels(in); ++c) {
        const std::optional<double> codeNumber = firstNumber(r, IndexedName("reason", c));
        // A missing code is read as noSpectrumFrame and ends up as tooShort, while a code outside
        // the table gives no verdict and ends up as unsupported.
        const std::optional<HumReason> verdict =
            codeNumber ? humReasonOf(static_cast<long long>(std::trunc(*codeNumber))) : HumReason::noSpectrumFrame;
        bool held = false;
        for (std::uint64_t i = 0; i < rows && !held; ++i)
            held = cell(i, kChannel) == static_cast<double>(c) && cell(i, kHeld) > 0.5;
        const MeasurementReason contributed = reasonOfVerdict(verdict, held);
        // The first channel with a reason decides it; a later channel does not replace it.
        if (!reasonSet && contributed != MeasurementReason::none) {
            reason = contributed;
            reasonSet = true;
        }
        // An unsteady channel has no steady line to report, but its candidates may still qualify
        // as wandering hum.
        eligible[c] = verdict == HumReason::measured || verdict == HumReason::unsteady;
        if (!wandered && verdict == HumReason::measured) {
            const std::optional<double> prominence = firstNumber(r, IndexedName("prominenceDb", c));
            const std::optional<double> fundamental = firstNumber(r, IndexedName("fundamentalHz", c));
            // The strict comparison keeps the earlier channel when two are equally prominent.
            if (prominence && fundamental && (!best.found || *prominence > best.prominence)) {
                best.found = true;
                best.prominence = *prominence;
                best.fundamental = *fundamental;
                best.tonePower = firstNumber(r, IndexedName("tonePower", c));
            }
        }
    }
    if (wandered) {
        for (std::uint64_t i = 0; i < rows; ++i) {
            const double channel = cell(i, kChannel);
            const bool channelEligible = (channel == 0.0 && eligible[0]) || (channel == 1.0 && eligible[1]);
            // A candidate needs both required flags and neither excluded flag. Non-finite
            // prominences are dropped because a NaN taken as the best would lose no later
            // comparison.
            if (!channelEligible || !(cell(i, kRequiredA) > 0.5) || !(cell(i, kRequiredB) > 0.5)
                || cell(i, kExcludedA) > 0.5 || cell(i, kExcludedB) > 0.5 || !std::isfinite(cell(i, kProminence)))
                continue;
            if (!best.found || cell(i, kProminence) > best.prominence) {
                best.found = true;
                best.prominence = cell(i, kProminence);
                best.fundamental = cell(i, kFrequency);
                best.tonePower = cell(i, kTonePower);
            }
        }
    }
    if (!best.found || best.prominence < fromProminence) {
        // Absent is claimed only when no channel left a reason open. One unreadable channel is
        // enough to make the kind unmeasured, but it does not hide a clear line in the other.
        if (reasonSet)
            return unmeasured(out, reason);
        return absent(out);
    }
    out.values[0] = best.fundamental;
    out.values[1] = best.prominence;

    double severity = 0.0;
    if (in.results.size() > slotOf(Analyzer::loudnessMeasurement) && in.results[slotOf(Analyzer::loudnessMeasurement)].status == MeasurementStatus::ready && best.tonePower && *best.tonePower > 0.0) {
        const std::optional<double> programme = firstNumber(in.results[slotOf(Analyzer::loudnessMeasurement)], "programmeMeanSquare");
        if (programme && *programme > 0.0) {
            // Line power relative to the programme in dB: 0.001 against 0.1 gives -20. Both powers
            // were checked to be positive, so the logarithm is finite for ordinary values.
            out.values[2] = 10.0 * math::log10(*best.tonePower / *programme);
            severity = risingRamp(out.values[2], numberAt(hum.find("fromPowerDb")), numberAt(hum.find("fullAtPowerDb")));
        }
    }
    const double confidence = risingRamp(best.prominence, fromProminence, fullAtProminence);
    if (!wandered) {
        markObserved(in, out, confidence, severity);
        raiseLevel(out, false, severity >= numberAt(hum.find("warningFromSeverity")));
        return;
    }
    // Wandering hum never gets more confidence than the ceiling: a ramp of 0.9 under a ceiling of
    // 0.6 gives 0.6. It also gets no warning level here, unlike the steady form.
    const double ceiling = numberAt(in.rules.engine.find("observations").find("humWandered").find("confidenceCeiling"));
    markObserved(in, out, std::min(ceiling, confidence), severity);
}

} // namespace korvane::session::detail
