#pragma once

#include <juce_graphics/juce_graphics.h>

namespace korvane::appkit::chrome
{

/** The colours, typeface and tracking that the header chrome is drawn with. A value: each cell
    keeps its own copy; the typeface is shared by reference count. */
struct ChromeTheme
{
    /** The bar and the blister; brightened for menus. */
    juce::Colour background { 0xff0e1014 };
    /** The edge line under the bar and around the blister. */
    juce::Colour edge { 0x12ffffff };
    /** Selected register outline, pressed step arrow, menu highlight. */
    juce::Colour accent { 0xff9778ff };
    /** Dots and drop outlines of registers, the preset's changed dot. */
    juce::Colour signal { 0xffff8a3d };
    /** Hovered inks, hover backgrounds, menu text. */
    juce::Colour text { 0xffd8d8d8 };
    /** Idle inks, menu section headers. */
    juce::Colour dim { 0x99ffffff };
    /** Text of a selected register. */
    juce::Colour bright { 0xffffffff };
    /** The chrome's typeface; null means the default font. */
    juce::ReferenceCountedObjectPtr<juce::Typeface> typeface;
    /** Extra spacing between glyphs, as a share of the font height. */
    float tracking = 0.0f;
};

} // namespace korvane::appkit::chrome
