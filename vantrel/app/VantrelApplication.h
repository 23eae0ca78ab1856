#pragma once

#include <juce_core/juce_core.h>

namespace orvello::vantrel
{

/** Whether the program runs in web mode: a parameter is exactly "--web" (case and dashes
    matter), or else the environment variable VANTREL_WEB is set, to any value or none. */
bool webWanted (juce::StringArray const& parameters);

} // namespace orvello::vantrel
