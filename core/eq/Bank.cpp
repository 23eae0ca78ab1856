/*
 * Prepares, resets and runs the bands one after another on the same buffers, and holds a copy of
 * the input for their detectors. prepare must succeed before copyKey, which writes through the
 * pointers it sets up.
 */
#include "core/eq/Bank.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace korvane::eq {

bool Bank::prepare(int maxBlock, unsigned channels, double rate)
{
    prepared_ = false;
    if (!std::isfinite(rate) || channels == 0 || channels > 16 || rate > 3000000.0 || !(0.49 * rate >= 10.0))
        return false;
    rate_ = rate;
    channels_ = static_cast<std::int32_t>(channels);
    maxBlock_ = std::max(maxBlock, 0);
    keyBuffer_.assign(static_cast<std::size_t>(channels) * static_cast<std::size_t>(maxBlock_), 0.0f);
    keyPointers_.fill(nullptr);
    // Set after assign, which may move the storage. Channels lie end to end: with maxBlock 512,
    // channel 1 starts at float 512.
    for (unsigned c = 0; c < channels && maxBlock_ > 0; ++c)
        keyPointers_[c] = keyBuffer_.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(maxBlock_);
    keyFrames_ = 0;
    for (Band& b : bands_)
        if (!b.prepare(channels_, rate, 30.0))
            return false;
    reset();
    prepared_ = true;
    return true;
}

void Bank::reset()
{
    keyFrames_ = 0;
    keyChannels_ = 0;
    for (Band& b : bands_)
        b.resetToApplied();
}

void Bank::clearState()
{
    keyFrames_ = 0;
    keyChannels_ = 0;
    for (Band& b : bands_)
        b.clearState();
}

bool Bank::process(float* const* channels, int channelCount, int frames)
{
    // Bands work in place, so when one refuses, the earlier ones have already altered the audio.
    for (Band& b : bands_)
        if (!b.process(channels, channelCount, frames))
            return false;
    return true;
}

void Bank::copyKey(const float* const* channels, int channelCount, int frames)
{
    // Extra frames and channels are dropped: 700 frames into a 512-frame buffer store 512, and
    // keyFrames_ reports 512.
    const int n = std::min(frames, maxBlock_);
    const int cc = std::min(channelCount, channels_);
    for (int c = 0; c < cc; ++c)
        std::memcpy(keyPointers_[static_cast<std::size_t>(c)], channels[c], static_cast<std::size_t>(n) * sizeof(float));
    keyFrames_ = n;
    keyChannels_ = cc;
}

} // namespace korvane::eq
