/*
 * Opens a popup menu asynchronously, passing its options through one shared hook and handing the
 * chosen id to an optional callback.
 */
#include "meter/view/Popups.h"

namespace orvello::popups
{

juce::PopupMenu::Options placed (const juce::PopupMenu::Options& options)
{
    return options;
}

void show (juce::PopupMenu& menu, const juce::PopupMenu::Options& options, std::function<void (int)> done)
{
    menu.showMenuAsync (placed (options), [done = std::move (done)] (int chosen) {
        if (done)
            done (chosen);
    });
}

} // namespace orvello::popups
