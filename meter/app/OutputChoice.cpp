#include "meter/app/OutputChoice.h"

namespace orvello::meter {

juce::String OutputChoice::next(const juce::String& current, const juce::String& systemDefault,
                                const juce::StringArray& outputs)
{
    if (wanted.isNotEmpty() && !outputs.contains(wanted))
        wanted = {};
    // Another output opened by someone else (the output panel) while the old one is still there
    // is the user's choice.
    if (current.isNotEmpty() && current != last && current != wanted && outputs.contains(last))
        wanted = current;

    juce::String target = wanted;
    if (target.isEmpty() && outputs.contains(systemDefault))
        target = systemDefault;
    if (target != refused)
        refused = {};
    if (target.isEmpty() || target == current || target == refused)
    {
        last = current;
        return {};
    }
    return target;
}

void OutputChoice::opened(const juce::String& target, const juce::String& nowOpen)
{
    last = nowOpen;
    refused = nowOpen == target ? juce::String() : target;
}

} // namespace orvello::meter
