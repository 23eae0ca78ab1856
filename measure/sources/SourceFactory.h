#pragma once

#include "core/units/StoredCode.h"
#include "measure/sources/AudioSource.h"

#include <cstdint>
#include <memory>
#include <string>

namespace orvello {

using korvane::units::code;
using korvane::units::operator==;

/** Why a path did not open as a source: the values of OpenedSource::failure. */
enum class OpenFailure : std::uint8_t
{
    /** Opened. */
    none = 0,
    /** No such file, or a folder. */
    noSuchFile = 1,
    /** Not audio this build can read, or not a regular file. */
    notAudio = 2,
};

/** Stored as `code(f)`; read by name: `opened.failure == OpenFailure::noSuchFile`. */
constexpr bool storedCode(OpenFailure) { return true; }

/** The answer of SourceFactory::open. */
struct OpenedSource
{
    /** The open source; null on failure. */
    std::unique_ptr<AudioSource> source;
    /** The failure text; empty on success. */
    std::string error;
    /** An OpenFailure: none when opened. */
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
