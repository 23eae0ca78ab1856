/*
 * Turns a finished low-end analyser into named numbers and three arrays in a `MeasurementStore`,
 * and picks the lowest band that counts as occupied. `write` does this in one pass: plain figures
 * first, then the side shares, the peak note and the occupied note with reasons drawn from the
 * crossover or spectrum status, and the arrays last. `lowestOccupied` and the "bands" rows share
 * the duty and level helpers, so both report the same figures for a band. `write` only declares
 * the rows of "blocks"; `blockRow` computes them later, so the analyser must still hold its blocks
 * then.
 */
#include "core/session/detail/results/LowEndResults.h"

#include "core/math/math.h"
#include "core/planner/Readings.h"
#include "core/planner/Rules.h"
#include "core/numbers/StorageOverflow.h"

#include <algorithm>

namespace korvane::session::detail {

namespace {

using analysis::LowEnd;

/** The width of a band in units of its centre: the quarter tone above less the one below. */
constexpr double kBandWidthPerHz = 0.057770295489886325;
// The least number of spectrum bins that a resolved band spans. The band count, `resolvedAboveHz`,
// the sure reading and the last column of "bands" all use it, so they move together.
constexpr double kResolvedBins = 4.0;

double flag(bool b)
{
    return b ? 1.0 : 0.0;
}

// Exact up to 2 to the power 53; larger counts are rounded.
double count(std::int64_t n)
{
    return static_cast<double>(n);
}

/** a / (a + b), 0 when the sum is not positive. */
double shareOf(double a, double b)
{
    // With a = 1 and b = 3 the share is 0.25. A NaN sum fails the test below as well and gives 0.
    const double sum = a + b;
    return sum > 0.0 ? a / sum : 0.0;
}

/** The values of the array just declared, null when the store dropped it or keeps no rows. */
double* declared(MeasurementStore& store, std::uint64_t before)
{
    return store.arrayCount() > before ? store.values(before) : nullptr;
}

// On in 30 of 200 duty frames gives 0.15. Without duty frames the result is 0, not a division by
// zero.
double dutyOf(const LowEnd& e, std::size_t band)
{
    return e.dutyFrames >= 1 ? count(e.onFrames[band]) / count(e.dutyFrames) : 0.0;
}

// Averages the power over the frames where the band was on, then takes the logarithm: a sum of
// 0.04 over 4 frames is 0.01, or -20 dB. A band that was never on gives 0, which could also be a
// real level, so `onFrames` has to tell the two apart.
double onLevelDbOf(const LowEnd& e, std::size_t band)
{
    return e.onFrames[band] >= 1 ? 10.0 * math::log10(e.onLevelSum[band] / count(e.onFrames[band])) : 0.0;
}

} // namespace

// All four fields are overwritten from the table, so the defaults in `Rules` matter only to
// callers that build one themselves.
LowEndResults::Rules LowEndResults::engineRules()
{
    const auto table = rules().engine.find("lowEnd");
    Rules r;
    r.occupiedFromDuty = numberAt(table.find("occupiedFromDuty"));
    r.occupiedMarginWhenOnDb = numberAt(table.find("occupiedMarginWhenOnDb"));
    r.lowestNoteFromHz = numberAt(table.find("lowestNoteFromHz"));
    r.noteRangeShareAtLeastDb = numberAt(table.find("noteRangeShareAtLeastDb"));
    return r;
}

// Three statuses share the reason nonFinite. `write` passes the raw status as the tag beside this
// reason, which keeps them distinguishable.
MeasurementReason LowEndResults::reasonOfStatus(std::uint8_t status)
{
    switch (status)
    {
    case LowEnd::done: return MeasurementReason::none;
    case LowEnd::pending: return MeasurementReason::pending;
    case LowEnd::noFiniteSample: return MeasurementReason::nonFinite;
    case LowEnd::noSignal: return MeasurementReason::noSignal;
    case LowEnd::noSpectrumFrame: return MeasurementReason::tooShort;
    case LowEnd::noUsableFrame: return MeasurementReason::nonFinite;
    case LowEnd::nonFiniteSpectrum: return MeasurementReason::nonFinite;
    default: storageOverflow();
    }
}

// Looks at the crossover status alone. A result can therefore have reason none while its peak and
// occupied numbers carry a reason from the spectrum.
MeasurementReason LowEndResults::reasonOf(const LowEnd& e)
{
    if (e.crossoverStatus == LowEnd::done)
        return MeasurementReason::none;
    return e.crossoverStatus == LowEnd::noFiniteSample ? MeasurementReason::nonFinite : MeasurementReason::noSignal;
}

// Scans by index and stops at the first match, so "lowest" depends on the bands being stored in
// rising order of centre.
LowEndResults::OccupiedBand LowEndResults::lowestOccupied(const LowEnd& e, double occupiedFromDuty,
                                                         double lowestNoteFromHz)
{
    OccupiedBand found;
    for (std::int32_t i = 0; i < e.bandCount; ++i)
    {
        const auto b = static_cast<std::size_t>(i);
        const LowEnd::Band& band = e.bands[b];
        // The negated comparison also skips a band whose centre is NaN.
        if (!(band.centreHz >= lowestNoteFromHz) || e.onFrames[b] <= 0)
            continue;
        const double duty = dutyOf(e, b);
        // With 200 duty frames and a limit of 0.10, a band on in 19 frames (0.095) is passed over
        // and one on in 20 is taken. A positive limit cannot be met without duty frames, while a
        // limit of 0 or less drops the duty test.
        if (occupiedFromDuty > 0.0 && (e.dutyFrames <= 0 || !(duty >= occupiedFromDuty)))
            continue;
        found.index = i;
        found.note = band.note;
        found.centreHz = band.centreHz;
        found.onFrames = e.onFrames[b];
        found.duty = duty;
        found.onLevelDb = onLevelDbOf(e, b);
        // The threshold is added because it is given as a depth below 0 dB: a level of -50 dB with
        // a threshold of 60 leaves a margin of 10 dB.
        found.marginDb = found.onFrames >= 1 ? found.onLevelDb + e.parameters.dutyThresholdDb : 0.0;
        return found;
    }
    return found;
}

void LowEndResults::write(MeasurementStore& store, const LowEnd& e, const Rules& rules)
{
    const auto none = MeasurementReason::none;
    // For figures reported as they stand, with reason none and tag 0 even when a status is not
    // done.
    const auto put = [&](const char* name, double value) { store.number(name, value, -1, none, 0); };

    const double low = e.lowMid.total() + e.lowSide.total();
    const double raw = e.rawMid.total() + e.rawSide.total();
    const auto capacity = static_cast<std::int64_t>(e.blocks.size());
    std::int32_t underResolved = 0;
    for (const LowEnd::Band& b : e.bands)
        underResolved += b.widthBins < kResolvedBins ? 1 : 0;
    // Without a spectrum the window length comes from the planned order, for example 32768 for
    // order 15. The clamp keeps the shift defined and the result positive in 64 bits.
    const std::int64_t windowSamples =
        e.spectral ? e.spectrum.windowSamples : std::int64_t{1} << std::clamp(e.parameters.fftOrder, 0, 62);
    const std::int64_t hopSamples = e.spectral ? e.spectrum.hop : e.plannedHop();
    // A negative stored tail means that it was not set; it is then worked out as the samples
    // pushed after the end of the last frame.
    const std::int64_t tail =
        e.tailUncoveredSamples >= 0 ? e.tailUncoveredSamples : e.spectrum.pushed - e.spectrum.frameEnd;

    put("crossoverHz", static_cast<double>(e.crossover.frequency));
    put("sampleRate", e.sampleRate);
    put("samplesProcessed", count(e.samplesProcessed));
    put("blockSamples", count(e.blockSamples));
    put("lowMidEnergy", e.lowMid.total());
    put("lowSideEnergy", e.lowSide.total());
    put("highMidEnergy", e.highMid.total());
    put("highSideEnergy", e.highSide.total());
    put("rawMidEnergy", e.rawMid.total());
    put("rawSideEnergy", e.rawSide.total());
    put("lowBandEnergy", low);
    put("infraLowShare", raw > 0.0 ? low / raw : 0.0);
    put("finiteSamples", count(e.finiteSamples));
    put("holeSamples", count(e.holeSamples));
    put("nonFiniteSamples", count(e.nonFiniteSamples));
    put("absentSamples", count(e.absentSamples));
    put("filterNonFiniteSamples", count(e.filterNonFiniteSamples));
    put("firstHoleSample", count(e.firstHoleSample));
    put("lastHoleSample", count(e.lastHoleSample));
    put("blockCount", count(e.blockCount));
    // Blocks beyond the capacity are counted but not stored: a capacity of 1000 and 1200 blocks
    // give 1000 stored and `blocksComplete` 0.
    put("storedBlockCount", count(std::min(capacity, e.blockCount)));
    put("blocksComplete", flag(capacity >= e.blockCount));
    put("bandCount", e.bandCount);
    put("underResolvedBands", underResolved);
    // The count of narrow bands doubles as an index because band width grows with the centre,
    // which puts the narrow ones first. With 10 of 60 under-resolved the first resolved band is
    // 10; when none is resolved it is -1.
    put("firstResolvedBand", underResolved < e.bandCount ? underResolved : -1);
    // The centre at which a band spans exactly four bins: with bins of 1 Hz, 4 / 0.05777 is about
    // 69.2 Hz.
    put("resolvedAboveHz", e.binHz > 0.0 ? kResolvedBins * e.binHz / kBandWidthPerHz : 0.0);
    put("dutyFrames", count(e.dutyFrames));
    put("dutyThresholdDb", e.parameters.dutyThresholdDb);
    put("usedFrames", count(e.usedFrames));
    put("holedFrames", count(e.rejectedFrames));
    put("tailUncoveredSamples", count(tail));
    put("windowSamples", count(windowSamples));
    put("hopSamples", count(hopSamples));
    put("binHz", e.binHz);
    put("frameEnergy", e.frameEnergy);
    put("bandRangeShare", e.bandRangeShare);
    put("peakBand", e.peakBand);
    put("peakDensityBand", e.peakDensityBand);
    put("secondBand", e.secondBand);
    put("backgroundDensity", e.backgroundDensity);
    put("totalBandEnergy", e.totalBandEnergy);
    put("peakShare", e.peakShare);
    put("peakLowSideAmplitude", e.peakLowSideAmplitude);

    // The side shares are told only for a low band with signal.
    const MeasurementReason crossover = reasonOfStatus(e.crossoverStatus);
    // When the crossover is not done, both fractions are written as 0 and the reason marks them as
    // no finding.
    const bool crossoverDone = e.crossoverStatus == LowEnd::done;
    store.number("lowSideFraction", crossoverDone ? shareOf(e.lowSide.total(), e.lowMid.total()) : 0.0, -1,
                 crossover, e.crossoverStatus);
    store.number("rawSideFraction", crossoverDone ? shareOf(e.rawSide.total(), e.rawMid.total()) : 0.0, -1,
                 crossover, e.crossoverStatus);

    const MeasurementReason spectrum = reasonOfStatus(e.spectrumStatus);
    const bool spectrumDone = e.spectrumStatus == LowEnd::done;
    // Null unless the spectrum is done and a peak band exists. The calls below test it again
    // because their arguments are evaluated before `peakNumber` runs.
    const LowEnd::Band* peak = spectrumDone && e.peakBand >= 0 ? &e.bands[static_cast<std::size_t>(e.peakBand)] : nullptr;
    const auto peakNumber = [&](const char* name, double value) {
        store.number(name, peak != nullptr ? value : 0.0, -1, spectrum, e.spectrumStatus);
    };
    peakNumber("peakMidi", peak != nullptr ? peak->note : 0.0);
    peakNumber("peakNoteHz", peak != nullptr ? peak->centreHz : 0.0);
    peakNumber("peakCentroidHz", peak != nullptr ? peak->centroidHz : 0.0);
    peakNumber("peakCentsOffset", peak != nullptr ? peak->centsOffset : 0.0);

    const OccupiedBand occupied = spectrumDone ? lowestOccupied(e, rules.occupiedFromDuty, rules.lowestNoteFromHz)
                                               : OccupiedBand{};
    const bool found = occupied.index >= 0;
    // A finished spectrum without a qualifying band reads as noSignal; an unfinished or failed one
    // passes on its own reason.
    const MeasurementReason rule = found ? none : spectrumDone ? MeasurementReason::noSignal : spectrum;
    double sure = 0.0;
    double resolved = 0.0;
    if (found)
    {
        const auto b = static_cast<std::size_t>(occupied.index);
        const bool wide = e.bands[b].widthBins >= kResolvedBins;
        // Asks for no frame at all in the band below, not for a low duty: a single frame there
        // makes the reading unsure. Band 0 has no lower neighbour and passes.
        const bool belowOff = occupied.index == 0 || e.onFrames[b - 1] == 0;
        // The limit is in dB of power while `bandRangeShare` is a plain ratio, so -140 dB becomes
        // 1e-14.
        const double share = math::exp10(rules.noteRangeShareAtLeastDb / 10.0);
        resolved = flag(wide);
        sure = flag(wide && belowOff && e.bandRangeShare >= share && occupied.marginDb >= rules.occupiedMarginWhenOnDb);
    }
    const auto occupiedNumber = [&](const char* name, double value, std::uint32_t tag) {
        store.number(name, found ? value : 0.0, -1, rule, tag);
    };
    occupiedNumber("lowestOccupiedMidi", occupied.note, e.spectrumStatus);
    occupiedNumber("lowestOccupiedHz", occupied.centreHz, e.spectrumStatus);
    occupiedNumber("lowestOccupiedDuty", occupied.duty, 0);
    occupiedNumber("lowestOccupiedMarginDb", occupied.marginDb, 0);
    occupiedNumber("lowestOccupiedSure", sure, 0);
    occupiedNumber("lowestOccupiedResolved", resolved, 0);

    // The grids take a whole rate, so a fraction is cut off here; the number "sampleRate" keeps
    // it.
    const auto rate = static_cast<std::int32_t>(e.sampleRate);
    const auto frames = static_cast<std::uint64_t>(e.samplesProcessed);
    const auto blockFrames = static_cast<std::uint64_t>(e.blockSamples);
    const auto blockRows = static_cast<std::uint64_t>(e.blockCount);
    const auto storedBlocks = static_cast<std::uint64_t>(std::min(capacity, e.blockCount));
    // Declares the full row count beside the stored one, so a reader can see how many blocks were
    // lost.
    store.array("blocks", 8, blockRows, storedBlocks, capacity >= e.blockCount, {0, blockFrames, frames, rate});

    const auto bandRows = static_cast<std::uint64_t>(e.bandCount);
    // Must be read before the array is declared: it is the index the new array will get, and
    // `declared` compares against it to see whether the store took the array.
    const std::uint64_t bandsAt = store.arrayCount();
    store.array("bands", 16, bandRows, bandRows, true, {0, 0, frames, rate});
    if (double* out = declared(store, bandsAt))
        for (std::size_t i = 0; i < bandRows; ++i, out += 16)
        {
            const LowEnd::Band& b = e.bands[i];
            const bool on = e.onFrames[i] >= 1;
            const double level = onLevelDbOf(e, i);
            // The order of these 16 values is the column layout of "bands" and must match the
            // column count declared above. For a band that was never on, level and margin are both
            // 0, and the on-frame count in column 11 shows that they mean nothing.
            const double row[16] = {static_cast<double>(b.note),
                                    b.centreHz,
                                    b.widthHz,
                                    b.widthBins,
                                    b.meanMid,
                                    b.meanSide,
                                    b.meanPower,
                                    b.density,
                                    b.centroidHz,
                                    b.centsOffset,
                                    shareOf(b.meanSide, b.meanMid),
                                    count(e.onFrames[i]),
                                    dutyOf(e, i),
                                    level,
                                    on ? level + e.parameters.dutyThresholdDb : 0.0,
                                    flag(b.widthBins >= kResolvedBins)};
            std::copy(std::begin(row), std::end(row), out);
        }

    const std::uint64_t histogramAt = store.arrayCount();
    store.array("sideHistogram", 1, 100, 100, true, {0, blockFrames, frames, rate});
    if (double* out = declared(store, histogramAt))
        for (std::size_t k = 0; k < 100; ++k)
            out[k] = count(e.sideHistogram[k]);
}

// `row` must be below the number of stored blocks; it is not checked here.
void LowEndResults::blockRow(const LowEnd& e, std::uint64_t row, double* out)
{
    const LowEnd::Block& b = e.blocks[static_cast<std::size_t>(row)];
    // The start assumes that all blocks before this one have the full length: row 3 with blocks of
    // 4800 samples starts at 14400. The complete flag also needs one finite sample, so an empty
    // block is not complete.
    const double values[8] = {count(static_cast<std::int64_t>(row) * e.blockSamples),
                              static_cast<double>(b.frames),
                              static_cast<double>(b.finite),
                              static_cast<double>(b.frames - b.finite),
                              b.lowMid,
                              b.lowSide,
                              flag(b.finite == b.frames && b.finite >= 1),
                              count(static_cast<std::int64_t>(row))};
    std::copy(std::begin(values), std::end(values), out);
}

} // namespace korvane::session::detail
