#pragma once

// A decoded stereo programme for the desk benches: noise under a slow swell, optionally squeezed
// louder through a tanh curve as a stand-in master. The same seed gives every drive the same noise,
// so an original and its masters line up sample for sample.
#include "jobs/MasterRecords.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <memory>
#include <vector>

namespace bench {

/** `seconds` of stereo at `rate`; `drive` 0 leaves the noise as it is. */
inline std::shared_ptr<orvello::vantrel::SourceAudio> swellingNoise(double rate, double seconds, float drive)
{
    auto audio = std::make_shared<orvello::vantrel::SourceAudio>();
    auto const frames = static_cast<std::size_t>(rate * seconds);
    audio->sampleRate = rate;
    audio->channels.assign(2, std::vector<float>(frames));
    juce::Random random(7);
    for (std::size_t i = 0; i < frames; ++i)
    {
        double const t = static_cast<double>(i) / rate;
        float const swell = static_cast<float>(0.2 + 0.15 * std::sin(t * 0.7));
        for (auto& channel : audio->channels)
        {
            float const s = swell * (random.nextFloat() * 2.0f - 1.0f);
            channel[i] = drive > 0 ? std::tanh(drive * s) * 0.9f : s;
        }
    }
    return audio;
}

} // namespace bench
