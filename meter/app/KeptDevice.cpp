/*
 * Opens the stored output at construction, then writes the choice back on each change of the
 * device manager and once more at destruction. Reading and writing both pass through reduced, so
 * other attributes are neither restored nor stored.
 */
#include "meter/app/KeptDevice.h"

namespace orvello::meter {

namespace {

constexpr const char* kKey = "audioDevice";
constexpr const char* kOutputName = "audioOutputDeviceName";

} // namespace

std::unique_ptr<juce::XmlElement> KeptDevice::reduced(const juce::XmlElement* state)
{
    if (state == nullptr || !state->hasTagName("DEVICESETUP"))
        return nullptr;
    auto kept = std::make_unique<juce::XmlElement>("DEVICESETUP");
    // The sample rate and buffer size are not among these, so a later start does not bring them
    // back.
    for (const char* attribute : {"deviceType", kOutputName, "audioDeviceOutChans"})
        if (state->hasAttribute(attribute))
            kept->setAttribute(attribute, state->getStringAttribute(attribute));
    return kept;
}

KeptDevice::KeptDevice(juce::AudioDeviceManager& devices, juce::PropertiesFile& settings, int outputChannels,
                       const juce::AudioDeviceManager::AudioDeviceSetup& preferred)
    : devices(devices), settings(settings)
{
    const auto stored = settings.getXmlValue(kKey);
    const auto state = reduced(stored.get());
    auto setup = preferred;
    // Cleared so that the preferred setup cannot pick a device by name.
    setup.outputDeviceName = {};
    setup.inputDeviceName = {};
    devices.initialise(0, outputChannels, state.get(), true, {}, &setup);

    if (state != nullptr)
    {
        const auto keptName = state->getStringAttribute(kOutputName);
        auto* device = devices.getCurrentAudioDevice();
        // The manager may have fallen back to another device, so the name is taken only if that
        // very output is open.
        if (keptName.isNotEmpty() && device != nullptr && devices.getAudioDeviceSetup().outputDeviceName == keptName)
            name = keptName;
    }
    devices.addChangeListener(this);
}

KeptDevice::~KeptDevice()
{
    devices.removeChangeListener(this);
    keep();
}

void KeptDevice::keep()
{
    const auto state = devices.createStateXml();
    const auto kept = reduced(state.get());
    // Without a chosen output the stored choice stays as it was.
    if (kept == nullptr || kept->getStringAttribute(kOutputName).isEmpty())
        return;
    settings.setValue(kKey, kept.get());
    settings.saveIfNeeded();
}

void KeptDevice::changeListenerCallback(juce::ChangeBroadcaster*)
{
    keep();
}

} // namespace orvello::meter
