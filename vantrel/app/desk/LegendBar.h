#pragma once

#include "vantrel/app/desk/Desk.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace orvello::vantrel
{

/**
    The strip along the bottom of the desk. From right to left: the program's version (with an
    orange dot while a newer release is known; a click asks for the about panel), the legend of
    the traces drawn over the blocks and lanes (a click on an entry shows or hides that trace on
    the whole desk), and, when everything fits with room to spare, a reminder of the keys.

    Entries left out for lack of room are neither drawn nor clickable: hit areas are those of the
    last paint. Message thread only; the desk must outlive the bar.
*/
class LegendBar : public juce::Component, public juce::TooltipClient, public Desk::Listener, private juce::Timer
{
public:
    /** One legend entry's place in the last paint. */
    struct Item
    {
        Trace trace = Trace::shortTerm;
        juce::Rectangle<float> area;
    };

    explicit LegendBar(Desk& desk);
    ~LegendBar() override;

    /** Called by a click on the version text. */
    std::function<void()> onAbout;

    /** Shows the version text; `newer` is asked now and twice a second whether a newer release
        is known (may be empty). */
    void setVersion(juce::String text, std::function<bool()> newer);

    /** The bar's font: the theme's, 13 px plain. */
    static juce::Font font();
    /** The legend word of a trace in the current language. */
    static juce::String wordOf(Trace t);

    juce::String getTooltip() override;
    void mouseMove(juce::MouseEvent const& e) override;
    void mouseUp(juce::MouseEvent const& e) override;
    void paint(juce::Graphics& g) override;

    void mastersChanged() override { repaint(); }
    void masterMoved(int number) override;
    void activeChanged() override { repaint(); }
    void viewChanged() override { repaint(); }

    Desk& desk;
    std::vector<Item> items;
    bool grShown = false;
    juce::String version;
    std::function<bool()> newer;
    bool newerKnown = false;
    juce::Rectangle<float> versionArea;
    bool keysShown = false; ///< whether the last paint drew the keys hint

    using juce::Timer::getTimerInterval;

private:
    void timerCallback() override;
};

} // namespace orvello::vantrel
