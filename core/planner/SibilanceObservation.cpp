/*
 * Turns the burst analyzer's table of mid events into one sibilance observation. A single pass
 * over the rows sorts accepted events into three 0.1 dB histograms and keeps the strongest
 * moments; the quantiles, the event rate and the share of regularly spaced intervals then decide
 * the outcome. Unusable measurements leave early as unmeasured, while readable ones without a
 * finding end as absent. The floor added when a value is counted must match the one given to its
 * quantile call.
 */
#include "core/math/math.h"
#include "core/session/records/Analyzer.h"
#include "core/planner/ObservationFrame.h"
#include "core/planner/Readings.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace korvane::session::detail {

using namespace observation;

namespace {

using toml::embedded::View;

// Bins are 0.1 dB wide: excess spans 0 to 60 dB, share -40 to 20 and side -60 to 20.
constexpr std::size_t kExcessBins = 601;
constexpr std::size_t kShareBins = 601;
constexpr std::size_t kSideBins = 801;
constexpr std::uint16_t kCounterFull = 65535;

// Midevent columns.
constexpr std::size_t kPosition = 2;
constexpr std::size_t kBandPower = 3;
constexpr std::size_t kExcess = 5;
constexpr std::size_t kProgrammePower = 6;
constexpr std::size_t kLength = 8;
constexpr std::size_t kExcluded = 9;
constexpr std::size_t kSidePower = 12;
constexpr std::size_t kHasSide = 14;

// Values beyond either end go into the first or last bin, so outliers still count. The fraction is
// cut off: an excess of 7.25 dB arrives as 72.5 and lands in bin 72. A full bin stays at 65535
// instead of wrapping to zero.
void count(std::uint16_t* bins, std::size_t n, double position)
{
    // NaN would pass through std::clamp, and casting it to an index is undefined.
    if (std::isnan(position))
        return;
    const double held = std::clamp(position, 0.0, static_cast<double>(n - 1));
    std::uint16_t& bin = bins[static_cast<std::size_t>(held)];
    if (bin != kCounterFull)
        ++bin;
}

struct Moment {
    // The negative start marks an empty slot, which the test for excess >= 0 later leaves out.
    double excess = -1.0;
    double time = 0.0;
};

// The share of the modal-interval weight that falls on whole multiples of it.
double periodicShare(const MeasurementResult& r, const View& sibilance)
{
    const MeasurementArray* intervals = arrayOf(r, "midIntervals");
    ResultNumber modal;
    numberOf(modal, &r, "modalIntervalHops[0]");
    if (intervals == nullptr || intervals->columns != 2 || intervals->values == nullptr || !modal.present
        || !(modal.value >= 1.0))
        return 0.0;
    const double tolerance = std::trunc(numberAt(sibilance.find("periodicToleranceHops")));
    const View multiples = sibilance.find("periodicMultiples");
    const std::uint64_t rows = std::min<std::uint64_t>(intervals->rows, intervals->count / 2);
    double periodic = 0.0;
    double total = 0.0;
    for (std::uint64_t i = 0; i < rows; ++i) {
        const double w = intervals->values[i * 2];
        total += w;
        const double row = static_cast<double>(i);
        for (std::uint32_t j = 0; j < multiples.childCount(); ++j) {
            // With a modal interval of 20.4 hops, the multiple 2 gives m = 40, and a tolerance of
            // 2 accepts rows 37 to 41. The break keeps a row that fits two multiples from being
            // added twice.
            const double m = std::trunc(numberAt(multiples.child(j)) * modal.value);
            if (row + 1.0 >= m - tolerance && row < m + tolerance) {
                periodic += w;
                break;
            }
        }
    }
    return total > 0.0 ? periodic / total : 0.0;
}

} // namespace

void observeSibilance(Observation& out, const ObservationInputs& in)
{
    beginObservation(out, in, "sibilance", HandledBy::nothing);
    MeasurementReason why{};
    const MeasurementResult* r = slotResult(in, Analyzer::bursts, why);
    if (r == nullptr)
        return unmeasured(out, why);
    ResultNumber rate;
    numberOf(rate, r, "sampleRate");
    if (!rate.present)
        return unmeasured(out, rate.reason);
    const MeasurementArray* events = arrayOf(*r, "midEvents");
    if (events == nullptr)
        return unmeasured(out, MeasurementReason::unsupported);
    ResultNumber hop, eligible, burst, dome;
    numberOf(hop, r, "hopSamples[0]");
    numberOf(eligible, r, "eligibleHops[0]");
    numberOf(burst, r, "burstHops[0]");
    numberOf(dome, r, "domeShare");
    // The negated comparisons also reject NaN. Rows are addressed in steps of 16 below, hence the
    // exact column count.
    if (!hop.present || !eligible.present || !burst.present || !dome.present || events->columns != 16
        || !(rate.value > 0.0) || !(hop.value > 0.0) || !(dome.value > 0.0))
        return unmeasured(out, MeasurementReason::unsupported);
    if (!(eligible.value > 0.0))
        return unmeasured(out, MeasurementReason::noSignal);
    const View sibilance = in.rules.engine.find("observations").find("sibilance");
    if (burst.value / eligible.value >= numberAt(sibilance.find("blindAtDuty")))
        return unmeasured(out, MeasurementReason::capacity);

    // The upper limit of 3 matches the size of loudest, which is indexed up to slots.
    const double k = std::trunc(std::clamp(numberAt(sibilance.find("loudestMoments")), 0.0, 3.0));
    const std::size_t slots = static_cast<std::size_t>(k);
    const std::uint64_t rows = events->values == nullptr ? 0 : std::min<std::uint64_t>(events->rows, events->count / 16);
    if (rows == 0)
        return absent(out);

    std::array<std::uint16_t, kExcessBins> excessBins{};
    std::array<std::uint16_t, kShareBins> shareBins{};
    std::array<std::uint16_t, kSideBins> sideBins{};
    std::array<Moment, 3> loudest{};
    const double minHops = numberAt(sibilance.find("minHops"));
    const double maxHops = numberAt(sibilance.find("maxHops"));
    std::uint64_t counted = 0;
    for (std::uint64_t i = 0; i < rows; ++i) {
        const double* e = events->values + i * 16;
        if (!(e[kLength] >= minHops && e[kLength] <= maxHops) || e[kExcluded] > 0.5 || !std::isfinite(e[kExcess]))
            continue;
        ++counted;
        count(excessBins.data(), kExcessBins, e[kExcess] / 0.1);
        if (e[kBandPower] > 0.0 && e[kProgrammePower] > 0.0) {
            // The band's share of the programme is set against the dome share: 0.25 over 0.5 with
            // a dome of 0.5 gives a ratio of 1, so 0 dB and bin 400.
            const double share = 10.0 * math::log10(e[kBandPower] / e[kProgrammePower] / dome.value);
            count(shareBins.data(), kShareBins, (share + 40.0) / 0.1);
        }
        if (e[kHasSide] > 0.5 && e[kSidePower] > 0.0 && e[kBandPower] > 0.0) {
            const double side = 10.0 * math::log10(e[kSidePower] / e[kBandPower]);
            count(sideBins.data(), kSideBins, (side + 60.0) / 0.1);
        }
        // The slots stay in falling order because a displaced moment is offered to the next one: 5
        // against 6, 4, 2 leaves 6, 5, 4. A new event does not displace one of equal excess.
        Moment offered{e[kExcess], e[kPosition] / rate.value};
        for (std::size_t s = 0; s < slots; ++s)
            if (offered.excess > loudest[s].excess)
                std::swap(offered, loudest[s]);
    }
    if (counted == 0)
        return absent(out);

    // 6000 eligible hops of 480 samples at 48000 per second are 60 s, so one minute.
    const double minutes = hop.value * eligible.value / rate.value / 60.0;
    const double perMinute = minutes > 0.0 ? static_cast<double>(counted) / minutes : 0.0;
    const std::optional<double> excess
        = histogramQuantileDb(excessBins.data(), kExcessBins, 0.0, numberAt(sibilance.find("excessQuantile")));
    const std::optional<double> share
        = histogramQuantileDb(shareBins.data(), kShareBins, -40.0, numberAt(sibilance.find("shareQuantile")));
    const std::optional<double> sideMid
        = histogramQuantileDb(sideBins.data(), kSideBins, -60.0, numberAt(sibilance.find("sideMidQuantile")));

    // An absent side signal settles this at once; otherwise the share of zero-baseline hops is
    // tried. The side level is consulted last, and without a side quantile the flag stays false.
    bool centred = false;
    ResultNumber sideAbsent, zeroBaseline, hopCount;
    numberOf(sideAbsent, r, "sideAbsent");
    numberOf(zeroBaseline, r, "zeroBaselineHops[1]");
    numberOf(hopCount, r, "hopCount[1]");
    if (sideAbsent.present && sideAbsent.value > 0.5)
        centred = true;
    else if (zeroBaseline.present && hopCount.present && hopCount.value > 0.0)
        centred = zeroBaseline.value / hopCount.value >= numberAt(sibilance.find("nearMonoShare"));
    if (!centred && sideMid)
        centred = *sideMid <= -numberAt(sibilance.find("sideBelowMidDb"));

    const double periodic = periodicShare(*r, sibilance);

    // Written ahead of the remaining tests, so out already holds the readings when absent is
    // called below. A missing share is stored as the -40 floor but still ends in absent.
    out.values = {excess.value_or(0.0), perMinute, share.value_or(-40.0)};
    std::array<double, 3> times{};
    std::uint32_t filled = 0;
    for (std::size_t s = 0; s < slots; ++s)
        if (loudest[s].excess >= 0.0)
            times[filled++] = loudest[s].time;
    // The slots are ordered by excess, the places by time: 42, 7, 19 becomes 7, 19, 42.
    for (std::uint32_t i = 1; i < filled; ++i)
        for (std::uint32_t j = i; j > 0 && times[j] < times[j - 1]; --j)
            std::swap(times[j], times[j - 1]);
    out.places = times;
    out.placeCount = filled;

    if (!centred || !share)
        return absent(out);
    // The factors multiply, so a zero in one of them vetoes the finding. Regular spacing counts
    // against it through the last factor.
    const double confidence
        = risingRamp(perMinute, numberAt(sibilance.find("fromPerMinute")), numberAt(sibilance.find("fullAtPerMinute")))
          * risingRamp(*share, numberAt(sibilance.find("fromShareOverDomeDb")),
                       numberAt(sibilance.find("fullAtShareOverDomeDb")))
          * (1.0 - risingRamp(periodic, numberAt(sibilance.find("periodicFrom")), numberAt(sibilance.find("periodicFullAt"))));
    if (!(confidence > 0.0))
        return absent(out);
    const double severity = risingRamp(out.values[0], numberAt(sibilance.find("severityFromDb")),
                                       numberAt(sibilance.find("severityFullAtDb")));
    markObserved(in, out, confidence, severity);
}

} // namespace korvane::session::detail
