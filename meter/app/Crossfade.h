#pragma once

#include "meter/app/Deck.h"

#include <atomic>

namespace orvello::meter {

/**
    Plays one of two decks, or both while a 50 ms linear (equal-gain) fade runs from one to the
    other. Outside a fade only the heard deck is read.

    hear belongs to the message thread, the audio operations to the device's thread; they share
    only atomics. Nothing is allocated in getNextAudioBlock: larger blocks than the scratch are
    cut into chunks.
*/
class Crossfade : public juce::AudioSource
{
public:
    /** A crossfade over two decks, which must outlive it; deck 0 is heard first. */
    Crossfade(Deck& deck0, Deck& deck1);

    /** Makes `deck` (0 or 1) the heard one: at once when `fade` is false, else by a fade. With
        `fade` and `follow`, the deck first moves to the other deck's position. */
    void hear(int deck, bool fade, bool follow);

    /** True from a fade's request until the fade has reached its deck. */
    bool fading() const { return fading_.load(); }

    /** The deck to be heard. */
    int chosen() const { return chosen_.load(); }

    void prepareToPlay(int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override;

private:
    Deck* decks[2];
    std::atomic<int> chosen_ {0};
    std::atomic<bool> snap {false};
    std::atomic<bool> follow {false};
    std::atomic<bool> fading_ {false};
    juce::LinearSmoothedValue<float> mix;
    int rampLength = 0;
    juce::AudioBuffer<float> scratch;
};

} // namespace orvello::meter
