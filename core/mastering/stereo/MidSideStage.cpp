/*
 * Works on the side signal of a stereo pair: it narrows the low band towards mono, lifts the highs
 * with a shelf, and measures high-band energy of mid and side. Setters only move targets once
 * audio has run; process follows them with per-sample ramps for width, bypass and gain, and with
 * glides for the two frequencies that advance every 64 frames. Parts with nothing to do are put to
 * sleep with cleared states, and skip keeps ramps and glides on time meanwhile. prepare must
 * succeed before process accepts audio.
 */
#include "core/mastering/stereo/MidSideStage.h"

#include "core/eq/FilterDesign.h"

#include <algorithm>
#include <cmath>

namespace korvane::mastering {

namespace {

constexpr std::int32_t kBoundary = 64;

bool sameSetting(float v, float target)
{
    // Infinities match only themselves and NaN matches nothing, because the difference below would
    // be meaningless for them.
    if (!std::isfinite(v) || !std::isfinite(target))
        return v == target;
    const float d = std::fabs(v - target);
    // The relative test allows one float epsilon, and the absolute one covers values at or next to
    // zero, where a relative margin vanishes.
    return d <= 1.1754944e-38f || d <= std::max(std::fabs(target), std::fabs(v)) * 1.1920929e-7f;
}

} // namespace

float MidSideStage::Ramp::next()
{
    if (remaining <= 0)
        return target;
    // The last step lands on the target itself, so rounding in the added steps leaves no residue.
    const bool last = remaining == 1;
    --remaining;
    current = last ? target : current + step;
    return current;
}

void MidSideStage::Ramp::retarget(float v)
{
    // The comparison is with the target, not the current value, so repeating a setting in mid-ramp
    // does not restart the ramp.
    if (sameSetting(v, target))
        return;
    if (length <= 0)
    {
        jump(v);
        return;
    }
    target = v;
    remaining = length;
    // A new target starts from wherever the ramp stands and takes the full length again. From 0 to
    // 1 over 960 frames each step is 1/960.
    step = (v - current) / static_cast<float>(length);
}

void MidSideStage::Ramp::jump(float v)
{
    current = target = v;
    remaining = 0;
}

// 1 means the side passes untouched, 0 means the narrowed path is fully in. A width of 1 would
// leave the low band at full level, so it counts as bypassed and the crossover can sleep.
float MidSideStage::bypassTarget() const
{
    if (bypass || !monoBassEnabled)
        return 1.0f;
    return lowWidth >= 1.0f ? 1.0f : 0.0f;
}

void MidSideStage::moveRamp(Ramp& r, float v)
{
    // Before any audio has run there is nothing to click, so settings apply at once.
    if (fresh)
        r.jump(v);
    else
        r.retarget(v);
}

float MidSideStage::clampedAirHz(float hz) const
{
    // The outer max keeps the upper limit from falling below 3000, which std::clamp requires. A
    // 6000 Hz rate would otherwise give 2700.
    const float top = std::max(3000.0f, std::min(12000.0f, static_cast<float>(0.45 * rate)));
    return std::clamp(hz, 3000.0f, top);
}

bool MidSideStage::prepare(std::int32_t channels, double sampleRate)
{
    // Cleared first, so a refused channel count leaves the stage unprepared even if an earlier
    // call had succeeded.
    prepared = false;
    if (channels != 1 && channels != 2)
        return false;
    rate = (sampleRate > 0.0 && std::isfinite(sampleRate)) ? sampleRate : 48000.0;
    fresh = true;
    // No real frequency equals -1, so the crossover is redesigned for the new rate even if its
    // frequency stayed the same.
    designedMonoBassHz = -1.0f;
    for (Crossover* x : {&monoBassCrossover, &midAirMeter, &sideInAirMeter, &sideOutAirMeter})
        x->setup(rate, 1);

    // Fades last 20 ms, which is 960 frames at 48000 Hz.
    const auto fadeLength = static_cast<std::int32_t>(std::floor(0.02 * rate));
    for (Ramp* r : {&widthRamp, &bypassRamp, &airGainRamp})
    {
        r->length = fadeLength;
        r->current = r->target;
        r->remaining = 0;
    }
    for (Glide* g : {&monoBassGlide, &airGlide})
    {
        g->rate = rate;
        // As a factor per sample this decays to 1/e in 30 ms.
        g->coefficient = std::exp(-1.0 / (0.03 * rate));
        g->cachedSteps = 0;
    }
    monoBassHz = std::clamp(monoBassHz, 20.0f, std::max(20.0f, static_cast<float>(0.45 * rate)));
    // designMonoBass reads the glide's current value, so the snap has to come first.
    monoBassGlide.snap(monoBassHz);
    designMonoBass();
    airHz = clampedAirHz(airHz);
    designAirMeters();
    reset();
    prepared = true;
    return true;
}

void MidSideStage::reset()
{
    widthRamp.jump(lowWidth);
    bypassRamp.jump(bypassTarget());
    monoBassGlide.snap(monoBassHz);
    designMonoBass();
    airGlide.snap(airHz);
    airHzNow = airHz;
    monoBassCrossover.clear();
    monoBassAsleep = false;
    blockPhase = 0;
    if (!airEnabled || bypass)
    {
        airGainRamp.jump(0.0f);
        airAsleep = true;
    }
    else
    {
        airGainRamp.jump(airGainDb);
        airAsleep = airGainDb == 0.0f;
    }
    shelfS1 = shelfS2 = 0.0f;
    // The shelf gain is never negative, so -1 forces a new shelf design at its next use.
    designedAirGainDb = designedAirHz = -1.0f;
    designAirMeters();
    fresh = true;
}

void MidSideStage::setMonoBass(bool enabled, float frequencyHz, float width)
{
    monoBassEnabled = enabled;
    // setLowWidth moves this ramp again, but it returns early on a non-finite width. Without this
    // call the enabled flag would then have no effect.
    moveRamp(bypassRamp, bypassTarget());
    if (std::isfinite(frequencyHz))
    {
        monoBassHz = std::clamp(frequencyHz, 20.0f, std::max(20.0f, static_cast<float>(0.45 * rate)));
        if (fresh)
        {
            monoBassGlide.snap(monoBassHz);
            designMonoBass();
        }
        else
            monoBassGlide.target = monoBassHz;
    }
    setLowWidth(width);
}

void MidSideStage::setLowWidth(float width)
{
    if (!std::isfinite(width))
        return;
    lowWidth = std::clamp(width, 0.0f, 1.0f);
    moveRamp(widthRamp, lowWidth);
    moveRamp(bypassRamp, bypassTarget());
}

void MidSideStage::setStereoAir(bool enabled, float frequencyHz, float gainDb)
{
    const float oldHz = airHz;
    airEnabled = enabled;
    if (std::isfinite(frequencyHz))
        airHz = frequencyHz;
    if (std::isfinite(gainDb))
        airGainDb = std::clamp(gainDb, 0.0f, 6.0f);
    airHz = clampedAirHz(airHz);
    // Redesigning clears the meters, so a repeated frequency must not trigger it. The meters jump
    // to the new frequency while the shelf glides there.
    if (airHz != oldHz)
        designAirMeters();
    moveRamp(airGainRamp, airEnabled && !bypass ? airGainDb : 0.0f);
    if (fresh)
    {
        airGlide.snap(airHz);
        airHzNow = airHz;
    }
    else
        airGlide.target = airHz;
}

void MidSideStage::setBypass(bool b)
{
    bypass = b;
    moveRamp(bypassRamp, bypassTarget());
    moveRamp(airGainRamp, b || !airEnabled ? 0.0f : airGainDb);
}

void MidSideStage::designMonoBass()
{
    const auto f = static_cast<float>(monoBassGlide.current);
    // This runs at each 64-frame boundary, so an unchanged frequency skips the tangents. A
    // redesign keeps the filter states, so the sound carries on.
    if (f == designedMonoBassHz)
        return;
    designedMonoBassHz = f;
    monoBassCrossover.design(f);
}

void MidSideStage::designAirMeters()
{
    for (Crossover* x : {&midAirMeter, &sideInAirMeter, &sideOutAirMeter})
    {
        x->design(airHz);
        // Energies from different bands must not mix, so the filters, the sums and the frame count
        // restart together.
        x->clear();
    }
    midAirEnergy = sideInAirEnergy = sideOutAirEnergy = 0.0;
    meteredFrames = 0;
}

void MidSideStage::sleepMonoBass()
{
    // The flag limits the clearing to the moment of falling asleep, and the path later wakes from
    // silence.
    if (!monoBassAsleep)
    {
        monoBassCrossover.clear();
        monoBassAsleep = true;
    }
}

void MidSideStage::sleepShelf()
{
    if (!airAsleep)
    {
        shelfS1 = shelfS2 = 0.0f;
        airAsleep = true;
    }
}

void MidSideStage::flushShelf(bool onlyNonFinite)
{
    if (!std::isfinite(shelfS1) || !std::isfinite(shelfS2))
    {
        shelfS1 = shelfS2 = 0.0f;
        return;
    }
    if (onlyNonFinite)
        return;
    if (std::fabs(static_cast<double>(shelfS1)) < 1e-15)
        shelfS1 = 0.0f;
    if (std::fabs(static_cast<double>(shelfS2)) < 1e-15)
        shelfS2 = 0.0f;
}

bool MidSideStage::process(float* const* channels, std::int32_t channelCount, std::int32_t frames)
{
    if (channelCount < 0 || frames < 0 || channelCount > 2 || !prepared)
        return false;
    if (frames == 0)
        return true;
    // A call with no frames returns before this, so settings still jump after it.
    fresh = false;

    bool pathIn = bypassRamp.running() || bypassRamp.current != 1.0f;
    const auto airIdle = [this] { return !airGainRamp.running() && airGainRamp.target == 0.0f; };

    // Samples pass through unchanged here, including any input that is not stereo. Nothing is
    // metered, but ramps and glides move on.
    if (channelCount != 2 || (!pathIn && airIdle()))
    {
        sleepMonoBass();
        sleepShelf();
        skip(frames);
        return true;
    }
    if (!pathIn)
        sleepMonoBass();
    else
        monoBassAsleep = false;

    float* left = channels[0];
    float* right = channels[1];
    for (std::int32_t i = 0; i < frames; ++i)
    {
        // The fade to bypass can end inside a block, and the crossover drops out at that frame.
        if (pathIn && !bypassRamp.running() && bypassRamp.target == 1.0f)
        {
            pathIn = false;
            sleepMonoBass();
        }
        // From here on the remaining samples keep their exact bits instead of going through mid
        // and side and back.
        if (!pathIn && airIdle())
        {
            sleepShelf();
            skip(frames - i);
            return true;
        }

        const float L = left[i];
        const float R = right[i];
        // The width ramp advances even when the crossover is out, so it keeps its timing.
        const float w = widthRamp.next();
        const float S = (L - R) * 0.5f;
        float Sm = S;
        if (pathIn)
        {
            const float o = bypassRamp.next();
            float low = 0.0f, high = 0.0f;
            monoBassCrossover.split(0, S, low, high);
            // Crossfades the narrowed side with the dry one. At o = 0.25 and w = 0 the result is
            // 0.75 * high + 0.25 * S.
            Sm = ((1.0f - o) * ((w * low) + high)) + (S * o);
        }
        const float M = (L + R) * 0.5f;

        float Sa = Sm;
        bool meter = true;
        float gr = 0.0f;
        bool shelfIdle = false;
        if (airGainRamp.running())
        {
            const float g100 = airGainRamp.next() * 100.0f;
            // Rounds the moving gain to 0.01 dB, so 3.14159 becomes 3.14. A 0 to 6 dB ramp over
            // 960 frames moves 0.00625 dB a step, so some neighbouring frames share one shelf
            // design.
            gr = std::trunc(g100 + std::copysign(0.49999997f, g100)) * 0.01f;
        }
        else
        {
            gr = airGainRamp.target;
            shelfIdle = gr == 0.0f;
        }
        if (shelfIdle)
        {
            sleepShelf();
            // With the shelf idle the meters run only while air is enabled. During a fade-out they
            // keep running.
            meter = airEnabled;
        }
        else
        {
            if (gr != designedAirGainDb || airHzNow != designedAirHz)
            {
                designedAirGainDb = gr;
                designedAirHz = airHzNow;
                korvane::eq::fittedHighShelf(airShelf, static_cast<double>(airHzNow), rate,
                                             ::exp10(static_cast<double>(gr) / 20.0));
            }
            airAsleep = false;
            const double x = static_cast<double>(Sm);
            // Transposed direct form II: shelfS1 has to be updated before shelfS2 is overwritten,
            // since it takes in the old value.
            const double y = static_cast<double>(shelfS1) + airShelf.b0 * x;
            shelfS1 = static_cast<float>(static_cast<double>(shelfS2) + (airShelf.b1 * x - airShelf.a1 * y));
            shelfS2 = static_cast<float>(airShelf.b2 * x - airShelf.a2 * y);
            Sa = static_cast<float>(y);
        }

        if (meter)
        {
            float low = 0.0f, high = 0.0f;
            midAirMeter.split(0, M, low, high);
            midAirEnergy += static_cast<double>(high) * static_cast<double>(high);
            // The input meter takes the side before narrowing, the output meter takes it after the
            // shelf.
            sideInAirMeter.split(0, S, low, high);
            sideInAirEnergy += static_cast<double>(high) * static_cast<double>(high);
            sideOutAirMeter.split(0, Sa, low, high);
            sideOutAirEnergy += static_cast<double>(high) * static_cast<double>(high);
            ++meteredFrames;
        }

        left[i] = M + Sa;
        right[i] = M - Sa;

        // blockPhase carries over between calls, so glides advance on the same 64-frame grid
        // however the caller cuts its blocks.
        if (blockPhase < kBoundary - 1)
            ++blockPhase;
        else
        {
            blockPhase = 0;
            monoBassCrossover.flush();
            flushShelf(false);
            monoBassGlide.advance();
            airGlide.advance();
            designMonoBass();
            airHzNow = static_cast<float>(airGlide.current);
        }
    }
    // The end of a call clears non-finite states only. Tiny ones wait for the next boundary.
    monoBassCrossover.reset();
    flushShelf(true);
    return true;
}

// Advances ramps and glides as if the frames had been processed, without touching audio.
void MidSideStage::skip(std::int32_t frames)
{
    // The phase already gained counts towards the boundaries crossed: at phase 60, 10 frames make
    // 70, so one boundary passes and the phase becomes 6.
    const std::int32_t total = frames + blockPhase;
    if (frames > 0)
    {
        for (std::int32_t i = 0; i < frames; ++i)
        {
            if (!widthRamp.running() && !bypassRamp.running() && !airGainRamp.running())
                break;
            widthRamp.next();
            bypassRamp.next();
            airGainRamp.next();
        }
        blockPhase = (blockPhase + frames % kBoundary) % kBoundary;
    }
    const auto settled = [this] {
        return monoBassGlide.current == monoBassGlide.target && airGlide.current == airGlide.target;
    };
    if (settled())
        return;
    for (std::int32_t b = 0; b < total / kBoundary; ++b)
    {
        if (settled())
            break;
        monoBassGlide.advance();
        airGlide.advance();
    }
    // No sample was filtered in between, so one design at the final frequency stands in for one
    // per boundary.
    designMonoBass();
    airHzNow = static_cast<float>(airGlide.current);
}

} // namespace korvane::mastering
