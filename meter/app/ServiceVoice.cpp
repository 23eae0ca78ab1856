/*
 * Renders each block twice, once as the source delivers it and once with gain and limiter, and
 * mixes the two by a ramped blend. `set` leaves its wishes in atomics; `getNextAudioBlock` picks
 * them up at the start of a block, aims the ramps and cuts the block into chunks for
 * `processChunk`. The untouched path runs through delay rings as long as the limiter's latency,
 * which keeps both versions aligned. `prepareToPlay` has to come first, because it sizes the
 * scratch buffer and the rings.
 */
#include "meter/app/ServiceVoice.h"

#include <algorithm>
#include <cmath>

namespace orvello::meter {

namespace {

// The part of the limiter's setup that is given only at preparation; what may change while playing
// is in `voiceSettings`.
korvane::mastering::LimiterConfig voiceTopology()
{
    korvane::mastering::LimiterConfig config;
    config.lookaheadMs = 1.0;
    config.oversampleFactor = 4;
    config.tapsPerPhase = 64;
    config.halfband = false;
    return config;
}

/** The settings of a limiter that takes the peaks at -1 dBTP, or of one whose ceiling no audio
    reaches, which passes the audio through while keeping its delay. */
korvane::mastering::LimiterParams voiceSettings(bool limits)
{
    korvane::mastering::LimiterParams params;
    params.ceilingDbTp = limits ? -1.0 : 60.0;
    params.releaseMs = 100.0;
    params.dualRelease = false;
    params.slowReleaseMs = 200.0;
    params.peakClip = false;
    params.overCeilingDb = 1.0;
    params.kneeDb = 0.0;
    return params;
}

/** Starts a ramp to `target` unless the ramp already heads there. */
void aim(juce::LinearSmoothedValue<float>& ramp, float target)
{
    if (!juce::approximatelyEqual(target, ramp.getTargetValue()))
        ramp.setTargetValue(target);
}

} // namespace

ServiceVoice::ServiceVoice(juce::AudioSource& source) : source(source) {}

void ServiceVoice::set(double wantedGainDb, bool wantedLimits, bool wantedAsService, bool wantedSnap)
{
    // A gain that is not finite is replaced here, so an infinite factor never gets into the ramp.
    gainDb.exchange(std::isfinite(wantedGainDb) ? static_cast<float>(wantedGainDb) : 0.0f);
    limits.exchange(wantedLimits);
    asService.exchange(wantedAsService);
    if (wantedSnap)
        snap.exchange(true);
}

VoiceState ServiceVoice::wanted() const
{
    return {gainDb.load(), limits.load(), asService.load()};
}

float ServiceVoice::linearGain(double dB)
{
    // Written as a negation so that NaN gives silence too. As an example, -6 dB gives 10^-0.3,
    // about 0.501.
    if (!(dB > -100.0))
        return 0.0f;
    return std::pow(10.0f, static_cast<float>(dB) / 20.0f);
}

void ServiceVoice::prepareToPlay(int samplesPerBlockExpected, double sampleRate)
{
    source.prepareToPlay(samplesPerBlockExpected, sampleRate);
    // A host announcing 32 samples gets chunks of 64, one announcing 512 gets 512.
    block = std::max(samplesPerBlockExpected, 64);

    // If the limiter refuses the preparation, the voice still plays with gain and blend, but with
    // latency 0 and no limiting.
    ready = korvane::mastering::Limiter::prepare(limiter, block, 2, voiceTopology(), sampleRate);
    // The flag and the settings sent to the limiter must agree, since the next block compares the
    // flag with the wanted switch to decide whether to send new ones.
    limiterLimits = false;
    if (ready)
        korvane::mastering::Limiter::set(limiter, voiceSettings(false));
    latency_ = ready ? korvane::mastering::Limiter::latency(limiter) : 0;

    // At least one sample each, so that the position in `processChunk` has a ring to wrap in even
    // when the latency is 0.
    for (auto& ring : rings)
        ring.assign(static_cast<std::size_t>(std::max(latency_, 1)), 0.0f);
    delayPosition = 0;
    scratch.setSize(2, block, false, true, false);

    // 30 ms in samples: 1440 at 48000 Hz, 1323 at 44100 Hz.
    const int rampLength = static_cast<int>(std::floor(sampleRate * 0.03));
    gainRamp.reset(rampLength);
    blendRamp.reset(rampLength);
    // The ramps start at the wanted values, so playback does not open with a glide from an old
    // state.
    gainRamp.setCurrentAndTargetValue(linearGain(gainDb.load()));
    blendRamp.setCurrentAndTargetValue(asService.load() ? 1.0f : 0.0f);
}

void ServiceVoice::releaseResources()
{
    source.releaseResources();
}

void ServiceVoice::applyLimiterSwitch(bool on)
{
    limiterLimits = on;
    korvane::mastering::Limiter::set(limiter, voiceSettings(on));
}

void ServiceVoice::getNextAudioBlock(const juce::AudioSourceChannelInfo& info)
{
    source.getNextAudioBlock(info);
    auto& buffer = *info.buffer;
    const int channels = buffer.getNumChannels();
    if (!buffer.hasBeenCleared())
        for (int ch = 2; ch < channels; ++ch)
            buffer.clear(ch, info.startSample, info.numSamples);

    const float gain = linearGain(gainDb.load());
    const float blend = asService.load() ? 1.0f : 0.0f;
    const bool wantedLimits = limits.load();
    // The exchange takes the request exactly once. Rings and limiter are emptied as well, or the
    // sound from before the jump would still come out of them; the dry path therefore begins with
    // `latency_` silent samples.
    if (snap.exchange(false))
    {
        gainRamp.setCurrentAndTargetValue(gain);
        blendRamp.setCurrentAndTargetValue(blend);
        for (auto& ring : rings)
            std::fill(ring.begin(), ring.end(), 0.0f);
        if (ready)
            korvane::mastering::Limiter::reset(limiter);
    }
    aim(gainRamp, gain);
    aim(blendRamp, blend);
    // Compared per block, so the limiter receives settings only when the switch really changes.
    if (ready && wantedLimits != limiterLimits)
        applyLimiterSwitch(wantedLimits);

    const int used = std::min(channels, 2);
    if (used == 0)
        return;
    // With a block of 512, 1200 samples are handled as 512, 512 and 176. The scratch buffer holds
    // no more than one such chunk.
    for (int start = 0; start < info.numSamples; start += block)
        processChunk(info, info.startSample + start, std::min(block, info.numSamples - start), used);
}

void ServiceVoice::processChunk(const juce::AudioSourceChannelInfo& info, int start, int frames, int channels)
{
    auto& buffer = *info.buffer;
    float* service[2] = {scratch.getWritePointer(0), scratch.getWritePointer(1)};
    // For a mono output both pointers lead to channel 0, which supplies the limiter's second
    // channel; the final mix writes only the real channels.
    float* out[2] = {buffer.getWritePointer(0, start), buffer.getWritePointer(channels > 1 ? 1 : 0, start)};

    // A damaged file's non-finite samples play as silence: they would reach the device and
    // stick in the limiter's gain for good.
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            if (!std::isfinite(out[ch][i]))
                out[ch][i] = 0.0f;

    // The limiter always sees two channels: a mono output feeds it the same channel twice.
    std::copy(out[0], out[0] + frames, service[0]);
    std::copy(out[1], out[1] + frames, service[1]);

    if (gainRamp.isSmoothing())
    {
        // One ramp step per frame, shared by both channels, so left and right keep their balance
        // during a change.
        for (int i = 0; i < frames; ++i)
        {
            const float g = gainRamp.getNextValue();
            service[0][i] *= g;
            service[1][i] *= g;
        }
    }
    else
    {
        const float g = gainRamp.getTargetValue();
        juce::FloatVectorOperations::multiply(service[0], g, frames);
        juce::FloatVectorOperations::multiply(service[1], g, frames);
    }

    // Runs even when the track is heard as it is or the service does not limit, so the delay stays
    // the same and a later blend finds the limiter already fed with the current audio.
    if (ready)
        korvane::mastering::Limiter::process(limiter, service, 2, frames, nullptr);

    const int ringLength = static_cast<int>(rings[0].size());
    int at = delayPosition;
    for (int i = 0; i < frames; ++i)
    {
        // Taken once per frame, outside the channel loop; inside it a stereo blend would finish in
        // half the time.
        const float b = blendRamp.getNextValue();
        for (int ch = 0; ch < channels; ++ch)
        {
            float dry = out[ch][i];
            if (latency_ > 0)
            {
                // The ring holds exactly `latency` samples: the one read back here was written
                // that many frames ago.
                float& slot = rings[ch][static_cast<std::size_t>(at)];
                const float delayed = slot;
                slot = dry;
                dry = delayed;
            }
            // At `b` 0 this is the track, at 1 the service's version; with dry 0.4, service 0.8
            // and `b` 0.25 it is 0.5.
            out[ch][i] = dry + (service[ch][i] - dry) * b;
        }
        if (++at == ringLength)
            at = 0;
    }
    // Kept for the next chunk, so the delay carries on across chunk and block borders.
    delayPosition = at;
}

} // namespace orvello::meter
