/*
 * Turns a two-band burst analysis into stored numbers and arrays. One pass over the bands copies
 * the counters, derives flags, an onset rate and the modal interval from them, and reserves the
 * event rows, while the interval rows are filled on the spot. Event rows are produced one per
 * call, reading the band's event and companion lists at the same index.
 */
#include "core/session/detail/results/BurstsResults.h"

#include <algorithm>

namespace korvane::session::detail {

namespace {

/** 1 + the index of the largest bin (the first of equal maxima), 0 when every bin is 0; and the
    counts of it and its two neighbours. */
std::pair<double, double> modalInterval(const std::array<std::int64_t, 512>& histogram)
{
    std::size_t best = 0;
    for (std::size_t i = 1; i < histogram.size(); ++i)
        if (histogram[i] > histogram[best])
            best = i;
    // Zero can stand for an empty histogram because a real answer is the bin index plus one, so at
    // least 1.
    if (histogram[best] == 0)
        return {0.0, 0.0};
    // A neighbour beyond either end is left out. Counts of 2, 5 and 3 in bins 0 to 2, with zeros
    // elsewhere, give best = 1 and the pair 2 and 10.
    std::int64_t mass = histogram[best];
    if (best > 0)
        mass += histogram[best - 1];
    if (best + 1 < histogram.size())
        mass += histogram[best + 1];
    return {static_cast<double>(best + 1), static_cast<double>(mass)};
}

} // namespace

void BurstsResults::write(MeasurementStore& store, const analysis::StereoBandBursts& bursts)
{
    const auto none = MeasurementReason::none;
    const auto rate = bursts.sampleRate();
    store.number("sampleRate", rate, -1, none, 0);
    store.number("sideAbsent", bursts.sideAbsent() ? 1.0 : 0.0, -1, none, 0);
    store.number("domeShare", bursts.domeShare(), -1, none, 0);
    store.number("domeHz", bursts.domeHz(), -1, none, 0);
    for (int b = 0; b < 2; ++b) {
        const analysis::BandBurstDetector& d = bursts.band(b);
        const auto put = [&](const char* name, double value) { store.number(name, value, b, none, 0); };
        const std::int64_t stored = std::min(d.capacity(), d.eventCount());
        put("hopSamples", d.hopSamples());
        put("baselineHops", d.baselineHops());
        put("bandLowHz", d.lowEdge());
        put("bandHighHz", d.highEdge());
        put("hopCount", static_cast<double>(d.hopCount()));
        put("eligibleHops", static_cast<double>(d.eligibleHops()));
        put("zeroBaselineHops", static_cast<double>(d.zeroBaselineHops()));
        put("burstHops", static_cast<double>(d.burstHops()));
        put("damagedHops", static_cast<double>(d.damagedHops()));
        put("tailPartialSamples", static_cast<double>(d.tailPartialSamples()));
        put("tailPartialEnergy", d.tailPartialEnergy());
        put("eventCount", static_cast<double>(d.eventCount()));
        put("storedEventCount", static_cast<double>(stored));
        put("eventsComplete", d.capacity() >= d.eventCount() ? 1.0 : 0.0);
        put("eventsInvalidReason", d.eligibleHops() == 0 ? 1.0 : 0.0);
        put("programmeEnergyInvalidReason", d.nonFiniteSamples() > 0 || d.overflowSamples() > 0 ? 2.0 : 0.0);
        put("overflowSamples", static_cast<double>(d.overflowSamples()));
        put("firstNonFiniteAt", static_cast<double>(d.firstNonFiniteAt()));
        put("onsetCount", static_cast<double>(d.onsetCount()));
        // Time covers the eligible hops alone: 1000 of them at 480 samples and a rate of 48000
        // make 10 s, so 25 onsets give 2.5 per second. With no eligible hop the rate is stored as
        // 0.
        const double seconds = static_cast<double>(d.hopSamples()) * static_cast<double>(d.eligibleHops()) / rate;
        put("onsetsPerSecond", seconds > 0 ? static_cast<double>(d.onsetCount()) / seconds : 0.0);
        put("intervalCount", static_cast<double>(d.intervalCount()));
        put("intervalOverflow", static_cast<double>(d.intervalOverflow()));
        const auto [modal, mass] = modalInterval(d.intervalHistogram());
        put("modalIntervalHops", modal);
        put("modalIntervalMass", mass);
        // An absent side stores its energy as 0 with the reason unsupported, which keeps it apart
        // from a measured 0.
        if (b == 1 && bursts.sideAbsent())
            store.number("bandEnergy", 0.0, b, MeasurementReason::unsupported, 0);
        else
            put("bandEnergy", d.bandEnergy());
        put("nonFiniteSamples", static_cast<double>(d.nonFiniteSamples()));
        put("eventCountLowerBound", static_cast<double>(d.eventCount()));

        const MeasurementGrid grid{0, static_cast<std::uint64_t>(d.hopSamples()),
                                   static_cast<std::uint64_t>(d.samplesConsumed()), static_cast<std::int32_t>(rate)};
        // The full event count is declared next to the number of rows reserved, and the flag tells
        // whether every event has a row.
        store.array(b == 0 ? "midEvents" : "sideEvents", 16, static_cast<std::uint64_t>(d.eventCount()),
                    static_cast<std::uint64_t>(stored), d.capacity() >= d.eventCount(), grid);
        store.array(b == 0 ? "midIntervals" : "sideIntervals", 2, 512, 512, true, grid);
        // Index arrayCount() - 1 means the interval array only while it is the latest one, so this
        // fill has to come before another store.array call. Bin i lands at 2i and 2i + 1.
        if (double* values = store.values(store.arrayCount() - 1))
            for (std::size_t i = 0; i < 512; ++i) {
                values[2 * i] = static_cast<double>(d.intervalHistogram()[i]);
                values[2 * i + 1] = static_cast<double>(d.lagHistogram()[i]);
            }
    }
}

void BurstsResults::eventRow(const analysis::StereoBandBursts& bursts, int band, std::uint64_t row, double* out)
{
    // The row has to be below the band's stored event count; no range check is made here.
    const auto& e = bursts.band(band).events()[static_cast<std::size_t>(row)];
    const auto& c = bursts.companions(band)[static_cast<std::size_t>(row)];
    // These sixteen values are the columns of the event arrays, so a change of number or order has
    // to match the width declared in write and the size of out.
    const double values[16] = {static_cast<double>(e.startSample), static_cast<double>(e.lengthSamples),
                               static_cast<double>(e.peakHopStart), e.peakEnergyPerSample, e.peakBaselinePerSample,
                               e.peakProminenceDb, e.peakInputEnergyPerSample, e.eventEnergy,
                               static_cast<double>(e.eventHops), e.damaged ? 1.0 : 0.0, e.baselineDamaged ? 1.0 : 0.0,
                               e.truncated ? 1.0 : 0.0, c.energyPerSample, c.baselinePerSample,
                               c.compared ? 1.0 : 0.0, static_cast<double>(c.hopStart)};
    std::copy(std::begin(values), std::end(values), out);
}

} // namespace korvane::session::detail
