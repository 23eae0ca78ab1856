/*
 * Finds bursts of energy in one frequency band of a mono signal. Samples go through push, which
 * filters them and sums their energy; at each hop boundary closeHop compares the sum with the
 * median of the preceding hops and opens, extends or closes an event. Finished events go into a
 * list of fixed size, while the onsets feed two histograms. A successful prepare must come first,
 * since push does not check for it, and finish comes last to deal with the samples after the last
 * whole hop.
 */
#include "core/analysis/BandBurstDetector.h"

#include "core/analysis/StereoBandBursts.h"
#include "core/math/math.h"

#include <algorithm>
#include <cmath>

namespace korvane::analysis {

namespace {

// Decibels to a power ratio: 10 dB gives 10. From 3082.6 dB on the power of ten no longer fits a
// double, so infinity is returned; no finite energy exceeds such a threshold.
double ratioOf(double db)
{
    return db / 10.0 >= 308.26 ? INFINITY : math::exp10(db / 10.0);
}

} // namespace

bool BandBurstDetector::prepare(const StereoBandBurstsParams& params, std::int32_t channels, double rate)
{
    // Cleared first, so a refused prepare leaves the detector not ready and finish does nothing.
    ready_ = false;
    if (channels != 1 || !StereoBandBursts::parametersAccepted(params, channels, rate))
        return false;
    params_ = params;
    rate_ = rate;
    // Hops are whole samples: 10 ms at 48000 Hz is 480, and 1000 ms of baseline over such hops is
    // 100 hops.
    hopSamples_ = static_cast<std::int32_t>(std::llround(rate * params.hopMs / 1000.0));
    baselineHops_ = static_cast<std::int32_t>(std::llround(params.baselineMs / params.hopMs));
    enterRatio_ = ratioOf(params.enterDb);
    exitRatio_ = ratioOf(params.exitDb);
    low_.setup(rate, 1);
    high_.setup(rate, 1);
    low_.designWith(static_cast<float>(params.bandLowHz), &math::tan);
    high_.designWith(static_cast<float>(params.bandHighHz), &math::tan);
    ring_.assign(static_cast<std::size_t>(baselineHops_), 0.0);
    scratch_.assign(static_cast<std::size_t>(baselineHops_), 0.0);
    damagedFlags_.assign(static_cast<std::size_t>(baselineHops_), 0);
    events_.assign(static_cast<std::size_t>(std::max(params.eventCapacity, 0)), BandBurstEvent{});
    ready_ = true;
    reset();
    return true;
}

// Keeps the parameters, the filter design, the ratios and the trace, and clears what the signal
// has built up. The buffers keep their size, so nothing is allocated.
void BandBurstDetector::reset()
{
    low_.clear();
    high_.clear();
    denormalCounter_ = 0;
    finished_ = false;
    std::fill(ring_.begin(), ring_.end(), 0.0);
    std::fill(damagedFlags_.begin(), damagedFlags_.end(), 0);
    std::fill(events_.begin(), events_.end(), BandBurstEvent{});
    energySum_ = energyCompensation_ = 0;
    nonFinite_ = 0;
    consumed_ = 0;
    nextBoundary_ = hopSamples_;
    hopIndex_ = 0;
    hopEnergy_ = hopInput_ = 0;
    hopDamaged_ = false;
    eligible_ = zeroBaseline_ = burstHops_ = damagedHops_ = 0;
    ringDamaged_ = 0;
    overflow_ = 0;
    firstNonFinite_ = -1;
    tailSamples_ = 0;
    tailEnergy_ = 0;
    inEvent_ = false;
    eventStart_ = eventHops_ = peakStart_ = closedEvents_ = 0;
    eventEnergy_ = peakEnergy_ = peakBaseline_ = peakInput_ = 0;
    eventDamaged_ = eventBaselineDamaged_ = false;
    onsetBits_.fill(0);
    intervalHistogram_.fill(0);
    lagHistogram_.fill(0);
    onsets_ = intervals_ = intervalOverflow_ = previousOnset_ = 0;
    havePrevious_ = false;
}

void BandBurstDetector::setTrace(Trace trace, void* user)
{
    trace_ = trace;
    user_ = user;
}

void BandBurstDetector::push(float sample)
{
    float x = sample;
    // A NaN or infinity would stay in the recursive filters for good, so zero goes in instead and
    // the hop is marked as damaged. consumed_ has not moved yet, so it is the index of this very
    // sample.
    if (!std::isfinite(x)) {
        ++nonFinite_;
        if (firstNonFinite_ < 0)
            firstNonFinite_ = consumed_;
        hopDamaged_ = true;
        x = 0.0f;
    }
    hopInput_ += static_cast<double>(x) * static_cast<double>(x);
    // The band: the low crossover's high path, then the high crossover's low path; their other
    // halves would be thrown away.
    const float above = low_.sections[3].process(0, low_.sections[2].process(0, x));
    const float y = high_.sections[1].process(0, high_.sections[0].process(0, above));
    // Finite input can still overflow in the filters; such a sample is counted but left out of the
    // energy.
    if (!std::isfinite(y)) {
        ++overflow_;
        hopDamaged_ = true;
    } else {
        const double v = static_cast<double>(y) * static_cast<double>(y);
        hopEnergy_ += v;
        // Compensated summation: the part lost in rounding is collected apart. Adding 1 to 1e16
        // leaves the sum at 1e16 and puts 1 into the compensation. The old sum is needed for that,
        // so it is replaced last.
        const double t = energySum_ + v;
        energyCompensation_ += std::fabs(energySum_) >= std::fabs(v) ? (energySum_ - t) + v : (v - t) + energySum_;
        energySum_ = t;
    }
    ++consumed_;
    if (++denormalCounter_ >= 64) {
        denormalCounter_ = 0;
        low_.flush();
        high_.flush();
    }
    // With hops of 480 this closes after samples 480, 960 and so on, so a hop is judged with its
    // last sample included.
    if (consumed_ == nextBoundary_) {
        closeHop(hopSamples_, true);
        nextBoundary_ += hopSamples_;
    }
}

// Events beyond the list's capacity are counted but not stored, so eventCount() can be larger than
// capacity(). Peak energies are divided by the hop length to give values per sample.
void BandBurstDetector::closeEvent(std::int64_t at, std::int64_t length, bool truncated)
{
    if (closedEvents_ < static_cast<std::int64_t>(events_.size())) {
        const double h = static_cast<double>(hopSamples_);
        events_[static_cast<std::size_t>(closedEvents_)] = {
            eventStart_,
            length,
            peakStart_,
            peakEnergy_ / h,
            peakBaseline_ / h,
            peakBaseline_ > 0 ? 10.0 * math::log10(peakEnergy_ / peakBaseline_) : 0.0,
            peakInput_ / h,
            eventEnergy_,
            eventHops_,
            eventDamaged_,
            eventBaselineDamaged_,
            truncated};
    }
    (void)at;
    ++closedEvents_;
    inEvent_ = false;
}

// Judges the hop against the ring first and writes it into the ring last, so a hop is never part
// of its own baseline.
void BandBurstDetector::closeHop(std::int64_t samples, bool complete)
{
    const std::int64_t k = hopIndex_;
    const std::int64_t s = k * hopSamples_;
    const double e = hopEnergy_;
    const double input = hopInput_;
    const bool d = hopDamaged_;
    double g = 0;
    bool compared = false, above = false, opened = false;
    // The first hops only fill the ring: with a baseline of 100 hops, hop 100 is the first to be
    // compared.
    if (k >= baselineHops_) {
        // nth_element reorders what it works on, and the ring must stay in slot order, hence the
        // copy. For an even length this takes the upper middle: the third smallest of four.
        std::copy(ring_.begin(), ring_.end(), scratch_.begin());
        const auto middle = scratch_.begin() + baselineHops_ / 2;
        std::nth_element(scratch_.begin(), middle, scratch_.end());
        g = *middle;
        // A median of zero allows no ratio, so the hop is not compared and an open event ends
        // where the hop starts.
        if (g <= 0) {
            ++zeroBaseline_;
            if (inEvent_)
                closeEvent(s, s - eventStart_, false);
        } else {
            ++eligible_;
            compared = true;
            // Two thresholds keep an event from flickering. With ratios 10 and 4 over a median of
            // 1, energy 12 opens, 5 continues and 3 closes. The value is fixed before the state
            // changes, so an opening hop also passes the check further down and counts as the
            // event's first.
            const double threshold = (inEvent_ ? exitRatio_ : enterRatio_) * g;
            above = e > threshold;
            if (!inEvent_ && above) {
                inEvent_ = true;
                opened = true;
                eventStart_ = s;
                eventHops_ = 0;
                eventEnergy_ = 0;
                eventDamaged_ = eventBaselineDamaged_ = false;
                peakEnergy_ = e;
                peakBaseline_ = g;
                peakInput_ = input;
                peakStart_ = s;
                ++onsets_;
                // The first onset has no interval. An interval of n hops goes into slot n - 1, so
                // 512 is the longest that fits.
                if (havePrevious_) {
                    const std::int64_t interval = k - previousOnset_;
                    ++intervals_;
                    if (interval <= 512)
                        ++intervalHistogram_[static_cast<std::size_t>(interval - 1)];
                    else
                        ++intervalOverflow_;
                }
                previousOnset_ = k;
                havePrevious_ = true;
                // Counts the distance to every onset within the last 512 hops, not just the
                // nearest. Hop k - 512 shares its bit with hop k, so it can be read only because
                // the bit of k is written at the end.
                for (std::int64_t j = k - 1; j >= std::max<std::int64_t>(0, k - 512); --j)
                    if ((onsetBits_[static_cast<std::size_t>((j % 512) / 64)] >> ((j % 512) % 64)) & 1u)
                        ++lagHistogram_[static_cast<std::size_t>(k - j - 1)];
            }
            if (inEvent_ && e > threshold) {
                ++eventHops_;
                ++burstHops_;
                eventEnergy_ += e;
                if (d)
                    eventDamaged_ = true;
                if (ringDamaged_ > 0)
                    eventBaselineDamaged_ = true;
                // Compares e / g with the peak's own ratio, multiplied out to avoid dividing. A
                // peak of 20 over 2 gives way to 18 over 1, as 2 * 18 > 20 * 1. On a tie the
                // earlier hop stays.
                if (peakBaseline_ * e > peakEnergy_ * g) {
                    peakEnergy_ = e;
                    peakBaseline_ = g;
                    peakInput_ = input;
                    peakStart_ = s;
                }
                above = true;
            } else if (inEvent_) {
                // The hop that falls below is not part of the event, whose length ends at this
                // hop's start.
                closeEvent(s, s - eventStart_, false);
                above = false;
            }
        }
    }
    if (trace_ != nullptr)
        trace_(user_, {k, s, s + samples, e, input, g, complete, compared, d, above, inEvent_,
                       inEvent_ ? eventStart_ : -1, inEvent_ ? peakStart_ : -1});
    if (d)
        ++damagedHops_;
    if (complete) {
        const auto bit = static_cast<std::size_t>(k % 512);
        // The bit is cleared as well as set, or an onset from 512 hops ago would be taken for a
        // new one.
        if (opened)
            onsetBits_[bit / 64] |= std::uint64_t(1) << (bit % 64);
        else
            onsetBits_[bit / 64] &= ~(std::uint64_t(1) << (bit % 64));
        const auto slot = static_cast<std::size_t>(k % baselineHops_);
        // The slot holds the oldest hop, so the count of damaged hops changes by the new flag
        // minus the one it replaces.
        ringDamaged_ += static_cast<std::int32_t>(d) - static_cast<std::int32_t>(damagedFlags_[slot]);
        ring_[slot] = e;
        damagedFlags_[slot] = d ? 1 : 0;
        ++hopIndex_;
        hopEnergy_ = hopInput_ = 0;
        hopDamaged_ = false;
    }
}

void BandBurstDetector::finish()
{
    if (!ready_ || finished_)
        return;
    // With 1000 samples and hops of 480 the tail is 40. It is too short to compare with whole
    // hops, so it goes into no baseline and adds no energy to an open event; only its damage is
    // passed on.
    tailSamples_ = consumed_ - hopIndex_ * hopSamples_;
    if (tailSamples_ > 0) {
        tailEnergy_ = hopEnergy_;
        if (hopDamaged_ && inEvent_)
            eventDamaged_ = true;
        if (trace_ != nullptr)
            trace_(user_, {hopIndex_, hopIndex_ * hopSamples_, consumed_, hopEnergy_, hopInput_, 0.0, false, false,
                           hopDamaged_, false, inEvent_, inEvent_ ? eventStart_ : -1, inEvent_ ? peakStart_ : -1});
        if (hopDamaged_)
            ++damagedHops_;
    }
    // The signal ended before the event did: its length runs to the last sample, tail included,
    // and it is marked as truncated.
    if (inEvent_)
        closeEvent(consumed_, consumed_ - eventStart_, true);
    finished_ = true;
}

} // namespace korvane::analysis
