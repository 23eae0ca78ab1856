// A master ends where its source ends, as quiet as the source ends: the high-pass and mono bass
// of a processed target still answer a fade (and the source's DC) when the source stops, and a
// master cut there would end on a step a listener hears when playback stops.
#include "cli/tests/CliRun.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace orvello::cli::testing;

/** 10 s of 48 kHz stereo, 24-bit: noise, a 45 Hz bass and a DC of 0.05 on both channels, the whole
    of it faded linearly to silence over the last 0.3 s. */
void writeFadingWithDc(std::filesystem::path const& file)
{
    double const rate = 48000;
    int const frames = static_cast<int>(rate * 10);
    int const fade = static_cast<int>(rate * 0.3);
    juce::AudioBuffer<float> buffer(2, frames);
    juce::Random noise(7);
    for (int i = 0; i < frames; ++i)
    {
        double const bass = 0.3 * std::sin(2 * M_PI * 45 * i / rate);
        double const gain = i >= frames - fade ? static_cast<double>(frames - 1 - i) / fade : 1.0;
        for (int c = 0; c < 2; ++c)
        {
            double const x = 0.15 * (noise.nextDouble() * 2 - 1) + bass + 0.05;
            buffer.setSample(c, i, static_cast<float>(gain * (c == 0 ? x : 0.8 * x)));
        }
    }
    auto stream = std::make_unique<juce::FileOutputStream>(juce::File(file.string()));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), rate, 2, 24, {}, 0));
    ASSERT_NE(writer, nullptr);
    stream.release();
    ASSERT_TRUE(writer->writeFromAudioSampleBuffer(buffer, 0, frames));
}

/** The RMS level, dBFS, of a file's last `frames` frames over all its channels. */
double endLevel(std::filesystem::path const& file, int frames)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(juce::File(file.string())));
    if (reader == nullptr)
        return NAN;
    auto const channels = static_cast<int>(reader->numChannels);
    juce::AudioBuffer<float> end(channels, frames);
    reader->read(&end, 0, frames, reader->lengthInSamples - frames, true, true);
    double sum = 0;
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            sum += static_cast<double>(end.getSample(c, i)) * end.getSample(c, i);
    return 10 * std::log10(std::max(sum / (channels * frames), 1e-24));
}

/** The number of a report line "  Gain        +5.80 dB" (U+2212 for a minus). */
double gainOf(std::string const& line)
{
    auto text = line.substr(14);
    if (text.starts_with("\u2212"))
        text = "-" + text.substr(3);
    return std::stod(text);
}

TEST(MasterEnd, AProgrammeWithDcThatFadesToSilenceEndsNoLouderThanItsSourceEndsRaisedByTheGain)
{
    TempFolder folder;
    writeFadingWithDc(folder / "fade.wav");
    // The last 20 frames: what is left of the fade where playback stops.
    constexpr int kEnd = 20;
    // What a master may add beyond its gain: its dither and rounding, and the tail the fade leaves.
    constexpr double kMarginDb = 6.0;
    double const source = endLevel(folder / "fade.wav", kEnd);
    ASSERT_LT(source, -80.0) << "the source ends in silence";

    auto const run = runCli({"master", "--target", "club,dense,cd", "--out", folder.file("out"), folder.file("fade.wav")},
                            folder.path());
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    std::vector<std::string> files, devices;
    std::vector<double> gains;
    for (auto const& line : linesOf(run.out))
    {
        if (line.starts_with("  File        "))
            files.push_back(line.substr(14));
        if (line.starts_with("  Gain        "))
            gains.push_back(gainOf(line));
        if (line.starts_with("  Devices     "))
            devices.push_back(line);
    }
    ASSERT_EQ(files.size(), 3u) << run.out;
    ASSERT_EQ(gains.size(), 3u) << run.out;
    for (std::size_t i = 0; i < files.size(); ++i)
    {
        SCOPED_TRACE(files[i]);
        // Processed targets, both low filters at work.
        EXPECT_NE(devices[i].find("HPF: "), std::string::npos) << devices[i];
        EXPECT_EQ(devices[i].find("HPF: off"), std::string::npos) << devices[i];
        EXPECT_EQ(devices[i].find("Mono bass: off"), std::string::npos) << devices[i];
        double const master = endLevel(files[i], kEnd);
        EXPECT_LE(master, source + gains[i] + kMarginDb)
            << "the source ends at " << source << " dBFS, raised by " << gains[i] << " dB";
    }
}

} // namespace
