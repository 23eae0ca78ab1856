#pragma once

#include "measure/sources/AudioSource.h"

#include <memory>
#include <string>

namespace orvello {

/** The answer of SourceFactory::open. */
struct OpenedSource
{
    /** The open source; null on failure. */
    std::unique_ptr<AudioSource> source;
    /** The failure text; empty on success. */
    std::string error;
    /** 0 opened, 1 no such file, 2 not audio. */
    int failure = 0;
};

/** Opens paths as audio sources and says which formats it can read. */
class SourceFactory
{
public:
    virtual ~SourceFactory() = default;

    /** Opens the file at `path` (relative paths against the working directory). */
    virtual OpenedSource open(const std::string& path) const = 0;

    /** One line listing what this build can read. */
    virtual std::string formats() const = 0;

    /** The sentence that tells what can be read on which operating system. */
    virtual std::string formatsBySystem() const = 0;
};

} // namespace orvello
