/*
 * Orders the presets into one ring, draws the preset cell and turns its clicks into hook calls. An
 * arrow click asks the catalog for the neighbour of the current preset and hands the result to
 * onStep. Nothing here writes the catalog, so until the owner updates its current choice, a
 * further click reports the same preset again. The name's place follows from the granted width and
 * the text's width, and resized also fixes the dot position that paint uses.
 */
#include "appkit/chrome/PresetSlotCell.h"

#include "appkit/chrome/TrackedText.h"
#include "appkit/i18n/KitTables.h"

namespace korvane::appkit::chrome
{

std::vector<PresetRef> PresetCatalog::cycle() const
{
    std::vector<PresetRef> entries { { 1, -1 } };

    // Going bank by bank groups the presets even when the factory list mixes them: banks 1, 0, 1
    // give the indices 1, 0, 2. The stored index is the place in the factory list, not in the
    // cycle.
    for (int bank = 0; bank < static_cast<int> (banks.size()); ++bank)
        for (size_t j = 0; j < factory.size(); ++j)
            if (factory[j].bank == bank)
                entries.push_back ({ 2, static_cast<int> (j) });

    for (size_t k = 0; k < user.size(); ++k)
        entries.push_back ({ 3, static_cast<int> (k) });

    return entries;
}

PresetRef PresetCatalog::step (int direction) const
{
    const auto entries = cycle();
    const int length = static_cast<int> (entries.size());

    for (int e = 0; e < length; ++e)
    {
        const auto& entry = entries[static_cast<size_t> (e)];

        if (entry.kind != current.kind)
            continue;

        // User presets are matched by name, so the current one is still found after the user list
        // is reordered.
        const bool matches = entry.kind == 1 || (entry.kind == 2 && entry.index == current.factoryIndex)
                             || (entry.kind == 3 && user[static_cast<size_t> (entry.index)] == current.userName);

        // C++ keeps the sign of a negative remainder, so length is added before the second modulo.
        // Stepping back from entry 0 of 5 gives -1, then 4, the last entry.
        if (matches)
            return entries[static_cast<size_t> (((e + direction) % length + length) % length)];
    }

    // Reached when nothing is current (kind 0) or the current preset is no longer listed. The list
    // starts with the default, so it is never empty.
    return entries.front();
}

StepArrow::StepArrow (const ChromeTheme& chromeTheme, bool isNext)
    : juce::Button (i18n::tr (isNext ? i18n::english::kNextPreset : i18n::english::kPreviousPreset)),
      theme (chromeTheme), next (isNext)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

juce::String StepArrow::getTooltip()
{
    return i18n::tr (next ? i18n::english::kNextPreset : i18n::english::kPreviousPreset);
}

void StepArrow::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto centre = getLocalBounds().toFloat().getCentre();
    const float dx = next ? 2.6f : -2.6f;

    juce::Path chevron;
    chevron.startNewSubPath (centre.x - dx, centre.y - 4.5f);
    chevron.lineTo (centre.x + dx, centre.y);
    chevron.lineTo (centre.x - dx, centre.y + 4.5f);

    g.setColour (down ? theme.accent : (highlighted ? theme.text : theme.dim));
    g.strokePath (chevron, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

FlatItem::FlatItem (const ChromeTheme& chromeTheme) : theme (chromeTheme) {}

juce::Font FlatItem::font() const
{
    if (theme.typeface != nullptr)
        return juce::Font (theme.typeface).withHeight (fontHeight);

    return juce::Font (fontHeight);
}

juce::String FlatItem::shownText() const
{
    if (! fitToWidth)
        return getButtonText();

    const auto f = font();
    float room = static_cast<float> (getWidth());

    // Takes off the label and the same gap that paintButton leaves after it; the two must agree or
    // the shortened text no longer fits.
    if (label.isNotEmpty())
        room -= TrackedText::width (f, label, theme.tracking) + 0.45f * fontHeight;

    return TrackedText::fitted (f, getButtonText(), theme.tracking, room);
}

void FlatItem::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto ink = (highlighted ? theme.text : theme.dim).withMultipliedAlpha (isEnabled() ? 1.0f : 0.4f);
    const auto f = font();
    const auto shown = shownText();
    const auto bounds = getLocalBounds().toFloat();

    if (label.isNotEmpty())
    {
        const float lw = TrackedText::width (f, label, theme.tracking);
        const float tw = TrackedText::width (f, shown, theme.tracking);
        const float gap = 0.45f * fontHeight;
        // Label, gap and text are centred as one block. With widths 20, 5.4 and 54.6 in bounds 100
        // wide, the label starts at 10 and the text at 35.4.
        const float x0 = bounds.getX() + bounds.getWidth() / 2.0f - (lw + gap + tw) / 2.0f;

        g.setColour (ink.withMultipliedAlpha (0.5f));
        TrackedText::draw (g, f, label, theme.tracking, { x0, bounds.getY(), lw + 1.0f, bounds.getHeight() },
                           juce::Justification::left);
        g.setColour (ink);
        TrackedText::draw (g, f, shown, theme.tracking, { x0 + lw + gap, bounds.getY(), tw + 1.0f, bounds.getHeight() },
                           juce::Justification::left);
        return;
    }

    g.setColour (ink);
    TrackedText::draw (g, f, shown, theme.tracking, bounds, juce::Justification::centred);
}

PresetSlotCell::PresetSlotCell (const ChromeTheme& chromeTheme)
    : theme (chromeTheme), previous (chromeTheme, false), next (chromeTheme, true), name (chromeTheme)
{
    name.fontHeight = 12.0f;
    name.fitToWidth = true;
    name.setWantsKeyboardFocus (false);
    name.setMouseClickGrabsKeyboardFocus (false);

    name.onClick = [this] { if (onNameClicked) onNameClicked (name); };
    previous.onClick = [this] { if (onStep) onStep (catalog.step (-1)); };
    next.onClick = [this] { if (onStep) onStep (catalog.step (1)); };

    addAndMakeVisible (previous);
    addAndMakeVisible (next);
    addAndMakeVisible (name);
}

PresetSlotCell::~PresetSlotCell() = default;

void PresetSlotCell::setNameWidth (int width)
{
    nameWidth = width;
    // Called directly because a new granted width need not change the cell's own size, and JUCE
    // would then not call it.
    resized();
}

void PresetSlotCell::resized()
{
    const int h = getHeight();
    // A short name takes only its own width, so the dot follows the text: 120 granted and 70
    // needed give a name from 40 to 110 and the dot at 111. Negative widths count as 0.
    const int shown = std::min (std::max (nameWidth, 0), std::max (nameTextWidth, 0));

    previous.setBounds (0, 0, 18, h);
    next.setBounds (18, 0, 18, h);
    name.setBounds (40, 4, shown, h < 9 ? 0 : h - 8);
    dotLeft = static_cast<float> (shown + 41);
}

void PresetSlotCell::paint (juce::Graphics& g)
{
    if (! catalog.modified || ! name.isVisible())
        return;

    const float y = (static_cast<float> (name.getY()) + static_cast<float> (name.getHeight()) / 2.0f)
                    - juce::Font (12.0f).getAscent() / 2.0f - 1.0f;
    g.setColour (theme.signal.withAlpha (0.95f));
    g.fillEllipse (dotLeft, y, 4.0f, 4.0f);
}

} // namespace korvane::appkit::chrome
