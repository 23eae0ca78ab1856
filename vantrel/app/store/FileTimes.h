#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

namespace orvello::vantrel
{

/** A file's modification time in milliseconds since 1970, to the millisecond (links followed);
    empty when it cannot be read. */
std::optional<std::int64_t> modifiedMs(const juce::File& file);

/** A file's or folder's creation time in milliseconds since 1970: its birth time where the file
    system keeps one, else its modification time; empty when neither can be read. */
std::optional<std::int64_t> createdMs(const juce::File& file);

} // namespace orvello::vantrel
