#pragma once

#include "jobs/MasterRecords.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

namespace orvello::vantrel::shell {

/** Reads an audio file whole into a shared, immutable source for the master engine. */
class SourceReader
{
public:
    /** Reads `path`, relative to the working folder; null with `error` set on failure. A source
        beyond 2147483647 samples in all is refused as too long. */
    static std::shared_ptr<const SourceAudio> read(const std::string& path, std::string& error);

    /** Reads a stream (taken over) named `name`; `maxSamples` above 0 caps channels x frames. */
    static std::shared_ptr<const SourceAudio> read(std::unique_ptr<juce::InputStream> stream, const std::string& name,
                                                   long long maxSamples, std::string& error);
};

} // namespace orvello::vantrel::shell
