#pragma once

#include <juce_graphics/juce_graphics.h>

namespace korvane::appkit::brand
{

/** The wordmark typeface (Michroma Regular) built into the program, made on first use; null
    when it could not be made. Message thread only. */
juce::Typeface::Ptr wordmarkTypeface();

/** The wordmark typeface at a height; the default typeface in bold when there is none. */
juce::Font wordmarkFont (float height);

} // namespace korvane::appkit::brand
