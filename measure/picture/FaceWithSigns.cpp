#include "measure/picture/FaceWithSigns.h"

namespace orvello::meter::theme
{
namespace
{

// Glyph numbers of the second face are moved above every number the main face gives (code
// points or glyph indices), so that one glyph number tells its face.
constexpr int kSignsGlyphs = 0x20000000;

// A code point that no font maps: its outline is the face's missing-glyph box.
constexpr juce::juce_wchar kUnmapped = 0x10fffd;

juce::Path outlineOf (juce::Typeface& face, juce::juce_wchar c)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    face.getGlyphPositions (juce::String::charToString (c), glyphs, offsets);
    juce::Path path;
    if (! glyphs.isEmpty())
        face.getOutlineForGlyph (glyphs.getFirst(), path);
    return path;
}

// A character the face draws as its box has no glyph of its own there.
bool hasGlyph (juce::Typeface& face, const juce::Path& box, juce::juce_wchar c)
{
    return box.isEmpty() || outlineOf (face, c) != box;
}

float capitalHeight (juce::Typeface& face)
{
    return outlineOf (face, 'H').getBounds().getHeight();
}

} // namespace

FaceWithSigns::FaceWithSigns (juce::Typeface::Ptr mainFace, juce::Typeface::Ptr signsFace)
    : juce::Typeface (mainFace->getName(), mainFace->getStyle()), main (std::move (mainFace)), signs (std::move (signsFace))
{
    mainBox = outlineOf (*main, kUnmapped);
    signsBox = outlineOf (*signs, kUnmapped);
    const float mainCapitals = capitalHeight (*main);
    const float signsCapitals = capitalHeight (*signs);
    if (mainCapitals > 0.0f && signsCapitals > 0.0f)
        scale = mainCapitals / signsCapitals;
}

FaceWithSigns::Source FaceWithSigns::sourceOf (juce::juce_wchar c)
{
    std::lock_guard<std::mutex> guard (lock);
    if (const auto found = sources.find (c); found != sources.end())
        return found->second;
    Source source = Source::main;
    if (! hasGlyph (*main, mainBox, c))
        source = hasGlyph (*signs, signsBox, c) ? Source::signs : Source::neither;
    sources.emplace (c, source);
    return source;
}

bool FaceWithSigns::fromSigns (juce::juce_wchar c)
{
    return sourceOf (c) == Source::signs;
}

bool FaceWithSigns::draws (juce::juce_wchar c)
{
    return sourceOf (c) != Source::neither;
}

template <typename Run>
void FaceWithSigns::forEachRun (const juce::String& text, Run&& run)
{
    auto t = text.getCharPointer();
    while (! t.isEmpty())
    {
        const auto start = t;
        const bool second = fromSigns (*t);
        while (! t.isEmpty() && fromSigns (*t) == second)
            ++t;
        const juce::String part (start, t);
        if (second)
            run (*signs, part, kSignsGlyphs, scale);
        else
            run (*main, part, 0, 1.0f);
    }
}

float FaceWithSigns::getAscent() const
{
    return main->getAscent();
}

float FaceWithSigns::getDescent() const
{
    return main->getDescent();
}

float FaceWithSigns::getHeightToPointsFactor() const
{
    return main->getHeightToPointsFactor();
}

bool FaceWithSigns::isHinted() const
{
    return main->isHinted();
}

float FaceWithSigns::getStringWidth (const juce::String& text)
{
    float width = 0.0f;
    forEachRun (text, [&] (juce::Typeface& face, const juce::String& part, int, float factor) {
        width += face.getStringWidth (part) * factor;
    });
    return width;
}

void FaceWithSigns::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets)
{
    xOffsets.add (0.0f);
    float x = 0.0f;
    forEachRun (text, [&] (juce::Typeface& face, const juce::String& part, int offset, float factor) {
        juce::Array<int> partGlyphs;
        juce::Array<float> partOffsets;
        face.getGlyphPositions (part, partGlyphs, partOffsets);
        for (int i = 0; i < partGlyphs.size(); ++i)
        {
            glyphs.add (partGlyphs.getUnchecked (i) + offset);
            xOffsets.add (x + partOffsets[i + 1] * factor);
        }
        if (! partGlyphs.isEmpty())
            x += partOffsets[partGlyphs.size()] * factor;
    });
}

bool FaceWithSigns::getOutlineForGlyph (int glyph, juce::Path& path)
{
    if (glyph < kSignsGlyphs)
        return main->getOutlineForGlyph (glyph, path);
    if (! signs->getOutlineForGlyph (glyph - kSignsGlyphs, path))
        return false;
    path.applyTransform (juce::AffineTransform::scale (scale));
    return true;
}

juce::EdgeTable* FaceWithSigns::getEdgeTableForGlyph (int glyph, const juce::AffineTransform& transform, float fontHeight)
{
    if (glyph < kSignsGlyphs)
        return main->getEdgeTableForGlyph (glyph, transform, fontHeight);
    return signs->getEdgeTableForGlyph (glyph - kSignsGlyphs, juce::AffineTransform::scale (scale).followedBy (transform),
                                        fontHeight * scale);
}

} // namespace orvello::meter::theme
