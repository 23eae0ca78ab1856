#pragma once

// A stereo WAV (16-bit, or 32-bit float for overs above full scale) written a second at a time, so that making a long bench file costs no
// memory of its own.
#include <juce_audio_formats/juce_audio_formats.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace bench {

/** Writes `seconds` seconds at `rate` into the temporary folder under `name` (anew each run);
    `sample` gives the left and right value of frame `n`, `bits` is 16 or 32 (float). Answers
    the path. */
inline std::string generatedWav(const std::string& name, int seconds, int rate,
                                const std::function<std::pair<float, float>(std::int64_t n)>& sample, int bits = 16)
{
    const auto file = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove(file);
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream>(juce::File(file.string()));
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), rate, 2, bits, {}, 0));
    stream.release();
    std::vector<float> left(static_cast<std::size_t>(rate)), right(static_cast<std::size_t>(rate));
    std::int64_t n = 0;
    for (int second = 0; second < seconds; ++second)
    {
        for (int i = 0; i < rate; ++i, ++n)
            std::tie(left[static_cast<std::size_t>(i)], right[static_cast<std::size_t>(i)]) = sample(n);
        const float* p[] = {left.data(), right.data()};
        writer->writeFromFloatArrays(p, 2, rate);
    }
    return file.string();
}

} // namespace bench
