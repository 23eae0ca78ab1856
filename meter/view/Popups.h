#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** How every popup menu of the desktop program is shown. */
namespace orvello::popups
{

/** The options with which the shell shows a popup: the given ones, unchanged. */
juce::PopupMenu::Options placed (const juce::PopupMenu::Options& options);

/** Shows the menu asynchronously with placed(options); when it closes, done (when set) gets the
    chosen item's id, 0 when the menu was dismissed. */
void show (juce::PopupMenu& menu, const juce::PopupMenu::Options& options, std::function<void (int)> done);

} // namespace orvello::popups
