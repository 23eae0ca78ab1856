#pragma once

#include "measure/Measured.h"
#include "measure/files/MasterFiles.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

namespace orvello::vantrel::masterfiles
{

/** How every master file of a project is kept: WAV with 32-bit float samples. */
inline constexpr files::Delivery kKept{files::Format::wav, 32};

/** Where a file is written before it is placed: its own name with ".part" added. */
juce::File partOf(const juce::File& file);

/** Writes the channels to file's ".part" in the kept form, first removing a ".part" that an
    earlier, killed run left there. The error text, empty on success; a failed write leaves no
    ".part". Runs on the file-work pool. */
std::string writePart(const juce::File& file, const files::Channels& channels, double sampleRate);

/** Moves the written ".part" to its final name. Only a master's own earlier file of that name
    (`replaceable`) is renamed over; anything else at the name stays and the answer is false. */
bool placePart(const juce::File& file, bool replaceable);

/** Moves `from` over `to` in one step, replacing what lies there; tells the file gateway. */
bool renameOver(const juce::File& from, const juce::File& to);

/** Measures a file with measuring objects of its own; without a measurement the user's words
    for the failure stand in error. */
std::optional<Measured> measure(const juce::File& file, juce::String& error);

} // namespace orvello::vantrel::masterfiles
