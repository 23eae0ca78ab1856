#pragma once

#include "core/dynamiceq/LaneTiming.h"
#include "core/dynamiceq/LaneUnit.h"
#include "core/eq/Band.h"
#include "core/eq/BandParams.h"

#include <array>
#include <cstdint>

namespace korvane::dynamiceq {

/** Turns one EQ band into a dynamic equaliser. For each of the band's five lanes a unit listens
    to the key (the EQ stage's unprocessed input) through a band-pass at the lane's frequency and
    Q and computes a gain in dB, which the band applies through the lane's dynamic bell. A
    negative range cuts when the lane gets loud, a positive one boosts. `process` runs the band
    too, in sub-blocks of 16 frames, so gains follow the key closely. When the dynamics stop while
    a gain is not 0 dB, an armed instance runs a release tail that glides every gain to exactly
    0 dB before the bells are switched off. Allocation-free. */
class LaneDynamics
{
public:
    /** The key of every channel during a release tail run without a key. */
    static constexpr std::array<float, 16> kSilence{};

    LaneDynamics();

    /** Prepares for `channels` (1..16) at `rate` (48000 when not a positive finite number); false
        only for a channel count out of range. */
    bool prepare(std::uint32_t channels, double rate);

    /** Returns every unit to rest, and a band held by a tail to the applied dynamics switch. */
    void reset();

    /** Applies a band's dynamics settings and lane frequencies (unsanitised); detectors are
        redesigned only when a lane's frequency or Q moved by more than a relative 1e-9. */
    void setParams(const korvane::eq::BandParams& params);

    /** Processes `band` over `frames` frames of `channels` channels in place, with the dynamics
        listening to `key` (channel pointers, or null for none). False when the block was not
        fully processed. */
    bool process(float* const* audio, const float* const* key, std::int32_t channels, std::int32_t frames,
                 korvane::eq::Band& band);

    /** Allows release tails (the chain arms every instance after preparing it). */
    void arm() { armed_ = true; }

    /** Unit i (lane i). */
    const LaneUnit& unit(int i) const { return units_[static_cast<std::size_t>(i)]; }

    /** True while a release tail runs. */
    bool tailRunning() const { return tail_; }

    /** True when the dynamics ran and have not been cleared. */
    bool active() const { return active_; }

private:
    void runUnits(const float* const* key, std::int32_t keyChannels, std::int32_t frames, korvane::eq::Band& band,
                  bool release);
    bool tailPending(korvane::eq::Band& band);
    void clearUnits(korvane::eq::Band& band);
    bool runTail(float* const* audio, std::int32_t audioChannels, const float* const* key, std::int32_t keyChannels,
                 std::int32_t frames, korvane::eq::Band& band);
    void computeTimes(LaneUnit& u, double fc, double qc, const korvane::eq::BandParams& params);
    void growIdle(std::int64_t frames);
    static void applyDynOn(korvane::eq::Band& band, bool on);

    double rate_ = 48000.0;
    std::int32_t channels_ = 2;
    bool prepared_ = false;
    bool dynOn_ = false;
    double rangeDb_ = 0.0;
    double thrDb_ = -24.0;
    bool thrAuto_ = true;
    double atk_ = 0.5;
    double rel_ = 0.5;
    double knobAtk_ = 0.5;
    double knobRel_ = 0.5;
    float sign_ = 1.0f;
    bool active_ = false;
    bool armed_ = false;
    bool tail_ = false;
    korvane::eq::Band* attached_ = nullptr;
    std::int32_t liveChannels_ = 0;
    std::array<LaneUnit, 5> units_{};
    LaneTiming timing_{};
};

} // namespace korvane::dynamiceq
