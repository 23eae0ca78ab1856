#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <optional>

namespace orvello::meter {

/**
    Sets the open device's sample rate to the opened file's when the device offers it, and its
    buffer size to at least 1024 samples, without trying the same setup twice. Message thread.
*/
class DeviceFormat
{
public:
    /** A setup tried on one output. */
    struct Wish
    {
        juce::String device;
        double sampleRate = 0.0;
        int bufferSize = 0;

        /** Same output, rates within 0.5 Hz, same buffer size. */
        bool same(const Wish& other) const;
    };

    /** Works on `devices`, which must outlive it. */
    explicit DeviceFormat(juce::AudioDeviceManager& devices);

    /** A file of `rate` was opened: forgets the setup last tried and applies. */
    void fileOpened(double rate);

    /** Brings the open device to the wanted rate and buffer size, unless that setup was just
        tried; does nothing without an open device. */
    void apply();

    /** The smallest size of at least 1024; else the largest; 0 for none. */
    static int bufferOf(const juce::Array<int>& sizes);

private:
    juce::AudioDeviceManager& devices;
    double fileRate = 0.0;
    std::optional<Wish> lastWish;
};

} // namespace orvello::meter
