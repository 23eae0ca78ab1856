#pragma once

#include "cli/master/MasterRecords.h"

#include <juce_core/juce_core.h>

namespace orvello::mcp {

/** One master job as the mastering tools answer it: what was asked, and either the written file
    with its readings, damage and careful master, or why no file was written. */
juce::var madeJson(cli::master::MasterMade const& made);

/** The JSON Schema of madeJson's object. */
juce::var madeSchema();

/** {"type": type}, a leaf of the mastering tools' output schemas. */
juce::var typedSchema(juce::var type);
/** {"type": [type, "null"]}. */
juce::var nullableSchema(char const* type);
/** {"type": type, "description": description}. */
juce::var describedSchema(juce::var type, char const* description);

} // namespace orvello::mcp
