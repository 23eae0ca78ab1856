/*
 * Synthesises stereo test signals sample by sample and writes them as 24-bit WAV files at 44.1
 * kHz. Each function fills its channels in memory and then hands them to the file writer, where an
 * empty string means success. The ASSERT at the end returns only from the helper: a failed write
 * marks the test as failed, but the calling test runs on.
 */
#include "MasterProgramme.h"

#include "measure/files/MasterFiles.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <random>

namespace orvello::mcp::testing {

void writeProgramme(std::string const& path, double seconds, float gain)
{
    double const rate = 44100;
    auto const frames = static_cast<std::size_t>(rate * seconds);
    vantrel::files::Channels audio(2, std::vector<float>(frames));
    // The fixed seed makes repeated runs produce the same noise, and so the same loudness.
    std::mt19937 noise(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (std::size_t i = 0; i < frames; ++i)
    {
        double const t = static_cast<double>(i) / rate;
        double const swell = 0.6 + 0.4 * std::sin(2 * M_PI * 0.5 * t);
        double const chord = std::sin(2 * M_PI * 110 * t) + 0.6 * std::sin(2 * M_PI * 277 * t)
                           + 0.4 * std::sin(2 * M_PI * 659 * t) + 0.2 * std::sin(2 * M_PI * 2637 * t);
        // The partials add up to at most 1 + 0.6 + 0.4 + 0.2 = 2.2 and the swell to at most 1, so
        // v never exceeds gain. With 0.12 and the noise, peaks stay within 0.13.
        auto const v = static_cast<float>(gain * swell * chord / 2.2);
        audio[0][i] = v + 0.01f * uniform(noise);
        audio[1][i] = 0.9f * v + 0.01f * uniform(noise);
    }
    ASSERT_EQ(vantrel::files::write(juce::File(path), audio, rate, { vantrel::files::Format::wav, 24 }), "");
}

void writeBursts(std::string const& path, double seconds, double burstSeconds, double hz, double decay)
{
    double const rate = 44100;
    auto const frames = static_cast<std::size_t>(rate * seconds);
    vantrel::files::Channels audio(2, std::vector<float>(frames));
    for (std::size_t i = 0; i < frames; ++i)
    {
        double const t = static_cast<double>(i) / rate;
        double const pad = 0.02 * std::sin(2 * M_PI * 220 * t) + 0.015 * std::sin(2 * M_PI * 330 * t);
        double const since = std::fmod(t, 0.5);
        // With the defaults a burst lasts about 176 samples and has decayed by exp(-8) at its end,
        // so cutting it there leaves almost no step.
        double const burst = since < burstSeconds ? 0.95 * std::sin(2 * M_PI * hz * t) * std::exp(-since * decay) : 0.0;
        audio[0][i] = static_cast<float>(pad + burst);
        audio[1][i] = static_cast<float>(pad + 0.95 * burst);
    }
    ASSERT_EQ(vantrel::files::write(juce::File(path), audio, rate, { vantrel::files::Format::wav, 24 }), "");
}

} // namespace orvello::mcp::testing
