#pragma once

#include "vantrel/app/desk/Desk.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>

/** The small three-way control that picks where a pane shows: "off", "in blocks", "lane". It holds
    no state: the caller owns the current place and turns a hit into the desk's new one. The
    control is 198 × 22 px, at the right end of its rectangle, or centred on a narrower one. */
namespace orvello::vantrel::placechoice
{

/** The segment of a place in the control laid out in r; empty for any other value. */
juce::Rectangle<int> segment(juce::Rectangle<int> r, Desk::Place place);

/** The place whose segment holds p (left and top edges inclusive), or none. */
std::optional<Desk::Place> at(juce::Rectangle<int> r, juce::Point<int> p);

/** The words of a place in the current language; empty for any other value. */
juce::String wordsOf(Desk::Place place);

/** Paints the control laid out in r with the current place lit. */
void paint(juce::Graphics& g, juce::Rectangle<int> r, Desk::Place current);

} // namespace orvello::vantrel::placechoice
