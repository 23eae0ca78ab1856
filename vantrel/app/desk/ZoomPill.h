#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvello::vantrel
{

/** The toolbar's zoom control: a zoom-out sign, the span in view as "start – end", a zoom-in sign
    and a whole-track button side by side. It draws and reports clicks; the toolbar gives it its
    texts. Message thread only. */
class ZoomPill : public juce::Component, public juce::TooltipClient
{
public:
    enum class Part
    {
        none = 0,
        zoomOut = 1,
        span = 2,
        zoomIn = 3,
        whole = 4,
    };

    /** Called by clicks on the signs; zooming out and the whole track only while canZoomOut. */
    std::function<void()> onZoomOut, onZoomIn, onWhole;

    juce::String text;      ///< the span shown
    juce::String widestNow; ///< the widest span of the shown number of decimals; sizes the parts
    juce::String widest;    ///< the widest span at two decimals; sizes the pill
    bool canZoomOut = false;
    Part hover = Part::none;

    /** The tabular figure font, 14.5 px plain, in which the span is measured and drawn. */
    static juce::Font spanFont();
    /** The width of a span text in the span font, digits in slots of the widest digit. */
    static float spanWidth(juce::String const& s);

    void setText(juce::String shown, juce::String widestOfThisForm);
    void setWidest(juce::String widestOfAll);
    void setCanZoomOut(bool can);

    /** The widest span or the shown one, whichever is wider, plus the signs: the pill keeps its
        width while the span changes. */
    int preferredWidth() const;

    juce::Rectangle<float> boxOf(Part p) const;
    /** The first of zoom out, zoom in, whole and span whose box holds the point (left and top
        edges inside). */
    Part partAt(juce::Point<float> p) const;

    void mouseMove(juce::MouseEvent const& e) override;
    void mouseExit(juce::MouseEvent const& e) override;
    void mouseUp(juce::MouseEvent const& e) override;
    void paint(juce::Graphics& g) override;
    juce::String getTooltip() override;
};

} // namespace orvello::vantrel
