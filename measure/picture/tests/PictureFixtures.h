#pragma once

#include "measure/ServiceCatalog.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace orvello::meter::testing
{

/** A catalogue over the standard services' rows (Spotify Loud −11/−2, Apple Music −16/−1, the
    rest −14/−1), without the core's documents. */
inline const ServiceCatalog& standardServices()
{
    static const ServiceCatalog services = ServiceCatalog::fromTargets ([] (std::string_view key) -> std::optional<TargetRow> {
        return key == "spotifyLoud" ? TargetRow { -11, -2 } : key == "appleMusic" ? TargetRow { -16, -1 } : TargetRow { -14, -1 };
    });
    return services;
}

/** Writes the buffer as a 24-bit WAV file; false when it cannot. */
inline bool writeWave (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned int) buffer.getNumChannels(), 24, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

} // namespace orvello::meter::testing
