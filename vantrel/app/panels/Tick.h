#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvello::vantrel
{

/** The desk's on/off control: a small rounded box, filled and checked when on, then a one-line
    label. A click anywhere on it flips it and then tells the owner the new state. */
class Tick final : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit Tick (juce::String label);

    /** Called with the new state after a click flipped it. */
    std::function<void (bool)> onChange;
    /** The text after the box; repaint after changing it. */
    juce::String label;
    bool on = false;

    /** Stores and repaints when the value differs; never calls onChange. */
    void setOn (bool value);

    /** The label's width in the theme font at 14 px, rounded, plus 34. */
    int preferredWidth() const;

    /** The box alone: an outline, or filled with a white check mark. */
    static void drawBox (juce::Graphics& g, juce::Rectangle<float> box, bool filled, juce::Colour colour);

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void enablementChanged() override;
};

} // namespace orvello::vantrel
