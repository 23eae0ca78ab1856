#pragma once

#include "cli/master/MasterRecords.h"

#include <juce_core/juce_core.h>

namespace orvello::mcp {

/** One master job as the mastering tools answer it: what was asked, and either the written file
    with its readings, damage and careful master, or why no file was written. */
juce::var madeJson(cli::master::MasterMade const& made);

/** Which tool's masters a schema of madeJson's object describes. */
enum class MadeBy
{
    /** master_audio: any target, with notes and careful masters. */
    targets,
    /** match_reference: every master to the own target at the reference's loudness; no note, no
        careful master. */
    reference
};

/** The JSON Schema of madeJson's object, as the tool that made it fills it. */
juce::var madeSchema(MadeBy by = MadeBy::targets);

/** {"type": type}, a leaf of the mastering tools' output schemas. */
juce::var typedSchema(juce::var type);
/** {"type": [type, "null"]}. */
juce::var nullableSchema(char const* type);
/** {"type": type, "description": description}, the description read as UTF-8. */
juce::var describedSchema(juce::var type, char const* description);

} // namespace orvello::mcp
