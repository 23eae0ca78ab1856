// The coefficient side of a band: preparation, clearing and the redesign of its lanes.
#include "core/eq/Band.h"

#include "core/eq/FilterDesign.h"

#include <cmath>

namespace korvane::eq {
namespace {

// Same value as BandType::tilt, the one type sweptMode refuses outright.
constexpr int kSweptTilt = 8;

void clearSlots(SectionSlot* slots, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        slots[i].s1 = slots[i].s2 = 0.0f;
}

void clearSvf(SvfBlock& b)
{
    b.ic1.fill(0.0f);
    b.ic2.fill(0.0f);
}

// Leaves the slot's s1 and s2 alone, so new coefficients can take over in mid-signal without
// dropping the filter's memory.
void load(SectionSlot& slot, const Biquad& s)
{
    slot.b0 = s.b0;
    slot.b1 = s.b1;
    slot.b2 = s.b2;
    slot.a1 = s.a1;
    slot.a2 = s.a2;
}

// NaN equals nothing, itself included, so a cache key filled with it cannot match any settings by
// ==.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

Band::Band()
{
    designed0_.count = 1;
    for (LaneBlock& lane : lanes_)
        lane.designed.count = 1;
}

// Drops prepared_ first, so a refused call leaves the band unprepared. The rate must be finite, at
// most 3 MHz and at least about 20.4 Hz (0.49 x rate >= 10).
bool Band::prepare(int channels, double rate, double smoothingMs)
{
    prepared_ = false;
    if (!std::isfinite(rate) || rate > 3000000.0 || !(0.49 * rate >= 10.0))
        return false;
    rate_ = rate;
    if (channels < 1 || channels > 16)
        return false;
    channels_ = channels;
    const double seconds = smoothingMs * 0.001;
    // One-pole decay per sample: 30 ms at 48000 Hz spans 1440 samples, giving exp(-1/1440), about
    // 0.9993. Zero or negative smoothing gives 0 and avoids the division.
    const double coefficient = (seconds > 0.0 && rate > 0.0) ? std::exp(-1.0 / (rate * seconds)) : 0.0;
    for (int lane = 0; lane < 5; ++lane)
        for (const Smoothed which : kSmoothed)
        {
            Smoother& s = smootherOf(lane, which);
            s.rate = rate;
            s.coefficient = coefficient;
            s.cachedSteps = 0;
        }
    swept_.coefficients.sampleRate = rate;
    swept_.coefficients.channels = channels;
    bell0_.coefficients.sampleRate = rate;
    bell0_.coefficients.channels = channels;
    clearSvf(swept_);
    clearSvf(bell0_);
    for (LaneBlock& lane : lanes_)
    {
        lane.bell.coefficients.sampleRate = rate;
        lane.bell.coefficients.channels = 1;
        clearSvf(lane.bell);
    }
    // Recording the type first lets redesign see it as unchanged. snapAll has to come before
    // redesign, which designs from the smoothers' current values.
    designedType_ = params_.type;
    clearState();
    chunkPosition_ = 0;
    snapAll();
    redesign();
    prepared_ = true;
    return true;
}

// Clears signal memory, dynamic gains and live counts but keeps coefficients and parameters, so
// the current design goes on from silence.
void Band::clearState()
{
    for (auto& section : slots0_)
        clearSlots(section.data(), section.size());
    clearSvf(swept_);
    clearSvf(bell0_);
    liveSections_ = liveSwept_ = liveBell_ = 0;
    wasActive_.fill(false);
    bellWasLive_.fill(false);
    dynamicGain0_ = 0.0;
    bellCache0_ = {kNaN, kNaN, kNaN};
    for (LaneBlock& lane : lanes_)
    {
        clearSlots(lane.slots.data(), lane.slots.size());
        clearSvf(lane.bell);
        lane.dynamicGainDb = 0.0;
        lane.bellCache = {kNaN, kNaN, kNaN};
    }
}

// Rebuilds the coefficients of all five lanes from the smoothed values. Filter states survive when
// only the values moved and are cleared when the structure changed. An inaudible lane ends with a
// count of 0.
void Band::redesign()
{
    const std::int32_t previousType = designedType_;
    designedType_ = params_.type;
    const bool typeKept = previousType == params_.type;

    const bool a0 = laneAudible(0);
    const bool swept = sweptMode();
    Cascade cascade;
    if (a0)
    {
        BandParams copy = params_;
        copy.lanes[0].freq = freq0_.current;
        copy.lanes[0].Q = q0_.current;
        copy.lanes[0].gainDb = gain0_.current;
        // The effective mode, which can be false even when params_.swept is set.
        copy.swept = swept;
        designLane(cascade, copy, rate_);
    }
    // States belong to one particular section layout; carried into another count, type or mode
    // they would feed unrelated values into the new filter.
    if (!(cascade.count == designed0_.count && swept == designedSwept0_ && typeKept && a0 == designedActive0_))
    {
        for (auto& section : slots0_)
            clearSlots(section.data(), section.size());
        clearSvf(swept_);
    }
    designed0_.count = cascade.count;
    designedSwept0_ = swept;
    designedActive0_ = a0;
    for (int j = 0; j < cascade.count; ++j)
    {
        const auto k = static_cast<std::size_t>(j);
        designed0_.sections[k] = cascade.sections[k];
        // Lane 0 filters every channel, so each channel has its own slot with the same
        // coefficients; lanes 1 to 4 use one slot per section.
        for (int c = 0; c < channels_; ++c)
            load(slots0_[k][static_cast<std::size_t>(c)], cascade.sections[k]);
    }
    if (a0 && swept)
        designSvf(swept_.coefficients, params_.type, freq0_.current, q0_.current, gain0_.current);

    // Lane n lives in lanes_[n - 1]. Its settings are handed to designLane in position 0 of a
    // copy, leaving params_ untouched.
    for (int lane = 1; lane <= 4; ++lane)
    {
        LaneBlock& block = lanes_[static_cast<std::size_t>(lane - 1)];
        const bool ak = laneAudible(lane);
        Cascade c;
        if (ak)
        {
            BandParams copy = params_;
            copy.lanes[0] = params_.lanes[static_cast<std::size_t>(lane)];
            copy.lanes[0].freq = block.freq.current;
            copy.lanes[0].Q = block.q.current;
            copy.lanes[0].gainDb = block.gain.current;
            copy.swept = false;
            designLane(c, copy, rate_);
        }
        if (!(c.count == block.designed.count && typeKept && ak == block.designedActive))
            clearSlots(block.slots.data(), block.slots.size());
        block.designed.count = c.count;
        block.designedActive = ak;
        for (int j = 0; j < c.count; ++j)
        {
            const auto k = static_cast<std::size_t>(j);
            block.designed.sections[k] = c.sections[k];
            load(block.slots[k], c.sections[k]);
        }
    }
}

// Follows the same order as prepare, clear, snap, then redesign, and drops pending work so that
// nothing from before the reset is applied later.
void Band::resetToApplied()
{
    clearState();
    chunkPosition_ = 0;
    snapAll();
    redesign();
    redesignPending_ = false;
    moving_ = false;
    hasParams_ = false;
}

bool Band::laneAudible(int lane) const
{
    const LaneParams& l = params_.lanes[static_cast<std::size_t>(lane)];
    return active() && l.on && !l.bypass;
}

bool Band::sweptMode() const
{
    if (params_.type == kSweptTilt || !params_.swept)
        return false;
    // Only `on` counts here: a lane that is on but bypassed is inaudible, yet it still ends swept
    // mode.
    for (int lane = 1; lane <= 4; ++lane)
        if (params_.lanes[static_cast<std::size_t>(lane)].on)
            return false;
    return true;
}

} // namespace korvane::eq
