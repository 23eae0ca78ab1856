#pragma once

#include "jobs/MasterPool.h"

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace orvello::vantrel {

/** `seconds` of stereo 44.1 kHz: a low tone and a line under noise hits, about -20 LUFS, which a
    loud master limits audibly. */
inline std::shared_ptr<const SourceAudio> hitsInNoise(double seconds, const std::string& name)
{
    constexpr double kRate = 44100;
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    auto s = std::make_shared<SourceAudio>();
    s->sampleRate = kRate;
    s->bits = 24;
    s->name = name;
    s->channels.assign(2, std::vector<float>(frames));
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double hit = std::exp(-std::fmod(t, 0.375) * 24.0);
        for (std::size_t c = 0; c < 2; ++c)
            s->channels[c][i] = static_cast<float>(0.14 * std::sin(2 * M_PI * 73.4 * t) +
                                                   0.06 * std::sin(2 * M_PI * (587.3 + 3.0 * c) * t) +
                                                   0.15 * hit * noise(rng));
    }
    return s;
}

} // namespace orvello::vantrel
