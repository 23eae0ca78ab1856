/*
 * Filters audio in place through one EQ band whose settings may glide. setParams repairs new
 * settings, aims the smoothers at them and marks a redesign as pending. process then clears the
 * states of lanes that stopped, does the pending redesign, refreshes the dynamic bells and cuts
 * the block at grid points. There advanceSmoothing steps the smoothers and redesigns while
 * something moves, and processChunk runs lane 0, then left, right, mid and side. Filter states and
 * the grid position carry over between calls, so a signal has to arrive as consecutive blocks.
 */
#include "core/eq/Band.h"

#include "core/mastering/chain/LibraryExp10.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace korvane::eq {
namespace {

// Smoother::glide and the chunking in process share this length; one smoother step must stand for
// exactly one grid interval.
constexpr int kGrid = 64;

// Compares bits instead of values: a NaN equals an identical NaN, while 0.0 and -0.0 differ. A
// bell cache filled with NaN therefore never matches finite settings, which forces the first
// computation.
bool bitwiseDiffers(double a, double b) { return std::memcmp(&a, &b, sizeof a) != 0; }

// One section: double arithmetic, float states, float output.
inline float runSection(SectionSlot& s, float in)
{
    const double x = in;
    // The output comes first because both new states depend on it. s2 is read for n1 before it is
    // overwritten below.
    const double y = static_cast<double>(s.s1) + s.b0 * x;
    const double n1 = static_cast<double>(s.s2) + (s.b1 * x - s.a1 * y);
    const double n2 = s.b2 * x - s.a2 * y;
    s.s1 = static_cast<float>(n1);
    s.s2 = static_cast<float>(n2);
    return static_cast<float>(y);
}

// Clears both states if either is not finite, since the two feed each other and one bad value
// would soon spoil both. Otherwise values under 1e-15 become zero one by one, which ends a
// decaying tail before it reaches slow denormal numbers.
template <typename T>
void flushPair(T& a, T& b, bool onlyNonFinite)
{
    if (!std::isfinite(a) || !std::isfinite(b))
    {
        a = b = T(0);
        return;
    }
    if (onlyNonFinite)
        return;
    if (std::fabs(a) < 1e-15)
        a = T(0);
    if (std::fabs(b) < 1e-15)
        b = T(0);
}

// Computes a bell of d dB at f Hz. A squared is the linear gain: at -6 dB it is about 0.501, so m1
// is about -0.499 k, and at 0 dB m1 is 0 and just the direct path m0 remains. The sample rate is
// read from c and has to be set beforehand.
void bellCoefficients(SvfCoefficients& c, double d, double f, double q)
{
    const double fs = c.sampleRate;
    const double A = mastering::libraryExp10(std::max(-60.0, std::min(60.0, d)) / 40.0);
    // The limit of 0.49 fs keeps the angle below a quarter turn, where tan would run to infinity
    // and then change sign.
    const double g = std::tan(std::min(0.49 * fs, std::max(1.0, f)) * 3.141592653589793 / fs);
    const double k = 1.0 / (std::max(0.001, q) * A);
    c.m0 = 1.0;
    c.m1 = (A * A - 1.0) * k;
    c.m2 = 0.0;
    c.a1 = 1.0 / ((k + g) * g + 1.0);
    c.a2 = c.a1 * g;
    c.a3 = c.a2 * g;
}

// Recomputes the bell if a bit of gain, frequency or Q changed, and tells whether it did. The
// sample rate is not part of the cache, so a new rate needs the cache forgotten. The filter states
// are left alone, which lets the bell change while audio runs.
bool updateBell(SvfBlock& bell, std::array<double, 3>& cache, double d, double f, double q)
{
    if (!bitwiseDiffers(cache[0], d) && !bitwiseDiffers(cache[1], f) && !bitwiseDiffers(cache[2], q))
        return false;
    bellCoefficients(bell.coefficients, d, f, q);
    cache = {d, f, q};
    return true;
}

} // namespace

void Smoother::glide()
{
    // The power depends on coefficient too, but just the step count is checked, so a change of
    // coefficient must also reset cachedSteps.
    if (cachedSteps != kGrid)
    {
        cachedPower = std::pow(coefficient, static_cast<double>(kGrid));
        cachedSteps = kGrid;
    }
    const double step = (current - target) * cachedPower;
    const double next = target + step;
    // Lands exactly on the target once a step is too small to change the value. Otherwise rounding
    // could leave current just short of it, and atRest would never become true.
    current = (next == current || std::fabs(step) < 1e-15) ? target : next;
}

const Smoother& Band::smoother(int lane, Smoothed which) const
{
    return smootherAt(lane, which);
}

// Lane 0 has its own members and lanes 1 to 4 are stored at index lane - 1. The lane is not
// checked, so callers must keep it within 0 to 4.
const Smoother& Band::smootherAt(int lane, Smoothed which) const
{
    if (lane == 0)
        return which == Smoothed::frequency ? freq0_ : which == Smoothed::q ? q0_ : gain0_;
    const LaneBlock& b = lanes_[static_cast<std::size_t>(lane - 1)];
    return which == Smoothed::frequency ? b.freq : which == Smoothed::q ? b.q : b.gain;
}

Smoother& Band::smootherOf(int lane, Smoothed which)
{
    smoothersAtRest_ = false;
    // The cast is valid because this method is not const, so the smoother belongs to a modifiable
    // object.
    return const_cast<Smoother&>(smootherAt(lane, which));
}

void Band::snapAll()
{
    for (int lane = 0; lane < 5; ++lane)
    {
        const LaneParams& l = params_.lanes[static_cast<std::size_t>(lane)];
        smootherOf(lane, Smoothed::frequency).snap(l.freq);
        smootherOf(lane, Smoothed::q).snap(l.Q);
        smootherOf(lane, Smoothed::gain).snap(l.gainDb);
    }
}

// Replaces values that are not finite before clamping. Without that, a NaN frequency would fail
// the first comparison and std::min would return the upper limit; this way it becomes 1000 Hz. At
// 48 kHz the upper limit is 23520 Hz.
BandParams Band::sanitized(const BandParams& in, double fs)
{
    BandParams p = in;
    for (LaneParams& l : p.lanes)
    {
        if (!std::isfinite(l.freq))
            l.freq = 1000.0;
        if (!std::isfinite(l.Q))
            l.Q = 1.0;
        l.freq = l.freq < 10.0 ? 10.0 : std::min(0.49 * fs, l.freq);
        l.Q = l.Q < 0.05 ? 0.05 : std::min(40.0, l.Q);
        if (!std::isfinite(l.gainDb))
            l.gainDb = 0.0;
        l.gainDb = l.gainDb < -30.0 ? -30.0 : std::min(30.0, l.gainDb);
    }
    if (!std::isfinite(p.dynRangeDb))
        p.dynRangeDb = 0.0;
    if (!std::isfinite(p.dynThrDb))
        p.dynThrDb = -24.0;
    p.dynRangeDb = p.dynRangeDb < -30.0 ? -30.0 : std::min(30.0, p.dynRangeDb);
    p.dynThrDb = p.dynThrDb < -120.0 ? -120.0 : std::min(24.0, p.dynThrDb);
    // A knob of 1.7 becomes 1, -0.2 becomes 0, and NaN becomes the neutral 0.5.
    for (double* knob : {&p.dynAtk, &p.dynRel})
    {
        if (!std::isfinite(*knob))
            *knob = 0.5;
        *knob = std::min(1.0, *knob);
        if (*knob < 0.0)
            *knob = 0.0;
    }
    return p;
}

// setParams drops an update that this calls equal, so a field added to the settings must be
// compared here or changes to it alone are lost.
bool Band::sameParams(const BandParams& a, const BandParams& b)
{
    if (a.on != b.on || a.type != b.type || a.swept != b.swept || a.bypass != b.bypass || a.dynOn != b.dynOn
        || bitwiseDiffers(a.dynRangeDb, b.dynRangeDb) || bitwiseDiffers(a.dynThrDb, b.dynThrDb)
        || a.dynThrAuto != b.dynThrAuto || bitwiseDiffers(a.dynAtk, b.dynAtk) || bitwiseDiffers(a.dynRel, b.dynRel))
        return false;
    for (std::size_t i = 0; i < a.lanes.size(); ++i)
    {
        const LaneParams& x = a.lanes[i];
        const LaneParams& y = b.lanes[i];
        if (x.on != y.on || bitwiseDiffers(x.freq, y.freq) || bitwiseDiffers(x.Q, y.Q) || bitwiseDiffers(x.gainDb, y.gainDb)
            || x.slope != y.slope || x.bypass != y.bypass)
            return false;
    }
    return true;
}

void Band::setParams(const BandParams& incoming)
{
    const BandParams next = sanitized(incoming, rate_);
    // There is no earlier sound to glide from, so the smoothers jump to the first settings.
    if (!hasParams_)
    {
        params_ = next;
        snapAll();
        hasParams_ = true;
        redesignPending_ = true;
        return;
    }
    if (sameParams(next, params_))
        return;

    const BandParams old = params_;
    // Collects whether the static filters need a new design. Changes to the dynamics fields alone
    // do not count, and neither do new values on a lane that was silent; switching a lane or
    // changing its slope does.
    bool audible = old.type != next.type || old.on != next.on || old.swept != next.swept || old.bypass != next.bypass;
    std::array<bool, 5> wasAudible{};
    for (int lane = 0; lane < 5; ++lane)
    {
        const LaneParams& o = old.lanes[static_cast<std::size_t>(lane)];
        const LaneParams& n = next.lanes[static_cast<std::size_t>(lane)];
        wasAudible[static_cast<std::size_t>(lane)] = old.on && !old.bypass && o.on && !o.bypass;
        if (o.on != n.on || o.bypass != n.bypass || o.slope != n.slope)
            audible = true;
        else if (wasAudible[static_cast<std::size_t>(lane)]
                 && (bitwiseDiffers(o.freq, n.freq) || bitwiseDiffers(o.Q, n.Q) || bitwiseDiffers(o.gainDb, n.gainDb)))
            audible = true;
    }
    // Must precede the loop below: active() reads params_, and the glide decision needs the new
    // settings beside the saved old ones.
    params_ = next;
    for (int lane = 0; lane < 5; ++lane)
    {
        const LaneParams& n = next.lanes[static_cast<std::size_t>(lane)];
        // A lane glides only if it was heard before and still is. One that has just been switched
        // on starts at its new values instead of sweeping up from stale ones.
        const bool glide = active() && wasAudible[static_cast<std::size_t>(lane)] && laneAudible(lane);
        Smoother& f = smootherOf(lane, Smoothed::frequency);
        Smoother& q = smootherOf(lane, Smoothed::q);
        Smoother& g = smootherOf(lane, Smoothed::gain);
        if (glide)
        {
            f.target = n.freq;
            q.target = n.Q;
            g.target = n.gainDb;
        }
        else
        {
            f.snap(n.freq);
            q.snap(n.Q);
            g.snap(n.gainDb);
        }
    }
    if (audible)
        redesignPending_ = true;
}

// Uses the smoothers' current values, not their targets, so each bell stays on its lane's static
// filter while that glides.
void Band::updateDynamicBells()
{
    updateBell(bell0_, bellCache0_, dynamicGain0_, freq0_.current, q0_.current);
    for (LaneBlock& lane : lanes_)
        updateBell(lane.bell, lane.bellCache, lane.dynamicGainDb, lane.freq.current, lane.q.current);
}

void Band::advanceSmoothing(bool activeProcessing)
{
    // With every smoother at rest, nothing moving, no dynamics and nothing processed, the step
    // changes nothing.
    if (smoothersAtRest_ && !moving_ && !params_.dynOn && !activeProcessing)
        return;
    bool atRest = true;
    for (int lane = 0; lane < 5; ++lane)
        for (const Smoothed which : kSmoothed)
        {
            Smoother& s = smootherOf(lane, which);
            s.advance();
            atRest = atRest && s.atRest();
        }
    // Has to follow the loop, because smootherOf clears the flag each time it hands out a
    // smoother.
    smoothersAtRest_ = atRest;
    bool moving = false;
    for (int lane = 0; lane < 5 && !moving; ++lane)
    {
        // A lane that is not heard may still be gliding, but that is no reason to redesign.
        if (!laneAudible(lane))
            continue;
        for (const Smoothed which : kSmoothed)
        {
            const Smoother& s = smootherAt(lane, which);
            if (std::fabs(s.current - s.target) > 1e-7)
                moving = true;
        }
    }
    // Testing the previous moving_ as well gives one more redesign after motion ends, so the
    // design matches the final values and not those of the step before.
    if (moving || moving_)
    {
        redesign();
        moving_ = moving;
    }
    if (params_.dynOn)
        updateDynamicBells();
    if (activeProcessing)
        flushStates(false);
}

// Zeroes the states of filters that ran in the previous block and will not run in this one, so
// that they restart from silence and not from an old tail. The live counts make it a one-time job:
// if lane 0 stops on two channels, the count goes from 2 to 0, both are cleared, and the next
// block finds nothing to do.
void Band::retireStates(bool lane0Active, const std::array<bool, 5>& laneActive)
{
    const bool swept = sweptMode();
    const int sections = lane0Active && !swept ? channels_ : 0;
    const int sweptLive = lane0Active && swept ? channels_ : 0;
    // Swept mode makes sections 0, so the bell of lane 0 is retired there even with dynamics on.
    const int bell = params_.dynOn ? sections : 0;
    for (int c = sections; c < liveSections_; ++c)
        for (auto& section : slots0_)
            section[static_cast<std::size_t>(c)].s1 = section[static_cast<std::size_t>(c)].s2 = 0.0f;
    for (int c = sweptLive; c < liveSwept_; ++c)
        swept_.ic1[static_cast<std::size_t>(c)] = swept_.ic2[static_cast<std::size_t>(c)] = 0.0f;
    for (int c = bell; c < liveBell_; ++c)
        bell0_.ic1[static_cast<std::size_t>(c)] = bell0_.ic2[static_cast<std::size_t>(c)] = 0.0f;
    liveSections_ = sections;
    liveSwept_ = sweptLive;
    liveBell_ = bell;
    for (int lane = 1; lane <= 4; ++lane)
    {
        const auto k = static_cast<std::size_t>(lane - 1);
        LaneBlock& block = lanes_[k];
        const bool now = laneActive[static_cast<std::size_t>(lane)];
        const bool bellLive = now && params_.dynOn;
        if (wasActive_[k] && !now)
            for (SectionSlot& s : block.slots)
                s.s1 = s.s2 = 0.0f;
        if (bellWasLive_[k] && !bellLive)
            block.bell.ic1[0] = block.bell.ic2[0] = 0.0f;
        wasActive_[k] = now;
        bellWasLive_[k] = bellLive;
    }
}

bool Band::process(float* const* channels, int channelCount, int frames)
{
    if (channelCount < 0 || frames < 0 || !prepared_ || channelCount > channels_)
        return false;
    std::array<bool, 5> laneActive{};
    laneActive[0] = laneAudible(0);
    // Left, right, mid and side exist only for a pair, so with another channel count these lanes
    // count as inactive and their states are retired.
    for (int lane = 1; lane <= 4; ++lane)
        laneActive[static_cast<std::size_t>(lane)] = laneAudible(lane) && channelCount == 2;
    // Returns before retireStates, so an empty block changes no state.
    if (frames == 0)
        return true;
    retireStates(laneActive[0], laneActive);
    if (redesignPending_)
    {
        redesign();
        redesignPending_ = false;
        // Makes the next grid point redesign again even if the smoothers have already arrived.
        moving_ = true;
    }
    // Dynamic gains written since the last call take effect at the start of this block, even when
    // it starts between grid points.
    if (params_.dynOn)
        updateDynamicBells();
    const bool anyActive = std::find(laneActive.begin(), laneActive.end(), true) != laneActive.end();
    int done = 0;
    while (done < frames)
    {
        if (chunkPosition_ == 0)
            advanceSmoothing(anyActive);
        // Cuts the block at grid points, so smoothing does not depend on the block size. With 100
        // frames and position 40 the chunks are 24, 64 and 12 frames, and the position ends at 12.
        const int length = std::min(frames - done, kGrid - chunkPosition_);
        if (anyActive)
            processChunk(channels, channelCount, done, length, laneActive);
        done += length;
        chunkPosition_ = (chunkPosition_ + length) % kGrid;
    }
    // At the end of a block only states that are not finite are cleared; tiny ones wait for the
    // next active grid point.
    flushStates(true);
    return true;
}

// Runs the lanes one after another on the same buffers, so left and right see the output of lane
// 0, and mid and side see that of left and right. Coefficients stay fixed within a chunk.
void Band::processChunk(float* const* channels, int channelCount, int offset, int length, const std::array<bool, 5>& laneActive)
{
    const bool dyn = params_.dynOn;
    if (laneActive[0])
    {
        // Two channels run side by side in one loop: each channel's filters are a chain of
        // dependent steps, and two independent chains keep the processor busy where one waits.
        // Each channel's operations and their order are unchanged (one buffer given for both
        // channels runs twice, one channel after the other, as before).
        if (sweptMode() && channelCount == 2 && channels[0] != channels[1])
        {
            float* x0 = channels[0] + offset;
            float* x1 = channels[1] + offset;
            for (int i = 0; i < length; ++i)
            {
                const float v0 = svfStep(swept_.coefficients, swept_.ic1[0], swept_.ic2[0], x0[i]);
                const float v1 = svfStep(swept_.coefficients, swept_.ic1[1], swept_.ic2[1], x1[i]);
                x0[i] = v0;
                x1[i] = v1;
            }
        }
        else if (sweptMode())
        {
            for (int c = 0; c < channelCount; ++c)
            {
                float* x = channels[c] + offset;
                const auto k = static_cast<std::size_t>(c);
                for (int i = 0; i < length; ++i)
                    x[i] = svfStep(swept_.coefficients, swept_.ic1[k], swept_.ic2[k], x[i]);
            }
        }
        else if (channelCount == 2 && channels[0] != channels[1])
        {
            const int count = designed0_.count;
            float* x0 = channels[0] + offset;
            float* x1 = channels[1] + offset;
            for (int i = 0; i < length; ++i)
            {
                float v0 = x0[i];
                float v1 = x1[i];
                for (int s = 0; s < count; ++s)
                {
                    // Slots are indexed by section first and channel second, so the two channels'
                    // states for one section lie side by side.
                    std::array<SectionSlot, 16>& slot = slots0_[static_cast<std::size_t>(s)];
                    v0 = runSection(slot[0], v0);
                    v1 = runSection(slot[1], v1);
                }
                if (dyn)
                {
                    v0 = svfStep(bell0_.coefficients, bell0_.ic1[0], bell0_.ic2[0], v0);
                    v1 = svfStep(bell0_.coefficients, bell0_.ic1[1], bell0_.ic2[1], v1);
                }
                x0[i] = v0;
                x1[i] = v1;
            }
        }
        else
        {
            const int count = designed0_.count;
            for (int c = 0; c < channelCount; ++c)
            {
                float* x = channels[c] + offset;
                const auto k = static_cast<std::size_t>(c);
                for (int i = 0; i < length; ++i)
                {
                    float v = x[i];
                    for (int s = 0; s < count; ++s)
                        v = runSection(slots0_[static_cast<std::size_t>(s)][k], v);
                    if (dyn)
                        v = svfStep(bell0_.coefficients, bell0_.ic1[k], bell0_.ic2[k], v);
                    x[i] = v;
                }
            }
        }
    }
    if (channelCount != 2)
        return;
    // Same order as in lane 0: the static sections, then the dynamic bell. A lane carries one
    // signal, hence bell state 0.
    auto runLane = [dyn](LaneBlock& lane, float v) {
        for (int s = 0; s < lane.designed.count; ++s)
            v = runSection(lane.slots[static_cast<std::size_t>(s)], v);
        if (dyn)
            v = svfStep(lane.bell.coefficients, lane.bell.ic1[0], lane.bell.ic2[0], v);
        return v;
    };
    float* left = channels[0] + offset;
    float* right = channels[1] + offset;
    if (laneActive[1])
        for (int i = 0; i < length; ++i)
            left[i] = runLane(lanes_[0], left[i]);
    if (laneActive[2])
        for (int i = 0; i < length; ++i)
            right[i] = runLane(lanes_[1], right[i]);
    // Adds only what each filter changed, so an inactive mid or side lane contributes exactly 0
    // and causes no rounding. With l = 1 and r = 0, mid and side are 0.5; a mid filter that halves
    // its input gives dM = -0.25, so left becomes 0.75 and right -0.25.
    if (laneActive[3] || laneActive[4])
        for (int i = 0; i < length; ++i)
        {
            const float l = left[i];
            const float r = right[i];
            const float mid = (l + r) * 0.5f;
            const float side = (l - r) * 0.5f;
            const float dM = laneActive[3] ? runLane(lanes_[2], mid) - mid : 0.0f;
            const float dS = laneActive[4] ? runLane(lanes_[3], side) - side : 0.0f;
            left[i] = (dM + dS) + l;
            right[i] = (dM - dS) + r;
        }
}

// Visits the filters that the present mode uses: bells with dynamics on, the swept filter or the
// sections of lane 0, and the designed sections of the other lanes. It covers the prepared
// channels, even if the last call passed fewer.
void Band::flushStates(bool onlyNonFinite)
{
    const bool dyn = params_.dynOn;
    if (dyn)
    {
        for (int c = 0; c < liveBell_; ++c)
            flushPair(bell0_.ic1[static_cast<std::size_t>(c)], bell0_.ic2[static_cast<std::size_t>(c)], onlyNonFinite);
        for (LaneBlock& lane : lanes_)
            flushPair(lane.bell.ic1[0], lane.bell.ic2[0], onlyNonFinite);
    }
    if (sweptMode())
    {
        for (int c = 0; c < channels_; ++c)
            flushPair(swept_.ic1[static_cast<std::size_t>(c)], swept_.ic2[static_cast<std::size_t>(c)], onlyNonFinite);
    }
    else
    {
        for (int s = 0; s < designed0_.count; ++s)
            for (int c = 0; c < channels_; ++c)
            {
                SectionSlot& slot = slots0_[static_cast<std::size_t>(s)][static_cast<std::size_t>(c)];
                flushPair(slot.s1, slot.s2, onlyNonFinite);
            }
    }
    for (LaneBlock& lane : lanes_)
        for (int s = 0; s < lane.designed.count; ++s)
            flushPair(lane.slots[static_cast<std::size_t>(s)].s1, lane.slots[static_cast<std::size_t>(s)].s2, onlyNonFinite);
}

} // namespace korvane::eq
