#pragma once

#include "meter/i18n/KeptWords.h"
#include "meter/view/Pill.h"
#include "vantrel/app/desk/Desk.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvello::vantrel
{

/** The toolbar's two height pills for the blocks: fit lets the blocks share the view's height
    (each at least 66 px), even gives every block 250 px. The lit pill shows which setting holds.
    Message thread only; the desk must outlive the control. */
class BlockHeights : public juce::Component, public Desk::Listener
{
public:
    static constexpr int kFitLeast = 66;
    static constexpr int kEven = 250;

    explicit BlockHeights(Desk& desk);
    ~BlockHeights() override;

    /** Lights fit while heights are not fixed, even while they are fixed at 250 px. */
    void refresh();

    void viewChanged() override { refresh(); }
    void resized() override;

    Desk& desk;
    meter::Pill fitPill{{}, juce::Colour{0xff9778ff}, meter::Pill::squeeze};
    meter::Pill evenPill{{}, juce::Colour{0xff9778ff}, meter::Pill::twoBlocks};
    i18n::KeptWords words;
};

} // namespace orvello::vantrel
