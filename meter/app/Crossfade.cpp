/*
 * Mixes two decks into one output through a single ramped value, where 0 is deck 0 alone and 1 is
 * deck 1 alone. A request is only posted to atomics; the next audio block takes it up, jumps or
 * starts the ramp, and moves the deck if asked. prepareToPlay must come before the first block,
 * because it sizes the scratch buffer and the ramp.
 */
#include "meter/app/Crossfade.h"

#include <algorithm>
#include <cmath>

namespace orvello::meter {

Crossfade::Crossfade(Deck& deck0, Deck& deck1) : decks {&deck0, &deck1} {}

void Crossfade::hear(int deck, bool fade, bool followOther)
{
    // The flags are set before the deck number, while the audio block reads the deck number first,
    // so a block that sees a new deck cannot run ahead of its flags.
    follow.exchange(fade && followOther);
    if (!fade)
        snap.exchange(true);
    fading_.exchange(fade);
    chosen_.exchange(deck == 1 ? 1 : 0);
}

void Crossfade::prepareToPlay(int samplesPerBlockExpected, double sampleRate)
{
    decks[0]->prepareToPlay(samplesPerBlockExpected, sampleRate);
    decks[1]->prepareToPlay(samplesPerBlockExpected, sampleRate);
    scratch.setSize(2, std::max(samplesPerBlockExpected, 1024), false, true, false);
    // At 48000 Hz the ramp is 2400 samples.
    rampLength = static_cast<int>(std::floor(sampleRate * 0.05));
    mix.reset(std::max(rampLength, 0));
    // Starts on the chosen deck, so that preparing again does not set off a fade.
    mix.setCurrentAndTargetValue(static_cast<float>(chosen_.load()));
}

void Crossfade::releaseResources()
{
    decks[0]->releaseResources();
    decks[1]->releaseResources();
}

void Crossfade::getNextAudioBlock(const juce::AudioSourceChannelInfo& info)
{
    const int heard = chosen_.load();
    const auto target = static_cast<float>(heard);
    if (snap.exchange(false))
        mix.setCurrentAndTargetValue(target);
    if (follow.exchange(false))
        decks[heard]->transport().setPosition(decks[1 - heard]->transport().getCurrentPosition());

    if (!juce::approximatelyEqual(target, mix.getTargetValue()))
    {
        // A ramp starts from the present mix, so a fade reversed at 0.4 runs from 0.4 back to 0
        // without a jump.
        if (rampLength < 1)
            mix.setCurrentAndTargetValue(target);
        else
            mix.setTargetValue(target);
    }
    if (!mix.isSmoothing())
    {
        fading_.store(false);
        decks[heard]->getNextAudioBlock(info);
        return;
    }

    auto& out = *info.buffer;
    const int blended = std::min(out.getNumChannels(), 2);
    for (int done = 0; done < info.numSamples;)
    {
        // With a scratch of 1024 samples, a block of 2500 is done as 1024, 1024 and 452.
        const int n = std::min(scratch.getNumSamples(), info.numSamples - done);
        const juce::AudioSourceChannelInfo first(&out, info.startSample + done, n);
        decks[0]->getNextAudioBlock(first);
        const juce::AudioSourceChannelInfo second(&scratch, 0, n);
        decks[1]->getNextAudioBlock(second);

        float* a[2] = {out.getWritePointer(0, info.startSample + done),
                       blended > 1 ? out.getWritePointer(1, info.startSample + done) : nullptr};
        const float* b[2] = {scratch.getReadPointer(0), scratch.getReadPointer(1)};
        for (int i = 0; i < n; ++i)
        {
            // One step per sample, shared by both channels: 0.8 and 0.4 at a mix of 0.25 give 0.7.
            const float m = mix.getNextValue();
            for (int ch = 0; ch < blended; ++ch)
                a[ch][i] += (b[ch][i] - a[ch][i]) * m;
        }
        done += n;
    }
}

} // namespace orvello::meter
