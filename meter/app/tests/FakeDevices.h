#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace orvello::testing {

/** One output of the fake sound system. */
struct FakeOutput
{
    juce::String name;
    /** Its own rate, used when a setup leaves the rate to the device. */
    double nativeRate = 48000.0;
    juce::Array<double> rates {44100.0, 48000.0};
    juce::Array<int> bufferSizes {64, 128, 256, 512, 1024, 2048};
    juce::StringArray channels {"Out 1", "Out 2"};
    /** Opening it fails. */
    bool refuses = false;
};

/** The outputs there are and the system's default, shared by the test and its device type. */
struct FakeSystem
{
    std::vector<FakeOutput> outputs;
    juce::String systemDefault;
    /** How often a device was made for each output. */
    std::map<juce::String, int> made;

    const FakeOutput* find(const juce::String& name) const
    {
        for (const auto& o : outputs)
            if (o.name == name)
                return &o;
        return nullptr;
    }
};

/** A sound output whose callback the test runs block by block, capturing what it plays. */
class FakeDevice : public juce::AudioIODevice
{
public:
    FakeDevice(const FakeOutput& output, const juce::String& typeName = "Fake")
        : juce::AudioIODevice(output.name, typeName), output(output), rate(output.nativeRate) {}
    ~FakeDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return output.channels; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return output.rates; }
    juce::Array<int> getAvailableBufferSizes() override { return output.bufferSizes; }
    int getDefaultBufferSize() override { return output.bufferSizes.isEmpty() ? 512 : output.bufferSizes[0]; }

    juce::String open(const juce::BigInteger&, const juce::BigInteger& outputs, double sampleRate, int bufferSize) override
    {
        close();
        if (output.refuses)
            return "the fake output " + output.name + " refuses to open";
        rate = sampleRate > 0.0 ? sampleRate : output.nativeRate;
        buffer = bufferSize > 0 ? bufferSize : getDefaultBufferSize();
        active = outputs;
        active.setRange(output.channels.size(), 64, false);
        opened = true;
        return {};
    }
    void close() override
    {
        stop();
        opened = false;
    }
    bool isOpen() override { return opened; }
    void start(juce::AudioIODeviceCallback* newCallback) override
    {
        if (newCallback == nullptr || !opened)
            return;
        stop();
        newCallback->audioDeviceAboutToStart(this);
        callback = newCallback;
    }
    void stop() override
    {
        if (auto* old = std::exchange(callback, nullptr))
            old->audioDeviceStopped();
    }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return buffer; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return active; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    /** Runs the callback for `frames` frames in blocks of the buffer size, calling `beforeBlock`
        (when set) before each; the played samples of each active channel are appended to
        `played`. */
    void run(int frames, const std::function<void()>& beforeBlock = {})
    {
        const int channels = active.countNumberOfSetBits();
        played.resize(static_cast<std::size_t>(channels));
        juce::AudioBuffer<float> block(juce::jmax(channels, 1), buffer);
        for (int done = 0; done < frames; done += buffer)
        {
            block.clear();
            if (beforeBlock)
                beforeBlock();
            if (callback != nullptr)
                callback->audioDeviceIOCallbackWithContext(nullptr, 0, block.getArrayOfWritePointers(), channels, buffer, {});
            for (int ch = 0; ch < channels; ++ch)
                played[static_cast<std::size_t>(ch)].insert(played[static_cast<std::size_t>(ch)].end(),
                                                             block.getReadPointer(ch), block.getReadPointer(ch) + buffer);
        }
    }

    std::vector<std::vector<float>> played;

private:
    FakeOutput output;
    double rate;
    int buffer = 512;
    juce::BigInteger active;
    bool opened = false;
    juce::AudioIODeviceCallback* callback = nullptr;
};

/** The fake sound system's device type, over the test's system description. */
class FakeDeviceType : public juce::AudioIODeviceType
{
public:
    explicit FakeDeviceType(std::shared_ptr<FakeSystem> system, juce::String name = "Fake")
        : juce::AudioIODeviceType(name), system(std::move(system)) {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames(bool wantInputNames) const override
    {
        juce::StringArray names;
        if (!wantInputNames)
            for (const auto& o : system->outputs)
                names.add(o.name);
        return names;
    }
    int getDefaultDeviceIndex(bool forInput) const override
    {
        return forInput ? -1 : getDeviceNames(false).indexOf(system->systemDefault);
    }
    int getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const override
    {
        return asInput || device == nullptr ? -1 : getDeviceNames(false).indexOf(device->getName());
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice(const juce::String& outputName, const juce::String&) override
    {
        const auto* output = system->find(outputName);
        ++system->made[outputName];
        return output != nullptr ? new FakeDevice(*output, getTypeName()) : nullptr;
    }

    /** Tells the device manager that the outputs changed. */
    void changed() { callDeviceChangeListeners(); }

private:
    std::shared_ptr<FakeSystem> system;
};

} // namespace orvello::testing
