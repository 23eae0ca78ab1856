/*
 * Splits a signal into mid and side, filters both at a crossover, and sums their energy overall
 * and per block; a spectral instance also averages the power of the low pair into bands a semitone
 * apart. prepare must succeed first and ends in reset. feed then takes samples in order, closes
 * blocks as they fill and hands spectrum frames to frameAnalysis, and finish turns the sums into
 * means, peak bands and status codes. An instance without a spectrum can end through adoptSpectrum
 * instead, copying the results of a finished spectral instance. Samples that cannot be measured
 * are holes: they keep their place in time but add no energy.
 */
#include "core/analysis/LowEnd.h"

#include "core/math/math.h"

#include <algorithm>
#include <cmath>

namespace korvane::analysis {

namespace {

// Band edges lie half a semitone from the centre, at 2^(1/24) and 2^(-1/24) times it, so
// neighbouring bands meet without a gap. A centre of 440 Hz gives about 427.47 to 452.89 Hz.
constexpr double kQuarterToneUp = 1.029302236643492;
constexpr double kQuarterToneDown = 0.9715319411536057;
/** Bins a band must span to count as resolved. */
constexpr double kResolvedBins = 4.0;

// The index must not be negative: the cast would wrap it to a huge value.
std::size_t at(std::int64_t i)
{
    return static_cast<std::size_t>(i);
}

// Widens before multiplying, since a float square overflows from about 1.8e19 on, while the square
// of the largest finite float fits a double.
double square(float x)
{
    const double d = static_cast<double>(x);
    return d * d;
}

} // namespace

// Compensated summation: value holds the rounded sum and compensation gathers what rounding
// dropped. The operand of smaller magnitude is the one that loses bits, hence the branch. Adding 1
// to 1e16 leaves value at 1e16 and puts the 1 into compensation.
void LowEnd::Energy::add(double x)
{
    const double next = value + x;
    if (std::fabs(value) >= std::fabs(x))
        compensation += (value - next) + x;
    else
        compensation += (x - next) + value;
    value = next;
}

std::int64_t LowEnd::plannedHop() const
{
    // The clamp keeps the shift defined for an fftOrder that no plan has checked yet.
    const std::int64_t n = std::int64_t{1} << std::clamp(parameters.fftOrder, 0, 62);
    return parameters.fftHop == 0 ? n / 2 : parameters.fftHop;
}

// Clears ready first and sets it near the end, so after a failure feed and finish do nothing until
// a later prepare succeeds. Storage is sized here from the plan, and the parameters must not
// change afterwards, because later steps read them again.
bool LowEnd::prepare(std::int32_t channelCount, bool spectralInstance, double rate)
{
    ready = false;
    spectral = false;
    finished = false;
    channels = 0;
    if (channelCount < 1)
        return false;
    const LowEndPlan plan = LowEnd::plan(static_cast<std::uint32_t>(channelCount), parameters, rate);
    if (!plan.ok)
        return false;
    if (spectralInstance)
    {
        spectrum.order = parameters.fftOrder;
        spectrum.hopSetting = parameters.fftHop;
        if (!spectrum.prepare(2, rate))
            return false;
    }
    else
    {
        // Drops a spectrum left by an earlier spectral prepare; buildBands and feed both look at
        // its ready flag.
        spectrum = dsp::SlidingSpectrum{};
    }

    sampleRate = rate;
    channels = channelCount;
    blockSamples = plan.hopFrames;
    bandCount = plan.noteCount;
    // Spacing of the transform bins: 48000 Hz with order 17 gives 48000 / 131072, about 0.366 Hz.
    binHz = rate / static_cast<double>(std::uint64_t{1} << parameters.fftOrder);

    const auto bandsSize = at(bandCount);
    blocks.assign(parameters.hopCapacity, Block{});
    bands.assign(bandsSize, Band{});
    binCounts.assign(bandsSize, 0);
    // Without a spectrum the per-band sums stay empty, yet the bands themselves are still built,
    // since adoptSpectrum compares them.
    const std::size_t spectralBands = spectralInstance ? bandsSize : 0;
    binWeights.clear();
    binWeights.reserve(spectralInstance ? static_cast<std::size_t>(plan.totalBins) : 0);
    for (auto* v : {&sumMid, &sumSide, &sumWeightedHz, &frameMid, &frameSide, &scratch})
        v->assign(spectralBands, 0.0);
    onFrames.assign(bandsSize, 0);
    onLevelSum.assign(bandsSize, 0.0);
    // The threshold as a power ratio, hence the division by 10: 0 dB gives 1, 10 dB gives 0.1.
    dutyFactor = math::exp10(-parameters.dutyThresholdDb / 10.0);
    dutyFrames = 0;

    // Needs sampleRate, bandCount, binHz and the sized arrays from above. The spectral flag is
    // still false at this point, so buildBands goes by spectrum.ready.
    buildBands(plan);
    if (spectralInstance && binWeights.size() != plan.totalBins)
        return false;

    crossover.setup(rate, 2);
    crossover.designWith(static_cast<float>(parameters.crossoverHz), math::tan);

    ready = true;
    spectral = spectralInstance;
    reset();
    return true;
}

// Lays out one band per semitone from the lowest note and, with a spectrum, writes the weight of
// each bin that a band touches. The weights go into one flat list, band after band, with binCounts
// telling where each band ends.
void LowEnd::buildBands(const LowEndPlan& plan)
{
    const NoteRange notes = noteRange(parameters);
    firstNote = notes.lowNote;
    const std::int32_t bins = spectral || spectrum.ready ? spectrum.bins : 0;
    const double nyquist = sampleRate / 2.0;
    // noteRangeEnd is exclusive: the first band whose centre lies above noteTopHz. lowestFromBand
    // is the first band at or above lowestNoteFromHz, and equals bandCount when no band reaches
    // it. A setting of 0 turns the respective limit off.
    noteRangeEnd = bandCount;
    lowestFromBand = parameters.lowestNoteFromHz == 0.0 ? 0 : bandCount;
    bool rangeEndFound = parameters.noteTopHz == 0.0;
    bool lowestFound = parameters.lowestNoteFromHz == 0.0;
    for (std::int32_t i = 0; i < bandCount; ++i)
    {
        Band& b = bands[at(i)];
        b.note = firstNote + i;
        // Twelve notes double the frequency: with a 440 Hz reference, note 69 lies at 440 Hz and
        // note 81 at 880 Hz.
        b.centreHz = parameters.referenceHz * math::exp2(static_cast<double>(b.note - 69) / 12.0);
        const double hi = b.centreHz * kQuarterToneUp;
        const double lo = b.centreHz * kQuarterToneDown;
        b.widthHz = hi - lo;
        b.widthBins = binHz > 0.0 ? b.widthHz / binHz : 0.0;
        if (!rangeEndFound && b.centreHz > parameters.noteTopHz)
        {
            noteRangeEnd = i;
            rangeEndFound = true;
        }
        if (!lowestFound && b.centreHz >= parameters.lowestNoteFromHz)
        {
            lowestFromBand = i;
            lowestFound = true;
        }
        if (bins < 1)
            continue;
        // The bins are the plan's own, so that the weights written match what it counted.
        const BinRange range = binRange(bins, b.centreHz, binHz);
        for (std::int32_t j = range.first; j < range.first + range.count; ++j)
        {
            if (binWeights.size() >= plan.totalBins)
                return;
            // A bin covers half a spacing on either side of its frequency. Bin 0 is cut at 0 Hz
            // and the top at half the rate, so the weight below divides by the width that remains.
            const double binLo = std::max(0.0, (static_cast<double>(j) - 0.5) * binHz);
            const double binHi = std::min(nyquist, (static_cast<double>(j) + 0.5) * binHz);
            const double binWidth = binHi - binLo;
            const double overlapLo = std::max(lo, binLo);
            const double overlapHi = std::min(hi, binHi);
            const double overlap = std::max(0.0, overlapHi - overlapLo);
            // The spectrum of a real signal is one-sided: inner bins also stand for their mirror
            // image and count twice, the first and last once. frameAnalysis applies the same rule
            // to the frame total, which keeps the two comparable.
            const double factor = j == 0 || j == bins - 1 ? 1.0 : 2.0;
            BinWeight w;
            // The share of the bin inside the band, so a bin on an edge is split between
            // neighbours. With 1 Hz bins, bin 100 covers 99.5 to 100.5 Hz; a band starting at 100
            // Hz gets 2 * 0.5 / 1 = 1.0 and an overlap centre of 100.25 Hz.
            w.weight = binWidth > 0.0 ? factor * overlap / binWidth : 0.0;
            w.overlapCentreHz = overlap > 0.0 ? (overlapLo + overlapHi) / 2.0 : 0.0;
            w.bin = j;
            binWeights.push_back(w);
            binCounts[at(i)] += 1;
        }
    }
}

// Returns to the state before the first sample but keeps the settings, the band layout and the bin
// weights, so another signal can be fed without a new prepare. Positions and band indices use -1
// for none.
void LowEnd::reset()
{
    flushCounter = 0;
    samplesProcessed = 0;
    nextBlockEnd = blockSamples;
    blockIndex = 0;
    blockCount = 0;
    blockLowMid = blockLowSide = 0.0;
    blockFinite = blockHoles = 0;
    lowMid = lowSide = highMid = highSide = rawMid = rawSide = Energy{};
    finiteSamples = holeSamples = nonFiniteSamples = filterNonFiniteSamples = absentSamples = 0;
    firstHoleSample = lastHoleSample = -1;
    sideHistogram.fill(0);
    skippedBlocks = histogramWeight = 0;
    peakLowSideAmplitude = 0.0;
    peakLowSideSample = -1;
    usedFrames = rejectedFrames = 0;
    totalFramePower = frameEnergy = bandRangeShare = 0.0;
    peakBand = peakDensityBand = secondBand = -1;
    backgroundDensity = peakShare = totalBandEnergy = 0.0;
    crossoverStatus = spectrumStatus = pending;
    tailUncoveredSamples = -1;
    dutyFrames = 0;
    std::fill(onFrames.begin(), onFrames.end(), 0);
    std::fill(onLevelSum.begin(), onLevelSum.end(), 0.0);
    for (auto* v : {&sumMid, &sumSide, &sumWeightedHz, &frameMid, &frameSide, &scratch})
        std::fill(v->begin(), v->end(), 0.0);
    for (Band& b : bands)
        b.meanMid = b.meanSide = b.meanPower = b.density = b.centroidHz = b.centsOffset = 0.0;
    std::fill(blocks.begin(), blocks.end(), Block{});
    crossover.clear();
    if (spectrum.ready)
        spectrum.reset();
    finished = false;
}

// Checks the arguments before touching any state, so a refused call leaves the analysis as it was.
// Null channel pointers pass only when frames is 0. Of more than two channels, the first two are
// used.
bool LowEnd::feed(const float* const* channelData, std::int32_t inputChannels, std::int32_t frames,
                  bool toSpectrum)
{
    if (frames < 0 || inputChannels < 0 || (channelData == nullptr && inputChannels > 0) || !ready || finished
        || (toSpectrum && !spectral) || inputChannels > channels)
        return false;
    for (std::int32_t c = 0; c < inputChannels; ++c)
        if (channelData[c] == nullptr && frames > 0)
            return false;
    // An analyser set up for two or more channels cannot form a side signal from one, so such
    // input counts as absent rather than as mono.
    const bool absent = inputChannels < 1 || (channels >= 2 && inputChannels < 2);
    for (std::int32_t i = 0; i < frames; ++i)
    {
        const float left = inputChannels > 0 ? channelData[0][i] : 0.0f;
        // With one channel the right copies the left, which makes mid the signal itself and side
        // zero.
        const float right = channels == 1 ? left : inputChannels > 1 ? channelData[1][i] : 0.0f;
        bool hole = false;
        float mid = 0.0f;
        float side = 0.0f;
        if (absent)
        {
            absentSamples += 1;
            hole = true;
        }
        else if (!std::isfinite(left) || !std::isfinite(right))
        {
            nonFiniteSamples += 1;
            hole = true;
        }
        else
        {
            mid = (left + right) * 0.5f;
            side = (left - right) * 0.5f;
            // Two finite samples can still overflow when added, such as 3e38 and 3e38. That makes
            // a hole too, but nonFiniteSamples does not count it because the input was finite.
            if (!std::isfinite(mid) || !std::isfinite(side))
            {
                hole = true;
                mid = side = 0.0f;
            }
        }

        float lowM = 0.0f, highM = 0.0f, lowS = 0.0f, highS = 0.0f;
        // Holes go through as zeros, so the filter advances one step per sample and one bad value
        // does not lodge in its state.
        crossover.splitPair(0, mid, side, lowM, highM, lowS, highS);
        if (!std::isfinite(lowM) || !std::isfinite(highM) || !std::isfinite(lowS) || !std::isfinite(highS))
        {
            // A broken filter restarts from silence.
            filterNonFiniteSamples += 1;
            crossover.clear();
            lowM = highM = lowS = highS = 0.0f;
            hole = true;
        }

        if (!hole)
        {
            const double lm2 = square(lowM);
            const double ls2 = square(lowS);
            highMid.add(square(highM));
            highSide.add(square(highS));
            rawMid.add(square(mid));
            rawSide.add(square(side));
            lowMid.add(lm2);
            lowSide.add(ls2);
            blockLowMid += lm2;
            blockLowSide += ls2;
            blockFinite += 1;
            finiteSamples += 1;
            const double amplitude = std::fabs(static_cast<double>(lowS));
            // The strict comparison keeps the earliest sample among equal peaks.
            if (amplitude > peakLowSideAmplitude)
            {
                peakLowSideAmplitude = amplitude;
                peakLowSideSample = samplesProcessed;
            }
        }
        else
        {
            blockHoles += 1;
            holeSamples += 1;
            if (firstHoleSample < 0)
                firstHoleSample = samplesProcessed;
            lastHoleSample = samplesProcessed;
        }

        if (toSpectrum && spectrum.ready && !spectrum.finished)
        {
            const float low[2] = {lowM, lowS};
            // A hole is pushed as well, marked by 0 in place of 2, so the spectrum stays in step
            // with the sample count.
            if (spectrum.push(low, hole ? 0 : 2))
                frameAnalysis();
        }

        // The counter lives on between calls, so flushes fall on the same samples however the
        // caller cuts up the input.
        if (++flushCounter == 64)
        {
            flushCounter = 0;
            crossover.flush();
        }

        samplesProcessed += 1;
        // The test follows the increment, so a block ends exactly after its last sample, also when
        // it spans several calls.
        if (samplesProcessed == nextBlockEnd)
        {
            closeBlock(blockSamples);
            nextBlockEnd += blockSamples;
        }
    }
    return true;
}

// Adds one spectrum frame to the band sums, then decides which bands were on in it. Row 0 is the
// low mid and row 1 the low side, in the order feed pushes them.
void LowEnd::frameAnalysis()
{
    if (!spectrum.frameValid[0] || !spectrum.frameValid[1])
    {
        rejectedFrames += 1;
        return;
    }
    const double* p = spectrum.powerRow(0);
    const double* q = spectrum.powerRow(1);
    const std::int32_t bins = spectrum.bins;
    double frameTotal = p[0] + q[0];
    for (std::int32_t k = 1; k < bins; ++k)
        frameTotal += (k == bins - 1 ? 1.0 : 2.0) * (p[k] + q[k]);

    // Runs on through the flat weight list across bands, so the bands must be visited in the order
    // buildBands wrote them.
    std::size_t w = 0;
    for (std::int32_t b = 0; b < bandCount; ++b)
    {
        double mid = 0.0, side = 0.0, weighted = 0.0;
        const std::size_t end = w + at(binCounts[at(b)]);
        for (; w < end; ++w)
        {
            const BinWeight& bw = binWeights[w];
            const double pm = p[bw.bin];
            const double qs = q[bw.bin];
            mid += bw.weight * pm;
            side += bw.weight * qs;
            weighted += (pm + qs) * bw.weight * bw.overlapCentreHz;
        }
        if (!std::isfinite(mid) || !std::isfinite(side) || !std::isfinite(weighted))
        {
            rejectedFrames += 1;
            return;
        }
        frameMid[at(b)] = mid;
        frameSide[at(b)] = side;
        sumMid[at(b)] += mid;
        sumSide[at(b)] += side;
        sumWeightedHz[at(b)] += weighted;
    }
    if (!std::isfinite(frameTotal))
    {
        rejectedFrames += 1;
        return;
    }
    totalFramePower += frameTotal;
    usedFrames += 1;

    // Bands below lowestFromBand add to the range sum but cannot set the peak.
    double peak = 0.0;
    double rangeSum = 0.0;
    for (std::int32_t b = 0; b < noteRangeEnd; ++b)
    {
        const double power = frameMid[at(b)] + frameSide[at(b)];
        if (b >= lowestFromBand && power > peak)
            peak = power;
        rangeSum += power;
    }
    // Such a frame still counts as used for the means, but not as a duty frame: without a real
    // level in the note range, no band can be called on.
    if (!(peak > 0.0) || !(rangeSum > frameTotal * 1e-24))
        return;
    dutyFrames += 1;
    for (std::int32_t b = 0; b < noteRangeEnd; ++b)
    {
        const double power = frameMid[at(b)] + frameSide[at(b)];
        // With a factor of 0.1 and a peak of 2.0, a band at 0.5 is on and adds 0.25. Bands below
        // lowestFromBand are tested too and may add more than 1.
        if (power >= dutyFactor * peak)
        {
            onFrames[at(b)] += 1;
            onLevelSum[at(b)] += power / peak;
        }
    }
}

// Stores the block while there is room, files its side share in the histogram and clears the
// running sums. blockCount grows past the capacity of blocks, so it may exceed the number stored.
void LowEnd::closeBlock(std::int64_t length)
{
    if (blockCount < static_cast<std::int64_t>(blocks.size()))
        blocks[at(blockCount)] = {blockLowMid, blockLowSide, static_cast<std::int32_t>(length),
                                  static_cast<std::int32_t>(blockFinite)};
    blockCount += 1;
    const double low = blockLowMid + blockLowSide;
    if (low > 0.0 && blockFinite > 0)
    {
        const double sideFraction = blockLowSide / low;
        // blockIndex counts silent blocks too, so the skip covers a span of time, while
        // skippedBlocks counts just those in it that had low energy.
        if (blockIndex < static_cast<std::int64_t>(parameters.skipBlocks))
            skippedBlocks += 1;
        else
        {
            // One bin per percent, weighted by finite samples: mid 3 and side 1 give 0.25 and bin
            // 25. A pure side block gives 100, which the clamp puts in the last bin.
            const auto bin = std::clamp(static_cast<std::int64_t>(100.0 * sideFraction), std::int64_t{0},
                                        std::int64_t{99});
            sideHistogram[at(bin)] += blockFinite;
            histogramWeight += blockFinite;
        }
    }
    blockIndex += 1;
    blockLowMid = blockLowSide = 0.0;
    blockFinite = blockHoles = 0;
}

// Closes the part block left at the end. With blocks of 480 and 1000 samples, 960 are closed and
// 40 remain; an exact multiple leaves nothing to do.
void LowEnd::closeLastBlock()
{
    const std::int64_t closed = blockSamples * blockIndex;
    if (samplesProcessed > closed)
        closeBlock(samplesProcessed - closed);
}

// Judges the low pair alone: a signal with energy just above the crossover still yields noSignal.
std::uint8_t LowEnd::crossoverVerdict() const
{
    if (finiteSamples == 0)
        return noFiniteSample;
    return lowMid.total() + lowSide.total() > 0.0 ? done : noSignal;
}

// A repeated call changes nothing, so the tail block is not closed twice.
void LowEnd::finish()
{
    if (!ready || finished)
        return;
    closeLastBlock();
    spectrum.finished = true;
    finishSpectrum();
    crossoverStatus = crossoverVerdict();
    finished = true;
}

// Turns the sums into means per used frame and picks the peak bands. The early returns leave
// peakBand, peakDensityBand and secondBand at -1, so readers must check spectrumStatus first.
void LowEnd::finishSpectrum()
{
    if (spectrum.frameIndex < 0)
    {
        spectrumStatus = noSpectrumFrame;
        return;
    }
    if (usedFrames < 1)
    {
        spectrumStatus = noUsableFrame;
        return;
    }
    const double u = 1.0 / static_cast<double>(usedFrames);
    bool broken = false;
    totalBandEnergy = 0.0;
    for (std::int32_t i = 0; i < bandCount; ++i)
    {
        Band& b = bands[at(i)];
        b.meanMid = sumMid[at(i)] * u;
        b.meanSide = sumSide[at(i)] * u;
        b.meanPower = b.meanMid + b.meanSide;
        b.density = b.widthHz > 0.0 ? b.meanPower / b.widthHz : 0.0;
        b.centroidHz = 0.0;
        b.centsOffset = 0.0;
        if (b.meanPower > 0.0)
        {
            b.centroidHz = sumWeightedHz[at(i)] * u / b.meanPower;
            // The distance of the power's centre from the note: a centroid of 445.1 Hz in the 440
            // Hz band gives about +20 cents. The overlap centres lie inside the band, which keeps
            // this within about 50 cents either way.
            if (b.centroidHz > 0.0 && b.centreHz > 0.0)
                b.centsOffset = 1200.0 * math::log2(b.centroidHz / b.centreHz);
        }
        // Bands from noteRangeEnd on get their means but stay out of the total and of the peak
        // search.
        if (i < noteRangeEnd)
            totalBandEnergy += b.meanPower;
        broken = broken || !std::isfinite(b.meanPower) || !std::isfinite(b.density) || !std::isfinite(b.centroidHz)
                 || !std::isfinite(b.centsOffset);
    }
    if (broken || !std::isfinite(totalBandEnergy))
    {
        for (Band& b : bands)
            b.centroidHz = b.centsOffset = 0.0;
        spectrumStatus = nonFiniteSpectrum;
        return;
    }
    frameEnergy = totalFramePower * u;
    if (!(frameEnergy > 0.0))
    {
        bandRangeShare = 0.0;
        spectrumStatus = noSignal;
        return;
    }
    bandRangeShare = totalBandEnergy / frameEnergy;
    // Past this test the total is positive, so at least one band lies below noteRangeEnd and band
    // 0 may start the search.
    if (!(totalBandEnergy > 0.0) || !(bandRangeShare > 1e-24))
    {
        spectrumStatus = noSignal;
        return;
    }

    // Ties keep the lower band.
    peakBand = 0;
    peakDensityBand = 0;
    for (std::int32_t i = 1; i < noteRangeEnd; ++i)
    {
        if (bands[at(i)].meanPower > bands[at(peakBand)].meanPower)
            peakBand = i;
        if (bands[at(i)].density > bands[at(peakDensityBand)].density)
            peakDensityBand = i;
    }
    // Stays -1 when the range holds a single band.
    secondBand = -1;
    std::size_t others = 0;
    for (std::int32_t i = 0; i < noteRangeEnd; ++i)
    {
        if (i == peakBand)
            continue;
        if (secondBand < 0 || bands[at(i)].meanPower > bands[at(secondBand)].meanPower)
            secondBand = i;
        scratch[others++] = bands[at(i)].density;
    }
    peakShare = bands[at(peakBand)].meanPower / totalBandEnergy;
    backgroundDensity = 0.0;
    if (others > 0)
    {
        std::sort(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(others));
        // The median density of the bands other than the strongest, so that band does not raise
        // its own background. 1, 2 and 9 give 2; 1, 2, 4 and 9 give 3.
        backgroundDensity = others % 2 == 1 ? scratch[others / 2]
                                            : (scratch[others / 2 - 1] + scratch[others / 2]) / 2.0;
    }
    spectrumStatus = done;
}

// Ends an instance without a spectrum by taking the band results of a finished spectral one, while
// the block and crossover figures remain its own. All checks come before the first change, so a
// refusal leaves it able to go on.
bool LowEnd::adoptSpectrum(const LowEnd& from)
{
    if (!ready || spectral || finished || !from.finished || !from.spectral || &from == this)
        return false;
    // Exact comparison of doubles works because equal settings pass through the same arithmetic in
    // prepare and buildBands.
    if (from.channels != channels || from.sampleRate != sampleRate || from.bandCount != bandCount
        || from.noteRangeEnd != noteRangeEnd || from.lowestFromBand != lowestFromBand || from.binHz != binHz)
        return false;
    if ((std::int64_t{1} << parameters.fftOrder) != from.spectrum.windowSamples || plannedHop() != from.spectrum.hop)
        return false;
    for (std::int32_t i = 0; i < bandCount; ++i)
    {
        const Band& a = bands[at(i)];
        const Band& b = from.bands[at(i)];
        if (a.note != b.note || a.centreHz != b.centreHz || a.widthHz != b.widthHz)
            return false;
    }
    closeLastBlock();
    bands = from.bands;
    onFrames = from.onFrames;
    onLevelSum = from.onLevelSum;
    dutyFrames = from.dutyFrames;
    usedFrames = from.usedFrames;
    rejectedFrames = from.rejectedFrames;
    totalFramePower = from.totalFramePower;
    frameEnergy = from.frameEnergy;
    bandRangeShare = from.bandRangeShare;
    peakBand = from.peakBand;
    peakDensityBand = from.peakDensityBand;
    secondBand = from.secondBand;
    backgroundDensity = from.backgroundDensity;
    peakShare = from.peakShare;
    totalBandEnergy = from.totalBandEnergy;
    spectrumStatus = from.spectrumStatus;
    // A negative value means not set; the count is then taken as the samples pushed beyond the end
    // of the last frame.
    tailUncoveredSamples = from.tailUncoveredSamples >= 0 ? from.tailUncoveredSamples
                                                          : from.spectrum.pushed - from.spectrum.frameEnd;
    crossoverStatus = crossoverVerdict();
    finished = true;
    return true;
}

} // namespace korvane::analysis
