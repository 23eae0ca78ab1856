/*
 * Hovering or pressing lights the seam's line, and a vertical drag becomes wanted heights for the
 * block above, sent through the hooks the stack sets.
 */
#include "vantrel/app/blocks/BlockSeam.h"

#include "measure/picture/Theme.h"

namespace orvello::vantrel
{

namespace theme = meter::theme;

BlockSeam::BlockSeam()
{
    setMouseCursor(juce::MouseCursor::UpDownResizeCursor);
    setAlwaysOnTop(true);
}

void BlockSeam::light(bool on)
{
    if (lit == on)
        return;
    lit = on;
    repaint();
}

void BlockSeam::paint(juce::Graphics& g)
{
    if (!lit)
        return;
    g.setColour(theme::kEdge.brighter(0.3f));
    g.fillRect(0, (getHeight() - 2) / 2, getWidth(), 2);
}

void BlockSeam::mouseEnter(juce::MouseEvent const&) { light(true); }

void BlockSeam::mouseExit(juce::MouseEvent const&)
{
    // During a press the line stays until the release.
    if (!pressed)
        light(false);
}

void BlockSeam::mouseDown(juce::MouseEvent const&)
{
    pressed = true;
    moved = false;
    // Drag distances count from the press, not from the last event, so the height at the press is
    // the base: 200 dragged down by 30 asks for 230.
    startHeight = askHeight ? askHeight(number) : 0;
    light(true);
}

void BlockSeam::mouseDrag(juce::MouseEvent const& e)
{
    if (!pressed || !setHeight)
        return;
    moved = true;
    setHeight(number, startHeight + e.getDistanceFromDragStartY());
}

void BlockSeam::mouseUp(juce::MouseEvent const& e)
{
    bool const hadMoved = moved;
    pressed = false;
    moved = false;
    if (hadMoved && onDone)
        onDone();
    // mouseExit is ignored during a press, so the release checks for itself whether the pointer is
    // still inside.
    light(getLocalBounds().contains(e.getPosition()));
}

} // namespace orvello::vantrel
