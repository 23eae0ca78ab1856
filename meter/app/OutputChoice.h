#pragma once

#include <juce_core/juce_core.h>

namespace orvello::meter {

/**
    Decides whether the player should switch outputs when the device list or the system's default
    output changes: it follows the system default unless the user chose an output, and does not
    retry an output that just failed while that output stays the target.
*/
class OutputChoice
{
public:
    /** The output to switch to, or empty to stay. `current` is the open output (empty when none),
        `systemDefault` the system's default output and `outputs` every output there is. */
    juce::String next(const juce::String& current, const juce::String& systemDefault, const juce::StringArray& outputs);

    /** Tells the choice that switching to `target` left `nowOpen` open (empty when none). */
    void opened(const juce::String& target, const juce::String& nowOpen);

    /** The output that was open when the choice was last consulted or acted on. */
    juce::String last;
    /** The output the user wants; empty follows the system default. */
    juce::String wanted;
    /** An output that did not open; not tried again while it stays the target. */
    juce::String refused;
};

} // namespace orvello::meter
