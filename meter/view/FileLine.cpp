/*
 * Shows the state of a TrackModel in two clickable views, a one-line file row and a large drop
 * invitation. Both register as listeners when built, repaint on the model's calls and read the
 * model afresh while painting, so they keep no copy of its texts. The row's painting and its name
 * hit test both go through one layout calculation, which keeps clicks in line with what is drawn.
 * The invitation's painting and its reported band work out the same geometry separately, so their
 * numbers have to change together.
 */
#include "meter/view/FileLine.h"

#include "measure/NumberText.h"
#include "measure/picture/Theme.h"
#include "measure/sources/JuceSourceFactory.h"
#include "meter/i18n/Phrasebook.h"

#include <algorithm>
#include <cmath>

namespace orvello::meter
{
namespace
{

constexpr float kButton = 22.0f;
// The button ends at 22, which leaves a gap of 6 px before the name.
constexpr float kTextStart = 28.0f;
constexpr float kCaretRoom = 18.0f;

float widthOf (const juce::Font& font, const juce::String& text)
{
    return text.isEmpty() ? 0.0f : theme::textBounds (font, text).getWidth();
}

juce::Font nameFont() { return theme::font (14.0f, juce::Font::bold); }
juce::Font formFont() { return theme::font (12.0f, juce::Font::plain); }

// Counts other than 1 and 2, zero included, are told as a number.
juce::String channelWord (int channels)
{
    auto& book = i18n::Phrasebook::shared();
    if (channels == 2)
        return book.text ("stereo");
    if (channels == 1)
        return book.text ("mono");
    return book.textWith ("channelCount", channels);
}

} // namespace

FileLine::FileLine (TrackModel& observed) : model (observed)
{
    words.tip (open, "openFileTip");
    // The callback is looked up at the click, so an owner may set or replace onOpen after
    // construction.
    open.onClick = [this] {
        if (onOpen)
            onOpen();
    };
    addAndMakeVisible (open);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    model.addListener (this);
}

FileLine::~FileLine()
{
    model.removeListener (this);
}

// A running measurement wins over a held track, so the row names the new file while the old track
// is still there. The path is taken as it stands, without the checks of the usual File
// constructor, because only its last part is shown.
juce::String FileLine::nameOf (const TrackModel& model)
{
    if (! model.measuring().empty())
        return i18n::textWith ("measuringFile", juce::String::fromUTF8 (model.measuring().c_str()));
    if (model.track().has_value())
        return juce::File::createFileWithoutCheckingPath (juce::String::fromUTF8 (model.track()->file.c_str()))
            .getFileName();
    return {};
}

juce::String FileLine::formOf (const TrackModel& model)
{
    // While another file is measured the held track's figures would stand beside the wrong name,
    // so they are left out.
    if (! model.track().has_value() || ! model.measuring().empty())
        return {};
    const auto& report = model.track()->report;
    return juce::String::fromUTF8 (kilohertz (report.sampleRate).c_str()) + separator() + channelWord (report.channels)
         + separator() + juce::String::fromUTF8 (minutes (report.seconds).c_str());
}

// Built once, on first use. The middle dot is two bytes of UTF-8 and so needs fromUTF8 rather than
// the plain text constructor.
const juce::String& FileLine::separator()
{
    static const juce::String dot = juce::String::fromUTF8 ("  \xc2\xb7  ");
    return dot;
}

// Counts the leading separator because paint draws it inside the form's area; the two must measure
// and draw the same text.
float FileLine::formWidth (const juce::String& form)
{
    return form.isEmpty() ? 0.0f : widthOf (formFont(), separator() + form);
}

void FileLine::fillCaret (juce::Graphics& g, juce::Point<float> centre)
{
    juce::Path triangle;
    triangle.addTriangle (centre.x - 4.5f, centre.y - 2.5f, centre.x + 4.5f, centre.y - 2.5f, centre.x, centre.y + 2.5f);
    g.setColour (theme::kMuted);
    g.fillPath (triangle);
}

// A repaint is enough for the row itself, as layout is worked out on each paint. preferredWidth
// changes as well, so an owner that sizes the row by it has to ask again.
void FileLine::setShowsForm (bool newShows)
{
    shows = newShows;
    repaint();
}

juce::String FileLine::shownForm() const
{
    return shows ? formOf (model) : juce::String();
}

FileLine::Areas FileLine::layout() const
{
    const auto bounds = getLocalBounds().toFloat();
    const float x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = std::max (0.0f, bounds.getHeight());
    const float a = w <= kTextStart ? 0.0f : w - kTextStart;
    const auto form = shownForm();
    const float f = formWidth (form);
    const float c = onNameMenu ? kCaretRoom : 0.0f;
    // The name gives way first. In a row 200 wide with a form of 90, a caret of 18 and a name of
    // 100, a is 172 and the name gets min (172, 64, 101) = 64, while caret and form keep their
    // full width. In a row 100 wide the name falls to 0, the caret keeps 18 and the form is cut to
    // 54.
    const float n = std::max (0.0f, std::min ({a, a - f - c, widthOf (nameFont(), nameOf (model)) + 1.0f}));
    const float caret = std::max (0.0f, std::min (c, a - n));

    Areas areas;
    areas.name = {x + kTextStart, y, n, h};
    areas.caret = {x + kTextStart + n, y, caret, h};
    if (form.isNotEmpty())
        areas.form = {x + kTextStart + n + caret, y, std::max (0.0f, a - n - caret), h};
    return areas;
}

// The narrowest whole width at which layout shortens nothing. It has to add up the same parts,
// including the extra 1 px for the name: a form of 90.3 and a name of 100.4 give 192 + 28, and 18
// more with a name menu.
int FileLine::preferredWidth() const
{
    const auto form = shownForm();
    const float f = formWidth (form);
    const float n = widthOf (nameFont(), nameOf (model));
    return static_cast<int> (std::ceil (f + n + 1.0f)) + static_cast<int> (kTextStart) + (onNameMenu ? 18 : 0);
}

// When the name has been squeezed to nothing the caret alone remains clickable. Rounding goes
// outwards, so partly covered pixels count as hits.
juce::Rectangle<int> FileLine::nameArea() const
{
    const auto areas = layout();
    juce::Rectangle<float> hit;
    if (! areas.name.isEmpty())
        hit = areas.name;
    if (! areas.caret.isEmpty())
        hit = hit.isEmpty() ? areas.caret : hit.getUnion (areas.caret);
    return hit.getSmallestIntegerContainer();
}

void FileLine::resized()
{
    open.setBounds (0, 0, std::min (static_cast<int> (kButton), std::max (0, getWidth())), std::max (0, getHeight()));
}

void FileLine::paint (juce::Graphics& g)
{
    const auto areas = layout();
    if (! areas.name.isEmpty())
    {
        g.setFont (nameFont());
        // The colour follows the held track, not the measurement: measuring a first file shows
        // muted text, measuring another one over a held track stays white.
        g.setColour (model.track().has_value() ? juce::Colours::white : theme::kMuted);
        g.drawText (nameOf (model), areas.name, juce::Justification::centredLeft, true);
    }
    if (areas.caret.getWidth() > 0.0f && areas.caret.getHeight() > 0.0f)
    {
        fillCaret (g, areas.caret.getCentre());
    }
    if (areas.form.getWidth() > 0.0f && areas.form.getHeight() > 0.0f)
    {
        g.setFont (formFont());
        g.setColour (theme::kMuted);
        g.drawText (separator() + shownForm(), areas.form, juce::Justification::centredLeft, true);
    }
}

void FileLine::mouseUp (const juce::MouseEvent& e)
{
    // A press that turned into a drag does nothing.
    if (! e.mouseWasClicked())
        return;
    const auto area = nameArea();
    if (onNameMenu && area.contains (e.getPosition()))
    {
        onNameMenu (localAreaToGlobal (area));
        return;
    }
    if (onOpen)
        onOpen();
}

// Splits the reader's comma-separated list and cuts each entry at its first " (", so "Abc file
// (*.abc)" becomes "Abc file"; an entry without a bracket stays whole. The list is built at the
// first call and kept for the rest of the run.
const juce::String& DropZone::formatsLine()
{
    // Only what the readers take: a format this build refuses is not offered.
    static const juce::String line = [] {
        juce::StringArray names;
        names.addTokens (juce::String (JuceSourceFactory().formats()), ",", "");
        juce::StringArray shortNames;
        for (auto name : names)
            shortNames.add (name.upToFirstOccurrenceOf (" (", false, false).trim());
        shortNames.removeEmptyStrings();
        return shortNames.joinIntoString (juce::String::fromUTF8 (" \xc2\xb7 "));
    }();
    return line;
}

DropZone::DropZone (TrackModel& observed) : model (observed)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    model.addListener (this);
}

DropZone::~DropZone()
{
    model.removeListener (this);
}

void DropZone::mouseUp (const juce::MouseEvent& e)
{
    if (! e.mouseWasClicked() || ! model.measuring().empty())
        return;
    if (onChoose)
        onChoose();
}

juce::Rectangle<int> DropZone::invitation (juce::Rectangle<int> bounds)
{
    const float h = static_cast<float> (bounds.getHeight()) - 2.0f;
    if (bounds.getWidth() <= 2 || h <= 0.0f)
        return {};
    // The glyph, then 18 px, the title (30), the hint (24) and the formats line (20).
    const float glyph = std::min (0.22f * h, 72.0f);
    // The 92 is 18 + 30 + 24 + 20. A zone 402 high at y = 0 has h = 400 and a glyph capped at 72,
    // so the band starts at 1 + 200 - 82 = 119 and is 164 high. In a low zone the lines do not
    // shrink: with h = 100 the glyph is 22 and the band starts at -6, above the zone.
    const float top = static_cast<float> (bounds.getY()) + 1.0f + h / 2.0f - (glyph + 92.0f) / 2.0f;
    const auto band = juce::Rectangle<float> (static_cast<float> (bounds.getX()), top, static_cast<float> (bounds.getWidth()), glyph + 92.0f);
    return band.getSmallestIntegerContainer();
}

void DropZone::paint (juce::Graphics& g)
{
    paintAs (g, isMouseOver (false));
}

void DropZone::paintAs (juce::Graphics& g, bool hovered)
{
    const auto bounds = getLocalBounds().toFloat();
    // The inset of 1 px keeps the outline, which reaches 0.8 px beyond this rectangle, inside the
    // component.
    const juce::Rectangle<float> r (bounds.getX() + 1.0f, bounds.getY() + 1.0f, std::max (0.0f, bounds.getWidth() - 2.0f),
                                    std::max (0.0f, bounds.getHeight() - 2.0f));
    if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
        return;

    g.setColour (theme::kLane);
    g.fillRoundedRectangle (r, 14.0f);

    juce::Path outline;
    outline.addRoundedRectangle (r, 14.0f);
    juce::Path dashed;
    const float dashes[] = {8.0f, 6.0f};
    // The dashed result is already an outline of the dashes, so it is filled, not stroked again.
    juce::PathStrokeType (1.6f).createDashedStroke (dashed, outline, dashes, 2);
    g.setColour (theme::kAccent.withAlpha (hovered ? 0.9f : 0.5f));
    g.fillPath (dashed);

    const float glyph = std::min (0.22f * r.getHeight(), 72.0f);
    const float top = r.getY() + r.getHeight() / 2.0f - (glyph + 92.0f) / 2.0f;
    const float titleLine = top + glyph + 18.0f;
    const auto titleArea = juce::Rectangle<float> (r.getX(), titleLine, r.getWidth(), 30.0f);

    g.setFont (theme::font (22.0f, juce::Font::bold));
    g.setColour (theme::kText);
    // The measuring text takes the title's place and nothing else of the invitation is drawn, so
    // the line does not jump when measuring starts or ends.
    if (! model.measuring().empty())
    {
        g.drawText (i18n::textWith ("measuringFile", juce::String::fromUTF8 (model.measuring().c_str())), titleArea,
                    juce::Justification::centred, true);
        return;
    }

    // The arrow and tray are laid out on a grid of 64 units around (cx, cy); a glyph of 72 makes a
    // unit 1.125 px. The stroke width below stays fixed and does not scale with it.
    const float u = glyph / 64.0f;
    const float cx = r.getX() + r.getWidth() / 2.0f, cy = top + glyph / 2.0f;
    juce::Path shaft, head, tray;
    shaft.startNewSubPath (cx, cy - 30.0f * u);
    shaft.lineTo (cx, cy + 6.0f * u);
    head.startNewSubPath (cx - 13.0f * u, cy - 7.0f * u);
    head.lineTo (cx, cy + 6.0f * u);
    head.lineTo (cx + 13.0f * u, cy - 7.0f * u);
    tray.startNewSubPath (cx - 30.0f * u, cy + 4.0f * u);
    tray.lineTo (cx - 30.0f * u, cy + 26.0f * u);
    tray.lineTo (cx + 30.0f * u, cy + 26.0f * u);
    tray.lineTo (cx + 30.0f * u, cy + 4.0f * u);
    const juce::PathStrokeType stroke (3.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.setColour (theme::kAccent.withAlpha (hovered ? 1.0f : 0.8f));
    for (const auto* path : {&shaft, &head, &tray})
        g.strokePath (*path, stroke);

    auto& book = i18n::Phrasebook::shared();
    g.setFont (theme::font (22.0f, juce::Font::bold));
    g.setColour (theme::kText);
    g.drawText (book.text ("dropAudioFile"), titleArea, juce::Justification::centred, true);

    g.setFont (theme::font (15.0f, juce::Font::plain));
    g.setColour (hovered ? juce::Colours::white : theme::kMuted);
    g.drawText (book.text ("orClickToChoose"), juce::Rectangle<float> (r.getX(), titleLine + 30.0f, r.getWidth(), 24.0f),
                juce::Justification::centred, true);

    g.setFont (theme::font (12.0f, juce::Font::plain));
    g.setColour (theme::kMuted.withAlpha (0.7f));
    g.drawText (formatsLine(), juce::Rectangle<float> (r.getX(), titleLine + 54.0f, r.getWidth(), 20.0f),
                juce::Justification::centred, true);
}

} // namespace orvello::meter
