/*
 * Draws a small right-aligned version text and, while the update checker knows of a newer release,
 * a dot before it. The constructor fixes both texts; a timer then copies the checker's answer into
 * newer, which paint and getTooltip read, so dot and tooltip change together. A change also makes
 * the parent lay out again.
 */
#include "appkit/VersionStamp.h"

#include "appkit/chrome/TrackedText.h"
#include "appkit/i18n/KitTables.h"
#include "appkit/update/Versions.h"

#include <cmath>

namespace korvane::appkit
{

namespace
{

constexpr float kHeight = 11.0f;

} // namespace

juce::String VersionStamp::shortTextOf (const juce::String& version)
{
    const auto v = version.trim();
    auto core = v.startsWithIgnoreCase ("v") ? v.substring (1) : v;
    core = core.upToFirstOccurrenceOf ("-", false, false);

    const auto unprefixed = v.startsWithIgnoreCase ("v") ? v.substring (1) : v;
    // One "v" is stripped, so a second one fails this test: "vv1.0.0" gives "vv1.0.0+". A blank
    // version gives "v0.0.0+".
    const bool plain = unprefixed.isNotEmpty() && ! unprefixed.startsWithIgnoreCase ("v")
                       && update::parseVersion (unprefixed.toStdString()).has_value();

    return "v" + (core.isEmpty() ? juce::String ("0.0.0") : core) + (plain ? "" : "+");
}

VersionStamp::VersionStamp (UpdateChecker& updateChecker, const juce::String& format)
    : checker (updateChecker),
      shortText (shortTextOf (updateChecker.config().version)),
      longText (shortText + juce::String::fromUTF8 (" · ") + format),
      newer (updateChecker.knowsNewer())
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    startTimerHz (2);
}

VersionStamp::~VersionStamp() { stopTimer(); }

juce::Font VersionStamp::font() const
{
    if (typeface != nullptr)
        return juce::Font (typeface).withHeight (kHeight);

    return juce::Font (kHeight);
}

float VersionStamp::textWidth (const juce::String& text) const
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font(), text, 0.0f, 0.0f);
    const int count = glyphs.getNumGlyphs();
    float width = glyphs.getBoundingBox (0, -1, true).getWidth();

    // Tracking fills the gaps between glyphs, one fewer than the glyphs: 5 glyphs at 0.1 add 0.1 *
    // 11 * 4 = 4.4 pixels.
    if (count >= 2)
        width += tracking * kHeight * static_cast<float> (count - 1);

    return width;
}

juce::String VersionStamp::getTooltip()
{
    return i18n::tr (newer ? i18n::english::kStampNewerTip : i18n::english::kStampTip);
}

void VersionStamp::timerCallback()
{
    const bool known = checker.knowsNewer();

    if (known == newer)
        return;

    // Stored before the parent's layout, so that code run from there already sees the new value.
    newer = known;

    if (auto* parent = getParentComponent())
        parent->resized();

    repaint();
}

void VersionStamp::paint (juce::Graphics& g)
{
    auto area = getLocalBounds();
    const int w = area.getWidth(), h = area.getHeight();
    const float room = static_cast<float> (newer ? w - 13 : w);
    const auto& shown = textWidth (longText) <= room ? longText : shortText;

    if (newer)
    {
        const int tw = juce::roundToInt (textWidth (shown));
        // With w = 100 and a text 60 wide, m is 40: the dot spans 31 to 37 and the text area
        // starts at 40. A text wider than w gives m = 0.
        const int m = juce::jlimit (0, w, w - tw);
        g.setColour (inks[2]);
        g.fillEllipse (static_cast<float> (area.getX() + m - 9), static_cast<float> (area.getY() + h / 2 - 3), 6.0f, 6.0f);
        area = { area.getX() + m, area.getY(), w - m, h };
    }

    g.setColour (isMouseOver (false) ? inks[1] : inks[0]);
    chrome::TrackedText::draw (g, font(), shown, tracking, area.toFloat(), juce::Justification::right);
}

void VersionStamp::mouseEnter (const juce::MouseEvent&) { repaint(); }

void VersionStamp::mouseExit (const juce::MouseEvent&) { repaint(); }

void VersionStamp::mouseUp (const juce::MouseEvent& event)
{
    // A press that is released outside the stamp does not count as a click.
    if (onClick && getLocalBounds().contains (event.getPosition()))
        onClick();
}

} // namespace korvane::appkit
