#pragma once

#include "core/eq/Band.h"

#include <array>
#include <cstdint>
#include <vector>

namespace korvane::eq {

/** The chain's EQ stage: 24 bands run in index order, and the key buffer into which the chain
    copies the stage's input for the bands' dynamics detectors. The chain counts it as a fixed
    339,072-byte block; the bands own nothing on the heap. */
class Bank
{
public:
    /** The block size the chain's storage count charges for the bank. */
    static constexpr std::uint64_t kAccountedBytes = 339072;
    /** Number of bands. */
    static constexpr int kBands = 24;

    /** Prepares every band for `channels` (1..16) at `rate` with 30 ms smoothing and a key buffer
        of channels x maxBlock floats; false for a rate that is not finite, above 3 MHz or with
        0.49 x rate below 10, or a channel count outside 1..16. */
    bool prepare(int maxBlock, unsigned channels, double rate);

    /** Clears the key and every band's states, snaps every band to its applied settings and
        redesigns it; the next setParams of each band snaps. */
    void reset();

    /** Clears every band's filter states and dynamic gains and the key, keeping parameters and
        smoothers (the chain's clearing of the EQ state). */
    void clearState();

    /** Band i (0..23). */
    Band& band(int i) { return bands_[static_cast<std::size_t>(i)]; }

    /** Runs the 24 bands in order over frames [0, frames) in place; false when a band refuses. */
    bool process(float* const* channels, int channelCount, int frames);

    /** Copies the stage input into the key buffer for the dynamics detectors. */
    void copyKey(const float* const* channels, int channelCount, int frames);

    /** Key channel c (null beyond the prepared channels). */
    const float* key(int c) const { return keyPointers_[static_cast<std::size_t>(c)]; }
    int keyFrames() const { return keyFrames_; }
    int keyChannels() const { return keyChannels_; }
    bool prepared() const { return prepared_; }
    double rate() const { return rate_; }

private:
    double rate_ = 44100.0;
    std::int32_t channels_ = 2;
    std::array<Band, kBands> bands_{};
    std::vector<float> keyBuffer_;
    std::array<float*, 16> keyPointers_{};
    bool prepared_ = false;
    std::int32_t maxBlock_ = 0;
    std::int32_t keyFrames_ = 0;
    std::int32_t keyChannels_ = 0;
};

} // namespace korvane::eq
