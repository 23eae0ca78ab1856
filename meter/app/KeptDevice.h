#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace orvello::meter {

/**
    Opens the output the user chose last time and keeps the choice in the settings under
    "audioDevice": only the device type, the output's name and its output channels, and never
    a state without an output name. Message thread.
*/
class KeptDevice : public juce::ChangeListener
{
public:
    /** Opens the device of `devices` with no inputs and `outputChannels` outputs from the kept
        state, falling back to the default device with `preferred` (its device names unused);
        both references must outlive it. */
    KeptDevice(juce::AudioDeviceManager& devices, juce::PropertiesFile& settings, int outputChannels,
               const juce::AudioDeviceManager::AudioDeviceSetup& preferred);

    /** Keeps the state a last time. */
    ~KeptDevice() override;

    /** Stores the device manager's last chosen setup when it names an output. */
    void keep();

    /** A "DEVICESETUP" element with only the kept attributes of `state`; null for another tag. */
    static std::unique_ptr<juce::XmlElement> reduced(const juce::XmlElement* state);

    void changeListenerCallback(juce::ChangeBroadcaster*) override;

    /** The kept output's name when it opened at start, else empty. */
    juce::String name;

private:
    juce::AudioDeviceManager& devices;
    juce::PropertiesFile& settings;
};

} // namespace orvello::meter
