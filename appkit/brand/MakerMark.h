#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace korvane::appkit::brand
{

/** The maker's logo mark, made once from its built-in drawing and kept until exit; null when the
    drawing could not be read. Message thread only. */
juce::Drawable* mirrowenMark();

/** The maker's mark in an ink: its white parts in the ink, its light grey parts in the ink at
    0.8 and its dark grey parts at 0.45 of the ink's red, green and blue; black parts stay black.
    White gives mirrowenMark() itself; each other ink's copy is made once and kept. Null when the
    mark is missing. Message thread only. */
juce::Drawable* mirrowenMarkIn (juce::Colour ink);

} // namespace korvane::appkit::brand
