/*
 * Builds one tile per service of the catalogue and keeps the tiles in step with the model. A click
 * never changes a tile directly: it goes through onClick to the model, whose notifications lead
 * back to refresh(), which hands each tile its verdict and chosen flag. Tiles hold plain pointers
 * into the catalogue and the held track, so refresh() has to run after a track change and before
 * the next paint.
 */
#include "meter/view/ServiceStrip.h"

#include "measure/NumberText.h"
#include "measure/picture/Theme.h"
#include "measure/picture/TileWords.h"
#include "meter/i18n/Phrasebook.h"

#include <cmath>

namespace orvello::meter
{
namespace
{

juce::String oneDecimal (double value)
{
    return juce::String::fromUTF8 (orvello::fixed (value, 1).c_str());
}

/** Takes a line of up to `height` off the top of the box. */
juce::Rectangle<float> lineOf (juce::Rectangle<float>& box, float height)
{
    return box.removeFromTop (std::min (height, box.getHeight()));
}

void drawLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> line, const juce::Font& font,
               juce::Colour colour)
{
    g.setColour (colour);
    g.setFont (font);
    g.drawText (text, line, juce::Justification::centredLeft, true);
}

} // namespace

// Gains and gaps under 0.05 count as none, because they would read as 0.0 with one decimal.
// Turning down is tested first, so a negative gain is said as such even when the track ends up
// below the target.
juce::String tileWordsSaid (orvello::Verdict const& verdict)
{
    auto& book = i18n::Phrasebook::shared();
    const double g = verdict.gain;
    const auto difference = oneDecimal (std::abs (verdict.delta));

    // The formatted texts are compared, not the numbers: a gain of -3.04 with a difference of 2.96
    // reads 3.0 both times, so the amount is left out rather than repeating the tile's large
    // number.
    if (g <= -0.05)
        return oneDecimal (-g) == difference ? book.text ("tileDown") : book.textWith ("tileDownBy", oneDecimal (-g));

    // The track stays audibly under the target. With a target of -14, played at -16, a gain of 1.0
    // says "only" 1.0 up, and a gain of 0 says quieter.
    if (verdict.target - verdict.played >= 0.05)
    {
        if (verdict.upward == Upward::unknown)
            return book.text ("tileMayQuieter");
        return g < 0.05 ? book.text ("tileQuieter") : book.textWith ("tileUpOnly", oneDecimal (g));
    }

    if (g < 0.05)
        return book.text ("tileAsIs");
    return oneDecimal (g) == difference ? book.text ("tileUp") : book.textWith ("tileUpBy", oneDecimal (g));
}

ServiceTile::ServiceTile (const orvello::Service& shown) : service (&shown)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void ServiceTile::show (const orvello::ServiceVerdict* shownVerdict, bool isChosen)
{
    verdict = shownVerdict;
    chosen = isChosen;
    repaint();
}

void ServiceTile::mouseUp (const juce::MouseEvent& e)
{
    // A press that turns into a drag is not a click and chooses nothing.
    if (e.mouseWasClicked() && onClick)
        onClick();
}

void ServiceTile::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto body = bounds.withSizeKeepingCentre (std::max (0.0f, bounds.getWidth() - 1.0f),
                                                    std::max (0.0f, bounds.getHeight() - 1.0f));
    const auto tone = verdict != nullptr ? toneColours (toneOf (verdict->verdict)) : ToneColours {};
    const auto ink = verdict != nullptr ? tone.ink : theme::kMuted;

    g.setColour (theme::kPanel);
    g.fillRoundedRectangle (body, 8.0f);
    g.setColour (verdict != nullptr ? tone.fill : theme::kPanel);
    g.fillRoundedRectangle (body, 8.0f);

    // The chosen outline takes precedence over hovering. isMouseOver() is read while painting,
    // which is why entering and leaving must repaint the tile.
    if (chosen)
    {
        g.setColour (theme::kAccent);
        g.drawRoundedRectangle (body, 8.0f, 2.0f);
    }
    else
    {
        g.setColour (isMouseOver() ? ink.withAlpha (0.6f) : (verdict != nullptr ? tone.edge : theme::kEdge));
        g.drawRoundedRectangle (body, 8.0f, 1.0f);
    }

    // The lines below take 17, 15, 3, 26 and 16 pixels, so with the 8-pixel margins a tile needs a
    // height of 93 to show them all. In a lower tile lineOf() cuts the last ones short, down to
    // nothing.
    auto box = juce::Rectangle<float> (bounds.getX() + 10.0f, bounds.getY() + 8.0f, std::max (bounds.getWidth() - 20.0f, 0.0f),
                                       std::max (bounds.getHeight() - 16.0f, 0.0f));

    drawLine (g, juce::String::fromUTF8 (service->name.c_str()), lineOf (box, 17.0f), theme::font (13.0f, juce::Font::bold),
              theme::kText);
    drawLine (g, theme::withMinusSigns ((orvello::fixed (service->row.lufs, 0) + " LUFS").c_str()), lineOf (box, 15.0f),
              theme::font (11.5f, juce::Font::plain), theme::kMuted);

    if (verdict == nullptr)
        return;

    lineOf (box, 3.0f);
    const auto number = theme::withMinusSigns (orvello::signedFixed (verdict->verdict.delta, 1).c_str());
    const auto numberFont = theme::font (23.0f, juce::Font::bold);
    auto numberLine = lineOf (box, 26.0f);
    const auto numberBox = numberLine.withWidth (std::min (numberLine.getWidth(), theme::textBounds (numberFont, number).getWidth() + 2.0f));
    drawLine (g, number, numberBox, numberFont, ink);
    // The unit starts 3 pixels after the number's measured width and 6 lower; when the number
    // fills the line, its box has no width.
    const auto unitBox = juce::Rectangle<float> (numberBox.getRight() + 3.0f, numberBox.getY() + 6.0f,
                                                 std::max (0.0f, numberLine.getRight() - numberBox.getRight() - 3.0f),
                                                 std::max (0.0f, numberBox.getHeight() - 6.0f));
    g.setColour (ink);
    g.setFont (theme::font (12.0f, juce::Font::plain));
    g.drawText ("LU", unitBox, juce::Justification::topLeft, false);

    drawLine (g, tileWordsSaid (verdict->verdict), lineOf (box, 16.0f), theme::font (11.5f, juce::Font::plain), ink);
}

ServiceStrip::ServiceStrip (TrackModel& trackModel) : model (trackModel)
{
    // Taken by reference because the tile keeps the service's address; a copy would be gone after
    // its turn of the loop.
    for (const auto& service : model.catalogue().services())
    {
        auto tile = std::make_unique<ServiceTile> (service);
        // The key is copied into the closure. The service is chosen before listening switches, so
        // that the switch already finds the new choice.
        tile->onClick = [this, key = service.key] {
            model.chooseService (key);
            model.setListening (TrackModel::Listening::asService);
        };
        addAndMakeVisible (*tile);
        tiles.push_back (std::move (tile));
    }
    model.addListener (this);
    // The model may already hold a track and a choice, for which no notification will come.
    refresh();
}

ServiceStrip::~ServiceStrip()
{
    model.removeListener (this);
}

void ServiceStrip::refresh()
{
    const auto& track = model.track();
    for (auto& tile : tiles)
    {
        // Verdicts are matched by key, not by position. A service without one gets null, which
        // also drops the tile's pointer into an earlier track.
        const orvello::ServiceVerdict* found = nullptr;
        if (track.has_value())
            for (const auto& v : track->verdicts)
                if (v.key == tile->service->key)
                {
                    found = &v;
                    break;
                }
        tile->show (found, tile->service->key == model.chosenKey());
    }
}

juce::Range<int> ServiceStrip::tileSpan (int index, int count, int width)
{
    if (count <= 0)
        return {};
    const double w = (width - 8.0 * (count - 1)) / count;
    // Both edges are rounded from the exact position, so errors do not add up. Three tiles in 101
    // pixels have w = 28.33 and span 0 to 28, 36 to 65 and 73 to 101.
    const double start = index * (w + 8.0);
    return { static_cast<int> (std::lround (start)), static_cast<int> (std::lround (start + w)) };
}

void ServiceStrip::resized()
{
    const int n = static_cast<int> (tiles.size());
    for (int i = 0; i < n; ++i)
    {
        const auto span = tileSpan (i, n, getWidth());
        tiles[static_cast<size_t> (i)]->setBounds (span.getStart(), 0, std::max (0, span.getLength()), getHeight());
    }
}

} // namespace orvello::meter
