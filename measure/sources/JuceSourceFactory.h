#pragma once

#include "measure/sources/SourceFactory.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <string>
#include <vector>

namespace orvello {

/**
    Opens files through the framework's audio formats (WAV, AIFF, MP3) and the program's
    own FLAC, Ogg Vorbis and Opus readers, and wraps each reader in a FileSource.

    Its state is fixed once the constructor has run; its operations are const.
*/
class JuceSourceFactory : public SourceFactory
{
public:
    /** Creates the format manager and registers the readable formats. */
    JuceSourceFactory();

    /**
        Opens `path`, resolved against the working directory: failure 1 "no such file" when
        no file is there (a folder is no file), failure 2 "not audio this build can read (...)"
        when no reader accepts it.
    */
    OpenedSource open(const std::string& path) const override;

    /** The labels of the readable formats in decoder-table order, joined with ", ". */
    std::string formats() const override;

    /** The readable formats grouped by operating system. */
    std::string formatsBySystem() const override;

    /** The names of the registered formats, in registration order. */
    std::vector<std::string> decoders() const;

private:
    mutable juce::AudioFormatManager manager;
};

} // namespace orvello
