/*
 * Builds a row of two history arrows and one to eight lettered registers, and passes what the user
 * does on to the owner's callbacks. A register is both drag source and drop target: the drag
 * carries its index as text, and the register it lands on reads that index back and reports the
 * pair. Clicks, menu clicks and drags share the same mouse events, so each handler decides whether
 * the base button may see the event. The cell carries out no comparison, copy or history step
 * itself.
 */
#include "appkit/chrome/CompareCell.h"

#include <cmath>

namespace korvane::appkit::chrome
{

namespace detail
{

HistoryArrowButton::HistoryArrowButton (const ChromeTheme& chromeTheme, bool isForward)
    : theme (chromeTheme), forward (isForward)
{
}

void HistoryArrowButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto bounds = getLocalBounds().toFloat();

    if ((highlighted || down) && isEnabled())
    {
        g.setColour (theme.text.withAlpha (down ? 0.16f : 0.08f));
        g.fillRoundedRectangle (bounds.reduced (1.0f), 4.0f);
    }

    const auto centre = bounds.getCentre();
    // The shorter side sets the radius so the arrow fits: a button 22 by 30 gives 0.26 * 22 =
    // 5.72.
    const float r = 0.26f * std::min (bounds.getWidth(), bounds.getHeight());
    const float s = std::sin (1.0f), c = std::cos (1.0f);

    juce::Path arc;
    // JUCE measures these angles clockwise from twelve o'clock, in radians. The arc ends at 1.0,
    // the angle used for s and c, so the head must change with it.
    arc.addCentredArc (centre.x, centre.y, r, r, 0.0f, -2.4f, 1.0f, true);

    const juce::Point<float> end (centre.x + r * s, centre.y - r * c);
    // Unit vectors along the clockwise direction of travel at the arc's end and at right angles to
    // it; they turn the head to follow the curve.
    const juce::Point<float> ahead (c, s), across (-s, c);
    const auto tip = end + ahead * (0.85f * r);
    const auto left = end + across * (0.55f * r);
    const auto right = end - across * (0.55f * r);

    juce::Path head;
    head.addTriangle (tip, left, right);

    juce::AffineTransform transform;

    // The back arrow is the forward one mirrored about the button's centre, so both share one
    // shape.
    if (! forward)
        transform = juce::AffineTransform::scale (-1.0f, 1.0f, centre.x, centre.y);

    const auto ink = (highlighted ? theme.text : theme.dim).withMultipliedAlpha (isEnabled() ? 1.0f : 0.35f);
    g.setColour (ink);
    g.strokePath (arc, juce::PathStrokeType (1.7f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
                  transform);
    g.fillPath (head, transform);
}

} // namespace detail

RegisterButton::RegisterButton (const ChromeTheme& chromeTheme, int position)
    : juce::TextButton (juce::String::charToString (static_cast<juce::juce_wchar> ('A' + position))),
      theme (chromeTheme),
      index (position)
{
}

bool RegisterButton::isMenuClick (const juce::ModifierKeys& mods)
{
    return mods.isRightButtonDown() || mods.isCtrlDown();
}

void RegisterButton::mouseDown (const juce::MouseEvent& event)
{
    if (isMenuClick (event.mods))
    {
        // The click's focus change has already shown the button pressed; a menu click never
        // presses it.
        setState (isMouseOver() ? juce::Button::buttonOver : juce::Button::buttonNormal);

        if (onMenu)
            onMenu();

        // The base class never sees the press, so a menu click cannot also fire onClick.
        return;
    }

    juce::Button::mouseDown (event);
}

void RegisterButton::mouseDrag (const juce::MouseEvent& event)
{
    if (dragging)
        return;

    // Movement under 7 pixels still counts as a click, so a slightly unsteady hand does not start
    // a drag. Without a drag container among the parents the button behaves as an ordinary one.
    if (! isMenuClick (event.mods) && event.getDistanceFromDragStart() >= 7)
    {
        if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
        {
            dragging = true;
            setState (juce::Button::buttonNormal);
            // The index goes at the end of the description, where getTrailingIntValue() finds it,
            // so the prefix must not end in a digit. Given an empty image, JUCE shows a snapshot
            // of the button instead.
            container->startDragging (juce::String (kDragPrefix) + juce::String (index), this,
                                      juce::ScaledImage (juce::Image(), 1.0), false);
            return;
        }
    }

    juce::Button::mouseDrag (event);
}

void RegisterButton::mouseUp (const juce::MouseEvent& event)
{
    if (dragging)
    {
        // The release that ends a drag is kept from the base class, so dragging a register does
        // not also click it.
        dragging = false;
        return;
    }

    if (isMenuClick (event.mods))
        return;

    juce::Button::mouseUp (event);
}

bool RegisterButton::isInterestedInDragSource (const SourceDetails& details)
{
    const auto description = details.description.toString();
    // Refuses foreign drags and a register dropped on itself.
    return description.startsWith (kDragPrefix) && description.getTrailingIntValue() != index;
}

void RegisterButton::itemDragEnter (const SourceDetails&)
{
    if (dropHover)
        return;

    dropHover = true;
    repaint();
}

void RegisterButton::itemDragExit (const SourceDetails&)
{
    if (! dropHover)
        return;

    dropHover = false;
    repaint();
}

void RegisterButton::itemDropped (const SourceDetails& details)
{
    // JUCE need not send an exit after a drop, so the outline is cleared here, before the owner's
    // callback runs.
    itemDragExit (details);

    if (onDropped)
        onDropped (details.description.toString().getTrailingIntValue(), index);
}

void RegisterButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto bounds = getLocalBounds().toFloat();
    const bool selected = getToggleState();

    // The outline takes the place of the hover fill, so a selected register shows a press only by
    // its fainter outline.
    if (selected)
    {
        g.setColour (theme.accent.withAlpha (down ? 0.7f : 1.0f));
        g.drawRoundedRectangle (bounds.reduced (1.5f), 4.0f, 1.5f);
    }
    else if (highlighted || down)
    {
        g.setColour (theme.text.withAlpha (down ? 0.16f : 0.08f));
        g.fillRoundedRectangle (bounds.reduced (1.0f), 4.0f);
    }

    const auto letter = selected ? selectedInk.value_or (theme.bright)
                                 : (highlighted ? hoverInk.value_or (theme.text) : idleInk.value_or (theme.dim));
    g.setColour (letter);

    if (theme.typeface != nullptr)
        g.setFont (juce::Font (theme.typeface).withHeight (fontHeight));
    else
        g.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), "Bold", fontHeight));

    g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred, true);

    if (marked)
    {
        g.setColour (theme.signal.withAlpha (isEnabled() ? 0.95f : 0.4f));
        g.fillEllipse (bounds.getX() + bounds.getWidth() - 7.0f, bounds.getY() + 3.0f, 4.0f, 4.0f);
    }

    // Drawn last so that it stays visible over the outline of a selected register.
    if (dropHover)
    {
        g.setColour (theme.signal.withAlpha (0.9f));
        g.drawRoundedRectangle (bounds.reduced (1.0f), 4.0f, 2.0f);
    }
}

CompareCell::CompareCell (int registerCount, const ChromeTheme& chromeTheme)
    : count (juce::jlimit (1, 8, registerCount)),
      theme (chromeTheme),
      back (chromeTheme, false),
      forward (chromeTheme, true)
{
    addAndMakeVisible (back);
    addAndMakeVisible (forward);
    back.onClick = [this] { if (onBack) onBack(); };
    forward.onClick = [this] { if (onForward) onForward(); };

    for (int i = 0; i < count; ++i)
    {
        auto& button = *registers.emplace_back (std::make_unique<RegisterButton> (theme, i));
        addAndMakeVisible (button);
        // The index is captured by value, and the callback is looked up at click time, so the
        // owner may set or replace it after construction.
        button.onClick = [this, i] { if (onRegisterClicked) onRegisterClicked (i); };
        button.onMenu = [this, i] { if (onRegisterMenu) onRegisterMenu (i); };
        button.onDropped = [this] (int from, int to) { if (onRegisterDropped) onRegisterDropped (from, to); };
    }
}

CompareCell::~CompareCell() = default;

void CompareCell::resized()
{
    const int h = getHeight();
    back.setBounds (0, 5, 22, h - 10);
    forward.setBounds (22, 5, 22, h - 10);

    // Registers start 12 pixels after the arrows, which end at 44, and stand 26 apart; two end at
    // 108 and eight at 264.
    for (int i = 0; i < count; ++i)
        registers[static_cast<size_t> (i)]->setBounds (56 + 26 * i, 5, 26, h - 10);
}

} // namespace korvane::appkit::chrome
