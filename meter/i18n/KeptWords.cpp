/*
 * Keeps a list of actions that languageChanged runs again in order; tip adds one that looks its
 * phrase up anew.
 */
#include "meter/i18n/KeptWords.h"

namespace orvello::i18n
{

KeptWords::KeptWords() { Phrasebook::shared().listeners.add (this); }

KeptWords::~KeptWords()
{
    Phrasebook::shared().listeners.remove (this);
    actions.clear();
}

void KeptWords::tip (juce::SettableTooltipClient& client, std::string key)
{
    client.setTooltip (Phrasebook::shared().text (key));
    actions.push_back ([&client, key = std::move (key)] { client.setTooltip (Phrasebook::shared().text (key)); });
}

void KeptWords::add (std::function<void()> action)
{
    // An empty function is dropped here, since calling it later would throw.
    if (action)
        actions.push_back (std::move (action));
}

void KeptWords::languageChanged()
{
    for (auto& action : actions)
        action();
}

} // namespace orvello::i18n
