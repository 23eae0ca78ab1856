#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace orvello::testing {

/** An audio source whose sample of each channel is a function of the frame's index; it counts
    the frames it was asked for and remembers the preparation it got. */
class GeneratedSource : public juce::AudioSource
{
public:
    using Signal = std::function<float(int channel, std::int64_t frame)>;

    explicit GeneratedSource(Signal signal) : signal(std::move(signal)) {}

    void prepareToPlay(int block, double rate) override
    {
        preparedBlock = block;
        preparedRate = rate;
    }
    void releaseResources() override { ++releases; }
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override
    {
        for (int ch = 0; ch < info.buffer->getNumChannels(); ++ch)
        {
            float* out = info.buffer->getWritePointer(ch, info.startSample);
            for (int i = 0; i < info.numSamples; ++i)
                out[i] = signal(ch, position + i);
        }
        position += info.numSamples;
    }

    Signal signal;
    std::int64_t position = 0;
    int preparedBlock = 0;
    double preparedRate = 0.0;
    int releases = 0;
};

/** Renders `frames` frames of `source` in blocks of `block` frames into `channels` channels. */
inline std::vector<std::vector<float>> render(juce::AudioSource& source, int channels, int frames, int block)
{
    std::vector<std::vector<float>> out(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames)));
    juce::AudioBuffer<float> buffer(channels, block);
    for (int start = 0; start < frames; start += block)
    {
        const int n = std::min(block, frames - start);
        buffer.clear();
        juce::AudioSourceChannelInfo info(&buffer, 0, n);
        source.getNextAudioBlock(info);
        for (int ch = 0; ch < channels; ++ch)
            std::copy(buffer.getReadPointer(ch), buffer.getReadPointer(ch) + n, out[static_cast<std::size_t>(ch)].begin() + start);
    }
    return out;
}

} // namespace orvello::testing
