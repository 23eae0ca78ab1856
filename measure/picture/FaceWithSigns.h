#pragma once

#include <juce_graphics/juce_graphics.h>

#include <mutex>
#include <unordered_map>

namespace orvello::meter::theme
{

/**
    A typeface that draws text from a main face, and each character the main face has no glyph
    for (where it would draw its missing-glyph box) from a second face that has one, such as the
    sharp sign U+266F of note names. The second face's glyphs are scaled so that its capitals
    stand as tall as the main face's. Name, style, ascent and descent are the main face's, and
    every character the main face has is measured and drawn exactly as the main face does.
    Characters neither face has keep the main face's box.
*/
class FaceWithSigns : public juce::Typeface
{
public:
    FaceWithSigns (juce::Typeface::Ptr main, juce::Typeface::Ptr signs);

    /** Whether the character is drawn from the second face. */
    bool fromSigns (juce::juce_wchar c);
    /** Whether one of the two faces has a glyph for the character (it is not drawn as a box). */
    bool draws (juce::juce_wchar c);
    /** The factor the second face's glyphs are scaled by. */
    float signsScale() const { return scale; }

    float getAscent() const override;
    float getDescent() const override;
    float getHeightToPointsFactor() const override;
    float getStringWidth (const juce::String& text) override;
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph (int glyph, juce::Path& path) override;
    juce::EdgeTable* getEdgeTableForGlyph (int glyph, const juce::AffineTransform& transform, float fontHeight) override;
    bool isHinted() const override;

private:
    enum class Source : std::uint8_t { main, signs, neither };

    Source sourceOf (juce::juce_wchar c);
    /** Calls run (face, text, glyph offset, scale) for each stretch of text drawn from one face. */
    template <typename Run>
    void forEachRun (const juce::String& text, Run&& run);

    juce::Typeface::Ptr main;
    juce::Typeface::Ptr signs;
    juce::Path mainBox;
    juce::Path signsBox;
    float scale = 1.0f;
    std::mutex lock;
    std::unordered_map<juce::juce_wchar, Source> sources;
};

} // namespace orvello::meter::theme
