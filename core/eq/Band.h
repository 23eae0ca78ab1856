#pragma once

#include "core/eq/BandParams.h"
#include "core/eq/Biquad.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace korvane::eq {

/** One gliding lane value: a one-pole smoother stepped on the 64-frame grid. */
struct Smoother
{
    double rate = 0.0;
    /** Per-frame pole. */
    double coefficient = 0.0;
    double current = 0.0;
    double target = 0.0;
    std::int32_t cachedSteps = 0;
    /** coefficient raised to cachedSteps. */
    double cachedPower = 0.0;

    /** Jumps to v at once. */
    void snap(double v) { current = target = v; }

    /** One step of the 64-frame grid towards the target (C library pow, cached); NaN values
        and a reached target stay. */
    void advance()
    {
        if (!atRest())
            glide();
    }

    /** NaN values and a reached target do not move. */
    bool atRest() const { return std::isnan(current) || std::isnan(target) || current == target; }

    /** The step of `advance` once the value is known to move. */
    void glide();
};

/** One second-order section of one channel: double coefficients, float states. */
struct SectionSlot
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    float s1 = 0.0f, s2 = 0.0f;
};

/** A state-variable filter for up to 16 channels. */
struct SvfBlock
{
    SvfCoefficients coefficients{44100.0, 2, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0};
    std::array<float, 16> ic1{};
    std::array<float, 16> ic2{};
};

/** One of lanes 1 to 4: one channel (left, right, mid or side). */
struct LaneBlock
{
    Smoother freq, q, gain;
    std::array<SectionSlot, 8> slots{};
    Cascade designed{};
    bool designedActive = false;
    SvfBlock bell{};
    double dynamicGainDb = 0.0;
    std::array<double, 3> bellCache{std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::quiet_NaN()};
};

/** Runtime state of one EQ band: lane 0 on every channel with one design, and with exactly two
    channels lanes 1 to 4 on left, right, mid and side. Values glide in 30 ms on a 64-frame grid and
    the sections are redesigned at the grid points while they move. Allocation-free. */
class Band
{
public:
    Band();

    /** Prepares for `channels` (1..16) at `rate`, with smoothers of `smoothingMs`; false for a rate
        that is not finite, above 3 MHz or with 0.49 x rate below 10 (nothing stored), or a channel
        count outside 1..16 (the rate is then stored). */
    bool prepare(int channels, double rate, double smoothingMs);

    /** Zeroes every filter state, live channel count, previous-block flag and dynamic gain, and
        forgets the bell caches. Parameters, smoothers and designs stay. */
    void clearState();

    /** Designs every audible lane from the smoothers' current values; a lane's states are kept
        unless its structure (section count, activity, swept mode, band type) changed. */
    void redesign();

    /** Applies new settings: sanitised, snapped the first time, gliding where a lane stays
        audible, redesigned when something audible changed. */
    void setParams(const BandParams& params);

    /** Filters frames [0, frames) of each channel in place; false (nothing done) for negative
        counts, an unprepared band or more channels than prepared. */
    bool process(float* const* channels, int channelCount, int frames);

    /** Recomputes the dynamic bells whose gain, frequency or Q changed. */
    void updateDynamicBells();

    /** Clears states and the grid position, snaps every smoother to the applied settings, redesigns
        and clears the pending, moving and has-parameters flags (the bank's reset). */
    void resetToApplied();

    /** The settings clamped and repaired against `rate`. */
    static BandParams sanitized(const BandParams& params, double rate);

    /** True when every field of a and b is equal. */
    static bool sameParams(const BandParams& a, const BandParams& b);

    /** The applied settings. */
    const BandParams& params() const { return params_; }

    /** Dynamic gain of lane 0..4 in dB, written by the band's dynamics. */
    double& dynamicGainDb(int lane) { return lane == 0 ? dynamicGain0_ : lanes_[static_cast<std::size_t>(lane - 1)].dynamicGainDb; }

    /** Designed sections of lane 0..4 (for inspection). */
    const Cascade& designed(int lane) const { return lane == 0 ? designed0_ : lanes_[static_cast<std::size_t>(lane - 1)].designed; }

    /** The three values of a lane that glide, each through a smoother of its own. */
    enum class Smoothed : int {
        frequency = 0,
        q = 1,
        gain = 2,
    };

    /** Smoother of lane 0..4. */
    const Smoother& smoother(int lane, Smoothed which) const;

    /** Whether the band is prepared. */
    bool prepared() const { return prepared_; }

private:
    /** Each lane's smoothers in the order they are stepped. */
    static constexpr std::array<Smoothed, 3> kSmoothed{Smoothed::frequency, Smoothed::q, Smoothed::gain};

    bool active() const { return params_.on && !params_.bypass; }
    bool laneAudible(int lane) const;
    bool sweptMode() const;
    /** The smoother to change; every change goes through here, which forgets that all were at
        rest. */
    Smoother& smootherOf(int lane, Smoothed which);
    /** The smoother to read. */
    const Smoother& smootherAt(int lane, Smoothed which) const;
    void snapAll();
    void advanceSmoothing(bool activeProcessing);
    void retireStates(bool lane0Active, const std::array<bool, 5>& laneActive);
    void processChunk(float* const* channels, int channelCount, int offset, int length, const std::array<bool, 5>& laneActive);
    void flushStates(bool onlyNonFinite);

    BandParams params_{};
    double rate_ = 44100.0;
    std::int32_t channels_ = 2;
    bool prepared_ = false;
    bool redesignPending_ = true;
    bool moving_ = false;
    /** Every smoother was at rest (at its target or NaN) after the last smoothing step, and none
        changed since. */
    bool smoothersAtRest_ = false;
    bool hasParams_ = false;
    std::int32_t chunkPosition_ = 0;
    std::int32_t designedType_ = 0;
    std::int32_t liveSections_ = 0;
    std::int32_t liveSwept_ = 0;
    std::int32_t liveBell_ = 0;
    std::array<bool, 4> wasActive_{};
    std::array<bool, 4> bellWasLive_{};

    Smoother freq0_, q0_, gain0_;
    std::array<std::array<SectionSlot, 16>, 8> slots0_{};
    Cascade designed0_{};
    bool designedActive0_ = false;
    bool designedSwept0_ = false;
    SvfBlock swept_{};
    SvfBlock bell0_{};
    double dynamicGain0_ = 0.0;
    std::array<double, 3> bellCache0_{std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::quiet_NaN()};

    std::array<LaneBlock, 4> lanes_{};
};

} // namespace korvane::eq
