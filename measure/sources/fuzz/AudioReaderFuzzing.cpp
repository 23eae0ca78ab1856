#include "measure/sources/fuzz/AudioReaderFuzzing.h"

#include "measure/sources/SourceReader.h"

#include <cstdlib>
#include <string>

namespace orvello::vantrel::shell::fuzzing {

bool readAudio(std::span<const std::uint8_t> bytes)
{
    std::string error;
    auto stream = std::make_unique<juce::MemoryInputStream>(bytes.data(), bytes.size(), false);
    const auto source = SourceReader::read(std::move(stream), "input", kMaxSamples, error);
    if (source == nullptr)
    {
        // A refusal always says why.
        if (error.empty())
            std::abort();
        return false;
    }
    // What decoded has the shape the form said: channels of the same frames, within the cap.
    if (source->channels.empty() || source->sampleRate <= 0)
        std::abort();
    const std::size_t frames = source->channels.front().size();
    for (const auto& channel : source->channels)
        if (channel.size() != frames)
            std::abort();
    if (static_cast<long long>(frames) * static_cast<long long>(source->channels.size()) > kMaxSamples)
        std::abort();
    return true;
}

} // namespace orvello::vantrel::shell::fuzzing
