/*
 * Embeds the logo's SVG bytes in read-only data at assembly time and hands out a painter that
 * parses them on first use, then reuses the drawing.
 */
#include "vantrel/app/VantrelArt.h"

#include <memory>

#ifndef VANTREL_LOGO_ART
#error "The build passes the path of Vantrel.svg as VANTREL_LOGO_ART"
#endif

// The size is the distance between the two labels, so the zero byte after the end label is not
// counted. `.previous` returns to the section the compiler was using.
asm (".section .rodata\n"
     ".balign 16\n"
     ".global vantrelLogoArt\n.hidden vantrelLogoArt\n"
     ".global vantrelLogoArtSize\n.hidden vantrelLogoArtSize\n"
     "vantrelLogoArt:\n"
     ".incbin \"" VANTREL_LOGO_ART "\"\n"
     "vantrelLogoArtEnd:\n"
     ".byte 0\n"
     ".balign 4\n"
     "vantrelLogoArtSize:\n"
     ".int vantrelLogoArtEnd - vantrelLogoArt\n"
     ".previous\n");

namespace orvello::vantrel
{

std::function<void (juce::Graphics&, float, float, float)> logoPainter()
{
    // Copies of the painter made after its first call share its drawing; earlier copies make
    // their own on their first call.
    return [drawing = std::shared_ptr<juce::Drawable>()] (juce::Graphics& g, float centreX, float centreY, float size) mutable {
        // A failed parse leaves the pointer null, so the next call tries again.
        if (drawing == nullptr)
            drawing = juce::Drawable::createFromImageData (artdata::Vantrel_svg,
                                                           static_cast<size_t> (artdata::Vantrel_svgSize));
        if (drawing == nullptr)
            return;
        juce::Rectangle<float> const square (centreX - size / 2.0f, centreY - size / 2.0f, size, size);
        drawing->drawWithin (g, square, juce::RectanglePlacement::centred, 1.0f);
    };
}

} // namespace orvello::vantrel
