#pragma once

#include <juce_graphics/juce_graphics.h>

#include <string>

namespace orvello::meter
{

/** The SVG path data of a path: absolute M, L, Q, C and Z commands written one after the
    other without separators, each point as "x y" in the document's number format.
    A right triangle gives "M0 0L10 0L0 10Z". */
std::string pathDataOf (const juce::Path& path);

/** Appends one point, x, a blank and y, in the document's number format. */
void appendPoint (std::string& text, float x, float y);

} // namespace orvello::meter
