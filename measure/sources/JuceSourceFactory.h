#pragma once

#include "measure/sources/SourceFactory.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <string>
#include <vector>

namespace orvello {

namespace detail {
class WatchedInputStream;
}

/** A reader that a factory opened, with the stream it watches and its format's name. */
struct OpenedReader
{
    /** The stream the reader borrows when it was opened from a caller's stream: it must outlive
        the reader (and any source the reader is moved into), so it is destroyed last. */
    std::unique_ptr<juce::InputStream> owner;
    std::unique_ptr<juce::AudioFormatReader> reader;
    /** The reader's own input stream, owned by the reader; null without a reader. */
    const detail::WatchedInputStream* watched = nullptr;
    std::string formatName;
};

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
        Opens `path`, resolved against the working directory: failure noSuchFile, "no such file"
        when no file is there or "a folder, not a file" for a folder; failure notAudio, "not audio
        this build can read (...)" when no reader accepts it.
    */
    OpenedSource open(const std::string& path) const override;

    /** Why `path` does not open as a source, in the words of open(): "no such file", "a folder,
        not a file", "not a regular file (…)" or "not audio this build can read (…)"; empty when it opens. */
    std::string whyNotOpened(const std::string& path) const;

    /** Opens a regular file with the first registered format that takes it; no reader when none
        does (the caller has checked that the file is a regular file). */
    OpenedReader openReader(const juce::File& file) const;

    /** Opens a stream with the first registered format that takes it, trying each from the
        stream's start; the stream is released when no reader takes it. */
    OpenedReader openReader(std::unique_ptr<juce::InputStream> stream) const;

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
