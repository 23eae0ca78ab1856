#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace orvello {

/** Registers the formats the measurer reads, in its order, each read by the program's own reader:
    WAV (the default), AIFF, FLAC, Ogg Vorbis, MP3 and Opus. Every reader of audio files in the
    programs registers these, so that they all read the same files the same way. */
void registerMeasuredFormats(juce::AudioFormatManager& manager);

} // namespace orvello
