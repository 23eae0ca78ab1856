/*
 * Produces repeatable audio and master results for tests, and helps them wait for messages and
 * list folders. makeSource chains programme, which synthesizes and levels the sound, with
 * writeSource, which puts it on disk. The noise generators have fixed seeds, so equal arguments
 * draw the same sequence, and all audio is made at 44.1 kHz.
 */
#include "vantrel/app/tests/RunnerFixtures.h"

#include "appkit/chrome/tests/MessagePump.h"
#include "measure/LoudnessAnalyzer.h"
#include "measure/sources/PcmSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace orvello::vantrel::testing
{

namespace
{

// Needs at least one channel, and the others as long as the first. Without an integrated value it
// gives NAN, which programme's gain would spread to every sample.
double integratedOf(const files::Channels& channels)
{
    std::vector<const float*> planes;
    for (const auto& c : channels)
        planes.push_back(c.data());
    PcmSource pcm(44100.0, planes, static_cast<std::int64_t>(channels[0].size()));
    LoudnessAnalyzer analyzer;
    return analyzer.analyse(pcm, nullptr).report.integrated.value_or(NAN);
}

} // namespace

files::Channels programme(double seconds, double lufs, bool clipped)
{
    constexpr double rate = 44100.0;
    const auto frames = static_cast<std::size_t>(seconds * rate);
    files::Channels channels(2, std::vector<float>(frames));
    std::minstd_rand noise(11);
    std::uniform_real_distribution<double> white(-1.0, 1.0);
    double band = 0;
    for (std::size_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i) / rate;
        // The even power makes two swells a second: 0.4 at t = 0 and 0.5, 1.0 at t = 0.25.
        const double beat = 0.4 + 0.6 * std::pow(std::sin(M_PI * 2.0 * t), 6.0);
        // A one-pole low-pass: each step moves 8% of the way towards a new noise value, so band
        // has to carry over from frame to frame.
        band += 0.08 * (white(noise) - band);
        const double chord = std::sin(2 * M_PI * 98 * t) + 0.5 * std::sin(2 * M_PI * 146.8 * t)
                             + 0.35 * std::sin(2 * M_PI * 293.7 * t) + 0.2 * std::sin(2 * M_PI * 880 * t);
        channels[0][i] = static_cast<float>(0.25 * chord + 1.6 * beat * band);
        // The extra draw makes the right channel differ from the left by more than its weights.
        channels[1][i] = static_cast<float>(0.22 * chord + 1.4 * beat * band + 0.03 * white(noise));
    }
    // The level is measured first and corrected by the difference: material at -14 LUFS wanted at
    // -20 gets 10^(-6/20), about 0.5.
    const double gain = std::pow(10.0, (lufs - integratedOf(channels)) / 20.0);
    for (auto& c : channels)
        for (float& v : c)
            v = static_cast<float>(v * gain);
    // Hits the first 441 frames (10 ms) of each second. A sample of 0.1 becomes 4 and is cut to 1,
    // while 0.02 only reaches 0.8. This comes after levelling, so the loudness may end up away
    // from lufs.
    if (clipped)
        for (auto& c : channels)
            for (std::size_t i = 0; i < frames; ++i)
                if (i % 44100 < 441)
                    c[i] = std::clamp(c[i] * 40.0f, -1.0f, 1.0f);
    return channels;
}

juce::File writeSource(const std::filesystem::path& path, const files::Channels& channels)
{
    const juce::File file(path.string());
    file.getParentDirectory().createDirectory();
    const std::string error = files::write(file, channels, 44100.0, files::Delivery{files::Format::wav, 32});
    EXPECT_EQ(error, "");
    return file;
}

juce::File makeSource(const std::filesystem::path& path, double seconds, double lufs, bool clipped)
{
    return writeSource(path, programme(seconds, lufs, clipped));
}

// The loudness and peak figures are fixed and not measured from the noise, so they do not follow
// level or seconds.
MasterResult scriptedResult(const std::string& key, double seconds, float level)
{
    MasterResult r;
    r.targetKey = key;
    r.targetName = MasterRunner::nameOf(key);
    r.targetLufs = -14;
    r.ceilingDbtp = -1;
    r.sampleRate = 44100;
    r.bitDepth = 32;
    std::minstd_rand noise(3);
    std::uniform_real_distribution<float> white(-level, level);
    r.audio.assign(2, std::vector<float>(static_cast<std::size_t>(seconds * 44100)));
    // One generator runs on through both channels, so they hold different noise.
    for (auto& c : r.audio)
        for (float& v : c)
            v = white(noise);
    r.integratedLufs = -14.2;
    r.truePeakDbtp = -1.1;
    r.readings.push_back(Reading{"Target", "-14 LUFS", "", readingIdOf("Target")});
    r.log.push_back(LogLine{0.5, "Pass 1"});
    return r;
}

bool pumpUntil(const std::function<bool()>& condition, int timeoutMilliseconds)
{
    return korvane::appkit::testing::pumpUntil(condition, timeoutMilliseconds);
}

void pumpPosted()
{
    korvane::appkit::testing::pump();
}

std::vector<std::string> namesIn(const juce::File& folder)
{
    std::vector<std::string> names;
    // Lists subfolders as well as files, in an unspecified order, hence the sort below. A folder
    // that cannot be opened throws.
    for (const auto& entry : std::filesystem::directory_iterator(folder.getFullPathName().toStdString()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace orvello::vantrel::testing
