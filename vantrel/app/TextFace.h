#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvello::vantrel
{

/** The mastering face's start hook: makes the default sans-serif typeface the embedded Inter
    (Inter Bold for bold fonts) and sets the theme's letter tracking to 0.015. Fonts made before
    keep what they had. Without an embedded regular typeface nothing changes. Message thread. */
void useTextFace();

/** The typefaces the default sans-serif resolves to once `useTextFace` has run: Inter Regular,
    and Inter Bold for bold fonts (the regular one when there is no bold one). Fonts of any other
    typeface name resolve as the framework's look resolves them. */
class TextFaceLook : public juce::LookAndFeel_V4
{
public:
    TextFaceLook (juce::Typeface::Ptr regular, juce::Typeface::Ptr bold);

    juce::Typeface::Ptr getTypefaceForFont (juce::Font const& font) override;

private:
    juce::Typeface::Ptr regular;
    juce::Typeface::Ptr bold;
};

} // namespace orvello::vantrel
