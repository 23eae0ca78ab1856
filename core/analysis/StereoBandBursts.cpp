/*
 * Runs one burst detector on the mid signal and one on the side signal, and stores with each
 * detector's events what the other one measured in the hop where the event peaked. feed pushes
 * every sample to mid first and side second, with reporting_ naming the detector at work. Their
 * hop traces come back through trampoline to hop, which pairs hops by start sample. prepare must
 * succeed before feed, and finish ends the analysis until the next reset or prepare.
 */
#include "core/analysis/StereoBandBursts.h"

#include "core/math/math.h"

#include <algorithm>
#include <cmath>

namespace korvane::analysis {

// The range checks are negated as a whole so that a NaN setting fails them.
bool StereoBandBursts::parametersAccepted(const StereoBandBurstsParams& p, std::int32_t channels, double rate)
{
    if (channels < 1 || channels > 16 || !(rate >= 8000.0 && rate <= 768000.0))
        return false;
    // The cast turns a negative capacity into a huge number, so one comparison refuses both ends.
    if (static_cast<std::uint32_t>(p.eventCapacity) > 16777216u)
        return false;
    if (!(p.hopMs >= 1.0 && p.hopMs <= 1000.0))
        return false;
    if (!(p.hopMs <= p.baselineMs && p.baselineMs <= 65536000.0))
        return false;
    if (!(p.enterDb > 0.0 && p.enterDb <= 200.0) || !(p.exitDb >= 0.0 && p.exitDb <= p.enterDb))
        return false;
    const float low = static_cast<float>(p.bandLowHz);
    const float high = static_cast<float>(p.bandHighHz);
    // The edges must also stay apart as floats: 1000.0 and 1000.00001 differ as doubles but round
    // to the same float.
    if (!(p.bandLowHz >= 1.0 && p.bandLowHz < p.bandHighHz) || !(low >= 1.0f && low < high))
        return false;
    if (!(static_cast<double>(high) <= 0.49 * rate))
        return false;
    if (std::llround(rate * p.hopMs / 1000.0) < 1)
        return false;
    // The baseline is counted in whole hops: 1000 ms at 10 ms a hop is 100.
    const long long baselineHops = std::llround(p.baselineMs / p.hopMs);
    return baselineHops >= 1 && baselineHops <= 65536;
}

} // namespace korvane::analysis

namespace korvane::analysis {

bool StereoBandBursts::prepare(std::int32_t channels, double rate)
{
    ready_ = false;
    if (!parametersAccepted(params, channels, rate))
        return false;
    if (!mid_.prepare(params, 1, rate) || !side_.prepare(params, 1, rate))
        return false;
    rate_ = rate;
    channels_ = channels;
    for (auto& list : companions_)
        list.assign(static_cast<std::size_t>(std::max(params.eventCapacity, 0)), BandBurstCompanion{});

    constexpr double pi = 3.14159265358979323846;
    const double u = math::tan(pi * params.bandLowHz / rate);
    const double t = math::tan(pi * params.bandHighHz / rate);
    double share = 0.0;
    if (u > 0 && t > 0 && u * u + t * t > 0) {
        // u and t are the tangents of the lower and upper band edge. With t twice u, base is 4 / 5
        // = 0.8 and its fourth power, the share, is 0.4096.
        const double base = t * t / (u * u + t * t);
        const double squared = base * base;
        share = squared * squared;
    }
    double centre = 0.0;
    const double w = std::sqrt(u * t);
    if (w > 0) {
        double lo = params.bandLowHz, hi = params.bandHighHz;
        // Inverts the tangent by bisection: it rises over the band, and w, the geometric mean of
        // the edge tangents, lies between them. Far below the sample rate the result nears the
        // geometric mean of the edges, about 2000 Hz for 1000 to 4000 Hz.
        for (int i = 0; i < 60; ++i) {
            const double mid = (lo + hi) * 0.5;
            if (w > math::tan(pi * mid / rate))
                lo = mid;
            else
                hi = mid;
        }
        centre = (lo + hi) * 0.5;
    }
    domeShare_ = std::isfinite(share) ? share : 0.0;
    domeHz_ = std::isfinite(centre) ? centre : 0.0;
    ready_ = true;
    reset();
    return true;
}

void StereoBandBursts::reset()
{
    mid_.reset();
    side_.reset();
    // Both detectors report to this address, so the object has to stay in place while it is fed.
    mid_.setTrace(&StereoBandBursts::trampoline, this);
    side_.setTrace(&StereoBandBursts::trampoline, this);
    for (auto& list : companions_)
        std::fill(list.begin(), list.end(), BandBurstCompanion{});
    pending_.fill(BandBurstCompanion{});
    lastHop_.fill(BandBurstCompanion{});
    // -1 stands for no peak waiting for its counterpart.
    peakStart_ = {-1, -1};
    stored_ = {0, 0};
    firstChannels_ = 0;
    framesFed_ = 0;
    finished_ = false;
}

bool StereoBandBursts::feed(const float* const* channels, std::int32_t channelCount, std::int32_t frames)
{
    if (!ready_ || finished_ || channelCount < 1 || channelCount > channels_ || channels == nullptr || frames < 0)
        return false;
    for (std::int32_t c = 0; c < channelCount; ++c)
        if (channels[c] == nullptr)
            return false;
    if (firstChannels_ != 0 && channelCount != firstChannels_)
        return false;
    // Returns before the channel count is fixed, so an empty block doesn't commit the source to
    // one.
    if (frames == 0)
        return true;
    firstChannels_ = channelCount;
    for (std::int32_t i = 0; i < frames; ++i) {
        float mid, side;
        if (channelCount >= 2) {
            const float l = channels[0][i], r = channels[1][i];
            // Only the first two channels are used. Left 0.5 and right 0.1 give mid 0.3 and side
            // 0.2.
            mid = (l + r) * 0.5f;
            side = (l - r) * 0.5f;
        } else {
            mid = channels[0][i];
            side = 0.0f;
        }
        // The trace doesn't say which detector sent it, so this has to be set before each push. A
        // mono source still feeds zeros to the side, which keeps both detectors on the same
        // sample.
        reporting_ = 0;
        mid_.push(mid);
        reporting_ = 1;
        side_.push(side);
    }
    framesFed_ += frames;
    return true;
}

void StereoBandBursts::finish()
{
    if (!ready_ || finished_)
        return;
    reporting_ = 0;
    mid_.finish();
    reporting_ = 1;
    side_.finish();
    finished_ = true;
}

void StereoBandBursts::trampoline(void* user, const BandBurstsHopTrace& trace)
{
    static_cast<StereoBandBursts*>(user)->hop(trace);
}

void StereoBandBursts::hop(const BandBurstsHopTrace& trace)
{
    const auto b = static_cast<std::size_t>(reporting_);
    const std::size_t o = 1 - b;
    const BandBurstDetector& detector = b == 0 ? mid_ : side_;
    const double h = detector.hopSamples();
    // Energies are divided by the hop length to give values per sample, or 0 when the length is 0.
    lastHop_[b] = {h > 0 ? trace.bandEnergy / h : 0.0, h > 0 ? trace.baseline / h : 0.0, trace.compared,
                   trace.startSample};
    // The other detector's event peaked in this very hop, so this hop is its counterpart. Mid
    // peaks are completed here, as mid reports first: a mid peak at 480 waits until the side's hop
    // from 480 arrives.
    if (trace.startSample == peakStart_[o])
        pending_[o] = lastHop_[b];
    if (trace.inEvent && trace.openEventPeakStart == trace.startSample) {
        peakStart_[b] = trace.startSample;
        // For a side peak the mid hop has already been reported and is taken from lastHop_.
        if (lastHop_[o].hopStart == trace.startSample)
            pending_[b] = lastHop_[o];
    }
    const auto limit = std::min<std::int64_t>(static_cast<std::int64_t>(companions_[b].size()), detector.eventCount());
    // Entry i is filled once the detector's event count exceeds i, and events beyond the capacity
    // get none. Clearing the pending values and the peak start keeps them from leaking into the
    // next event.
    while (stored_[b] < limit) {
        companions_[b][static_cast<std::size_t>(stored_[b])] = pending_[b];
        ++stored_[b];
        pending_[b] = BandBurstCompanion{};
        peakStart_[b] = -1;
    }
}

} // namespace korvane::analysis
