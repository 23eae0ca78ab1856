#pragma once

#include "core/eq/Band.h"
#include "core/eq/Biquad.h"
#include "core/mastering/stereo/Crossover.h"

#include <cstdint>

namespace korvane::mastering {

/** The chain's stereo stage. It splits a stereo block into mid and side and works on the side
    only: mono bass scales the side's low band below a crossover by `lowWidth` (0 makes the low
    end mono), and stereo air lifts the side above a corner with a 0..6 dB high shelf. It also
    sums the air-band energy of the mid and of the side before and after it, for the landing
    solver. Settings fade over 20 ms and frequencies glide with a 30 ms time constant stepped
    every 64 frames; between a prepare or reset and the first block they jump.

    A plain record that owns no heap memory; every operation is allocation-free. */
struct MidSideStage
{
    /** A one-pole approach of a frequency to its target, stepped every 64 frames. */
    using Glide = korvane::eq::Smoother;

    /** A linear fade of a float setting. */
    struct Ramp
    {
        float current = 0.0f;
        float target = 0.0f;
        float step = 0.0f;
        /** Frames left. */
        std::int32_t remaining = 0;
        /** Frames per fade. */
        std::int32_t length = 0;

        /** True while frames are left. */
        bool running() const { return remaining > 0; }
        /** The value for the next frame, advancing the fade. */
        float next();
        /** Starts a full-length fade to v unless v equals the target within float precision. */
        void retarget(float v);
        /** Current and target jump to v. */
        void jump(float v);
    };

    double rate = 48000.0;
    bool prepared = false;
    /** No audio has been processed since the last prepare or reset. */
    bool fresh = true;
    /** Both halves bypassed. */
    bool bypass = false;
    /** The mono-bass crossover frequency, clamped. */
    float monoBassHz = 120.0f;
    /** Width kept below the crossover, 0..1. */
    float lowWidth = 0.0f;
    /** The frequency the crossover was last designed for; -1 after prepare. */
    float designedMonoBassHz = -1.0f;
    bool monoBassEnabled = false;
    /** The crossover's states have been cleared while the mono-bass path is out. */
    bool monoBassAsleep = false;
    Glide monoBassGlide;
    Glide airGlide;
    /** airGlide's current value as float. */
    float airHzNow = 6000.0f;
    Crossover monoBassCrossover;
    /** Frames since the last 64-frame boundary, 0..63. */
    std::int32_t blockPhase = 0;
    Ramp widthRamp;
    /** The dry share of the side: 1 takes the mono-bass path out, 0 puts it fully in. */
    Ramp bypassRamp;
    bool airEnabled = false;
    /** The shelf states have been cleared while the shelf is idle. */
    bool airAsleep = false;
    /** The stereo-air corner, clamped. */
    float airHz = 6000.0f;
    /** The stereo-air gain, 0..6 dB. */
    float airGainDb = 0.0f;
    /** The gain and frequency the shelf was last designed for; -1 after reset. */
    float designedAirGainDb = -1.0f;
    float designedAirHz = -1.0f;
    korvane::eq::Biquad airShelf;
    float shelfS1 = 0.0f;
    float shelfS2 = 0.0f;
    Ramp airGainRamp;
    /** Air-band meters of the mid, of the side before and of the side after the stage. */
    Crossover midAirMeter;
    Crossover sideInAirMeter;
    Crossover sideOutAirMeter;
    /** Sums of squares of those meters' high outputs. */
    double midAirEnergy = 0.0;
    double sideInAirEnergy = 0.0;
    double sideOutAirEnergy = 0.0;
    std::int64_t meteredFrames = 0;

    /** Prepares for 1 or 2 channels (false otherwise); a rate that is not a positive finite
        number becomes 48000. Ends with `reset`. */
    bool prepare(std::int32_t channels, double sampleRate);

    /** Returns to the state after prepare with the current settings. */
    void reset();

    /** Mono bass on or off, its crossover (clamped to 20 .. 0.45 x rate) and width. Non-finite
        values are ignored. */
    void setMonoBass(bool enabled, float frequencyHz, float width);

    /** The width kept below the crossover, clamped to 0..1; a non-finite value is ignored. */
    void setLowWidth(float width);

    /** Stereo air on or off, its corner (clamped to 3000 .. min(12000, 0.45 x rate)) and gain
        (clamped to 0..6 dB). Non-finite values are ignored. */
    void setStereoAir(bool enabled, float frequencyHz, float gainDb);

    /** Bypasses both halves (faded). */
    void setBypass(bool b);

    /** Processes `frames` frames of `channelCount` channels in place; only two channels are
        touched (one passes untouched while time advances). False for negative counts, more than
        two channels or an unprepared stage. */
    bool process(float* const* channels, std::int32_t channelCount, std::int32_t frames);

    /** Advances fades, glides and the 64-frame phase as if `frames` frames had passed. */
    void skip(std::int32_t frames);

    /** Redesigns the mono-bass crossover when the glide's float value moved; states stay. */
    void designMonoBass();

    /** Designs the three meters at airHz and clears their states and the energies. */
    void designAirMeters();

private:
    float bypassTarget() const;
    void moveRamp(Ramp& r, float v);
    void sleepMonoBass();
    void sleepShelf();
    void flushShelf(bool onlyNonFinite);
    float clampedAirHz(float hz) const;
};

} // namespace korvane::mastering
