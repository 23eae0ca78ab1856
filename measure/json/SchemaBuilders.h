#pragma once

#include <juce_core/juce_core.h>

// Builders of the JSON Schema objects that describe the programs' JSON: the track document and,
// through the MCP server, the input and output schemas of its tools. Each returns a new object
// value whose keys stand in the order written below.
namespace orvello::json::schema
{

/** {"type": type, "description": description}. */
juce::var of (const char* type, const char* description);

/** {"type": ["number", "null"], "description": description}. */
juce::var nullableNumber (const char* description);

/** {"type": "array", "items": a copy of items, "description": description}. */
juce::var arrayOf (const juce::var& items, const char* description);

/** {"type": "object", "properties": properties, "required": the names of all of properties'
    properties, in their order}.

    The result holds a reference to properties (a reference-counted object): pass a freshly made
    object and keep no other use of it.
*/
juce::var objectOf (juce::DynamicObject* properties);

} // namespace orvello::json::schema
