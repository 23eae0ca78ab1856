/*
 * Runs one EQ band and steers its lane gains from a key signal. On the live path the band
 * processes a sub-block with the gains already set, then runUnits filters the key, follows its
 * level, compares it with a threshold or a tracked estimate and writes the gains for the next
 * sub-block. process chooses between this path, a release tail and the plain band; tailPending
 * decides whether a tail starts, and runTail ends it and hands the band back. Call prepare first
 * and setParams after it, because the detectors are designed in setParams.
 */
#include "core/dynamiceq/LaneDynamics.h"

#include "core/dsp/SmoothingCoefficient.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace korvane::dynamiceq {

namespace {

// kSilence holds the same number of samples and runTail reads it from its start for every
// sub-block, so this must not grow beyond its length.
constexpr std::int32_t kSubBlock = 16;
constexpr std::int64_t kIdleLimit = std::int64_t{1} << 52;
constexpr double kPi = 3.141592653589793;

using korvane::eq::Band;
using korvane::eq::BandParams;

/** A key sample as the detectors take it. */
float keySample(float v)
{
    // The finite test comes first because clamp would let a NaN through, and a NaN would stick in
    // the filter states.
    return std::clamp(std::isfinite(v) ? v : 0.0f, -1000000.0f, 1000000.0f);
}

/** The level of an amplitude in dB by a float series logarithm (cheaper than the C library). */
float levelDb(float v)
{
    if (!(static_cast<double>(v) > 1e-9))
        return -180.0f;
    // Splits v into 2^E times m, with m from 1 up to but not including 2, and sums the series of
    // ln m in z. For v = 0.5, m is 1, z is 0 and E is -1, giving -0.6931 * 8.6859 = -6.02 dB.
    int e = 0;
    const float m = std::frexp(v, &e) * 2.0f;
    const auto E = static_cast<float>(e - 1);
    const float z = (m - 1.0f) / (m + 1.0f);
    const float z2 = z * z;
    return (E * 0.6931472f + (((z2 * 0.14285715f + 0.2f) * z2 + 0.33333334f) * z2 + 1.0f) * (z + z)) * 8.685889f;
}

bool near(double a, double b)
{
    // The tolerance is relative above 1 and absolute below it: 1000 matches within 1e-6. A value
    // that is not finite matches nothing, so setParams works such a setting out again at each
    // call.
    return std::isfinite(a) && std::isfinite(b) && std::fabs(a - b) <= std::max(std::fabs(a), 1.0) * 1e-9;
}

void flushPair(float& a, float& b)
{
    if (!std::isfinite(a) || !std::isfinite(b))
    {
        a = b = 0.0f;
        return;
    }
    if (std::fabs(static_cast<double>(a)) < 1e-15)
        a = 0.0f;
    if (std::fabs(static_cast<double>(b)) < 1e-15)
        b = 0.0f;
}

void zeroStates(korvane::eq::SvfBlock& d)
{
    d.ic1.fill(0.0f);
    d.ic2.fill(0.0f);
}

bool bandActive(const BandParams& p) { return p.on && !p.bypass; }

bool sweptMode(const BandParams& p)
{
    if (!p.swept || p.type == 8)
        return false;
    for (std::size_t lane = 1; lane < 5; ++lane)
        if (p.lanes[lane].on)
            return false;
    return true;
}

bool allGainsZero(const std::array<LaneUnit, 5>& units)
{
    // Asks for exact zeros and counts a NaN as a gain still in effect; runUnits snaps fading gains
    // to 0.0 so that this can come true.
    for (const LaneUnit& u : units)
        if (!(u.outputGainDb == 0.0))
            return false;
    return true;
}

} // namespace

LaneDynamics::LaneDynamics() = default;

void LaneDynamics::applyDynOn(Band& band, bool on)
{
    BandParams p = band.params();
    p.dynOn = on;
    band.setParams(p);
}

bool LaneDynamics::prepare(std::uint32_t channels, double rate)
{
    prepared_ = false;
    if (channels < 1 || channels > 16)
        return false;
    rate_ = (rate > 0.0 && std::isfinite(rate)) ? rate : 48000.0;
    channels_ = static_cast<std::int32_t>(channels);
    const float c2 = korvane::dsp::smoothingCoefficient(0.002, rate_);
    for (std::size_t i = 0; i < units_.size(); ++i)
    {
        LaneUnit& u = units_[i];
        u.detector.coefficients.sampleRate = rate_;
        u.detector.coefficients.channels = i == 0 ? channels_ : 1;
        zeroStates(u.detector);
        u.envelopeRate = rate_;
        u.envelopeAttackMs = u.envelopeReleaseMs = 2.0;
        u.envelopeAttack = u.envelopeRelease = c2;
        u.envelope = 0.0f;
        u.tracker.rate = rate_;
        u.tracker.clear();
        u.gainRate = rate_;
        u.attackCoefficient = korvane::dsp::smoothingCoefficient(u.attackMs * 0.001, u.gainRate);
        u.releaseCoefficient = korvane::dsp::smoothingCoefficient(u.releaseMs * 0.001, u.gainRate);
        u.smoothedGain = 0.0f;
        u.thresholdDb = 0.0;
        u.ratio = 4.0;
    }
    reset();
    prepared_ = true;
    return true;
}

void LaneDynamics::reset()
{
    for (LaneUnit& u : units_)
    {
        zeroStates(u.detector);
        u.envelope = 0.0f;
        u.tracker.clear();
        u.smoothedGain = 0.0f;
        u.outputGainDb = 0.0;
        u.running = false;
        u.idleFrames = 0;
        // -1 differs from any usable lane frequency, so the next setParams designs the filter
        // again, with the rate that prepare may have changed.
        u.cachedFrequency = u.cachedQ = -1.0;
    }
    active_ = false;
    // A tail stored this pointer without owning the band, so the band must still be alive here.
    // Its dynamics switch is put back because the tail may have turned it on.
    if (attached_)
    {
        Band& band = *attached_;
        for (int lane = 0; lane < 5; ++lane)
            band.dynamicGainDb(lane) = 0.0;
        attached_ = nullptr;
        if (band.params().dynOn != dynOn_)
            applyDynOn(band, dynOn_);
    }
    tail_ = false;
    liveChannels_ = 0;
}

void LaneDynamics::computeTimes(LaneUnit& u, double fc, double qc, const BandParams& p)
{
    const auto [attack, release] = laneTimes(timing_, rate_, fc, qc, p.dynAtk, p.dynRel);
    u.attackMs = attack;
    u.releaseMs = release;
    u.attackCoefficient = korvane::dsp::smoothingCoefficient(attack * 0.001, u.gainRate);
    u.releaseCoefficient = korvane::dsp::smoothingCoefficient(release * 0.001, u.gainRate);
}

void LaneDynamics::setParams(const BandParams& p)
{
    const double U = std::isnormal(rate_) && rate_ > 0.0 ? 0.49 * rate_ : 23520.0;
    const bool knobsKept = near(p.dynAtk, knobAtk_) && near(p.dynRel, knobRel_);
    for (std::size_t i = 0; i < units_.size(); ++i)
    {
        LaneUnit& u = units_[i];
        const double f = p.lanes[i].freq;
        const double q = p.lanes[i].Q;
        // For an unchanged lane the filter and its tracker keep running, and at most the times are
        // worked out again. near() has already ruled out values that are not finite.
        if (near(f, u.cachedFrequency) && near(q, u.cachedQ))
        {
            if (!knobsKept)
                computeTimes(u, f < 10.0 ? 10.0 : std::min(U, f), q < 0.05 ? 0.05 : std::min(40.0, q), p);
        }
        else
        {
            double fc = std::isfinite(f) ? f : 1000.0;
            fc = fc < 10.0 ? 10.0 : std::min(U, fc);
            double qc = std::isfinite(q) ? q : 1.0;
            qc = qc < 0.05 ? 0.05 : std::min(40.0, qc);
            korvane::eq::SvfCoefficients& c = u.detector.coefficients;
            const double r = c.sampleRate;
            // For 1000 Hz and Q 1 at 48000, g = tan(pi / 48) = 0.0655, k = 1 and a1 = 0.935.
            // Setting m1 to k gives the band-pass a gain of 1 at its centre, so changing Q does
            // not shift the level measured for a tone there.
            const double g = std::tan(std::min(0.49 * r, std::max(1.0, fc)) * kPi / r);
            const double k = 1.0 / std::max(0.001, qc);
            c.m0 = 0.0;
            c.m1 = k;
            c.m2 = 0.0;
            c.a1 = 1.0 / ((k + g) * g + 1.0);
            c.a2 = c.a1 * g;
            c.a3 = c.a2 * g;
            u.tracker.restartWarmUp();
            computeTimes(u, fc, qc, p);
            u.cachedFrequency = f;
            u.cachedQ = q;
        }
    }

    double R = std::isfinite(p.dynRangeDb) ? std::fabs(p.dynRangeDb) : 0.0;
    R = std::min(R, 30.0);
    const double knee = std::min(1.5 * R, 6.0);
    const double threshold =
        p.dynThrAuto ? 0.0 : std::clamp(std::isfinite(p.dynThrDb) ? p.dynThrDb : -24.0, -120.0, 24.0);
    for (LaneUnit& u : units_)
    {
        u.kneeDb = knee;
        u.rangeDb = R;
        // In auto mode the knee therefore begins 3 dB above the tracked estimate whatever its
        // width: a 6 dB knee has an offset of 6, and its curve starts 3 below that.
        u.autoOffsetDb = knee * 0.5 + 3.0;
        u.thresholdDb = threshold;
        // Gains computed against the other kind of threshold are dropped. thrAuto_ is stored after
        // the loop so that all five units see the change.
        if (p.dynThrAuto != thrAuto_)
        {
            u.smoothedGain = 0.0f;
            u.outputGainDb = 0.0;
        }
    }

    dynOn_ = p.dynOn;
    rangeDb_ = p.dynRangeDb;
    thrDb_ = p.dynThrDb;
    thrAuto_ = p.dynThrAuto;
    atk_ = p.dynAtk;
    rel_ = p.dynRel;
    knobAtk_ = p.dynAtk;
    knobRel_ = p.dynRel;
    sign_ = p.dynRangeDb < 0.0 ? 1.0f : -1.0f;
}

void LaneDynamics::growIdle(std::int64_t frames)
{
    for (LaneUnit& u : units_)
        u.idleFrames = std::min(u.idleFrames + std::max<std::int64_t>(frames, 0), kIdleLimit);
}

// Advances the units by m frames over n key channels and stores their gains in the band. With
// release set the detectors go on listening but the target gain is 0, so each gain glides back at
// its release speed.
void LaneDynamics::runUnits(const float* const* key, std::int32_t n, std::int32_t m, Band& band, bool release)
{
    const BandParams& bp = band.params();
    const bool usable = bandActive(bp) && !sweptMode(bp);
    const std::int32_t live = usable && bp.lanes[0].on && !bp.lanes[0].bypass ? n : 0;
    // Clears the channels that were filtered last time but not now, so a returning channel does
    // not start from an old state.
    for (std::int32_t c = live; c < std::min(liveChannels_, 16); ++c)
    {
        units_[0].detector.ic1[static_cast<std::size_t>(c)] = 0.0f;
        units_[0].detector.ic2[static_cast<std::size_t>(c)] = 0.0f;
    }
    liveChannels_ = live;

    for (std::size_t i = 0; i < units_.size(); ++i)
    {
        LaneUnit& u = units_[i];
        // Lanes 1 to 4 listen to left, right, half sum and half difference, so they need exactly
        // two key channels; lane 0 follows the loudest of however many there are.
        const bool runs = usable && bp.lanes[i].on && !bp.lanes[i].bypass && (i == 0 || n == 2);
        if (!runs)
        {
            if (u.running)
            {
                u.envelope = 0.0f;
                u.smoothedGain = 0.0f;
                zeroStates(u.detector);
                u.running = false;
            }
            u.idleFrames = std::min(u.idleFrames + m, kIdleLimit);
            u.outputGainDb = 0.0;
            band.dynamicGainDb(static_cast<int>(i)) = 0.0;
            continue;
        }
        if (!u.running)
        {
            // The tracked level survives a short pause: up to a quarter of the time constant it is
            // kept, up to four time constants it warms up again, and beyond that it is cleared.
            const double idleMs = rate_ > 0.0 ? static_cast<double>(u.idleFrames) * 1000.0 / rate_ : 0.0;
            if (idleMs > 4.0 * u.tracker.timeConstantMs)
                u.tracker.clear();
            else if (idleMs > 0.25 * u.tracker.timeConstantMs)
                u.tracker.restartWarmUp();
            u.idleFrames = 0;
            u.running = true;
        }

        float b = m == 0 ? static_cast<float>(u.outputGainDb) : u.smoothedGain;
        for (std::int32_t j = 0; j < m; ++j)
        {
            float d = 0.0f;
            if (i == 0)
            {
                for (std::int32_t c = 0; c < n; ++c)
                {
                    const auto k = static_cast<std::size_t>(c);
                    const float y = korvane::eq::svfStep(u.detector.coefficients, u.detector.ic1[k], u.detector.ic2[k],
                                            keySample(key[c][j]));
                    if (!std::isnan(y))
                        d = std::max(d, std::fabs(y));
                }
            }
            else
            {
                const float L = keySample(key[0][j]);
                const float R = keySample(key[1][j]);
                const float x = i == 1 ? L : i == 2 ? R : i == 3 ? (R + L) * 0.5f : (L - R) * 0.5f;
                d = std::fabs(korvane::eq::svfStep(u.detector.coefficients, u.detector.ic1[0], u.detector.ic2[0], x));
            }

            // Smooths the square of the signal, so v is a short RMS level: a steady sine of
            // amplitude 1 reads about 0.707.
            const float p = d * d;
            const float ce = p > u.envelope ? u.envelopeAttack : u.envelopeRelease;
            u.envelope = (u.envelope - p) * ce + p;
            const float v = std::sqrt(u.envelope);
            if (std::isfinite(v))
            {
                u.tracker.sum += static_cast<double>(v) * static_cast<double>(v);
                u.tracker.count += 1;
            }
            const auto L = static_cast<double>(levelDb(v));

            float o = 0.0f;
            bool compute = !release;
            double x = 0.0;
            if (compute && !thrAuto_)
                x = L - u.thresholdDb;
            else if (compute)
            {
                // With the gate closed the target stays 0 dB. Without an estimate x is minus the
                // offset, which lies below the knee, so the target is 0 as well.
                if (!u.tracker.gateOpen)
                    compute = false;
                else
                    x = (u.tracker.initialised ? L - u.tracker.estimateDb : 0.0) - u.autoOffsetDb - u.thresholdDb;
            }
            if (compute)
            {
                // The quadratic joins the two straight parts: with K = 6 it gives 0 at x = -3,
                // 0.75 at 0 and 3 at 3. A zero range makes K 0, and the first branch then avoids a
                // division by 0.
                const double K = u.kneeDb;
                double h = 0.0;
                if (K <= 0.0)
                    h = std::max(x, 0.0);
                else if (x <= -K / 2.0)
                    h = 0.0;
                else if (x >= K / 2.0)
                    h = x;
                else
                    h = (x + K / 2.0) * (x + K / 2.0) / (K + K);
                // With a ratio of 4, h = 8 gives w = -6 dB; a range of 5 would stop it at -5. w is
                // not positive here, so sign_ alone decides between cut and boost.
                double w = (1.0 - 1.0 / u.ratio) * -h;
                w = std::max(-u.rangeDb, std::min(u.rangeDb, w));
                if (std::isnan(w))
                    w = 0.0;
                o = static_cast<float>(w * static_cast<double>(sign_));
            }
            // Compares magnitudes, so a growing cut and a growing boost both use the attack.
            const float cg = std::fabs(o) > std::fabs(b) ? u.attackCoefficient : u.releaseCoefficient;
            b = (b - o) * cg + o;
        }
        u.smoothedGain = b;
        u.tracker.update(m);

        // An exponential glide would take very long to reach the exact 0 that allGainsZero waits
        // for.
        u.outputGainDb = release && std::fabs(b) < 1e-6f ? 0.0 : static_cast<double>(b);
        const double g = u.outputGainDb;
        band.dynamicGainDb(static_cast<int>(i)) = std::isfinite(g) ? std::clamp(g, -60.0, 60.0) : 0.0;

        const std::int32_t pairs = i == 0 ? std::min(live, 16) : 1;
        for (std::int32_t c = 0; c < pairs; ++c)
            flushPair(u.detector.ic1[static_cast<std::size_t>(c)], u.detector.ic2[static_cast<std::size_t>(c)]);
        if (!std::isfinite(u.envelope) || static_cast<double>(u.envelope) < 1e-30)
            u.envelope = 0.0f;
        if (!std::isfinite(u.tracker.sum) || u.tracker.sum < 1e-15)
            u.tracker.sum = 0.0;
        if (!std::isfinite(u.smoothedGain) || std::fabs(static_cast<double>(u.smoothedGain)) < 1e-15)
            u.smoothedGain = 0.0f;
    }
}

// More than a query: when an armed instance has an active band with a gain still in effect, it
// sets tail_, and process() then takes the tail path. A tail already begun goes on without the
// later tests.
bool LaneDynamics::tailPending(Band& band)
{
    if (!armed_)
        return false;
    if (tail_)
        return true;
    if (!bandActive(band.params()))
        return false;
    if (allGainsZero(units_))
        return false;
    tail_ = true;
    return true;
}

// Leaves the trackers and idle counts alone, so that runUnits can judge by the length of the pause
// whether the estimate still holds.
void LaneDynamics::clearUnits(Band& band)
{
    for (LaneUnit& u : units_)
    {
        u.outputGainDb = 0.0;
        u.smoothedGain = 0.0f;
        u.envelope = 0.0f;
        zeroStates(u.detector);
        u.running = false;
    }
    for (int lane = 0; lane < 5; ++lane)
        band.dynamicGainDb(lane) = 0.0;
    liveChannels_ = 0;
}

bool LaneDynamics::runTail(float* const* audio, std::int32_t audioChannels, const float* const* key,
                           std::int32_t keyChannels, std::int32_t frames, Band& band)
{
    attached_ = &band;
    // The bells must stay on during the glide, even when the applied setting is already off.
    if (!band.params().dynOn)
        applyDynOn(band, true);

    float* audioAt[16] = {};
    const float* keyAt[16] = {};
    for (std::int32_t start = 0; start < frames; start += kSubBlock)
    {
        const std::int32_t length = std::min(kSubBlock, frames - start);
        if (audio)
        {
            for (std::int32_t c = 0; c < audioChannels; ++c)
                audioAt[c] = audio[c] + start;
            if (!band.process(audioAt, audioChannels, length))
                return false;
        }
        for (std::int32_t c = 0; c < keyChannels; ++c)
            keyAt[c] = key && key[c] ? key[c] + start : kSilence.data();
        runUnits(keyAt, keyChannels, length, band, true);
        if (!allGainsZero(units_))
            continue;

        tail_ = false;
        clearUnits(band);
        active_ = false;
        attached_ = nullptr;
        if (band.params().dynOn != dynOn_)
            applyDynOn(band, dynOn_);
        // If the gains reach 0 in the sub-block of frames 32 to 47, the frames from 48 on go
        // through the band in one call, with its switch restored.
        const std::int32_t rest = start + length;
        if (audio && rest < frames)
        {
            for (std::int32_t c = 0; c < audioChannels; ++c)
                audioAt[c] = audio[c] + rest;
            return band.process(audioAt, audioChannels, frames - rest);
        }
        return true;
    }
    return true;
}

bool LaneDynamics::process(float* const* audio, const float* const* key, std::int32_t channels,
                           std::int32_t frames, Band& band)
{
    // channels_ is at most 16, so this test also bounds the pointer arrays below.
    if (channels < 0 || frames < 0 || !prepared_ || channels > channels_)
        return false;
    if (frames == 0)
        return band.process(audio, channels, 0);

    std::int32_t kc = channels;
    if (key && channels > 0)
    {
        kc = 0;
        while (kc < channels && key[kc])
            ++kc;
    }
    const bool dynamics = dynOn_ && !(rangeDb_ == 0.0);
    const bool runs = dynamics && key != nullptr;

    // The not-running path: a release tail while one is allowed, else the plain band.
    const auto plain = [&](std::int32_t count, const float* const* k, bool countIdle) -> bool {
        if (!band.process(audio, count, 0))
            return false;
        if (active_ && !tailPending(band))
        {
            clearUnits(band);
            active_ = false;
        }
        if (tail_)
            return runTail(audio, count, k, count, frames, band);
        if (countIdle)
            growIdle(frames);
        return band.process(audio, count, frames);
    };

    float* audioAt[16] = {};
    const float* keyAt[16] = {};
    if (channels > 0 && kc > 0)
    {
        if (!runs)
            return plain(kc, key, true);
        // The dynamics return during a tail: the units are not cleared, so the gains go on from
        // where the glide had got to, without a jump.
        if (tail_)
        {
            tail_ = false;
            attached_ = nullptr;
            if (!band.params().dynOn)
                applyDynOn(band, true);
        }
        active_ = true;
        for (std::int32_t start = 0; start < frames; start += kSubBlock)
        {
            const std::int32_t length = std::min(kSubBlock, frames - start);
            for (std::int32_t c = 0; c < kc; ++c)
            {
                audioAt[c] = audio[c] + start;
                keyAt[c] = key[c] + start;
            }
            if (!band.process(audioAt, kc, length))
                return false;
            runUnits(keyAt, kc, length, band, false);
        }
        return true;
    }
    if (channels > 0)
        return plain(channels, nullptr, false);

    if (!band.process(audio, 0, frames))
        return false;
    if (dynamics)
    {
        tail_ = false;
        active_ = true;
        // Without channels unit 0 sees a level of 0 in each frame, so its envelope decays, and the
        // lanes that need two channels are stopped.
        for (std::int32_t start = 0; start < frames; start += kSubBlock)
            runUnits(nullptr, 0, std::min(kSubBlock, frames - start), band, false);
        return true;
    }
    if (active_ && !tailPending(band))
    {
        clearUnits(band);
        active_ = false;
    }
    // The band has already run above, so the tail gets no audio and moves the gains alone.
    if (tail_)
        runTail(nullptr, 0, nullptr, 0, frames, band);
    else
        growIdle(frames);
    return true;
}

} // namespace korvane::dynamiceq
