#pragma once

#include "vantrel/app/desk/Desk.h"

#include <juce_graphics/juce_graphics.h>

namespace orvello::vantrel
{

/** A block's body split into rows: the wave on top, then the gain-reduction pane, then the delta
    pane at the bottom, for the panes that the block holds. One pane takes a third of the height,
    two take a quarter each. */
struct BodySplit
{
    /** The three rows; a pane that is not held is an empty rectangle. */
    struct Rows
    {
        juce::Rectangle<float> wave;
        juce::Rectangle<float> gainReduction;
        juce::Rectangle<float> delta;
    };

    /** The wave's share of the body: 1 with no pane, 1 − 1/3 in single precision with one, 0.5
        with both. */
    static float waveShare(Desk::Cuts cuts);

    /** The rows of a body. */
    static Rows of(juce::Rectangle<float> body, Desk::Cuts cuts);
};

} // namespace orvello::vantrel
