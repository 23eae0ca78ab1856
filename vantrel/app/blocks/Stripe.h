#pragma once

#include "targets/GainTrace.h"
#include "vantrel/app/desk/Desk.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <string>
#include <vector>

/** Gain-reduction traces drawn as filled curves hanging from the top of an area, one colour per
    device, over the desk's span, against a dB grid shared by every block and the lane. */
namespace orvello::vantrel::stripe
{

/** The trace a device name stands for, by exact name. */
std::optional<Trace> traceOf(std::string const& device);

/** The colour of a trace; the theme's muted colour for an unknown value. */
juce::Colour colourOf(Trace t);

/** "−12", or "−12 dB" with the unit: db rounded, after the minus sign U+2212. */
juce::String scaleWords(double db, bool withUnit);

/** The scale's depth in dB: the desk's chosen scale, or the deepest shown reduction of the masters
    on show rounded up to a step of 3, within 3..18. Each trace's deepest value is read once. */
double rangeDb(Desk const& desk);

/** Draws the grid and one master's traces over the desk's span of a track `seconds` long. */
void paint(juce::Graphics& g, juce::Rectangle<float> area, std::vector<GainTrace> const& traces, Desk const& desk,
           double seconds, double rangeDb);

} // namespace orvello::vantrel::stripe
