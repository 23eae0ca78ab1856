/*
 * Turns source forensics into stored numbers and arrays: the spectral plan, a wall block and a
 * sample-grid block per named channel, and one more wall block for the channels' average. The
 * verdict on a channel's sample values is derived here from its raw record, and the word length in
 * it feeds the count of unused low bits. That count can be redone later from the stored numbers
 * alone when a declared word length becomes known, pairing entries by the channel suffix of their
 * names. Mean power rows are supplied one per call.
 */
#include "core/session/detail/results/ForensicsResults.h"

#include <algorithm>
#include <string_view>

namespace korvane::session::detail {

namespace {

using analysis::ForensicsReason;
using analysis::SourceForensics;

/** Channel suffixes are one decimal digit. */
constexpr std::int32_t kMostNamedChannels = 10;

double flag(bool b)
{
    return b ? 1.0 : 0.0;
}

double count(std::int64_t n)
{
    return static_cast<double>(n);
}

double code(ForensicsReason r)
{
    return static_cast<double>(r);
}

std::int32_t namedChannels(const SourceForensics& f)
{
    // An analyser that isn't ready counts as having no channels, which makes the channel loops and
    // the arrays fall away. More than ten channels are cut to ten, since lastThree relies on a
    // suffix of one digit.
    return f.ready ? std::min(f.channels, kMostNamedChannels) : 0;
}

bool startsWith(const MeasurementNumber& n, std::string_view prefix)
{
    // The view is built from the stored length, so the name needn't be null-terminated. A name
    // shorter than the prefix yields a shorter view and doesn't match.
    return std::string_view(n.name, n.nameLength).substr(0, prefix.size()) == prefix;
}

std::string_view lastThree(const MeasurementNumber& n)
{
    // For a name that ends in a channel suffix such as [3] this is the whole suffix, which lets
    // metadata pair two numbers of one channel.
    const std::string_view name(n.name, n.nameLength);
    return name.size() >= 3 ? name.substr(name.size() - 3) : name;
}

/** The low bits a file of `declaredBits` never uses for PCM of `minExactPcmBits` bits. */
double alwaysZeroLowBits(std::int32_t declaredBits, std::int32_t minExactPcmBits)
{
    // Declared 24 with 16 needed gives 8. An unknown length on either side, or a need equal to or
    // above the declared length, gives 0.
    return minExactPcmBits > 0 && minExactPcmBits < declaredBits ? declaredBits - minExactPcmBits : 0.0;
}

} // namespace

SourceForensics::GridVerdict ForensicsResults::gridVerdict(const SourceForensics& f, std::int32_t c)
{
    const SourceForensics::Channel& r = f.channelRecords[static_cast<std::size_t>(c)];
    SourceForensics::GridVerdict v;
    // A negative exponent stands for a channel without a non-zero sample, so no grid can be named.
    v.valid = r.maxGridExponent >= 0;
    v.gridExponent = r.maxGridExponent;
    // The range is half open, as in two's complement PCM: -1.0 fits and 1.0 doesn't. Without a
    // sample seen, the minimum and maximum aren't consulted.
    v.outsidePcmRange = r.seen && (r.sampleMin < -1.0 || r.sampleMax >= 1.0);
    v.pcmCompatible = v.valid && !v.outsidePcmRange && r.maxGridExponent < 24;
    // The order decides which reason is told when several hold: a grid that is too fine outranks a
    // range violation.
    v.reason = !v.valid                 ? ForensicsReason::noNonZeroSample
               : r.maxGridExponent >= 24 ? ForensicsReason::offPcmGrid
               : v.outsidePcmRange       ? ForensicsReason::outsidePcmRange
                                         : ForensicsReason::ok;
    // An exponent of 15 needs 16 bits and the finest accepted one, 23, needs 24; 0 means that no
    // length can be named.
    v.minExactPcmBits = v.pcmCompatible ? r.maxGridExponent + 1 : 0;
    v.absPeak = r.absPeak;
    v.sampleMin = r.sampleMin;
    v.sampleMax = r.sampleMax;
    v.nonZeroSamples = r.nonZeroSamples;
    v.zeroSamples = r.zeroSamples;
    v.nonFiniteSamples = r.nonFiniteSamples;
    v.absentSamples = r.absentSamples;
    v.offGridSamples = r.offGridSamples;
    v.firstOffGridSample = r.firstOffGridSample;
    v.firstMaxGridSample = r.firstMaxGridSample;
    v.distinctValues = r.distinctValues;
    v.distinctComplete = r.distinctTracking;

    // The finest grid that more than the allowance of the non-zero samples need.
    v.robustGridExponent = 0;
    if (v.valid)
    {
        // The product is truncated, so a channel with few samples may have an allowance of 0, and
        // then the finest occupied bin decides. With 1000 non-zero samples and a share of 0.01 the
        // allowance is 10.
        const auto allowance =
            static_cast<std::int64_t>(static_cast<double>(r.nonZeroSamples) * f.active.robustShare);
        std::int64_t above = 0;
        // Counts are summed from the finest bin down. With an allowance of 10 and counts of 4 at
        // 23, 5 at 20 and 300 at 15, the sum passes it at 15, so the robust length is 16 bits.
        for (std::int32_t k = 26; k >= 0; --k)
        {
            above += r.gridHistogram[static_cast<std::size_t>(k)];
            if (above > allowance)
            {
                v.robustGridExponent = k;
                break;
            }
        }
    }
    // This can name a length where minExactPcmBits is 0, because a few samples on too fine a grid
    // fit within the allowance. A range violation still rules it out.
    v.robustPcmBits = v.robustGridExponent <= 23 && !v.outsidePcmRange && v.valid ? v.robustGridExponent + 1 : 0;
    return v;
}

void ForensicsResults::wall(MeasurementStore& store, const SourceForensics::Wall& w, int index)
{
    const auto none = MeasurementReason::none;
    const auto put = [&](const char* name, double value) { store.number(name, value, index, none, 0); };
    put("wall.valid", flag(w.valid));
    put("wall.reason", code(w.reason));
    put("wall.sharp", flag(w.sharp));
    put("wall.nearNyquist", flag(w.nearNyquist));
    put("wall.cutoffFractionOfNyquist", w.cutoffFractionOfNyquist);
    put("wall.steepestHz", w.steepestHz);
    put("wall.transitionEndHz", w.transitionEndHz);
    put("wall.transitionHz", w.transitionHz);
    put("wall.transitionClipped", flag(w.transitionClipped));
    put("wall.truncatedAtNyquist", flag(w.truncatedAtNyquist));
    put("wall.plateauPower", w.plateauPower);
    put("wall.floorLocalPower", w.floorLocalPower);
    put("wall.maxAbovePower", w.maxAbovePower);
    put("wall.sufMaxPower", w.sufMaxPower);
    put("wall.exemptedCells", w.exemptedCells);
    put("wall.dropDb", w.dropDb);
    put("wall.strictDropDb", w.strictDropDb);
    put("wall.localDropDb", w.localDropDb);
    put("wall.recoveryDb", w.recoveryDb);
    put("wall.plateauSpreadDb", w.plateauSpreadDb);
    put("wall.steepnessDbPerOctave", w.steepnessDbPerOctave);
    put("wall.secondValid", flag(w.secondValid));
    put("wall.secondSharp", flag(w.secondSharp));
    put("wall.secondTransitionClipped", flag(w.secondTransitionClipped));
    put("wall.secondTruncatedAtNyquist", flag(w.secondTruncatedAtNyquist));
    put("wall.secondReason", code(w.secondReason));
    put("wall.secondCutoffHz", w.secondCutoffHz);
    put("wall.secondDropDb", w.secondDropDb);
    put("wall.secondTransitionHz", w.secondTransitionHz);
    put("wall.emptyAboveValid", flag(w.emptyAboveValid));
    put("wall.emptyAboveReason", code(w.emptyAboveReason));
    put("wall.emptyAboveHz", w.emptyAboveHz);
    put("wall.emptyAboveFractionOfNyquist", w.emptyAboveFractionOfNyquist);
    put("wall.emptyThresholdPower", w.emptyThresholdPower);
    put("wall.peakCellPower", w.peakCellPower);
    put("wall.framesUsed", count(w.framesUsed));
    put("wall.framesHoled", count(w.framesHoled));
    // The wall frequency is only told for a valid wall; a too short source says so.
    const MeasurementReason withheld = w.valid                                 ? none
                                       : w.reason == ForensicsReason::noFrames ? MeasurementReason::tooShort
                                                                               : MeasurementReason::noSignal;
    // The analyser's own reason is passed as well, since several of its reasons share one store
    // reason.
    store.number("wall.cutoffHz", w.valid ? w.cutoffHz : 0.0, index, withheld, static_cast<std::uint32_t>(w.reason));
}

void ForensicsResults::write(MeasurementStore& store, const SourceForensics& f, std::int32_t declaredBits)
{
    const auto none = MeasurementReason::none;
    const auto put = [&](const char* name, double value) { store.number(name, value, -1, none, 0); };
    const analysis::ForensicsPlan& p = f.plan;
    put("sampleRate", f.sampleRate);
    put("windowSamples", count(p.fftSize));
    put("hopSamples", count(p.hop));
    put("binHz", p.binHz);
    put("cellHz", p.cellHz);
    put("bins", count(p.bins));
    put("cellCount", count(p.cellCount));
    put("binsPerCell", count(p.binsPerCell));
    put("searchFromHz", count(p.searchFromCell) * p.cellHz);
    put("searchToHz", p.cellCount >= 2 ? count(p.cellCount - 1) * p.cellHz : 0.0);
    put("plateauSpanCells", count(p.plateauSpanCells));
    put("floorSpanCells", count(p.floorSpanCells));
    put("exemptCells", p.exemptCells);
    put("distinctLimit", p.distinctLimit);
    put("samplesProcessed", count(f.samplesProcessed));
    put("tailUncoveredSamples", f.ready ? count(f.spectrum.pushed - f.spectrum.frameEnd) : 0.0);

    const std::int32_t channels = namedChannels(f);
    for (std::int32_t c = 0; c < channels; ++c)
    {
        wall(store, f.walls[static_cast<std::size_t>(c)], c);
        const SourceForensics::GridVerdict v = gridVerdict(f, c);
        const auto grid = [&](const char* name, double value) { store.number(name, value, c, none, 0); };
        grid("grid.valid", flag(v.valid));
        grid("grid.reason", code(v.reason));
        grid("grid.gridExponent", v.gridExponent);
        grid("grid.pcmCompatible", flag(v.pcmCompatible));
        grid("grid.outsidePcmRange", flag(v.outsidePcmRange));
        grid("grid.absPeak", v.absPeak);
        grid("grid.sampleMin", v.sampleMin);
        grid("grid.sampleMax", v.sampleMax);
        grid("grid.nonZeroSamples", count(v.nonZeroSamples));
        grid("grid.zeroSamples", count(v.zeroSamples));
        grid("grid.nonFiniteSamples", count(v.nonFiniteSamples));
        grid("grid.absentSamples", count(v.absentSamples));
        grid("grid.offGridSamples", count(v.offGridSamples));
        grid("grid.firstOffGridSample", count(v.firstOffGridSample));
        grid("grid.firstMaxGridSample", count(v.firstMaxGridSample));
        grid("grid.robustGridExponent", v.robustGridExponent);
        grid("grid.robustPcmBits", v.robustPcmBits);
        grid("grid.distinctValues", count(v.distinctValues));
        grid("grid.distinctComplete", flag(v.distinctComplete));
        const auto tag = static_cast<std::uint32_t>(v.reason);
        // A number that can't be given is still written, with a reason, so the set of names is the
        // same for each channel. metadata depends on both entries being there.
        store.number("grid.minExactPcmBits", v.minExactPcmBits, c,
                     v.pcmCompatible ? none : MeasurementReason::noSignal, tag);
        const bool known = declaredBits > 0 && v.pcmCompatible;
        store.number("grid.alwaysZeroLowBits", alwaysZeroLowBits(declaredBits, v.minExactPcmBits), c,
                     known ? none : MeasurementReason::unsupported, tag);
    }

    // The average's wall is stored after those of the channels, so the index is the full channel
    // count and not the capped one used above.
    if (f.ready)
        wall(store, f.walls[static_cast<std::size_t>(f.channels)], -1);
    else
    {
        // An analyser that isn't ready still yields the full wall block, taken from a default
        // wall.
        SourceForensics::Wall unmeasured;
        unmeasured.reason = ForensicsReason::notMeasured;
        wall(store, unmeasured, -1);
    }

    const MeasurementGrid grid{0, 0, static_cast<std::uint64_t>(f.samplesProcessed),
                               static_cast<std::int32_t>(f.sampleRate)};
    const auto columns = static_cast<std::uint32_t>(channels);
    // No named channel means no columns, and neither array is declared.
    if (columns == 0)
        return;
    const auto bins = static_cast<std::uint64_t>(f.ready ? f.bins : 0);
    store.array("meanPower", columns, bins, bins, true, grid);
    // The index is taken before the declaration and compared with the count after it, so a
    // declaration that added no array can't lead to writing into an earlier one.
    const std::uint64_t histogramAt = store.arrayCount();
    store.array("gridExponentHistogram", columns, 27, 27, true, grid);
    if (double* out = store.arrayCount() > histogramAt ? store.values(histogramAt) : nullptr)
        for (std::size_t b = 0; b < 27; ++b)
            for (std::int32_t c = 0; c < channels; ++c)
                *out++ = count(f.channelRecords[static_cast<std::size_t>(c)].gridHistogram[b]);
}

std::int32_t ForensicsResults::metadata(MeasurementStore& store, std::int32_t declaredBits)
{
    std::int32_t largest = 0;
    const auto& numbers = store.numbers();
    for (std::size_t i = 0; i < store.numberCount(); ++i)
    {
        if (!startsWith(numbers[i], "grid.minExactPcmBits["))
            continue;
        for (std::size_t j = 0; j < store.numberCount(); ++j)
        {
            if (!startsWith(numbers[j], "grid.alwaysZeroLowBits[") || lastThree(numbers[j]) != lastThree(numbers[i]))
                continue;
            // The old value is withdrawn first, so an unknown length or a channel without an exact
            // PCM length ends as unsupported instead of keeping a count from an earlier length.
            store.rewrite(j, 0.0, MeasurementReason::unsupported);
            if (declaredBits > 0 && numbers[i].hasValue)
            {
                const double value =
                    alwaysZeroLowBits(declaredBits, static_cast<std::int32_t>(numbers[i].value));
                store.rewrite(j, value, MeasurementReason::none);
                largest = std::max(largest, static_cast<std::int32_t>(value));
            }
        }
    }
    return largest;
}

void ForensicsResults::meanPowerRow(const SourceForensics& f, std::uint64_t row, double* out)
{
    // The columns are the named channels, the same count that write declares, so out must hold
    // that many values.
    for (std::int32_t c = 0; c < namedChannels(f); ++c)
        out[c] = f.meanPower(c, static_cast<std::int32_t>(row));
}

} // namespace korvane::session::detail
