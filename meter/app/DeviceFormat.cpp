/*
 * Works out a rate and buffer size for the open device and sets them only if they differ from the
 * present ones. The last setup tried is remembered, so that repeated calls do not keep asking a
 * device that refused it; opening a file or finding the device as wanted clears that memory.
 */
#include "meter/app/DeviceFormat.h"

#include <cmath>

namespace orvello::meter {

bool DeviceFormat::Wish::same(const Wish& other) const
{
    return device == other.device && std::abs(sampleRate - other.sampleRate) < 0.5 && bufferSize == other.bufferSize;
}

DeviceFormat::DeviceFormat(juce::AudioDeviceManager& devices) : devices(devices) {}

void DeviceFormat::fileOpened(double rate)
{
    fileRate = rate;
    lastWish.reset();
    apply();
}

int DeviceFormat::bufferOf(const juce::Array<int>& sizes)
{
    int smallestEnough = 0, largest = 0;
    for (int size : sizes)
    {
        // Sizes 512, 2048 and 1024 give 1024; 128 and 512 give 512.
        if (size >= 1024 && (smallestEnough == 0 || size < smallestEnough))
            smallestEnough = size;
        largest = juce::jmax(largest, size);
    }
    return smallestEnough != 0 ? smallestEnough : largest;
}

void DeviceFormat::apply()
{
    auto* device = devices.getCurrentAudioDevice();
    if (device == nullptr)
        return;
    const double currentRate = device->getCurrentSampleRate();
    double rate = currentRate;
    if (fileRate > 0.0)
        for (double offered : device->getAvailableSampleRates())
            if (std::abs(offered - fileRate) < 0.5)
                rate = fileRate;
    const int buffer = bufferOf(device->getAvailableBufferSizes());

    // A buffer of 0 means the device listed no sizes, so only the rate counts.
    if (std::abs(rate - currentRate) < 0.5 && (buffer == 0 || buffer == device->getCurrentBufferSizeSamples()))
    {
        lastWish.reset();
        return;
    }
    auto setup = devices.getAudioDeviceSetup();
    const Wish wish {setup.outputDeviceName, rate, buffer};
    if (lastWish && lastWish->same(wish))
        return;
    lastWish = wish;
    setup.sampleRate = rate;
    if (buffer > 0)
        setup.bufferSize = buffer;
    // Passing false keeps this from counting as the user's choice of device.
    devices.setAudioDeviceSetup(setup, false);
}

} // namespace orvello::meter
