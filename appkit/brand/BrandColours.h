#pragma once

#include <juce_graphics/juce_graphics.h>

namespace korvane::appkit::brand
{

/** The default product logo's ring; the desktop's accent colour. */
inline const juce::Colour violet { 0xff9778ff };
/** The default product logo's inner ring. */
inline const juce::Colour lilac { 0xffb9a6ff };
/** Hover ink of the brand mark's product line; the default product logo's centre dot. */
inline const juce::Colour orange { 0xffff8a3d };

} // namespace korvane::appkit::brand

namespace korvane::appkit::chrome
{

/** The brand mark's maker line, and its hover ink in the header bar. */
inline const juce::Colour kMakerInk { 0xffac93ff };

} // namespace korvane::appkit::chrome
