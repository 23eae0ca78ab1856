/*
 * Writes a hum detector's findings: a set of numbers for each requested channel, then arrays of
 * candidates, harmonics and quiet stretches. Channels that the detector doesn't have still get
 * their numbers, with a reason, and so do all channels of a detector that isn't ready. Candidate
 * and harmonic rows are filled as soon as their array is declared, whereas stretch rows are only
 * reserved, with totals summed over the channels, and are produced one per call by walking the
 * channels in the same order.
 */
#include "core/session/detail/results/HumResults.h"

#include <algorithm>

namespace korvane::session::detail {

namespace {

using analysis::HumCandidate;
using analysis::HumChannel;
using analysis::HumDetector;
using analysis::HumPeak;

double flag(bool b)
{
    return b ? 1.0 : 0.0;
}

std::int64_t storedStretches(const HumDetector& d, std::int32_t c)
{
    // A channel's stretch count may exceed the capacity, and a negative capacity is taken as 0.
    // write and stretchRow both rely on this figure, so it has to stay the one rule for how many
    // rows a channel owns.
    return std::min<std::int64_t>(d.channel(c).stretches, std::max(0, d.parameters().stretchCapacity));
}

/** found or exists, prominent, prominent again (or 0), bin, frequency, summed power, centre power,
    noise, prominence dB. */
double* putPeak(double* out, const HumPeak& p, bool withAgain)
{
    // Nine values are written either way, so the columns keep their places. The returned pointer
    // is just past them, ready for the next group.
    const double values[9] = {flag(p.found),      flag(p.prominent), withAgain ? flag(p.prominentAgain) : 0.0,
                              static_cast<double>(p.bin), p.frequencyHz, p.summedPower,
                              p.centrePower,      p.noise,           p.prominenceDb};
    return std::copy(std::begin(values), std::end(values), out);
}

void candidateRow(std::int32_t c, const HumCandidate& k, double* out)
{
    // These 18 values and two peaks of nine make up the 36 columns of a candidate row.
    const double head[18] = {static_cast<double>(c),
                             k.mainsHz,
                             flag(k.found),
                             static_cast<double>(k.baseHarmonic),
                             k.fundamentalHz,
                             flag(k.observed),
                             static_cast<double>(k.harmonicsObserved),
                             static_cast<double>(k.firstObservedHarmonic),
                             flag(k.harmonicsAgree),
                             k.impliedFundamentalHz,
                             static_cast<double>(k.stretchFinds),
                             static_cast<double>(k.stretchRejects),
                             static_cast<double>(k.frameFinds),
                             k.stretchRangeHz,
                             k.frameRangeHz,
                             k.largestInStretchRangeHz,
                             flag(k.steady),
                             flag(k.accepted)};
    out = std::copy(std::begin(head), std::end(head), out);
    out = putPeak(out, k.peak, true);
    putPeak(out, k.strongest, false);
}

} // namespace

void HumResults::write(MeasurementStore& store, const HumDetector& d, std::int32_t channels, double sampleRate)
{
    const auto none = MeasurementReason::none;
    const bool prepared = d.ready();
    const analysis::HumPlan& plan = d.windowPlan();
    store.number("sampleRate", sampleRate, -1, none, 0);
    store.number("windowSamples", prepared ? static_cast<double>(plan.fftSize) : 0.0, -1, none, 0);
    store.number("hopSamples", prepared ? static_cast<double>(plan.hop) : 0.0, -1, none, 0);
    store.number("binHz", prepared ? plan.binHz : 0.0, -1, none, 0);

    const std::int64_t pushed = prepared ? d.spectrum().pushed : 0;
    const std::int64_t covered = prepared ? d.spectrum().frameEnd : 0;
    std::int64_t stretchCount = 0;
    std::int64_t storedCount = 0;
    for (std::int32_t c = 0; c < channels; ++c)
    {
        // A channel the detector lacks is replaced by a default record, and d.channel isn't called
        // for it. The local record also owns the candidate that k points to below.
        const bool known = prepared && c < d.channels();
        const HumChannel ch = known ? d.channel(c) : HumChannel{};
        const std::int64_t stored = known ? storedStretches(d, c) : 0;
        stretchCount += ch.stretches;
        storedCount += stored;
        // The channel's own reason counts only once the channel is known and the detector has
        // finished.
        const auto reason = !known ? analysis::HumReason::notPrepared
                            : !d.finished() ? analysis::HumReason::notFinished
                                            : ch.reason;
        const bool valid = reason == analysis::HumReason::measured;
        // A measured channel may have no chosen candidate. k is then null and the tone numbers are
        // 0 with the reason none, which tells this case from a channel that couldn't be measured.
        const HumCandidate* k = valid && ch.chosen >= 0 ? &ch.candidates[static_cast<std::size_t>(ch.chosen)] : nullptr;
        const auto put = [&](const char* name, double value) { store.number(name, value, c, none, 0); };
        const auto count = [&](const char* name, std::int64_t value) { put(name, static_cast<double>(value)); };

        put("valid", flag(valid));
        put("reason", static_cast<double>(reason));
        put("mains", valid ? static_cast<double>(ch.mains) : 0.0);
        put("fundamentalObserved", k != nullptr ? flag(k->observed) : 0.0);
        put("fundamentalDerived", k != nullptr ? flag(k->baseHarmonic == 2) : 0.0);
        put("baseHarmonic", k != nullptr ? static_cast<double>(k->baseHarmonic) : 0.0);
        put("harmonicsObserved", k != nullptr ? static_cast<double>(k->harmonicsObserved) : 0.0);
        count("frames", ch.frames);
        count("finiteFrames", ch.validFrames);
        count("holedFrames", ch.holedFrames);
        count("quietFrames", ch.quietFrames);
        count("silentFrames", ch.silentFrames);
        count("quietStretches", ch.stretches);
        count("eligibleStretches", ch.eligibleStretches);
        count("storedStretches", stored);
        put("stretchesComplete", flag(!known || stored == ch.stretches));
        // Both figures come from the detector's one spectrum, so they are the same for each
        // channel.
        count("totalSamples", pushed);
        count("tailUncoveredSamples", pushed - covered);

        // The tone is only told for a measured channel; otherwise the channel's reason rides along.
        const MeasurementReason withheld = valid ? none
                                           : reason == analysis::HumReason::noSpectrumFrame ? MeasurementReason::tooShort
                                                                                             : MeasurementReason::noSignal;
        const auto tag = static_cast<std::uint32_t>(reason);
        store.number("fundamentalHz", k != nullptr ? k->fundamentalHz : 0.0, c, withheld, valid ? 0 : tag);
        store.number("prominenceDb", k != nullptr ? k->peak.prominenceDb : 0.0, c, withheld, valid ? 0 : tag);
        store.number("tonePower", k != nullptr ? k->peak.summedPower : 0.0, c, withheld, valid ? 0 : tag);
    }

    const MeasurementGrid grid{0, 0, static_cast<std::uint64_t>(pushed), static_cast<std::int32_t>(sampleRate)};
    // Rows exist only for channels that were both asked for and held by the detector, so the loops
    // below stay within its range.
    const std::int32_t known = prepared ? std::min(channels, d.channels()) : 0;
    const auto harmonicCount = prepared ? static_cast<std::uint64_t>(d.parameters().harmonicCount) : 0;

    const auto candidateRows = 2 * static_cast<std::uint64_t>(known);
    store.array("candidates", 36, candidateRows, candidateRows, true, grid);
    // The array just declared is the last one, so the fill has to come before the next
    // declaration. Rows run channel by channel with two candidates each.
    if (double* out = candidateRows > 0 ? store.values(store.arrayCount() - 1) : nullptr)
        for (std::int32_t c = 0; c < known; ++c)
            for (std::size_t i = 0; i < 2; ++i, out += 36)
                candidateRow(c, d.channel(c).candidates[i], out);

    const std::uint64_t harmonicRows = 2 * harmonicCount * static_cast<std::uint64_t>(known);
    store.array("harmonics", 13, harmonicRows, harmonicRows, true, grid);
    // Harmonics count from 1 within a candidate, and candidates within a channel. With 8
    // harmonics, channel 1, candidate 0, harmonic 3 lands in row 16 + 2 = 18.
    if (double* out = harmonicRows > 0 ? store.values(store.arrayCount() - 1) : nullptr)
        for (std::int32_t c = 0; c < known; ++c)
            for (std::int32_t i = 0; i < 2; ++i)
                for (std::int32_t h = 1; h <= static_cast<std::int32_t>(harmonicCount); ++h, out += 13)
                {
                    const analysis::HumHarmonic& r = d.harmonic(c, i, h);
                    const double head[4] = {static_cast<double>(c), static_cast<double>(i),
                                            static_cast<double>(r.harmonic), flag(r.searchable)};
                    // Four leading values plus a peak of nine fill the 13 columns.
                    putPeak(std::copy(std::begin(head), std::end(head), out), r.peak, true);
                }

    // The first total counts the stretches found and the second those kept, and the array is
    // complete only when the two are equal.
    store.array("stretches", 5, static_cast<std::uint64_t>(stretchCount), static_cast<std::uint64_t>(storedCount),
                stretchCount == storedCount, grid);
}

void HumResults::stretchRow(const HumDetector& d, std::uint64_t row, double* out)
{
    std::int32_t c = 0;
    auto index = static_cast<std::int64_t>(row);
    // The channels' rows follow one another. With 3 stretches stored for channel 0 and 5 for
    // channel 1, row 4 becomes channel 1, index 1. The walk stops at the last channel whatever the
    // index, so the row has to be below the stored total.
    while (c + 1 < d.channels() && index >= storedStretches(d, c))
        index -= storedStretches(d, c++);
    const analysis::HumStretch& s = d.stretch(c, index);
    const double values[5] = {static_cast<double>(c), static_cast<double>(s.index), static_cast<double>(s.startSample),
                              static_cast<double>(s.endSample), static_cast<double>(s.frames)};
    std::copy(std::begin(values), std::end(values), out);
}

} // namespace korvane::session::detail
