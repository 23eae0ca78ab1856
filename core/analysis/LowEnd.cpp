/*
 * Works out the sizes of a low-end analysis without allocating or keeping state, so the functions
 * can be called in any order. The plan step first checks the parameters, then the transform sizes,
 * then derives the note grid, and last walks that grid adding up the spectrum bins of each note's
 * band. Each refusal returns a default-constructed result, so a caller tests ok before using the
 * numbers.
 */
#include "core/analysis/LowEnd.h"

#include "core/math/math.h"

#include <algorithm>
#include <cmath>

namespace korvane::analysis {

namespace {

/** 2^(1/24) and 2^(-1/24): a quarter tone up and down. */
constexpr double kQuarterToneUp = 1.029302236643492;
constexpr double kQuarterToneDown = 0.9715319411536057;
constexpr std::uint32_t kMostCount = 16777216;

// Equal temperament with note 69 at the reference: at 440 Hz, note 81 gives 440 * 2^(12/12) = 880
// Hz.
double noteHz(double referenceHz, std::int32_t note)
{
    return referenceHz * korvane::math::exp2(static_cast<double>(note - 69) / 12.0);
}

} // namespace

LowEnd::FftPlan LowEnd::fftPlan(std::uint32_t signals, std::int32_t fftOrder, std::int32_t fftHop,
                                double rate)
{
    FftPlan refused;
    if (!(rate > 0.0) || !std::isfinite(rate) || signals < 1 || signals > 16 || fftOrder < 4 ||
        fftOrder > 22)
        return refused;
    // The order is known to be 4..22 here, which keeps the shift defined and the products with up
    // to 16 signals far inside 64 bits.
    const std::uint64_t size = std::uint64_t{1} << fftOrder;
    if (fftHop < 0)
        return refused;
    const std::uint64_t hop = fftHop > 0 ? static_cast<std::uint64_t>(fftHop) : size / 2;
    if (hop < 1 || hop > size)
        return refused;
    FftPlan p;
    p.ok = true;
    p.frames = p.framesAgain = signals * size;
    p.size = p.sizeAgain = size;
    p.bins = signals * (size / 2 + 1);
    return p;
}

LowEnd::NoteRange LowEnd::noteRange(const LowEndParams& params)
{
    NoteRange r;
    // The limits as fractional note numbers, rounded inwards below. With a 440 Hz reference, 30 Hz
    // gives about 22.51 and 120 Hz about 46.51, so the grid runs from note 23 to note 46.
    const double a = 12.0 * korvane::math::log2(params.lowNoteHz / params.referenceHz) + 69.0;
    const double b = 12.0 * korvane::math::log2(params.highNoteHz / params.referenceHz) + 69.0;
    if (!std::isfinite(a) || !std::isfinite(b) || !(a > -2000.0) || !(b < 2000.0))
        return r;
    // Limits beyond the other's bound give an empty range either way; clamping them first keeps
    // the conversions to int32 defined.
    std::int32_t low = static_cast<std::int32_t>(std::ceil(std::min(a, 2000.0)));
    std::int32_t high = static_cast<std::int32_t>(std::floor(std::max(b, -2001.0)));
    // The logarithm may round across a whole note, so both ends are checked again through noteHz,
    // and an end note that falls outside its limit is dropped.
    if (low <= high && params.lowNoteHz > noteHz(params.referenceHz, low))
        low += 1;
    if (low <= high && noteHz(params.referenceHz, high) > params.highNoteHz)
        high -= 1;
    r.ok = high >= low;
    r.lowNote = low;
    r.highNote = high;
    return r;
}

LowEnd::BinRange LowEnd::binRange(std::int32_t bins, double f, double w)
{
    if (!(w > 0.0) || bins <= 0)
        return {};
    // Bin i is centred on i * w, so adding 0.5 and flooring picks the bin nearest to each band
    // edge. For f = 100 and w = 2.93 the edges 97.15 and 102.93 fall in bins 33 and 35, a count of
    // 3.
    double first = std::floor(kQuarterToneDown * f / w + 0.5);
    if (first < 0.0)
        first = 0.0;
    double last = std::floor(f * kQuarterToneUp / w + 0.5);
    const double top = static_cast<double>(bins - 1);
    if (last > top)
        last = top;
    // Catches a band wholly above the last bin, and a NaN frequency, before the conversions to
    // int32.
    if (!(last >= first))
        return {};
    BinRange r;
    r.first = static_cast<std::int32_t>(first);
    r.count = static_cast<std::int32_t>(last - first) + 1;
    return r;
}

LowEndPlan LowEnd::plan(std::uint32_t channels, const LowEndParams& p, double rate)
{
    LowEndPlan refused;
    if (channels < 1 || channels > 16 || !(rate >= 8000.0 && rate <= 768000.0))
        return refused;
    if (p.hopCapacity > kMostCount || p.skipBlocks > kMostCount)
        return refused;
    // Written as comparisons that must hold, so a NaN parameter fails them. The last one keeps the
    // upper quarter tone of the highest note below half the rate.
    const bool inRange = p.dutyThresholdDb >= 0.0 && p.dutyThresholdDb <= 200.0 &&
                         p.noteTopHz >= 0.0 && p.lowestNoteFromHz >= 0.0 && p.crossoverHz >= 1.0 &&
                         p.crossoverHz <= 0.49 * rate && p.referenceHz >= 1.0 &&
                         p.referenceHz < rate && p.lowNoteHz >= 1.0 &&
                         p.highNoteHz > p.lowNoteHz && 0.5 * rate > p.highNoteHz * kQuarterToneUp;
    if (!inRange)
        return refused;

    const FftPlan fft = fftPlan(2, p.fftOrder, p.fftHop, rate);
    if (!fft.ok)
        return refused;
    const NoteRange notes = noteRange(p);
    if (!notes.ok || notes.highNote - notes.lowNote < 1)
        return refused;
    const double hundredth = rate * 0.01;
    // Rounded to whole frames: 11025 Hz gives 110.25 and so 110.
    const long hop = hundredth >= 1.0 && hundredth < 1e15 ? std::lround(hundredth) : 0;
    if (hop <= 0)
        return refused;

    const double size = static_cast<double>(std::uint64_t{1} << p.fftOrder);
    const double binWidth = rate / size;
    const std::int32_t bins = static_cast<std::int32_t>((std::uint64_t{1} << p.fftOrder) / 2 + 1);
    // Neighbouring bands can both touch the bin at their shared edge, which is then counted once
    // for each, so this can exceed the number of distinct bins.
    std::uint64_t totalBins = 0;
    for (std::int32_t n = notes.lowNote; n <= notes.highNote; ++n)
        totalBins += static_cast<std::uint64_t>(
            binRange(bins, noteHz(p.referenceHz, n), binWidth).count);

    const std::uint64_t count = static_cast<std::uint64_t>(notes.highNote - notes.lowNote + 1);
    LowEndPlan plan;
    plan.ok = true;
    plan.fft = fft;
    plan.hopCapacity = p.hopCapacity;
    plan.notes = count;
    plan.totalBins = totalBins;
    plan.noteTables = {count, 3 * count, 2 * count, count, count, count};
    plan.hopFrames = hop;
    plan.noteCount = static_cast<std::int32_t>(count);
    return plan;
}

} // namespace korvane::analysis
