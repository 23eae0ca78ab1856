#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace orvello::meter {

class ConfirmDialog;

/**
    The user's chooser of the sound output: the device type (only when there are several), the
    output and its active pair of output channels, each a labelled combo box, and a message that
    shows why a chosen output failed to open. It follows every change of the device manager.
    Message thread.
*/
class OutputSelector : public juce::Component, private juce::ChangeListener
{
public:
    /** A selector over `devices`, which must outlive it; it sizes itself to `width`. */
    explicit OutputSelector(juce::AudioDeviceManager& devices, int width = 520);
    ~OutputSelector() override;

    /** Rebuilds the boxes from the device manager and lays them out; the height follows. */
    void refresh();

    /** The text of a pair of channels: "Speaker L" and "Speaker R" give "Speaker L + R". */
    static juce::String pairName(const juce::String& first, const juce::String& second);

    juce::ComboBox& typeBox() { return types; }
    juce::ComboBox& outputBox() { return outputs; }
    juce::ComboBox& channelsBox() { return channels; }
    juce::Label& message() { return messageLabel; }

    void resized() override;

private:
    void changeListenerCallback(juce::ChangeBroadcaster*) override;
    void typeChosen();
    void outputChosen();
    void channelsChosen();
    void showError(const juce::String& error);

    juce::AudioDeviceManager& devices;
    juce::Label typeLabel, outputLabel, channelsLabel, messageLabel;
    juce::ComboBox types, outputs, channels;
};

/** Shows the output chooser over `devices` in `dialog` over `over`, titled "Output". */
void showOutputPanel(ConfirmDialog& dialog, juce::Component& over, juce::AudioDeviceManager& devices);

} // namespace orvello::meter
