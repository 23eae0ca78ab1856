#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvello::vantrel
{

/** A transparent cover that, right after a pop-over was closed by a click, lies over the closing
    control and swallows the next press there for at most one double-click interval, so that the
    second click of a double click lands on nothing instead of on what the closed panel uncovered.
    Message thread only. */
class ClickGuard : public juce::Component
{
public:
    /** Not armed. */
    ClickGuard();

    /** Becomes a child of the parent (when not already), lies over the target grown by 4 px on
        every side, comes to the front without taking focus and arms itself. */
    void cover(juce::Component& target, juce::Component& parent);

    /** Armed and within one double-click interval of the cover. */
    bool armed() const;

    bool hitTest(int x, int y) override;
    /** Swallows the press and disarms. */
    void mouseDown(juce::MouseEvent const& e) override;

private:
    juce::uint32 armedAt = 0;
    bool isArmed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ClickGuard)
};

} // namespace orvello::vantrel
