/*
 * Synthesises test programmes as one float vector per channel, writes them as WAV files and
 * measures files back. The three public writers differ only in where their samples come from and
 * all end in writeWav. reportOf serves both writeMusic, which measures its raw mix to find the
 * levelling gain, and loudnessOf, so a level is set and read by the same analyzer.
 */
#include "cli/tests/MasterMusic.h"

#include "core/master/tests/LoadedSource.h"
#include "jobs/tests/HitsInNoise.h"

#include "measure/LoudnessAnalyzer.h"
#include "measure/sources/PcmSource.h"
#include "measure/sources/SourceReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

namespace orvello::cli::testing {

namespace {

using Channels = std::vector<std::vector<float>>;

// The frame count comes from the first channel, so every other channel must be at least as long.
LoudnessReport reportOf(Channels const& channels, double rate)
{
    std::vector<float const*> pointers;
    for (auto const& c : channels)
        pointers.push_back(c.data());
    PcmSource pcm(rate, pointers, channels.empty() ? 0 : static_cast<std::int64_t>(channels[0].size()));
    LoudnessAnalyzer analyzer;
    return analyzer.analyse(pcm, nullptr).report;
}

void scale(Channels& channels, double gain)
{
    for (auto& c : channels)
        for (float& v : c)
            v = static_cast<float>(v * gain);
}

void writeWav(std::filesystem::path const& file, Channels const& channels, double rate, int bits)
{
    auto const frames = channels.empty() ? std::size_t { 0 } : channels[0].size();
    juce::AudioBuffer<float> buffer(static_cast<int>(channels.size()), static_cast<int>(frames));
    // The buffer is sized by the first channel and std::copy checks no bounds, so no channel may
    // be longer than it.
    for (std::size_t c = 0; c < channels.size(); ++c)
        std::copy(channels[c].begin(), channels[c].end(), buffer.getWritePointer(static_cast<int>(c)));
    juce::File const target(file.string());
    // A JUCE FileOutputStream opens an existing file at its end, so an earlier file must go first
    // or the new WAV would be appended to it.
    target.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(target);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), rate, static_cast<unsigned>(channels.size()), bits, {}, 0));
    if (writer == nullptr)
        throw std::runtime_error("cannot write " + file.string());
    // A writer that was made owns the stream, while a failed createWriterFor leaves it with the
    // caller; releasing only after the null check avoids both a double delete and a leak.
    stream.release();
    writer->writeFromAudioSampleBuffer(buffer, 0, static_cast<int>(frames));
}

} // namespace

void writeBeat(std::filesystem::path const& file, double seconds)
{
    std::vector<float> const planar = korvane::session::detail::musicLike(seconds, 44100, 0.25, true);
    auto const frames = planar.size() / 2;
    Channels channels(2);
    // The vector is split in halves, one a channel: of 88200 values, channel 1 takes 44100 to
    // 88199.
    for (std::size_t c = 0; c < 2; ++c)
        channels[c].assign(planar.begin() + static_cast<std::ptrdiff_t>(c * frames),
                           planar.begin() + static_cast<std::ptrdiff_t>((c + 1) * frames));
    writeWav(file, channels, 44100, 24);
}

void writeMusic(std::filesystem::path const& file, double seconds, double lufs, bool clipRuns, bool floatSamples)
{
    double const rate = 44100;
    auto const frames = static_cast<std::size_t>(seconds * rate);
    Channels channels(2, std::vector<float>(frames));
    // The fixed seed makes each run draw the same noise, on which the hashes in MasterGoldenTest
    // rest. Each frame draws twice, for the band and for the right channel; adding, dropping or
    // reordering a draw changes the samples after it.
    std::mt19937 noise(11);
    std::normal_distribution<double> white(0.0, 1.0);
    double band = 0;
    for (std::size_t i = 0; i < frames; ++i)
    {
        double const t = static_cast<double>(i) / rate;
        double const beat = std::fmod(t, 0.5);
        double const kick = std::exp(-beat * 30.0) * std::sin(2 * M_PI * (50 + 80 * std::exp(-beat * 40.0)) * beat);
        double const pulse = 0.5 + 0.5 * std::pow(std::sin(M_PI * 4.0 * t), 6.0);
        band += 0.08 * (white(noise) - band);
        double const chord = std::sin(2 * M_PI * 110 * t) + 0.6 * std::sin(2 * M_PI * 164.8 * t)
                             + 0.4 * std::sin(2 * M_PI * 277.2 * t) + 0.2 * std::sin(2 * M_PI * 880 * t);
        channels[0][i] = static_cast<float>(0.25 * chord + pulse * band * 1.5 + 0.85 * kick);
        channels[1][i] = static_cast<float>(0.22 * chord + pulse * band * 1.3 + 0.85 * kick + 0.03 * white(noise));
    }
    // A mix measured at -14 LUFS and asked at -20 gets -6 dB, a factor of about 0.501. Without a
    // measured loudness the difference is 0 and the gain 1. The clipped runs come afterwards,
    // since scaling them would move their flat tops off full scale.
    scale(channels, std::pow(10.0, (lufs - reportOf(channels, rate).integrated.value_or(lufs)) / 20.0));
    if (clipRuns)
        for (auto& c : channels)
            for (std::size_t i = 0; i < frames; ++i)
                if (i % 44100 < 88)
                    c[i] = std::clamp(c[i] * 60.0f, -1.0f, 1.0f);

    writeWav(file, channels, rate, floatSamples ? 32 : 24);
}

void writeHits(std::filesystem::path const& file, double seconds)
{
    auto const hits = vantrel::hitsInNoise(seconds, file.filename().string());
    writeWav(file, hits->channels, hits->sampleRate, 24);
}

FileLoudness loudnessOf(std::filesystem::path const& file)
{
    std::string error;
    auto const audio = vantrel::shell::SourceReader::read(file.string(), error);
    // An unreadable file gives the same NaN pair as one without figures, and the error text is
    // dropped.
    if (! audio)
        return { NAN, NAN };
    auto const report = reportOf(audio->channels, audio->sampleRate);
    return { report.integrated.value_or(NAN), report.truePeak.value_or(NAN) };
}

} // namespace orvello::cli::testing
