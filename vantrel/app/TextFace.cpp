#include "vantrel/app/TextFace.h"

#include "measure/picture/Theme.h"

namespace orvello::vantrel
{

TextFaceLook::TextFaceLook (juce::Typeface::Ptr regularFace, juce::Typeface::Ptr boldFace)
    : regular (std::move (regularFace)), bold (std::move (boldFace))
{
}

juce::Typeface::Ptr TextFaceLook::getTypefaceForFont (juce::Font const& font)
{
    auto const name = font.getTypefaceName();
    if (regular != nullptr && (name == juce::Font::getDefaultSansSerifFontName() || name == regular->getName()))
        return font.isBold() && bold != nullptr ? bold : regular;
    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

void useTextFace()
{
    // The theme's embedded typefaces, made once per process. JUCE 7 on Linux finds no typeface
    // made from memory by its name: a default look of our own resolves the fonts instead, made
    // once and kept, like the typefaces, for the whole process.
    auto const regular = meter::theme::embeddedTypeface (juce::Font::plain);
    auto const bold = meter::theme::embeddedTypeface (juce::Font::bold);
    if (regular == nullptr)
        return;
    static auto* const look = new TextFaceLook (regular, bold);
    look->setDefaultSansSerifTypefaceName (regular->getName());
    juce::LookAndFeel::setDefaultLookAndFeel (look);
    juce::Typeface::clearTypefaceCache();
    meter::theme::fontTracking() = 0.015f;
}

} // namespace orvello::vantrel
