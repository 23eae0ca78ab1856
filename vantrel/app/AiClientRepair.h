#pragma once

#include "aiclients/Registry.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace orvello::vantrel
{

/** Where the command-line program lies beside the running program: "Helpers/vantrel-cli" in the
    folder of `executable`. */
juce::File helperBeside (juce::File const& executable);

/** The AI-client registry of this computer for the command-line program beside `executable`;
    none when that program is absent or is not a file. Nothing else of it is checked. */
std::shared_ptr<const mcpclients::Registry> registryBeside (juce::File const& executable);

/** Repairs the AI clients' entries that ran a command-line program no longer there and gives one
    log line per client touched, in client order: "vantrel: <client>'s entry ran a vantrel-cli no
    longer there; " then "now <program>" or "not changed: <problem>". Writes the clients'
    configuration files; meant for a background thread. */
std::vector<juce::String> repairAiClients (mcpclients::Registry const& registry);

} // namespace orvello::vantrel
