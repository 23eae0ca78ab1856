/*
 * Paints six cells of readings and, beside them, the chosen service's target and verdict. The
 * panel keeps no copy of the track: it reads the model afresh on each paint, and the model's
 * notifications only ask for a repaint. Static helpers split the bounds into cells and service
 * area, so painting and font sizing work from the same geometry. Without a track the cells are
 * still drawn, from a default report, while the service area stops after the target line.
 */
#include "meter/view/ResultsPanel.h"

#include "measure/NumberText.h"
#include "measure/picture/Theme.h"
#include "measure/picture/TileWords.h"
#include "meter/i18n/Phrasebook.h"
#include "meter/view/Sharing.h"

#include <cmath>
#include <optional>

namespace orvello::meter
{
namespace
{

juce::String numberText (double value, int decimals)
{
    return theme::withMinusSigns (orvello::fixed (value, decimals).c_str());
}

void drawCard (juce::Graphics& g, juce::Rectangle<float> r)
{
    g.setColour (theme::kPanel);
    g.fillRoundedRectangle (r, 8.0f);
    g.setColour (theme::kEdge.withAlpha (0.8f));
    // The outline is drawn on a rectangle one pixel smaller and centred, because a stroke
    // straddles its path: half of the 1-pixel line falls outside it and would otherwise leave the
    // filled card.
    g.drawRoundedRectangle (r.withSizeKeepingCentre (std::max (0.0f, r.getWidth() - 1.0f), std::max (0.0f, r.getHeight() - 1.0f)),
                            8.0f, 1.0f);
}

/** Draws a word-wrapped block at the top of the box and takes its height and the gap after it off
    the box. */
void drawBlock (juce::Graphics& g, juce::Rectangle<float>& box, const juce::String& text, const juce::Font& font,
                juce::Colour colour, float gapAfter)
{
    juce::AttributedString words;
    words.setJustification (juce::Justification::topLeft);
    words.setWordWrap (juce::AttributedString::byWord);
    words.append (text, font, colour);
    juce::TextLayout layout;
    layout.createLayout (words, box.getWidth());
    // Text taller than the rest of the box takes all that is left, so a following block gets a box
    // of zero height. With 30 pixels left, a 20-pixel text and a gap of 4, the next block has 6.
    const float height = std::min (layout.getHeight(), box.getHeight());
    layout.draw (g, box.withHeight (height));
    box.removeFromTop (std::min (box.getHeight(), height + gapAfter));
}

struct Reading
{
    std::optional<double> value;
    const char* unit;
};

// The order must match cellNames(), since paintCells() pairs the two arrays by index. Index 1 must
// stay the true peak, as that is the cell which can turn hot.
std::array<Reading, 6> readingsOf (const LoudnessReport& r)
{
    return { { { r.integrated, "LUFS" },
               { r.truePeak, "dBTP" },
               { r.lra, "LU" },
               { r.shortTermMax, "LUFS" },
               { r.momentaryMax, "LUFS" },
               { r.plr, "dB" } } };
}

} // namespace

juce::String ruleSaid (orvello::RaiseRule const& rule)
{
    auto& book = i18n::Phrasebook::shared();
    const auto ceiling = juce::String::fromUTF8 (orvello::fixed (rule.ceiling, 1).c_str());
    switch (rule.kind)
    {
        case RaiseRule::Kind::withinHeadroom: return book.textWith ("ruleWithinHeadroom", ceiling);
        case RaiseRule::Kind::withLimiter: return book.textWith ("ruleWithLimiter", ceiling);
        case RaiseRule::Kind::never: return book.text ("ruleNever");
        case RaiseRule::Kind::unknown: return book.text ("ruleUnknown");
    }
    return {};
}

bool overCeiling (double truePeak, double ceiling)
{
    // Readings and ceilings are decimal numbers: 0.05 dB over must not count as over by a
    // binary rounding error.
    constexpr double tolerance = 1e-9;
    // A peak of -0.95 against a ceiling of -1.0 gives slightly more than 0.05 in binary and is
    // still not over, thanks to the tolerance; a peak of -0.9 gives 0.1 and is.
    return truePeak - ceiling > 0.05 + tolerance;
}

ResultsPanel::ResultsPanel (TrackModel& trackModel) : model (trackModel)
{
    model.addListener (this);
}

ResultsPanel::~ResultsPanel()
{
    // Unregistering goes through the model, so the model must outlive the panel.
    model.removeListener (this);
}

std::array<juce::String, 6> ResultsPanel::cellNames()
{
    // Looked up on each call rather than cached, so the next paint after a language change shows
    // the new names.
    auto& book = i18n::Phrasebook::shared();
    return { book.text ("readingIntegrated"), book.text ("readingTruePeak"),     book.text ("readingLra"),
             book.text ("readingShortTermMax"), book.text ("readingMomentaryMax"), book.text ("readingPlr") };
}

float ResultsPanel::nameRoom (float width)
{
    // Repeats the arithmetic of serviceArea(), cellsArea() and cellOf(): the 32 % share, the
    // 8-pixel gap and five gaps between cells (40) come off, the rest is split in six, and 12
    // pixels of padding go on each side. A width of 1000 gives (1000 - 320 - 48) / 6 - 24, about
    // 81.3. A change to those helpers must be made here too, or the names are fitted to the wrong
    // room.
    return (width - std::round (0.32f * width) - 8.0f - 40.0f) / 6.0f - 24.0f;
}

juce::Font ResultsPanel::nameFont (float width)
{
    const auto plain = theme::font (15.0f, juce::Font::plain);
    float widest = 0.0f;
    for (const auto& name : cellNames())
        widest = std::max (widest, theme::textBounds (plain, name).getWidth());

    const float room = nameRoom (width);
    if (room >= widest)
        return plain;
    // Scales 15 by the ratio of room to widest name and rounds down to a tenth, since rounding up
    // could overflow the room. A room of 81 for a name 87 wide gives 13.96, so 13.9. The test for
    // zero avoids a division by zero when the names measure nothing and the room is negative.
    const float height = widest > 0.0f ? std::floor (room * 15.0f / widest * 10.0f) / 10.0f : 15.0f;
    return theme::font (std::max (13.5f, height), juce::Font::plain);
}

juce::Rectangle<float> ResultsPanel::serviceArea (juce::Rectangle<float> bounds)
{
    // Rounding the share puts the area's left edge on a whole pixel when the bounds have whole
    // edges: a width of 1001 gives 320, not 320.32.
    const float s = std::min (std::round (0.32f * bounds.getWidth()), bounds.getWidth());
    return bounds.withLeft (bounds.getRight() - s);
}

juce::Rectangle<float> ResultsPanel::cellsArea (juce::Rectangle<float> bounds)
{
    const float rest = bounds.getWidth() - serviceArea (bounds).getWidth();
    // The gap shrinks when fewer than 8 pixels are left, so the width cannot go below zero.
    return bounds.withWidth (std::max (0.0f, rest - std::min (rest, 8.0f)));
}

juce::Rectangle<float> ResultsPanel::cellOf (juce::Rectangle<float> cells, int index)
{
    // Six cells have five gaps of 8 between them, which makes the 40. A cells' area 672 wide gives
    // cells of about 105.3, the second starting near 113.3.
    const float width = (cells.getWidth() - 40.0f) / 6.0f;
    return { cells.getX() + static_cast<float> (index) * (width + 8.0f), cells.getY(), std::max (0.0f, width),
             cells.getHeight() };
}

juce::String ResultsPanel::valueText (std::optional<double> reading)
{
    return reading.has_value() ? numberText (*reading, 1) : juce::String::fromUTF8 ("\u2013");
}

bool ResultsPanel::truePeakHot() const
{
    const auto* service = model.chosenService();
    const auto& track = model.track();
    // False as soon as the service, the track or its true peak is missing. paintCells() relies on
    // that when it uses the chosen service of a hot cell without a null test.
    return service != nullptr && track.has_value() && track->report.truePeak.has_value()
           && overCeiling (*track->report.truePeak, service->row.tp);
}

void ResultsPanel::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    paintCells (g, cellsArea (bounds));
    paintService (g, serviceArea (bounds));
}

void ResultsPanel::paintService (juce::Graphics& g, juce::Rectangle<float> area) const
{
    drawCard (g, area);
    const auto* service = model.chosenService();
    if (service == nullptr)
        return;

    auto& book = i18n::Phrasebook::shared();
    auto box = juce::Rectangle<float> (area.getX() + 14.0f, area.getY() + 12.0f, std::max (area.getWidth() - 28.0f, 0.0f),
                                       std::max (area.getHeight() - 24.0f, 0.0f));

    auto line = box.removeFromTop (std::min (box.getHeight(), 20.0f));
    const auto name = juce::String::fromUTF8 (service->name.c_str());
    const auto nameFont = theme::font (15.0f, juce::Font::bold);
    // The name takes its measured width plus 2 pixels, at most the whole line; the target text
    // gets the remainder and is the part that may end in an ellipsis.
    const auto nameBox = line.removeFromLeft (std::min (line.getWidth(), theme::textBounds (nameFont, name).getWidth() + 2.0f));
    g.setColour (theme::kText);
    g.setFont (nameFont);
    g.drawText (name, nameBox, juce::Justification::centredLeft, false);
    g.setColour (theme::kMuted);
    g.setFont (theme::font (12.5f, juce::Font::plain));
    g.drawText ("   " + book.textWith ("serviceTargetLine", numberText (service->row.lufs, 0), numberText (service->row.tp, 1)),
                line, juce::Justification::centredLeft, true);

    const auto& track = model.track();
    if (! track.has_value())
        return;

    box.removeFromTop (std::min (box.getHeight(), 8.0f));

    // A held track need not have a verdict for the chosen service; the line at the end then gives
    // the reason instead.
    if (const auto* verdict = model.chosenVerdict())
    {
        const auto ink = toneColours (toneOf (verdict->verdict)).ink;
        drawBlock (g, box, theme::withMinusSigns (verdictSaid (verdict->verdict, VerdictSaid::kSentence).toRawUTF8()),
                   theme::font (16.0f, juce::Font::bold), ink, 4.0f);
        drawBlock (g, box, book.textWith ("playsAtThere", numberText (verdict->verdict.played, 1)),
                   theme::font (13.5f, juce::Font::plain), theme::kText, 6.0f);
        // A service without a policy puts an empty rule into the phrase.
        const auto rule = service->policy != nullptr ? ruleSaid (service->policy->rule()) : juce::String();
        drawBlock (g, box, book.textWith ("quieterTrackIs", rule), theme::font (12.5f, juce::Font::plain), theme::kMuted,
                   0.0f);
        return;
    }

    drawBlock (g, box, noVerdictSaid (track->report), theme::font (14.0f, juce::Font::plain), theme::kMuted, 0.0f);
}

void ResultsPanel::paintCells (juce::Graphics& g, juce::Rectangle<float> area) const
{
    drawCard (g, area);

    const auto names = cellNames();
    // The font needs the whole panel's width, not the area's: nameRoom() takes off the service
    // share and the gaps itself, and would otherwise count them twice.
    const auto nameFace = nameFont (static_cast<float> (getWidth()));
    const auto& track = model.track();
    const auto readings = readingsOf (track.has_value() ? track->report : LoudnessReport {});
    const bool hot = truePeakHot();
    const float h = area.getHeight();

    for (int i = 0; i < 6; ++i)
    {
        const auto cell = cellOf (area, i);
        const float cx = cell.getX(), cw = cell.getWidth(), y = cell.getY();
        const bool hotCell = i == 1 && hot;
        drawCard (g, cell);

        g.setColour (theme::kMuted);
        g.setFont (nameFace);
        g.drawText (names[static_cast<size_t> (i)],
                    juce::Rectangle<float> (cx + 12.0f, y + 12.0f, std::max (0.0f, cw - 24.0f), std::min (std::max (h - 24.0f, 0.0f), 19.0f)),
                    juce::Justification::centredLeft, true);

        const auto& reading = readings[static_cast<size_t> (i)];
        g.setColour (hotCell ? theme::kHot : theme::kText);
        g.setFont (theme::font (34.0f, juce::Font::bold));
        // With a height of 120 the value's box spans 39.5 to 77.5 and the unit's 75.5 to 94.5.
        // Both hang on the cell's middle, so they move together when the height changes.
        g.drawText (valueText (reading.value),
                    juce::Rectangle<float> (cx, y + h / 2.0f - 20.5f, cw, 38.0f), juce::Justification::centred, false);

        g.setColour (theme::kMuted);
        g.setFont (theme::font (17.0f, juce::Font::plain));
        g.drawText (reading.unit, juce::Rectangle<float> (cx, y + h / 2.0f + 15.5f, cw, 19.0f), juce::Justification::centred,
                    false);

        if (hotCell)
        {
            const auto* service = model.chosenService();
            const auto over = i18n::Phrasebook::shared().textWith (
                "overServiceTp", juce::String::fromUTF8 (service->name.c_str()), numberText (service->row.tp, 1));
            g.setColour (theme::kHot);
            g.setFont (theme::font (11.5f, juce::Font::plain));
            // The lower edge of the padded cell: a height of 120 gives y + 108, and the note fills
            // the 15 pixels above it. The text may be squeezed to 0.8 of its width to stay on one
            // line.
            const float bottom = y + 12.0f + std::max (h - 24.0f, 0.0f);
            g.drawFittedText (over,
                              juce::Rectangle<float> (cx + 12.0f, bottom - 15.0f, std::max (0.0f, cw - 24.0f), 15.0f)
                                  .getSmallestIntegerContainer(),
                              juce::Justification::centred, 1, 0.8f);
        }
    }
}

} // namespace orvello::meter
