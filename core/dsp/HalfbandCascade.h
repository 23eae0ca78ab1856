#pragma once

#include "core/dsp/HalfbandPlan.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace korvane::dsp {

/** Oversampling by a power of two, 2..64, built from 1 to 6 stages that each double the rate,
    for 1 to 16 planar channels.

    A plain record: `prepare` sizes and designs it once; `up` and `down` then run on blocks of
    any size without allocating (internally in blocks of 64 base frames, so the scratch stays
    small) and keep each channel's rings between calls. Up and down hold separate rings and are
    called in pairs over the same frames. */
struct HalfbandCascade
{
    /** The plan the cascade was prepared with (named apart from the static `plan`). */
    HalfbandPlan preparedPlan;
    /** Stage 0: A rounded up to a multiple of 4; stage k >= 1: the 2 g_k + 2 odd taps rounded
        up to a multiple of 4. */
    std::array<std::int32_t, 6> branchLength{};
    /** Element 0: 2A rounded up to a multiple of 4 (the stage-0 prototype); the others 0. */
    std::array<std::int32_t, 6> decimationLength{};
    /** Element k: start of stage k's interpolation table in `coefficients`; element 6 + k: start
        of its decimation table. */
    std::array<std::int64_t, 12> coefficientOffset{};
    /** Within one channel's state: element k the stage's interpolation ring, 6 + k its
        decimation ring, 12 + k its centre-tap ring (stages >= 1). */
    std::array<std::int64_t, 18> stateOffset{};
    /** Length of `coefficients`. */
    std::int64_t coefficientCount = 0;
    /** Floats of state per channel. */
    std::int64_t statePerChannel = 0;
    /** Channels served, 1..16. */
    std::int32_t channels = 0;
    /** All filter tables. */
    std::vector<float> coefficients;
    /** channels x statePerChannel floats of rings. */
    std::vector<float> state;
    /** (factor / 2) x 128 floats: two halves for the stages between input and output. */
    std::vector<float> scratch;
    /** Per channel and stage: interpolation, decimation and centre ring positions. */
    std::vector<std::int32_t> positions;

    /** The plan for a factor and a rate, or nothing unless 8000 <= rate <= 3000000 and factor is
        a power of two in 2..64 (and some phase-flag mask makes the round trip whole frames). */
    static std::optional<HalfbandPlan> plan(std::int32_t factor, double rate);

    /** Sets the size and layout fields for a plan and a channel count without allocating. */
    static void layOut(HalfbandCascade& record, const HalfbandPlan& plan, std::int32_t channels);

    /** Plans, sizes, designs and clears the record. False, record untouched, unless the plan
        succeeds and channels is 1..16. */
    static bool prepare(HalfbandCascade& record, std::int32_t factor, std::int32_t channels,
                        double rate);

    /** Fills `coefficients` from the plan and layout, with the core's deterministic sine. */
    static void design(HalfbandCascade& record);

    /** Interpolates `frames` base frames of each channel in[c] into frames x factor samples at
        out[c]. Runs min(channels, record.channels) channels; nothing for none or no frames. */
    static void up(HalfbandCascade& record, const float* const* in, std::int32_t channels,
                   std::int32_t frames, float* const* out);

    /** Decimates frames x factor samples of each channel in[c] into `frames` base frames at
        out[c], with the same channel and frame rules as `up`. */
    static void down(HalfbandCascade& record, const float* const* in, std::int32_t channels,
                     std::int32_t frames, float* const* out);

    /** Zeroes all rings and positions; the coefficients stay. */
    static void clear(HalfbandCascade& record);

    /** Zeroes one channel's rings and positions when the channel is within the record. */
    static void clearChannel(HalfbandCascade& record, std::int32_t channel);
};

} // namespace korvane::dsp
