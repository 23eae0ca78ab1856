/*
 * Draws the zoom control and turns clicks into callbacks. The boxes from boxOf are the one
 * geometry: partAt finds the part under the mouse with them, and paint centres its glyphs in them,
 * so a change there moves drawing and clicking together. The mouse handlers keep hover, which
 * paint and getTooltip read, while canZoomOut gates both the callbacks and the highlight.
 */
#include "vantrel/app/desk/ZoomPill.h"

#include "measure/picture/Theme.h"
#include "meter/i18n/Phrasebook.h"
#include "meter/view/Figures.h"
#include "meter/view/Pill.h"

#include <algorithm>
#include <cmath>

namespace orvello::vantrel
{

namespace theme = meter::theme;
using meter::Pill;

juce::Font ZoomPill::spanFont()
{
    return theme::figureFont(14.5f, 0);
}

float ZoomPill::spanWidth(juce::String const& s)
{
    return theme::figuresWidth(spanFont(), s);
}

void ZoomPill::setText(juce::String shown, juce::String widestOfThisForm)
{
    // Both texts are compared, because a new widestNow can move the boxes even when the shown text
    // stays the same.
    if (shown == text && widestOfThisForm == widestNow)
        return;
    text = std::move(shown);
    widestNow = std::move(widestOfThisForm);
    repaint();
}

void ZoomPill::setWidest(juce::String widestOfAll)
{
    // No repaint here: this text enters preferredWidth alone, while the boxes depend on widestNow
    // and text.
    widest = std::move(widestOfAll);
}

void ZoomPill::setCanZoomOut(bool can)
{
    if (can == canZoomOut)
        return;
    canZoomOut = can;
    repaint();
}

int ZoomPill::preferredWidth() const
{
    return static_cast<int>(std::ceil(std::max(spanWidth(widest), spanWidth(text)))) + 90;
}

juce::Rectangle<float> ZoomPill::boxOf(Part p) const
{
    auto const bounds = getLocalBounds().toFloat();
    float const W = bounds.getWidth();
    float const H = bounds.getHeight();
    // The 90 px beside the text are 10 of air round it, 24 for each sign, a gap of 2 and 30 for
    // the whole-track button. A text 80.3 px wide gives d = 81 + 90 = 171, f = 30 and g = 139, so
    // the span box gets 139 - 48 = 91. In a narrow pill the minima and maxima keep widths from
    // going negative.
    float const d = std::min(std::ceil(std::max(spanWidth(widestNow), spanWidth(text))) + 10.0f + 48.0f + 32.0f, W);
    float const left = bounds.getX() + (W - d) / 2.0f;
    float const y = bounds.getY();
    float const f = std::min(d, 30.0f);
    float const g = d - f - std::min(d - f, 2.0f);
    switch (p)
    {
        case Part::zoomOut: return {left, y, std::min(g, 24.0f), H};
        case Part::span: return {left + 24.0f, y, std::max(g - 48.0f, 0.0f), H};
        case Part::zoomIn: return {left + g - std::min(g, 24.0f), y, std::min(g, 24.0f), H};
        case Part::whole: return {left + d - f, y, f, H};
        case Part::none: break;
    }
    return {};
}

ZoomPill::Part ZoomPill::partAt(juce::Point<float> p) const
{
    // The order matters in a narrow pill: once g is below 48 the two sign boxes overlap, and
    // zoomOut wins the shared strip.
    for (Part const part : {Part::zoomOut, Part::zoomIn, Part::whole, Part::span})
        if (boxOf(part).contains(p))
            return part;
    return Part::none;
}

void ZoomPill::mouseMove(juce::MouseEvent const& e)
{
    Part const now = partAt(e.position);
    if (now == hover)
        return;
    hover = now;
    repaint();
}

void ZoomPill::mouseExit(juce::MouseEvent const&)
{
    hover = Part::none;
    repaint();
}

void ZoomPill::mouseUp(juce::MouseEvent const& e)
{
    // A release that ends a drag is no click. The part comes from the release position, not from
    // hover.
    if (!e.mouseWasClicked())
        return;
    switch (partAt(e.position))
    {
        case Part::zoomIn:
            if (onZoomIn)
                onZoomIn();
            break;
        case Part::zoomOut:
            if (canZoomOut && onZoomOut)
                onZoomOut();
            break;
        case Part::whole:
            if (canZoomOut && onWhole)
                onWhole();
            break;
        case Part::span:
        case Part::none: break;
    }
}

juce::String ZoomPill::getTooltip()
{
    auto& words = i18n::Phrasebook::shared();
    switch (hover)
    {
        case Part::zoomOut: return words.text("zoomOutTip");
        case Part::span: return words.text("zoomSpanTip");
        case Part::zoomIn: return words.text("zoomInTip");
        case Part::whole: return words.text("wholeTrackTip");
        case Part::none: break;
    }
    return {};
}

void ZoomPill::paint(juce::Graphics& g)
{
    bool const highlighted = hover == Part::zoomIn || ((hover == Part::zoomOut || hover == Part::whole) && canZoomOut);
    if (highlighted)
        Pill::drawHover(g, boxOf(hover));

    juce::Colour const white{0xffffffff};
    juce::Colour const dimmed = theme::kMuted.withMultipliedAlpha(0.5f);
    // The dimmed colour comes before the hover test, so a disabled sign stays dim under the mouse.
    // The plus sign takes its colour without this helper because zooming in does not depend on
    // canZoomOut.
    auto inkOf = [&](Part p) {
        if (!canZoomOut)
            return dimmed;
        return hover == p ? white : theme::kText;
    };

    Pill::drawGlyph(g, Pill::minus, juce::Rectangle<float>(11.0f, 11.0f).withCentre(boxOf(Part::zoomOut).getCentre()),
                    inkOf(Part::zoomOut));
    Pill::drawGlyph(g, Pill::plus, juce::Rectangle<float>(11.0f, 11.0f).withCentre(boxOf(Part::zoomIn).getCentre()),
                    hover == Part::zoomIn ? white : theme::kText);
    Pill::drawGlyph(g, Pill::leftRight, juce::Rectangle<float>(16.0f, 16.0f).withCentre(boxOf(Part::whole).getCentre()),
                    inkOf(Part::whole));

    auto const span = boxOf(Part::span);
    if (span.getWidth() > 0)
    {
        g.setColour(hover == Part::span ? white : theme::kText);
        theme::drawFigures(g, spanFont(), text, span, juce::Justification::centred);
    }
}

} // namespace orvello::vantrel
