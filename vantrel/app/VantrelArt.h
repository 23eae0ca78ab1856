#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The product's logo drawing (resources/Vantrel.svg), built into the program by the assembler.
extern "C" const char vantrelLogoArt[];
extern "C" const int vantrelLogoArtSize;

namespace orvello::vantrel::artdata
{

/** The first byte of the logo's SVG document. */
inline const char* const Vantrel_svg = vantrelLogoArt;

/** The length of the logo's SVG document in bytes. */
inline const int& Vantrel_svgSize = vantrelLogoArtSize;

} // namespace orvello::vantrel::artdata

namespace orvello::vantrel
{

/** The mastering face's logo painter: draws the logo centred in the square of side `size` about
    the centre point, at full opacity. The drawing is made on the painter's first call and shared
    with the copies made after it; nothing is drawn when it cannot be made. Message thread. */
std::function<void (juce::Graphics&, float centreX, float centreY, float size)> logoPainter();

} // namespace orvello::vantrel
