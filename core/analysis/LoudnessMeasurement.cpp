/*
 * Measures loudness, level, silence, tail and stereo figures of a source fed in pieces of any
 * length. Each frame updates running sums, and frames that do not rise above the floor are held
 * back as pending until a later signal frame proves that they lie inside the programme. Groups of
 * h_ frames become sub-hop powers, and those become short-term observations. Once feeding ends,
 * finishStep walks the stored lists in phases of bounded work, and its last phase turns the totals
 * into readings. The order is prepare, feed, then finishStep until it returns true; reset starts a
 * new source.
 */
#include "core/analysis/LoudnessMeasurement.h"

#include "core/analysis/LoudnessMeasurementPlan.h"
#include "core/math/math.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace korvane::analysis {

namespace {

// Follows from 10 x log10(p) - 0.691 = -70, which gives p = 10^-6.9309.
constexpr double kShortTermGate = 1.1724653045822981e-7; // -70 LUFS as a power

bool isFinite(double v) { return std::isfinite(v); }

double decibels20(double ratio) { return 20.0 * math::log10(ratio); }

// Clears a filter state that is non-finite, so that it cannot circulate through the recursion, or
// so small that it would only decay towards denormals.
double flushed(double s) { return (!std::isfinite(s) || std::fabs(s) < 1e-15) ? 0.0 : s; }

/** The infra-low share of an energy: withheld after any non-finite input or a filter that went
    non-finite, absent without energy. */
ReadingValue infraLowReading(bool anyNonFinite, bool intact, double energy, double lowEnergy)
{
    if (anyNonFinite)
        return ReadingValue::absent(ReadingCode::nonFiniteInput);
    if (!intact)
        return ReadingValue::absent(ReadingCode::nonFiniteIntermediate);
    if (energy == 0.0)
        return ReadingValue::absent(ReadingCode::noSignal);
    return ReadingValue::of(lowEnergy / energy);
}

/** The histogram bin of a short-term observation: 0.1 LU a bin from -70 LUFS. */
std::size_t binOf(double observation)
{
    // A power at or below 1e-12 takes -50, which the clamp turns into bin 0. A reading of -22.95
    // LUFS gives v = 47.05 and bin 470; from +30 LUFS upwards everything shares bin 999. Callers
    // must pass a finite value, since the clamp does not catch a NaN.
    const double v = observation > 1e-12 ? 10.0 * math::log10(observation) - 0.691 + 70.0 : -50.0;
    return static_cast<std::size_t>(std::clamp(std::trunc(v / 0.1), 0.0, 999.0));
}

} // namespace

// Compensated summation: `correction` holds the rounding error of the last addition and is taken
// off the next value. The expression is zero in exact algebra, so it must not be simplified or
// reassociated.
void LoudnessMeasurement::Kahan::add(double v)
{
    const double y = v - correction;
    const double t = sum + y;
    correction = (t - sum) - y;
    sum = t;
}

LoudnessMeasurement::LoudnessMeasurement()
{
    parameters.seconds = 3600.0;
    readings_ = LoudnessReadings{};
}

bool LoudnessMeasurement::prepare(std::int32_t blockFrames, std::int32_t channels, double rate)
{
    // Cleared first, so a refusal at any check below leaves feed refusing too.
    prepared_ = false;
    const auto plan = LoudnessMeasurementPlan::of(blockFrames, channels, parameters, rate);
    if (!plan.accepted)
        return false;
    if (!meter_.prepare(static_cast<std::uint32_t>(channels), rate, parameters.seconds * rate))
        return false;
    if (!truePeak_.prepare(blockFrames, channels, rate))
        return false;

    blockFrames_ = blockFrames;
    channels_ = channels;
    rate_ = rate;
    // An amplitude, hence the 20: a floor of -60 dB becomes 0.001. It is compared with sample
    // peaks, not with powers.
    floorAmplitude_ = math::exp10(parameters.floorDb / 20.0);
    g_ = plan.windowSamples;
    h_ = plan.hopFrames;
    mainRing_.assign(static_cast<std::size_t>(g_), {});
    pendingRing_.assign(static_cast<std::size_t>(g_), {});
    observations_.assign(static_cast<std::size_t>(plan.blockCount), 0.0);
    // One planar block: channel k starts at k x blockFrames, and the pointers set below stay valid
    // because the vector is not resized until the next prepare.
    scratch_.assign(static_cast<std::size_t>(blockFrames) * static_cast<std::size_t>(channels), 0.0f);
    scratchPointers_.assign(static_cast<std::size_t>(channels), nullptr);
    for (std::int32_t k = 0; k < channels; ++k)
        scratchPointers_[static_cast<std::size_t>(k)] = scratch_.data() + static_cast<std::size_t>(k) * blockFrames;

    const std::int32_t clamped = std::clamp(channels, 1, 16);
    weighting_.design(rate);
    weighting_.channels = clamped;
    crossover_.setup(rate, clamped);
    crossover_.designWith(static_cast<float>(parameters.crossoverHz), &math::tan);
    prepared_ = true;
    // Has to come last, since it reads the hop, rate and channel count stored above and clears the
    // rings at their new size.
    reset();
    return true;
}

void LoudnessMeasurement::reset()
{
    for (Channel& c : ch_)
        c = Channel{};
    framesFed_ = 0;
    // -1 marks a position not seen yet; 0 would be a real frame index.
    firstSignal_ = lastSignal_ = firstNonZero_ = lastNonZero_ = -1;
    inSignal_ = nonZero_ = false;
    edges_ = 0;
    leadingNonFiniteFrames_ = trailingNonFiniteFrames_ = 0;
    sumL2_ = sumR2_ = sumLR_ = sumM2_ = sumS2_ = 0;
    stereoFrames_ = bitIdentical_ = valueEqual_ = 0;
    nonFiniteInput_ = nonFiniteIntermediate_ = loudnessNonFinite_ = 0;
    nextSubHopEnd_ = static_cast<std::uint64_t>(h_);
    subHopsClosed_ = 0;
    // The first observation needs a full ring of 300 sub-hops; later ones follow every 10, at 310,
    // 320 and so on.
    nextObservation_ = 300;
    observationsDropped_ = 0;
    subHopRing_.fill(0.0);
    std::fill(mainRing_.begin(), mainRing_.end(), RingEntry{});
    std::fill(pendingRing_.begin(), pendingRing_.end(), RingEntry{});
    mainCount_ = pendingCount_ = 0;
    std::fill(observations_.begin(), observations_.end(), 0.0);
    observationCount_ = 0;
    flushCounter_ = 0;
    crossover_.clear();
    truePeak_.reset();
    meter_.prepare(static_cast<std::uint32_t>(std::max(channels_, 1)), rate_, parameters.seconds * rate_);
    meter_.resetIntegration();

    phase_ = 0;
    cursor_ = 0;
    runningSum_ = 0;
    runningCount_ = 0;
    tailEnergy_ = {};
    tailFinite_ = 0;
    // -120 stands for "no block passed the gates", and computeReadings tests for exactly this
    // value.
    integrated_ = -120;
    gateLevel_ = 0;
    p10_ = p50_ = p95_ = lra_ = 0;
    gatedCount_ = relativeCount_ = 0;
    haveLra_ = false;
    histogram_.fill(0);
    finishing_ = finished_ = false;
    readings_ = LoudnessReadings{};
}

bool LoudnessMeasurement::feed(const float* const* channelData, std::int32_t channelCount, std::int32_t frames)
{
    // Every check runs before any state changes, so a refused call leaves the measurement as it
    // was. `finishing_` shuts out input from the first finishStep that does work, because the tail
    // position is fixed there.
    if (channelCount < 0 || frames < 0 || !prepared_ || finishing_ || finished_ || channelCount > channels_)
        return false;
    if (channelCount > 0 && channelData == nullptr)
        return false;
    for (std::int32_t k = 0; k < channelCount; ++k)
        if (channelData[k] == nullptr)
            return false;
    // Splits the input to fit the scratch buffer: 1,200 frames with blocks of 512 run as 512, 512
    // and 176.
    for (std::int32_t offset = 0; offset < frames; offset += blockFrames_)
        processChunk(channelData, channelCount, offset, std::min(blockFrames_, frames - offset));
    return true;
}

// `mainCount_` counts every entry ever appended and is not wrapped; only the slot is taken modulo
// g_. After a signal frame it equals that frame's index plus one, which lets finishStep find the
// last g_ entries.
void LoudnessMeasurement::appendMain(RingEntry entry)
{
    mainRing_[static_cast<std::size_t>(mainCount_ % static_cast<std::uint64_t>(g_))] = entry;
    ++mainCount_;
}

// Takes at most blockFrames_ frames. Sub-hop ends and filter flushes follow counters that persist
// between calls, so they do not depend on how the source was cut into feeds.
void LoudnessMeasurement::processChunk(const float* const* channelData, std::int32_t channelCount,
                                       std::int32_t offset, std::int32_t n)
{
    for (std::int32_t k = 0; k < channels_; ++k) {
        float* out = scratch_.data() + static_cast<std::size_t>(k) * blockFrames_;
        if (k < channelCount) {
            const float* in = channelData[k] + offset;
            // Non-finite samples become 0 here so that the filters and both meters run on finite
            // input. The originals are read again from `channelData` below, where they are
            // counted.
            for (std::int32_t i = 0; i < n; ++i)
                out[i] = std::isfinite(in[i]) ? in[i] : 0.0f;
        } else {
            std::fill(out, out + n, 0.0f);
        }
    }

    std::array<double, 16> frameX{}, frameX2{}, frameLow2{};
    std::array<bool, 16> rawFinite{};
    for (std::int32_t i = 0; i < n; ++i) {
        const auto t = static_cast<std::int64_t>(framesFed_);
        double frameEnergy = 0.0;
        std::uint32_t frameFinite = 0;
        bool frameNonFinite = false;
        bool digitallySilent = true;
        double framePeak = 0.0;

        for (std::int32_t k = 0; k < channels_; ++k) {
            Channel& c = ch_[static_cast<std::size_t>(k)];
            const float x = scratch_[static_cast<std::size_t>(k) * blockFrames_ + i];
            // The filters run before the checks that skip a sample, so their states advance on
            // every frame, including those where the channel is missing or non-finite.
            const float low = crossover_.sections[1].process(k, crossover_.sections[0].process(k, x));
            const double kOut
                = kWeightedStep(weighting_.shelf, weighting_.highPass, static_cast<double>(x), c.s1, c.s2, c.h1, c.h2);
            // The arrays outlive the frame, so a skipped channel would otherwise add the previous
            // frame's values again.
            frameX[k] = frameX2[k] = frameLow2[k] = 0.0;
            rawFinite[k] = false;
            if (k >= channelCount) {
                ++c.absent;
                continue;
            }
            const float raw = channelData[k][offset + i];
            c.lastRaw = raw;
            c.lastRawFinite = std::isfinite(raw);
            if (!c.lastRawFinite) {
                ++c.nonFinite;
                ++nonFiniteInput_;
                frameNonFinite = true;
                // A non-finite sample ends digital silence, yet it adds nothing to `framePeak` and
                // so cannot by itself make a signal frame.
                digitallySilent = false;
                continue;
            }
            rawFinite[k] = true;
            ++c.finite;
            const double xd = static_cast<double>(x);
            const double x2 = xd * xd;
            frameX[k] = xd;
            frameX2[k] = x2;
            c.subX2 += x2;
            const double low2 = static_cast<double>(low) * static_cast<double>(low);
            if (isFinite(low2)) {
                c.subLow2 += low2;
                frameLow2[k] = low2;
            } else {
                ++nonFiniteIntermediate_;
                // Stays cleared until reset: the missing term makes the channel's low-band sum
                // incomplete, so its infra-low share is withheld at the end.
                c.infraIntact = false;
            }
            const double k2 = kOut * kOut;
            if (isFinite(k2)) {
                c.subK2 += k2;
            } else {
                ++nonFiniteIntermediate_;
                // A single count here is enough to withhold every loudness reading, because the
                // sub-hop power now lacks a term.
                ++loudnessNonFinite_;
            }
            c.peak = std::max(c.peak, std::fabs(xd));
            frameEnergy += x2;
            ++frameFinite;
            if (x != 0.0f)
                digitallySilent = false;
            framePeak = std::max(framePeak, std::fabs(xd));
        }

        if (channelCount >= 2 && channels_ >= 2) {
            const float l = channelData[0][offset + i];
            const float r = channelData[1][offset + i];
            // Works on the raw samples, and a frame counts only when both sides are finite, so all
            // five sums cover the same frames.
            if (std::isfinite(l) && std::isfinite(r)) {
                const double L = l, R = r;
                const double m = (L + R) * 0.5, s = (L - R) * 0.5;
                sumL2_ += L * L;
                sumR2_ += R * R;
                sumLR_ += L * R;
                sumM2_ += m * m;
                sumS2_ += s * s;
                ++stereoFrames_;
                if (l == r)
                    ++valueEqual_;
                // Differs from the value test for signed zeros: +0 and -0 are equal in value but
                // not in bits.
                if (std::memcmp(&l, &r, sizeof l) == 0)
                    ++bitIdentical_;
            }
        }

        // The loudest channel decides for the whole frame, so all channels share one programme
        // span. The comparison is strict: a peak exactly at the floor is still silence.
        if (framePeak > floorAmplitude_) {
            if (firstSignal_ < 0)
                firstSignal_ = t;
            lastSignal_ = t;
            // Silence before this frame turned out not to be trailing, so its count of non-finite
            // frames starts again.
            trailingNonFiniteFrames_ = 0;
            for (std::int32_t k = 0; k < channels_; ++k) {
                Channel& c = ch_[static_cast<std::size_t>(k)];
                // The quiet gap since the last signal frame now lies between two signal frames and
                // belongs to the programme. It is added before this frame's own values; a gap that
                // no signal follows stays pending and is left out.
                c.sumX.add(c.pendingX);
                c.sumX2.add(c.pendingX2);
                c.sumLow2.add(c.pendingLow2);
                c.sumX.add(frameX[k]);
                c.sumX2.add(frameX2[k]);
                c.sumLow2.add(frameLow2[k]);
                c.pendingX = c.pendingX2 = c.pendingLow2 = 0.0;
                // What is left here at the end is the channel's finite samples after the last
                // signal frame, which computeReadings subtracts.
                c.pendingFinite = 0;
                if (k < channelCount) {
                    // May be non-finite, since another channel can have lifted the frame above the
                    // floor; the flag beside it records that.
                    c.lastSignal = channelData[k][offset + i];
                    c.lastSignalFinite = std::isfinite(c.lastSignal);
                    c.lastSignalSet = true;
                }
            }
            // The frames held back since the last signal frame join the programme's tail ring.
            const auto g = static_cast<std::uint64_t>(g_);
            // The pending ring holds no more than the last g_ frames of a longer gap. With g_ = 4
            // and 10 pending, the count jumps by 6 and entries 6 to 9 are copied, which refills
            // all four slots and keeps the count in step with the frame index.
            const std::uint64_t kept = std::min(pendingCount_, g);
            mainCount_ += pendingCount_ - kept;
            for (std::uint64_t j = pendingCount_ - kept; j < pendingCount_; ++j)
                appendMain(pendingRing_[static_cast<std::size_t>(j % g)]);
            pendingCount_ = 0;
            appendMain({frameEnergy, frameFinite});
            if (!inSignal_) {
                // This counter is shared with the digital silence test below, so a jump from
                // digital silence straight to signal adds 2 in one frame.
                ++edges_;
                inSignal_ = true;
            }
        } else {
            if (frameNonFinite) {
                // Before the first signal a frame counts as both leading and trailing; the first
                // signal frame clears the trailing count and keeps the leading one.
                if (firstSignal_ < 0)
                    ++leadingNonFiniteFrames_;
                ++trailingNonFiniteFrames_;
            }
            for (std::int32_t k = 0; k < channels_; ++k) {
                Channel& c = ch_[static_cast<std::size_t>(k)];
                // Leading silence adds nothing to the pending sums, since the programme starts at
                // the first signal frame. Its samples are still counted, for subtraction later.
                if (firstSignal_ >= 0) {
                    c.pendingX += frameX[k];
                    c.pendingX2 += frameX2[k];
                    c.pendingLow2 += frameLow2[k];
                }
                if (rawFinite[k]) {
                    ++c.pendingFinite;
                    if (firstSignal_ < 0)
                        ++c.leadingFinite;
                }
            }
            // Leading frames go in as well. They cannot disturb the tail ratio, which is given
            // only when the span covers at least g_ frames and has therefore pushed them out of
            // the window.
            pendingRing_[static_cast<std::size_t>(pendingCount_ % static_cast<std::uint64_t>(g_))] = {frameEnergy, frameFinite};
            ++pendingCount_;
            if (inSignal_) {
                ++edges_;
                inSignal_ = false;
            }
        }

        if (!digitallySilent) {
            if (firstNonZero_ < 0)
                firstNonZero_ = t;
            lastNonZero_ = t;
        }
        if (!digitallySilent != nonZero_) {
            ++edges_;
            nonZero_ = !digitallySilent;
        }

        ++framesFed_;
        // Flushes the crossover once every 64 frames.
        if (++flushCounter_ > 63) {
            flushCounter_ = 0;
            crossover_.flush();
        }
        // Tested after the increment, so a sub-hop closes on its last frame and covers exactly h_
        // frames.
        if (framesFed_ == nextSubHopEnd_) {
            closeSubHop();
            nextSubHopEnd_ += static_cast<std::uint64_t>(h_);
        }
    }

    // Both meters get the cleaned copy with all prepared channels, missing ones as zeros, so their
    // channel layout stays the same from feed to feed.
    meter_.feed(scratchPointers_.data(), channels_, n);
    truePeak_.feed(scratchPointers_.data(), channels_, n);
}

// Turns the K-weighted energy of the last h_ frames into one power, summed over the channels with
// equal weight, and renews the short-term mean when one is due.
void LoudnessMeasurement::closeSubHop()
{
    double p = 0.0;
    for (std::int32_t k = 0; k < channels_; ++k) {
        Channel& c = ch_[static_cast<std::size_t>(k)];
        p += c.subK2 / static_cast<double>(h_);
        c.subX2 = c.subLow2 = c.subK2 = 0.0;
    }
    if (!isFinite(p)) {
        ++nonFiniteIntermediate_;
        ++loudnessNonFinite_;
        // A zero keeps one bad sub-hop from spoiling the 300 means that could include it; the
        // counters above record that it happened.
        p = 0.0;
    }
    subHopRing_[subHopsClosed_ % 300] = p;
    ++subHopsClosed_;
    for (std::int32_t k = 0; k < channels_; ++k) {
        Channel& c = ch_[static_cast<std::size_t>(k)];
        c.s1 = flushed(c.s1);
        c.s2 = flushed(c.s2);
        c.h1 = flushed(c.h1);
        c.h2 = flushed(c.h2);
    }
    if (subHopsClosed_ == nextObservation_) {
        double sum = 0.0;
        // The index was just advanced, so it points at the oldest entry and the sum runs from
        // oldest to newest. Adding all 300 afresh avoids the drift of a running sum.
        for (std::uint64_t j = 0; j < 300; ++j)
            sum += subHopRing_[(subHopsClosed_ + j) % 300];
        double mean = sum / 300.0;
        if (!isFinite(mean))
            mean = 0.0;
        // The list was sized in prepare and does not grow here. Later observations are just
        // counted, and any such count withholds the short-term readings and the loudness range.
        if (observationCount_ < observations_.size())
            observations_[static_cast<std::size_t>(observationCount_++)] = mean;
        else
            ++observationsDropped_;
        nextObservation_ += 10;
    }
}

// Nearest-rank percentile over the histogram. The rank counts from zero: n = 21 at 0.10 gives
// trunc(2.5) = 2, the bin of the third smallest value. `n` must be at least 1, as n - 1 is
// unsigned and would wrap; both callers pass 2 or more.
std::int32_t LoudnessMeasurement::percentileBin(std::uint64_t n, double p) const
{
    const auto rank = static_cast<std::uint64_t>(std::trunc(static_cast<double>(n - 1) * p + 0.5));
    std::uint64_t running = 0;
    for (std::int32_t b = 0; b < 1000; ++b) {
        running += histogram_[static_cast<std::size_t>(b)];
        if (running > rank)
            return b;
    }
    return 999;
}

// Does up to `budget` list entries of the closing work and returns true once nothing is left,
// which includes a measurement that was not prepared. A budget of 0 or less makes no progress, so
// a caller looping on it would not end.
bool LoudnessMeasurement::finishStep(std::int32_t budget)
{
    if (!prepared_ || finished_)
        return true;
    if (budget <= 0)
        return false;
    if (phase_ == 0) {
        // The first call just closes the input and finds the tail, then returns false whatever its
        // budget, so finishing takes at least two calls.
        finishing_ = true;
        truePeak_.flush();
        const auto g = static_cast<std::uint64_t>(g_);
        // The oldest tail entry still held: with 10 appended and g_ = 4 the walk starts at 6. With
        // fewer than g_ it starts at 0.
        cursor_ = mainCount_ - std::min(g, mainCount_);
        phase_ = 1;
        return false;
    }
    const double absoluteGate = math::exp10(-6.9309);
    std::int32_t steps = 0;
    // Only list entries cost a step; moving between phases is free, so one call can pass through
    // several. `phase_`, `cursor_` and the running totals carry the place over to the next call.
    while (steps < budget) {
        switch (phase_) {
        case 1:
            // Pending frames after the last signal are not in this ring, so the window ends at the
            // last signal frame.
            if (firstSignal_ < 0 || cursor_ >= mainCount_) {
                phase_ = 2;
                cursor_ = 0;
                runningSum_ = 0;
                runningCount_ = 0;
                break;
            }
            {
                const RingEntry& e = mainRing_[static_cast<std::size_t>(cursor_ % static_cast<std::uint64_t>(g_))];
                tailEnergy_.add(e.energy);
                tailFinite_ += e.finite;
                ++cursor_;
                ++steps;
            }
            break;
        // First pass over the momentary blocks: averages those above -70 LUFS to set the relative
        // gate.
        case 2:
            if (cursor_ < static_cast<std::uint64_t>(std::max(meter_.momentaryCount, 0))) {
                const double power = meter_.momentaryBlocks[static_cast<std::size_t>(cursor_++)];
                if (isFinite(power) && power > absoluteGate) {
                    runningSum_ += power;
                    ++runningCount_;
                }
                ++steps;
                break;
            }
            if (runningCount_ > 0) {
                // A tenth of the mean power puts the gate 10 LU below it: a mean of 0.01 gives
                // 0.001. If no block passed, the second pass is skipped and `integrated_` keeps
                // its -120.
                gateLevel_ = 0.1 * (runningSum_ / static_cast<double>(runningCount_));
                phase_ = 3;
            } else {
                phase_ = 4;
            }
            cursor_ = 0;
            runningSum_ = 0;
            runningCount_ = 0;
            break;
        case 3:
            if (cursor_ < static_cast<std::uint64_t>(std::max(meter_.momentaryCount, 0))) {
                const double power = meter_.momentaryBlocks[static_cast<std::size_t>(cursor_++)];
                // Second pass: the absolute test is repeated because the relative gate can lie
                // below it when the programme is very quiet.
                if (isFinite(power) && power > absoluteGate && power > gateLevel_) {
                    runningSum_ += power;
                    ++runningCount_;
                }
                ++steps;
                break;
            }
            {
                const double mean = runningCount_ > 0 ? runningSum_ / static_cast<double>(runningCount_) : 0.0;
                // The mean is taken over powers, not decibels: 0.01 gives -20 - 0.691 = -20.691
                // LUFS.
                integrated_ = runningCount_ > 0 && mean > 1e-12 ? 10.0 * math::log10(mean) - 0.691 : -120.0;
            }
            phase_ = 4;
            cursor_ = 0;
            runningSum_ = 0;
            runningCount_ = 0;
            break;
        case 4:
            if (cursor_ < observationCount_) {
                const double o = observations_[static_cast<std::size_t>(cursor_++)];
                // An observation exactly at the gate counts here, unlike the momentary blocks,
                // which must exceed theirs.
                if (isFinite(o) && o >= kShortTermGate) {
                    runningSum_ += o;
                    ++runningCount_;
                    ++histogram_[binOf(o)];
                }
                ++steps;
                break;
            }
            gatedCount_ = runningCount_;
            if (gatedCount_ > 1) {
                // These percentiles use the absolute gate alone and give the lower edge of a bin:
                // bin 470 reads -23.0 LUFS.
                p10_ = percentileBin(gatedCount_, 0.10) * 0.1 - 70.0;
                p50_ = percentileBin(gatedCount_, 0.50) * 0.1 - 70.0;
                p95_ = percentileBin(gatedCount_, 0.95) * 0.1 - 70.0;
                // One hundredth of the mean power, 20 LU below it, is the relative gate of the
                // loudness range.
                gateLevel_ = 0.01 * (runningSum_ / static_cast<double>(gatedCount_));
                // The next phase counts into the same histogram, so it must start empty, and the
                // percentiles above have to be read before this.
                histogram_.fill(0);
                phase_ = 5;
            } else {
                phase_ = 6;
            }
            cursor_ = 0;
            runningSum_ = 0;
            runningCount_ = 0;
            break;
        case 5:
            if (cursor_ < observationCount_) {
                const double o = observations_[static_cast<std::size_t>(cursor_++)];
                if (isFinite(o) && o >= kShortTermGate && o >= gateLevel_) {
                    ++runningCount_;
                    ++histogram_[binOf(o)];
                }
                ++steps;
                break;
            }
            relativeCount_ = runningCount_;
            if (relativeCount_ >= 2) {
                // Subtracting bins cancels the -70 offset: bins 520 and 450 give 7.0 LU.
                lra_ = (percentileBin(relativeCount_, 0.95) - percentileBin(relativeCount_, 0.10)) * 0.1;
                haveLra_ = true;
            }
            phase_ = 6;
            break;
        default:
            computeReadings();
            finished_ = true;
            return true;
        }
    }
    return false;
}

// Turns the collected totals into readings, each a value or the reason why there is none. It
// relies on the results of the earlier phases and changes nothing but `readings_`.
void LoudnessMeasurement::computeReadings()
{
    using C = ReadingCode;
    LoudnessReadings& r = readings_;
    r = LoudnessReadings{};
    r.channels = channels_;
    r.framesFed = framesFed_;
    r.rate = rate_;
    const bool span = firstSignal_ >= 0;
    const bool anyNonFinite = nonFiniteInput_ > 0;

    double programmePeak = 0.0;
    bool anyFinite = false;
    std::uint64_t spanFinite = 0;
    double energy = 0.0;
    double lowEnergy = 0.0;
    bool allIntact = true;
    for (std::int32_t k = 0; k < channels_; ++k) {
        const Channel& c = ch_[static_cast<std::size_t>(k)];
        ChannelReadings& out = r.channel[static_cast<std::size_t>(k)];
        const std::uint64_t a = c.finite;
        // The finite samples between the first and last signal frames: 640 finite with 100 leading
        // and 40 pending leave 500. Signed, because without any signal the same samples sit in
        // both counts and the result can fall below zero.
        const auto inSpan = static_cast<std::int64_t>(a) - static_cast<std::int64_t>(c.leadingFinite)
            - static_cast<std::int64_t>(c.pendingFinite);
        // A channel without finite samples reports `noSignal` if it was simply missing and
        // `noFiniteSamples` if it did carry samples.
        out.samplePeak = a > 0 ? ReadingValue::of(c.peak) : ReadingValue::absent(c.nonFinite == 0 ? C::noSignal : C::noFiniteSamples);
        if (!span || inSpan <= 0) {
            const C why = span ? C::noFiniteSamples : C::noSignal;
            out.dcOffset = out.rms = out.crestFactorDb = out.infraLowFraction = ReadingValue::absent(why);
        } else {
            const auto d = static_cast<double>(inSpan);
            const double sx2 = c.sumX2.total();
            const double meanSquare = sx2 / d;
            out.dcOffset = ReadingValue::of(c.sumX.total() / d);
            out.rms = ReadingValue::of(std::sqrt(meanSquare));
            out.crestFactorDb = meanSquare > 0 ? ReadingValue::of(decibels20(c.peak / std::sqrt(meanSquare)))
                                               : ReadingValue::absent(C::noSignal);
            // Takes the count for the whole source, so one non-finite sample in any channel
            // withholds this share for all of them.
            out.infraLowFraction = infraLowReading(anyNonFinite, c.infraIntact, sx2, c.sumLow2.total());
            spanFinite += static_cast<std::uint64_t>(inSpan);
            energy += sx2;
            if (c.infraIntact)
                lowEnergy += c.sumLow2.total();
        }
        if (framesFed_ == 0)
            out.lastSample = ReadingValue::absent(C::noFiniteSamples);
        else
            out.lastSample = c.lastRawFinite ? ReadingValue::of(c.lastRaw) : ReadingValue::absent(C::nonFiniteInput);
        if (!c.lastSignalSet)
            out.lastSignalSample = ReadingValue::absent(C::noSignal);
        else
            out.lastSignalSample = c.lastSignalFinite ? ReadingValue::of(c.lastSignal) : ReadingValue::absent(C::nonFiniteInput);
        out.finiteSamples = c.finite;
        out.nonFiniteSamples = c.nonFinite;
        out.absentSamples = c.absent;
        programmePeak = std::max(programmePeak, c.peak);
        anyFinite = anyFinite || a > 0;
        allIntact = allIntact && c.infraIntact;
    }

    r.samplePeak = anyFinite ? ReadingValue::of(programmePeak)
                             : ReadingValue::absent(anyNonFinite ? C::noFiniteSamples : C::noSignal);
    // Both ends are included: signal from frame 100 to 599 spans 500 samples.
    r.programmeSpanSamples = span ? static_cast<std::uint64_t>(lastSignal_ - firstSignal_ + 1) : 0;
    r.programmeSpanFinite = spanFinite;
    if (!span || spanFinite == 0) {
        const C why = span ? C::noFiniteSamples : C::noSignal;
        r.programmeMeanSquare = r.rms = r.crestFactorDb = r.infraLowFraction = ReadingValue::absent(why);
    } else {
        // Pooled over every channel's finite samples, so a channel with more of them weighs more.
        // This is not the average of the channel values.
        const double meanSquare = energy / static_cast<double>(spanFinite);
        r.programmeMeanSquare = ReadingValue::of(meanSquare);
        r.rms = ReadingValue::of(std::sqrt(meanSquare));
        r.crestFactorDb = meanSquare > 0 ? ReadingValue::of(decibels20(programmePeak / std::sqrt(meanSquare)))
                                         : ReadingValue::absent(C::noSignal);
        r.infraLowFraction = infraLowReading(anyNonFinite, allIntact, energy, lowEnergy);
    }

    // The index of the first signal frame equals the number of frames before it. The flag and code
    // mark the length as doubtful when one of those frames held a non-finite sample, whose true
    // level is unknown.
    r.leadingSilence = {span ? static_cast<std::uint64_t>(firstSignal_) : framesFed_, leadingNonFiniteFrames_ == 0,
                        leadingNonFiniteFrames_ == 0 ? C::ok : C::nonFiniteInput};
    // With 1,000 frames fed and the last signal at 899, 100 frames trail. Without any signal the
    // whole source counts as both leading and trailing.
    r.trailingSilence = {span ? framesFed_ - static_cast<std::uint64_t>(lastSignal_) - 1 : framesFed_,
                         trailingNonFiniteFrames_ == 0, trailingNonFiniteFrames_ == 0 ? C::ok : C::nonFiniteInput};
    r.leadingDigitalSilence = firstNonZero_ >= 0 ? static_cast<std::uint64_t>(firstNonZero_) : framesFed_;
    r.trailingDigitalSilence = lastNonZero_ >= 0 ? framesFed_ - static_cast<std::uint64_t>(lastNonZero_) - 1 : framesFed_;
    r.silenceEdges = edges_;

    // Compares the mean power of the last g_ programme frames with that of the whole programme, so
    // a value below 1 means the ending is quieter. The tests run in order, and the first that
    // fails names the reason.
    if (!span)
        r.tailEnergyRatio = ReadingValue::absent(C::noSignal);
    else if (r.programmeSpanSamples < static_cast<std::uint64_t>(g_))
        r.tailEnergyRatio = ReadingValue::absent(C::spanShorterThanWindow);
    else if (tailFinite_ == 0)
        r.tailEnergyRatio = ReadingValue::absent(C::noFiniteSamples);
    else if (energy > 0 && spanFinite > 0)
        r.tailEnergyRatio = ReadingValue::of((tailEnergy_.total() / static_cast<double>(tailFinite_))
                                             / (energy / static_cast<double>(spanFinite)));
    else
        r.tailEnergyRatio = ReadingValue::absent(C::noProgrammeEnergy);
    r.tailWindowSamples = static_cast<std::uint64_t>(g_);
    r.tailWindowFinite = tailFinite_;

    r.stereoFrames = stereoFrames_;
    r.stereoBitIdenticalFrames = bitIdentical_;
    r.stereoValueEqualFrames = valueEqual_;
    if (channels_ < 2) {
        r.stereoBalanceDb = r.stereoCorrelation = r.stereoSideToMidRatio = ReadingValue::absent(C::monoSource);
    } else if (stereoFrames_ == 0) {
        r.stereoBalanceDb = r.stereoCorrelation = r.stereoSideToMidRatio = ReadingValue::absent(C::noStereoFrames);
    } else if (!isFinite(sumL2_) || !isFinite(sumR2_) || !isFinite(sumLR_) || !isFinite(sumM2_) || !isFinite(sumS2_)) {
        r.stereoBalanceDb = r.stereoCorrelation = r.stereoSideToMidRatio = ReadingValue::absent(C::nonFiniteIntermediate);
    } else {
        // No mean is removed, so a DC offset counts towards the correlation. For a right channel
        // at half the left, it is 1, the balance 10 x log10(4) = 6.02 dB, and side to mid 0.25² /
        // 0.75² = 0.11. The clamp takes off rounding beyond ±1.
        const double root = std::sqrt(sumL2_ * sumR2_);
        r.stereoCorrelation = root > 1e-12 ? ReadingValue::of(std::clamp(sumLR_ / root, -1.0, 1.0))
                                           : ReadingValue::absent(C::noSignal);
        r.stereoBalanceDb = sumL2_ > 0 && sumR2_ > 0 ? ReadingValue::of(10.0 * math::log10(sumL2_ / sumR2_))
                                                     : ReadingValue::absent(C::noSignal);
        r.stereoSideToMidRatio = sumM2_ > 0 ? ReadingValue::of(sumS2_ / sumM2_) : ReadingValue::absent(C::noSignal);
    }

    const std::uint64_t droppedBlocks = static_cast<std::uint64_t>(std::max(meter_.momentaryDropped, 0))
        + static_cast<std::uint64_t>(std::max(meter_.shortTermDropped, 0));
    // The weighted signal had zeros in place of the bad values, so its figures would look
    // plausible yet be wrong; all eight loudness and peak readings are withheld together.
    const bool loudnessUnusable = anyNonFinite || meter_.nonFiniteHops > 0 || loudnessNonFinite_ > 0;
    if (loudnessUnusable) {
        // Non-finite input is named first, even when intermediates failed too.
        const C why = anyNonFinite ? C::nonFiniteInput : C::nonFiniteIntermediate;
        r.truePeakDbtp = r.integratedLufs = r.plrDb = r.lraLu = ReadingValue::absent(why);
        r.shortTermP10 = r.shortTermP50 = r.shortTermP95 = r.shortTermSpreadLu = ReadingValue::absent(why);
    } else {
        // The larger of the two keeps the true peak from reading below the sample peak.
        const double m = std::max(truePeak_.truePeak, truePeak_.samplePeak);
        if (!isFinite(m))
            r.truePeakDbtp = ReadingValue::absent(C::nonFiniteIntermediate);
        else if (!(m > 1e-12))
            r.truePeakDbtp = ReadingValue::absent(C::noSignal);
        else
            r.truePeakDbtp = ReadingValue::of(decibels20(m));

        // With blocks dropped, the list covers just part of the source, so a value computed from
        // it is not reported.
        if (meter_.momentaryDropped > 0)
            r.integratedLufs = ReadingValue::absent(C::listFull);
        else if (!isFinite(integrated_))
            r.integratedLufs = ReadingValue::absent(C::nonFiniteIntermediate);
        else if (meter_.momentaryCount <= 0)
            r.integratedLufs = ReadingValue::absent(C::tooFewObservations);
        else if (integrated_ == -120.0)
            r.integratedLufs = ReadingValue::absent(C::noSignal);
        else
            r.integratedLufs = ReadingValue::of(integrated_);

        // Passes on the reason of whichever part is missing, true peak first. With -1 dBTP and -14
        // LUFS the ratio is 13 dB.
        if (!r.truePeakDbtp.present)
            r.plrDb = ReadingValue::absent(r.truePeakDbtp.code);
        else if (!r.integratedLufs.present)
            r.plrDb = ReadingValue::absent(r.integratedLufs.code);
        else
            r.plrDb = ReadingValue::of(r.truePeakDbtp.value - r.integratedLufs.value);

        if (observationsDropped_ > 0) {
            r.shortTermP10 = r.shortTermP50 = r.shortTermP95 = r.shortTermSpreadLu = r.lraLu = ReadingValue::absent(C::listFull);
        } else if (gatedCount_ > 1) {
            r.shortTermP10 = ReadingValue::of(p10_);
            r.shortTermP50 = ReadingValue::of(p50_);
            r.shortTermP95 = ReadingValue::of(p95_);
            r.shortTermSpreadLu = ReadingValue::of(p95_ - p10_);
            // Percentiles can exist without a range: the relative gate may leave fewer than two
            // observations.
            r.lraLu = haveLra_ ? ReadingValue::of(lra_) : ReadingValue::absent(C::tooFewGatedObservations);
        } else {
            // Tells a source too short for two observations from one that had them but was too
            // quiet to pass the gate.
            const C why = observationCount_ < 2 ? C::tooFewObservations : C::tooFewGatedObservations;
            r.shortTermP10 = r.shortTermP50 = r.shortTermP95 = r.shortTermSpreadLu = r.lraLu = ReadingValue::absent(why);
        }
    }

    r.shortTermObservations = observationCount_ + observationsDropped_;
    // Zero here goes with withheld readings and does not mean that nothing passed the gate.
    r.shortTermGatedObservations = (loudnessUnusable || observationsDropped_ > 0) ? 0 : gatedCount_;
    // Frames after the last closed sub-hop, which reached no short-term observation: 1,000 fed
    // with h_ = 480 closes two and leaves 40.
    r.uncoveredSubHopSamples = framesFed_ - static_cast<std::uint64_t>(h_) * subHopsClosed_;
    r.nonFiniteInputSamples = nonFiniteInput_;
    r.nonFiniteIntermediates = nonFiniteIntermediate_;
    r.loudnessDroppedBlocks = droppedBlocks;
    r.loudnessNonFiniteSubHops = std::min<std::uint64_t>(meter_.nonFiniteHops, std::numeric_limits<std::int64_t>::max());
    r.shortTermDroppedObservations = observationsDropped_;
}

} // namespace korvane::analysis
