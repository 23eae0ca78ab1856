#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <string>
#include <unistd.h>

namespace orvello::cli::testing {

/** A temporary folder, removed with everything in it at the end. */
class ScratchFolder
{
public:
    ScratchFolder()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("vantrel-cli-test-" + juce::String(::getpid()), ""))
    {
        folder.createDirectory();
    }

    ~ScratchFolder() { folder.deleteRecursively(); }

    /** The path of a name inside the folder. */
    std::string file(std::string const& name) const { return folder.getChildFile(name).getFullPathName().toStdString(); }

    juce::File const folder;
};

/** Writes a stereo 16-bit WAV of a 1 kHz sine at the given peak, silent for its first `silent` seconds. */
inline void writeSine(std::string const& path, double seconds, float peak = 0.5f, double silent = 0.0)
{
    constexpr double rate = 48000.0;
    auto const frames = (int) (seconds * rate);
    juce::AudioBuffer<float> buffer(2, frames);
    for (int i = 0; i < frames; ++i)
    {
        auto const v = i < silent * rate ? 0.0f : peak * (float) std::sin(juce::MathConstants<double>::twoPi * 1000.0 * i / rate);
        buffer.setSample(0, i, v);
        buffer.setSample(1, i, v);
    }
    juce::WavAudioFormat wav;
    juce::File(path).deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(juce::File(path)), rate, 2, 16, {}, 0));
    writer->writeFromAudioSampleBuffer(buffer, 0, frames);
}

} // namespace orvello::cli::testing
