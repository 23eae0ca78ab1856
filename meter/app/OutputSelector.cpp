/*
 * Shows the device manager's state in combo boxes and turns the user's picks into new device
 * setups. refresh fills the boxes from the manager without sending notifications, so it never sets
 * off the choice handlers. A pick of output or channels ends in showError, which shows or clears
 * the message and refreshes; changes made elsewhere arrive through the change listener.
 */
#include "meter/app/OutputSelector.h"

#include "meter/i18n/Phrasebook.h"
#include "meter/view/ConfirmDialog.h"

namespace orvello::meter {

namespace {

juce::String phrase(std::string_view key)
{
    return i18n::Phrasebook::shared().text(key);
}

void prepareLabel(juce::Label& label, std::string_view key)
{
    label.setText(phrase(key), juce::dontSendNotification);
    label.setJustificationType(juce::Justification::centredRight);
}

} // namespace

OutputSelector::OutputSelector(juce::AudioDeviceManager& devices, int width) : devices(devices)
{
    prepareLabel(typeLabel, "juceDeviceType");
    prepareLabel(outputLabel, "juceOutput");
    prepareLabel(channelsLabel, "juceOutputChannels");
    messageLabel.setJustificationType(juce::Justification::topLeft);
    messageLabel.setVisible(false);
    // Added hidden; resized decides which rows are shown.
    for (auto* c : std::initializer_list<juce::Component*> {&typeLabel, &types, &outputLabel, &outputs,
                                                          &channelsLabel, &channels, &messageLabel})
        addChildComponent(c);
    types.onChange = [this] { typeChosen(); };
    outputs.onChange = [this] { outputChosen(); };
    channels.onChange = [this] { channelsChosen(); };
    devices.addChangeListener(this);
    // The height starts at 0 because resized sets it from the rows shown.
    setSize(width, 0);
    refresh();
}

OutputSelector::~OutputSelector()
{
    devices.removeChangeListener(this);
}

juce::String OutputSelector::pairName(const juce::String& first, const juce::String& second)
{
    int common = 0;
    const int shorter = juce::jmin(first.length(), second.length());
    // Letter case is ignored: "Speaker L" and "speaker R" share eight characters.
    while (common < shorter && juce::CharacterFunctions::toLowerCase(first[common])
                                   == juce::CharacterFunctions::toLowerCase(second[common]))
        ++common;
    // Only whole words of the shared beginning are dropped.
    int cut = 0;
    // Goes back to the last space in the shared part, so "Output 1" and "Output 12" give "Output 1
    // + 12" and not a cut number. With no shared space the second name stays whole, as in "Left +
    // Line".
    for (int i = common; --i >= 0;)
        if (juce::CharacterFunctions::isWhitespace(first[i]))
        {
            cut = i + 1;
            break;
        }
    return first.trim() + " + " + second.substring(cut).trim();
}

void OutputSelector::refresh()
{
    const auto& typeList = devices.getAvailableDeviceTypes();
    auto* current = devices.getCurrentDeviceTypeObject();
    auto* device = devices.getCurrentAudioDevice();

    types.clear(juce::dontSendNotification);
    for (int i = 0; i < typeList.size(); ++i)
    {
        // Ids start at 1 because a ComboBox uses 0 for no selection; typeChosen takes the 1 off
        // again.
        types.addItem(typeList[i]->getTypeName(), i + 1);
        if (typeList[i] == current)
            types.setSelectedId(i + 1, juce::dontSendNotification);
    }

    outputs.clear(juce::dontSendNotification);
    outputs.setTextWhenNothingSelected(phrase("juceNone"));
    if (current != nullptr)
    {
        const auto names = current->getDeviceNames(false);
        const auto open = device != nullptr ? devices.getAudioDeviceSetup().outputDeviceName : juce::String();
        for (int i = 0; i < names.size(); ++i)
        {
            outputs.addItem(names[i], i + 1);
            if (device != nullptr && names[i] == open)
                outputs.setSelectedId(i + 1, juce::dontSendNotification);
        }
    }

    channels.clear(juce::dontSendNotification);
    channels.setTextWhenNothingSelected({});
    channels.setEnabled(true);
    if (device != nullptr)
    {
        const auto names = device->getOutputChannelNames();
        // Item k stands for channels 2k-2 and 2k-1, counted from 0. Five channels give three
        // items, the last with a single channel.
        for (int k = 1; 2 * k - 1 <= names.size(); ++k)
        {
            const int first = 2 * k - 2;
            channels.addItem(first + 1 < names.size() ? pairName(names[first], names[first + 1]) : names[first].trim(), k);
        }
        const int firstActive = device->getActiveOutputChannels().findNextSetBit(0);
        // The first active channel decides the pair: channel 2 or 3 selects item 2.
        if (firstActive >= 0)
            channels.setSelectedId(firstActive / 2 + 1, juce::dontSendNotification);
        if (names.isEmpty())
        {
            channels.setTextWhenNothingSelected(phrase("juceNoOutputs"));
            channels.setEnabled(false);
        }
    }
    resized();
}

void OutputSelector::resized()
{
    const int width = getWidth();
    // A width of 520 gives a label 176 wide, a gap of 6, and a box at 182 that is 312 wide.
    const int labelWidth = juce::roundToInt(width * 0.35) - 6;
    const int boxX = juce::roundToInt(width * 0.35);
    const int boxWidth = juce::roundToInt(width * 0.6);
    int y = 0;
    auto row = [&](juce::Label& label, juce::ComboBox& box, bool shown) {
        label.setVisible(shown);
        box.setVisible(shown);
        if (!shown)
            return;
        label.setBounds(0, y, labelWidth, 24);
        box.setBounds(boxX, y, boxWidth, 24);
        // Only shown rows move y on, so a hidden row leaves no gap.
        y += 30;
    };
    row(typeLabel, types, devices.getAvailableDeviceTypes().size() > 1);
    row(outputLabel, outputs, true);
    row(channelsLabel, channels, true);
    if (messageLabel.isVisible())
    {
        messageLabel.setBounds(boxX, y, boxWidth, 48);
        y += 54;
    }
    // setSize calls resized again; y does not depend on the height, so the second pass finds it
    // equal and stops.
    if (getHeight() != y)
        setSize(width, y);
}

void OutputSelector::changeListenerCallback(juce::ChangeBroadcaster*)
{
    refresh();
}

void OutputSelector::typeChosen()
{
    const auto& typeList = devices.getAvailableDeviceTypes();
    // No selection gives -1, which the range check turns away.
    const int index = types.getSelectedId() - 1;
    if (index >= 0 && index < typeList.size())
        devices.setCurrentAudioDeviceType(typeList[index]->getTypeName(), true);
}

void OutputSelector::outputChosen()
{
    if (outputs.getSelectedId() <= 0)
        return;
    auto setup = devices.getAudioDeviceSetup();
    setup.outputDeviceName = outputs.getText();
    setup.inputDeviceName = {};
    // A rate of 0 leaves the choice to the device manager, as the old rate may not suit the new
    // output.
    setup.sampleRate = 0.0;
    // The old channel bits belong to the previous output, so the new one starts with its defaults.
    setup.useDefaultOutputChannels = true;
    showError(devices.setAudioDeviceSetup(setup, true));
}

void OutputSelector::channelsChosen()
{
    auto* device = devices.getCurrentAudioDevice();
    const int id = channels.getSelectedId();
    if (device == nullptr || id <= 0)
        return;
    const int count = device->getOutputChannelNames().size();
    auto setup = devices.getAudioDeviceSetup();
    setup.outputChannels.clear();
    // Item 2 sets bits 2 and 3; on a device with three channels it sets only bit 2.
    const int first = 2 * (id - 1);
    setup.outputChannels.setBit(first);
    if (first + 1 < count)
        setup.outputChannels.setBit(first + 1);
    // Must be off, or the manager would replace the bits just set with its default channels.
    setup.useDefaultOutputChannels = false;
    // Passing true marks the setup as the user's choice, which is what the manager's saved state
    // describes.
    showError(devices.setAudioDeviceSetup(setup, true));
}

void OutputSelector::showError(const juce::String& error)
{
    if (error.isNotEmpty())
    {
        messageLabel.setText(phrase("juceDeviceError") + "\n" + error, juce::dontSendNotification);
        messageLabel.setVisible(true);
    }
    else
    {
        messageLabel.setText({}, juce::dontSendNotification);
        messageLabel.setVisible(false);
    }
    // Needed after a failure too: the boxes return to what is really open, and the layout makes or
    // removes room for the message.
    refresh();
}

void showOutputPanel(ConfirmDialog& dialog, juce::Component& over, juce::AudioDeviceManager& devices)
{
    // The dialog is handed the selector itself, which holds only a reference to the device
    // manager, so the manager must outlive the panel.
    dialog.showPanel(over, phrase("outputTitle"), std::make_unique<OutputSelector>(devices, 520));
}

} // namespace orvello::meter
