#pragma once

#include "meter/i18n/Phrasebook.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>
#include <vector>

namespace orvello::i18n
{

/** Keeps tooltips in the current language: each tip is set at once and set again from its
    key whenever the language changes.

    A member of the component whose tooltips it keeps; the tooltip clients it was given must
    stay alive as long as it does. Message thread only.
*/
class KeptWords final : public Phrasebook::Listener
{
public:
    /** Registers with the shared phrase book. */
    KeptWords();

    /** Leaves the shared phrase book, then drops the kept tips. */
    ~KeptWords() override;

    /** Sets the client's tooltip to the phrase of the key now and after every change of
        language. */
    void tip (juce::SettableTooltipClient& client, std::string key);
    /** Runs the action after every change of language, after the actions added before it. */
    void add (std::function<void()> action);

    /** Sets every kept tip again, oldest first. */
    void languageChanged() override;

private:
    std::vector<std::function<void()>> actions;

    JUCE_DECLARE_NON_COPYABLE (KeptWords)
};

} // namespace orvello::i18n
