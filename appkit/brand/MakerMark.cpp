#include "appkit/brand/MakerMark.h"

#include <map>
#include <memory>

namespace korvane::appkit::brand
{

namespace
{

// The maker's mark: two mirrored peaks over a folded base. Its parts are filled white, light
// grey and dark grey through three classes, which tinting replaces.
constexpr const char* kMarkDocument = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 850 865">
<style>.w{fill:#fff}.l{fill:#999}.d{fill:#444}</style>
<path class="w" d="M40 825 L305 40 L425 395 L305 610 Z"/>
<path class="l" d="M810 825 L545 40 L425 395 L545 610 Z"/>
<path class="d" d="M305 610 L425 395 L545 610 L425 825 Z"/>
<path class="l" d="M40 825 L305 610 L425 825 Z"/>
<path class="w" d="M810 825 L545 610 L425 825 Z"/>
</svg>)svg";

juce::Colour scaled (juce::Colour ink, float factor)
{
    return juce::Colour::fromFloatRGBA (ink.getFloatRed() * factor, ink.getFloatGreen() * factor,
                                        ink.getFloatBlue() * factor, ink.getFloatAlpha());
}

} // namespace

juce::Drawable* mirrowenMark()
{
    static const std::unique_ptr<juce::Drawable> mark =
        juce::Drawable::createFromImageData (kMarkDocument, std::char_traits<char>::length (kMarkDocument));
    return mark.get();
}

juce::Drawable* mirrowenMarkIn (juce::Colour ink)
{
    if (ink == juce::Colours::white)
        return mirrowenMark();

    static std::map<juce::uint32, std::unique_ptr<juce::Drawable>> tinted;
    auto& copy = tinted[ink.getARGB()];

    if (copy == nullptr)
    {
        if (auto* mark = mirrowenMark())
        {
            // Darkest first: no replaced colour can then equal a grey still to be replaced.
            copy = mark->createCopy();
            copy->replaceColour (juce::Colour (0xff444444), scaled (ink, 0.45f));
            copy->replaceColour (juce::Colour (0xff999999), scaled (ink, 0.8f));
            copy->replaceColour (juce::Colours::white, ink);
        }
    }

    return copy.get();
}

} // namespace korvane::appkit::brand
