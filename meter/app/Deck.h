#pragma once

#include "meter/app/ServiceVoice.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>

namespace orvello::meter {

/**
    One of the player's two decks: a file read ahead on the player's thread, its transport (which
    converts the file's rate to the device's) and the preview voice at its end.

    load, unload and waitReady belong to the message thread; the audio operations, all forwarded
    to the voice, to the device's thread.
*/
class Deck : public juce::AudioSource
{
public:
    /** A deck whose file is read ahead on `readAhead`, which must outlive it. */
    explicit Deck(juce::TimeSliceThread& readAhead);
    ~Deck() override;

    /** Puts the reader (taken) on the deck at `position` seconds, with the voice set at once to
        `voice`; the previous file is closed. The transport is left stopped. */
    void load(std::unique_ptr<juce::AudioFormatReader> reader, double position, const VoiceState& voice);

    /** Closes the file; the deck then plays silence. */
    void unload();

    /** True while the deck holds a file. */
    bool loaded() const { return readerSource != nullptr; }

    /** Waits at most `milliseconds` until the next 8192 samples are read ahead; returns at once
        when the deck is unloaded or the device does not run. */
    void waitReady(int milliseconds);

    /** The deck's transport. */
    juce::AudioTransportSource& transport() { return transport_; }
    const juce::AudioTransportSource& transport() const { return transport_; }

    /** The deck's preview voice. */
    ServiceVoice& voice() { return voice_; }
    const ServiceVoice& voice() const { return voice_; }

    void prepareToPlay(int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override;

private:
    juce::TimeSliceThread& readAhead;
    std::unique_ptr<juce::AudioFormatReaderSource> readerSource;
    std::unique_ptr<juce::BufferingAudioSource> buffering;
    juce::AudioTransportSource transport_;
    ServiceVoice voice_ {transport_};
    std::atomic<bool> prepared {false};
};

} // namespace orvello::meter
