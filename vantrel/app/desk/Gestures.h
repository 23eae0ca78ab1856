#pragma once

#include "vantrel/app/desk/Desk.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvello::vantrel::gestures
{

/** The wheel over a time axis filling `area`: Command/Ctrl zooms about the pointer, a horizontal
    (or Shift + vertical) delta pans. False when the event was not used: a plain vertical wheel,
    or any scroll while the whole track is in view. */
bool wheel(Desk& desk, juce::MouseEvent const& e, juce::MouseWheelDetails const& wheel, juce::Rectangle<float> area);

/** A trackpad magnify gesture (above 1 = fingers spread) about the pointer. */
void pinch(Desk& desk, juce::MouseEvent const& e, float scale, juce::Rectangle<float> area);

/** One drag along the time axis. */
struct Pan
{
    float startX = 0;      ///< pointer x at mouse down, pixels
    double startFrom = 0;  ///< span at mouse down
    double startTo = 1;
    bool moved = false;    ///< the drag has left its dead zone and moves the span

    void begin(Desk const& desk, float x);
    /** At each drag event, with the pixel width of the axis; true while the drag moves the span. */
    bool follow(Desk& desk, float x, float width);
};

} // namespace orvello::vantrel::gestures
