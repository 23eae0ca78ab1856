/*
 * Supplies the fonts, text measures, minus signs and tone colours that the drawing code shares.
 * font() builds on the embedded typefaces, falls back to a system font without them, and applies
 * the process-wide tracking in both cases. withMinusSigns() decodes its UTF-8 itself, then decides
 * for each hyphen from the characters around it.
 */
#include "measure/picture/Theme.h"

#include "measure/picture/EmbeddedFonts.h"
#include "measure/picture/FaceWithSigns.h"

#include <vector>

namespace orvello::meter::theme
{
namespace
{

juce::Typeface::Ptr typefaceOf (std::span<const std::byte> data)
{
    if (data.empty())
        return nullptr;
    return juce::Typeface::createSystemTypefaceFor (data.data(), data.size());
}

// The main face, drawing the signs it has no glyph for from the second face when there is one.
juce::Typeface::Ptr withSigns (juce::Typeface::Ptr main, std::span<const std::byte> signs)
{
    // Without a second face the main one is returned as it is; without a main face the result is
    // null, which font() handles.
    auto second = typefaceOf (signs);
    if (main == nullptr || second == nullptr)
        return main;
    return new FaceWithSigns (std::move (main), std::move (second));
}

bool isDigit (juce::juce_wchar c)
{
    return c >= '0' && c <= '9';
}

bool isLetter (juce::juce_wchar c)
{
    // The ranges take in accented Latin, Greek and Cyrillic; 0xd7 and 0xf7 are the multiplication
    // and division signs, which lie among the Latin letters.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')
        || (c >= 0xc0 && c <= 0x24f && c != 0xd7 && c != 0xf7)
        || (c >= 0x370 && c <= 0x52f)
        || (c >= 0x1e00 && c <= 0x1eff);
}

// Malformed input does not stop the decoding: each bad sequence becomes one U+FFFD and reading
// goes on behind it.
std::vector<juce::juce_wchar> codePointsOf (const char* utf8)
{
    std::vector<juce::juce_wchar> points;
    const auto* p = reinterpret_cast<const unsigned char*> (utf8);

    while (*p != 0)
    {
        const unsigned lead = *p;
        int length = 0;
        juce::juce_wchar value = 0;
        // The smallest value that needs this many bytes; a lower one is an overlong form, such as
        // C0 80 for 0, and is replaced.
        juce::juce_wchar least = 0;

        if (lead < 0x80)        { length = 1; value = lead; }
        else if (lead >= 0xc0 && lead < 0xe0) { length = 2; value = lead & 0x1f; least = 0x80; }
        else if (lead >= 0xe0 && lead < 0xf0) { length = 3; value = lead & 0x0f; least = 0x800; }
        else if (lead >= 0xf0 && lead < 0xf8) { length = 4; value = lead & 0x07; least = 0x10000; }

        if (length == 0)
        {
            points.push_back (0xfffd);
            ++p;
            continue;
        }

        int used = 1;
        // The closing zero is no continuation byte, so a sequence cut short by the end of the text
        // stops here.
        while (used < length && (p[used] & 0xc0) == 0x80)
            value = (value << 6) | (p[used++] & 0x3f);

        if (used < length || value < least || value > 0x10ffff)
            points.push_back (0xfffd);
        else
            points.push_back (value);
        // Steps over the bytes used, not the length announced: E2 followed by "A" gives U+FFFD and
        // then the "A".
        p += used;
    }

    return points;
}

} // namespace

juce::Typeface::Ptr embeddedTypeface (int style)
{
    // Made once per process and kept for its whole life; the typefaces are reference-counted.
    static const juce::Typeface::Ptr regular = withSigns (typefaceOf (EmbeddedFonts::regular()), EmbeddedFonts::signs());
    static const juce::Typeface::Ptr bold = withSigns (typefaceOf (EmbeddedFonts::bold()), EmbeddedFonts::signsBold());
    return (style & juce::Font::bold) != 0 ? bold : regular;
}


// Returns a reference so that callers can set the value; fonts made afterwards take it up.
float& fontTracking()
{
    static float tracking = 0.0f;
    return tracking;
}

juce::Font font (float height, int style)
{
    const int flags = (style & juce::Font::bold) != 0 ? juce::Font::bold : juce::Font::plain;

    if (auto typeface = embeddedTypeface (flags))
        return juce::Font (typeface).withHeight (height).withExtraKerningFactor (fontTracking());

    return juce::Font (height, flags).withExtraKerningFactor (fontTracking());
}

juce::Rectangle<float> textBounds (const juce::Font& font, juce::StringRef text)
{
    juce::GlyphArrangement glyphs;
    // The baseline lies at y 0, so the box reaches above it into negative y.
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, glyphs.getNumGlyphs(), true);
}

juce::String withMinusSigns (const char* utf8)
{
    auto points = codePointsOf (utf8 == nullptr ? "" : utf8);
    const auto size = points.size();

    auto startsNumber = [&] (size_t after)
    {
        return after < size
            && (isDigit (points[after]) || (points[after] == '.' && after + 1 < size && isDigit (points[after + 1])));
    };

    // Decide from the original text, so that a replaced sign does not change the next decision.
    std::vector<bool> replace (size, false);
    for (size_t i = 0; i < size; ++i)
        if (points[i] == '-' && startsNumber (i + 1))
            replace[i] = i == 0 || ! (isDigit (points[i - 1]) || isLetter (points[i - 1]));

    juce::String result;
    // The minus sign U+2212 takes three bytes in UTF-8, where the hyphen takes one.
    result.preallocateBytes (size * 3 + 1);
    for (size_t i = 0; i < size; ++i)
        result += juce::String::charToString (replace[i] ? (juce::juce_wchar) 0x2212 : points[i]);
    return result;
}

} // namespace orvello::meter::theme

namespace orvello::meter
{

// The values are ARGB: within a tone the first and third share one colour at about 16 % and 40 %
// opacity, and the second is opaque. An unknown tone gets three transparent colours, which draw
// nothing.
ToneColours toneColours (int tone)
{
    switch (tone)
    {
        case 0: return { juce::Colour (0x293cb45a), juce::Colour (0xff7be29a), juce::Colour (0x663cb45a) };
        case 1: return { juce::Colour (0x29f0aa32), juce::Colour (0xfff5c57a), juce::Colour (0x66f0aa32) };
        case 2: return { juce::Colour (0x29508cdc), juce::Colour (0xff9ec1ef), juce::Colour (0x66508cdc) };
        default: break;
    }
    return { juce::Colours::transparentBlack, juce::Colours::transparentBlack, juce::Colours::transparentBlack };
}

} // namespace orvello::meter
