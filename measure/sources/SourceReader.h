#pragma once

#include "measure/sources/SourceAudio.h"
#include "measure/sources/WholeRead.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <string>

namespace orvello::vantrel::shell {

/** Reads an audio file whole into a shared, immutable source for the master engine. */
class SourceReader
{
public:
    /** A file opened for reading and what its reader says of it. */
    struct Opened
    {
        OpenedReader reader;
        ReaderForm form;
        /** The file's name without its folder. */
        std::string name;
        /** The file itself, to open again. */
        juce::File file;
    };

    /** Opens `path` as read does, with its refusals; no reader, with `error` set, on failure. */
    static Opened open(const std::string& path, std::string& error);

    /** The sentence for a WAV or AIFF file at `path` whose header claims more audio than the file
        holds: "the file is cut short: its header claims M:SS of audio, it holds M:SS"; empty
        when it holds what it claims, or when it does not open. Every command that reads the
        file refuses it with this sentence. */
    static std::string cutShort(const std::string& path);

    /** Reads `path`, relative to the working folder; null with `error` set on failure. A source
        beyond 2147483647 samples in all is refused as too long. */
    static std::shared_ptr<const SourceAudio> read(const std::string& path, std::string& error,
                                                   const std::function<bool(double)>& watch = {});

    /** Decodes a file that open gave, shown as `path` in its refusal; null with `error` set on
        failure. The reader is used up either way. `watch`, when given, is told the share read
        after every block and stops the decoding when it answers true: null, with `error` "cancelled". */
    static std::shared_ptr<const SourceAudio> decode(Opened& opened, const std::string& path, std::string& error,
                                                     const std::function<bool(double)>& watch = {});

    /** Reads a stream (taken over) named `name`; `maxSamples` above 0 caps channels x frames. */
    static std::shared_ptr<const SourceAudio> read(std::unique_ptr<juce::InputStream> stream, const std::string& name,
                                                   long long maxSamples, std::string& error);
};

} // namespace orvello::vantrel::shell
