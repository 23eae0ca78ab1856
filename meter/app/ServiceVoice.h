#pragma once

#include "core/mastering/limiter/Limiter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <vector>

namespace orvello::meter {

/** What a deck plays: a streaming service's gain, whether its limiter takes the peaks, and
    whether the service's version is heard or the track as it is. */
struct VoiceState
{
    /** The service's gain in dB. */
    double gainDb = 0.0;
    /** The service's limiter takes the peaks. */
    bool limits = false;
    /** Play the service's version (true) or the track as it is (false). */
    bool asService = false;
};

/**
    Plays its source as a streaming service would: the service's gain, a -1 dBTP limiter for a
    service that limits, and a blend between that version and the track as it is. Both paths are
    delayed by the limiter's latency, so switching between them never moves the sound in time;
    every change ramps over 30 ms.

    `set` belongs to the message thread; the audio operations to the device's thread. They share
    only atomics. Nothing is allocated in getNextAudioBlock.
*/
class ServiceVoice : public juce::AudioSource
{
public:
    /** A voice over `source`, which it does not own and which must outlive it. */
    explicit ServiceVoice(juce::AudioSource& source);

    /** Asks for a gain (non-finite counts as 0 dB), a limiter switch and a blend. With `snap`
        the next block jumps to them instead of ramping; a later call without `snap` does not
        cancel a pending jump. */
    void set(double gainDb, bool limits, bool asService, bool snap);

    /** Prepares the source, the limiter, the delay rings and the ramps. */
    void prepareToPlay(int samplesPerBlockExpected, double sampleRate) override;

    /** Releases the source. */
    void releaseResources() override;

    /** Renders the source's block through the voice, on at most the first two channels; the
        others are cleared. */
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override;

    /** The delay of both paths in samples since the last preparation; 0 without a limiter. */
    int latency() const { return latency_; }

    /** The largest chunk handled at once: the prepared block, at least 64. */
    int blockSize() const { return block; }

    /** True when the limiter accepted the last preparation. */
    bool limiterReady() const { return ready; }

    /** The wanted state as last set. */
    VoiceState wanted() const;

    /** 10^(dB / 20) in float; 0 at -100 dB or less. */
    static float linearGain(double gainDb);

private:
    void applyLimiterSwitch(bool on);
    void processChunk(const juce::AudioSourceChannelInfo& info, int start, int frames, int channels);

    juce::AudioSource& source;
    std::atomic<float> gainDb {0.0f};
    std::atomic<bool> limits {false};
    std::atomic<bool> asService {false};
    std::atomic<bool> snap {false};
    korvane::mastering::Limiter limiter;
    bool ready = false;
    bool limiterLimits = false;
    int block = 64;
    int latency_ = 0;
    int delayPosition = 0;
    juce::AudioBuffer<float> scratch;
    std::vector<float> rings[2];
    juce::LinearSmoothedValue<float> gainRamp;
    juce::LinearSmoothedValue<float> blendRamp;
};

} // namespace orvello::meter
