#pragma once

#include "measure/Measured.h"

#include <juce_core/juce_core.h>

#include <string>

// The machine-readable form of a track report: the JSON track object, the failure object for a
// file that could not be measured, and the JSON Schemas of both.
namespace orvello::json
{

/** The JSON object of one measured track: sixteen keys in a fixed order, readings rounded to two
    decimals (null when absent), and one object of eight keys per service verdict. */
juce::var trackJson (const Measured& measured);

/** The JSON Schema of trackJson()'s object. */
juce::var trackSchema();

/** The JSON object {"file": file, "problem": problem} of a file that was not measured. */
juce::var failureJson (const std::string& file, const std::string& problem);

/** The JSON Schema of failureJson()'s object. */
juce::var failureSchema();

} // namespace orvello::json
