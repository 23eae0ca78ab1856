/*
 * Lays out, hit-tests and paints a fixed-size control of three segments. All functions start from
 * originOf(), so what is painted and what at() hits agree for the same rectangle, which callers
 * must therefore pass to both.
 */
#include "vantrel/app/panels/PlaceChoice.h"

#include "measure/picture/Theme.h"
#include "meter/i18n/Phrasebook.h"

#include <algorithm>
#include <array>

namespace orvello::vantrel::placechoice
{
namespace
{

constexpr int kWidth = 198;
constexpr int kHeight = 22;
constexpr std::array<Desk::Place, 3> kPlaces{Desk::Place::off, Desk::Place::inBlocks, Desk::Place::lane};

juce::Point<int> originOf(juce::Rectangle<int> r)
{
    // In a 300 px rectangle at x 0 the control starts at 102 and ends at the right edge. In a 100
    // px one fit is 100 and it starts at -49, sticking out 49 px on either side.
    int const fit = std::min(r.getWidth(), kWidth);
    return {r.getX() + r.getWidth() - fit - (kWidth - fit) / 2, r.getY() + (r.getHeight() - kHeight) / 2};
}

} // namespace

juce::Rectangle<int> segment(juce::Rectangle<int> r, Desk::Place place)
{
    auto const o = originOf(r);
    switch (place)
    {
    case Desk::Place::off:
        // The widths 48, 84 and 66 add up to kWidth; the offsets 48 and 132 return in the dividers
        // of paint().
        return {o.x, o.y, 48, kHeight};
    case Desk::Place::inBlocks:
        return {o.x + 48, o.y, 84, kHeight};
    case Desk::Place::lane:
        return {o.x + 132, o.y, 66, kHeight};
    }
    return {};
}

std::optional<Desk::Place> at(juce::Rectangle<int> r, juce::Point<int> p)
{
    for (auto place : kPlaces)
        if (segment(r, place).contains(p))
            return place;
    return std::nullopt;
}

juce::String wordsOf(Desk::Place place)
{
    switch (place)
    {
    case Desk::Place::off:
        return i18n::Phrasebook::shared().text("placeOff");
    case Desk::Place::inBlocks:
        return i18n::Phrasebook::shared().text("placeInBlocks");
    case Desk::Place::lane:
        return i18n::Phrasebook::shared().text("placeLane");
    }
    return {};
}

void paint(juce::Graphics& g, juce::Rectangle<int> r, Desk::Place current)
{
    namespace theme = meter::theme;
    auto const o = originOf(r).toFloat();
    auto const edge = theme::kEdge.brighter(0.2f);
    g.setColour(edge);
    g.drawRoundedRectangle({o.x + 0.5f, o.y + 0.5f, 197.0f, 21.0f}, 6.0f, 1.0f);
    g.setFont(theme::font(12.0f, 0));
    for (auto place : kPlaces)
    {
        auto const s = segment(r, place).toFloat();
        if (place == current)
        {
            g.setColour(theme::kAccent);
            g.fillRoundedRectangle({s.getX() + 1.5f, o.y + 1.5f, s.getWidth() - 3.0f, 19.0f}, 5.0f);
            g.setColour(juce::Colours::white);
        }
        else
        {
            g.setColour(theme::kText.withAlpha(0.75f));
        }
        g.drawText(wordsOf(place), s, juce::Justification::centred, false);
    }
    g.setColour(edge);
    // A divider is left out where it would touch the lit segment: with lane lit the one at 48 is
    // drawn and the one at 132 is not, and with the middle lit neither is.
    if (current != Desk::Place::off && current != Desk::Place::inBlocks)
        g.fillRect(juce::Rectangle<float>(o.x + 48.0f, o.y + 5.0f, 1.0f, 12.0f));
    if (current != Desk::Place::inBlocks && current != Desk::Place::lane)
        g.fillRect(juce::Rectangle<float>(o.x + 132.0f, o.y + 5.0f, 1.0f, 12.0f));
}

} // namespace orvello::vantrel::placechoice
