/*
 * The guard expires without a timer: cover() stamps the time, and once the double-click interval
 * has passed hitTest() answers false, so presses go through to whatever lies beneath although the
 * component stays visible.
 */
#include "vantrel/app/panels/ClickGuard.h"

#include <algorithm>

namespace orvello::vantrel
{

ClickGuard::ClickGuard() { setInterceptsMouseClicks(true, false); }

void ClickGuard::cover(juce::Component& target, juce::Component& parent)
{
    if (getParentComponent() != &parent)
        parent.addAndMakeVisible(this);
    auto const area = parent.getLocalArea(&target, target.getLocalBounds());
    // A 30 by 20 target at (10, 10) gets a 38 by 28 cover at (6, 6).
    setBounds(area.getX() - 4, area.getY() - 4, std::max(area.getWidth() + 8, 0), std::max(area.getHeight() + 8, 0));
    toFront(false);
    armedAt = juce::Time::getMillisecondCounter();
    isArmed = true;
}

bool ClickGuard::armed() const
{
    // Unsigned difference: the millisecond counter's wrap does no harm.
    auto const since = juce::Time::getMillisecondCounter() - armedAt;
    return isArmed && since < static_cast<juce::uint32>(juce::MouseEvent::getDoubleClickTimeout());
}

bool ClickGuard::hitTest(int, int) { return armed(); }

void ClickGuard::mouseDown(juce::MouseEvent const&) { isArmed = false; }

} // namespace orvello::vantrel
