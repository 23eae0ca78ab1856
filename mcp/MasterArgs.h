#pragma once

#include "cli/master/MasterRecords.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

// The arguments the two mastering tools share: the sources and the form of the files they write,
// read from a call's argument object into the command line's master request, and the pieces of
// their input schemas. An absent property and a JSON null read alike.
namespace orvello::mcp::masterargs {

/** True when the argument was given: neither absent nor JSON null. */
bool present(juce::var const& value);

/** Appends the sources of "path" or "files" (each an absolute path) to sources. False with error
    set to the refusal, or to `missing` when the call names no source at all. */
bool readSources(juce::var const& arguments, std::vector<std::string>& sources, std::string& error, char const* missing);

/** Reads "out_dir", "format", "bits" and "force" into the ask, which holds their defaults. False
    with error set to the refusal of the first bad one. */
bool readDelivery(juce::var const& arguments, cli::master::MasterAsk& ask, std::string& error);

/** {"type": "array", "items": {"type": "string"}, "minItems": 1, "description": description}. */
juce::var filesSchema(char const* description);
juce::var outDirSchema();
juce::var formatSchema();
juce::var bitsSchema();
juce::var forceSchema();

} // namespace orvello::mcp::masterargs
