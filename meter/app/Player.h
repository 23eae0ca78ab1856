#pragma once

#include "meter/app/Crossfade.h"
#include "meter/app/Deck.h"
#include "meter/app/DefaultOutputWatch.h"
#include "meter/app/DeviceFormat.h"
#include "meter/app/KeptDevice.h"
#include "meter/app/OutputChoice.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

namespace orvello::meter {

/**
    Plays audio files through the computer's sound output on two decks, fading between them so
    that switching files never leaves a gap or a click. It owns its device manager, restores and
    follows the output device and matches the device's rate to an opened file.

    Every operation belongs to the message thread; the device's thread runs the crossfade.
*/
class Player : public juce::ChangeListener, public juce::Timer
{
public:
    /** Fills the list of device types the player's device manager offers. */
    using DeviceTypes = std::function<void(juce::OwnedArray<juce::AudioIODeviceType>&)>;

    /** The player's device manager: its device types come from the player's function when it has
        one, else from the framework. */
    class Devices : public juce::AudioDeviceManager
    {
    public:
        explicit Devices(DeviceTypes types) : types(std::move(types)) {}
        void createAudioDeviceTypes(juce::OwnedArray<juce::AudioIODeviceType>& list) override;

    private:
        DeviceTypes types;
    };

    /** A player whose output choice is kept in `settings` (which must outlive it), over the
        device types `deviceTypes` makes (the framework's when empty); it opens the device. */
    Player(juce::PropertiesFile& settings, DeviceTypes deviceTypes = {});
    ~Player() override;

    /** Called when a deck's transport starts, stops or ends. */
    std::function<void()> onChange;

    /** Plays `file` from 0 as it is and sets the device to its rate; an error text, empty on
        success (the player is then unchanged). */
    juce::String open(const juce::File& file);

    /** Plays `file` from `position` seconds (negative: where the active deck is) in `voice`,
        leaving the device's format alone; an error text, empty on success. */
    juce::String load(const juce::File& file, double position, const VoiceState& voice);

    /** Puts the reader (taken) on the idle deck and makes it the active one: by a fade when the
        active deck plays, at once otherwise. A negative position keeps the active deck's. */
    void hear(std::unique_ptr<juce::AudioFormatReader> reader, double position, const VoiceState& voice);

    /** Pauses, or plays (from 0 when at the end); nothing without a file. Without an open output
        device it does not start: nothing could be heard and the playhead would stand still. */
    void playPause();
    /** True while an output device is open. */
    bool hasOutput() { return devices_.getCurrentAudioDevice() != nullptr; }
    /** Stops and goes to 0; the idle deck is unloaded. */
    void stop();
    /** Stops and unloads both decks. */
    void eject();
    /** Goes to `seconds`, kept within the file; a non-finite value does nothing. */
    void seek(double seconds);
    /** Moves by `seconds`, kept within the file; a non-finite value does nothing. */
    void skip(double seconds);

    /** Switches the output when the device list or the system default calls for it. */
    void followOutput();

    /** The active deck's number, 0 or 1. */
    int current() const { return current_; }
    /** Deck 0 or 1. */
    Deck& deck(int number) { return *decks[number == 1 ? 1 : 0]; }
    /** The active deck. */
    Deck& active() { return deck(current_); }
    /** The crossfade between the decks. */
    const Crossfade& crossfade() const { return crossfade_; }
    /** The player's device manager. */
    juce::AudioDeviceManager& devices() { return devices_; }
    /** The output choice. */
    const OutputChoice& choice() const { return choice_; }
    /** The watch of the system's default output. */
    DefaultOutputWatch& defaultOutput() { return defaultOutput_; }

    void timerCallback() override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

private:
    juce::String cannotRead(const juce::File& file) const;

    juce::AudioFormatManager formats;
    juce::TimeSliceThread readAhead {"Orvello read-ahead"};
    Devices devices_;
    KeptDevice kept;
    DeviceFormat format;
    juce::AudioSourcePlayer sourcePlayer;
    std::unique_ptr<Deck> decks[2];
    Crossfade crossfade_;
    int current_ = 0;
    OutputChoice choice_;
    DefaultOutputWatch defaultOutput_;
};

} // namespace orvello::meter
