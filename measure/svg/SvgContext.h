#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvello::meter
{

/**
    A low-level graphics context that writes an SVG document instead of pixels.

    Whatever paints through a juce::Graphics bound to this context is collected as SVG text.
    Every coordinate is written already mapped into document coordinates, so the document
    carries no transforms except on embedded images. The clip of a state is one axis-aligned
    rectangle; text arrives as glyph outlines and is written as filled paths. Consecutive
    shapes with the same look are gathered into one path element, which keeps plots that
    draw many small pieces in one colour small.

    Besides JUCE 7's virtual set, the context offers the drawing entry points of newer
    graphics interfaces (native strokes, glyph runs, rounded rectangles, ellipses) as plain
    members, so that callers holding the context can use them directly.

    A context is used by one thread, through one graphics object at a time.
*/
class SvgContext : public juce::LowLevelGraphicsContext
{
public:
    /** Makes a context for a canvas of width x height document units. The scale is the number
        of physical pixels per document unit; it is only reported, never applied. */
    SvgContext (int width, int height, float scale);

    /** Releases the collected text and the state stack. */
    ~SvgContext() override;

    //==============================================================================
    /** Always true: the context writes vector shapes. */
    bool isVectorDevice() const override;

    /** Moves the origin of the current state by the given offset in the painter's coordinates. */
    void setOrigin (juce::Point<int> origin) override;

    /** Applies a transform before the current one. */
    void addTransform (const juce::AffineTransform& transform) override;

    /** The linear scale of the current transform times the context's physical-pixel scale. */
    float getPhysicalPixelScaleFactor() override;

    /** Intersects the clip with the bounding box of the mapped rectangle; true when the clip
        is not empty afterwards. */
    bool clipToRectangle (const juce::Rectangle<int>& area) override;

    /** Intersects the clip with the bounding box of the list's union (the empty rectangle for
        an empty list); true when the clip is not empty afterwards. */
    bool clipToRectangleList (const juce::RectangleList<int>& list) override;

    /** Ignored: a clip is a single rectangle. */
    void excludeClipRectangle (const juce::Rectangle<int>& area) override;

    /** Intersects the clip with the bounds of the path mapped by t and the current transform;
        the clip becomes that bounding rectangle, not the path's outline. */
    void clipToPath (const juce::Path& path, const juce::AffineTransform& t) override;

    /** Ignored: image masks cannot be expressed. */
    void clipToImageAlpha (const juce::Image& image, const juce::AffineTransform& t) override;

    /** True when the mapped rectangle overlaps the clip (or the canvas) with positive area. */
    bool clipRegionIntersects (const juce::Rectangle<int>& area) override;

    /** The clip (or the canvas) in the painter's coordinates, as the smallest integer
        rectangle containing it. */
    juce::Rectangle<int> getClipBounds() const override;

    /** True when the current state has a clip without area. */
    bool isClipEmpty() const override;

    /** Pushes a copy of the current state. */
    void saveState() override;

    /** Pops the current state, unless it is the last one or belongs to a transparency layer. */
    void restoreState() override;

    /** Opens a group element with the given opacity and pushes a state that only
        endTransparencyLayer removes. */
    void beginTransparencyLayer (float opacity) override;

    /** Closes the group element opened by beginTransparencyLayer and pops its state. */
    void endTransparencyLayer() override;

    /** The current state's fill becomes a copy of the given fill. */
    void setFill (const juce::FillType& fill) override;

    /** Sets the opacity of the current fill (the alpha of its colour). */
    void setOpacity (float opacity) override;

    /** Ignored: images are embedded at their own resolution. */
    void setInterpolationQuality (juce::Graphics::ResamplingQuality quality) override;

    //==============================================================================
    /** Fills a whole-pixel rectangle; the replace flag is ignored. */
    void fillRect (const juce::Rectangle<int>& area, bool replaceExistingContents) override;

    /** Fills a rectangle with the current fill. */
    void fillRect (const juce::Rectangle<float>& area) override;

    /** Fills each rectangle of the list, in order. */
    void fillRectList (const juce::RectangleList<float>& list) override;

    /** Fills a path, mapped by t and then by the current transform. */
    void fillPath (const juce::Path& path, const juce::AffineTransform& t) override;

    /** Embeds the image as PNG data, placed by t and the current transform. */
    void drawImage (const juce::Image& image, const juce::AffineTransform& t) override;

    /** Fills the line as a segment one unit thick. */
    void drawLine (const juce::Line<float>& line) override;

    /** The current state's font becomes a copy of the given font. */
    void setFont (const juce::Font& font) override;

    /** The current state's font. */
    const juce::Font& getFont() override;

    /** Draws one glyph of the current font, placed by t (JUCE 7's glyph entry point). */
    void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override;

    //==============================================================================
    /** Draws four strips of the given thickness along the rectangle's edges. */
    void drawRect (const juce::Rectangle<float>& area, float lineThickness);

    /** Strokes a path: natively as an SVG stroke when the fill is a colour and the transform
        is a uniform scale with translation, otherwise as a filled outline. */
    void strokePath (const juce::Path& path, const juce::PathStrokeType& stroke,
                     const juce::AffineTransform& t);

    /** Fills a line as a segment of the given thickness. */
    void drawLineWithThickness (const juce::Line<float>& line, float lineThickness);

    /** Draws a run of glyphs of the current font at the given positions, placed by t, as one
        filled path. The shorter of the two spans decides the count. */
    void drawGlyphs (std::span<const uint16_t> glyphs,
                     std::span<const juce::Point<float>> positions,
                     const juce::AffineTransform& t);

    /** Strokes the outline of a rounded rectangle. */
    void drawRoundedRectangle (const juce::Rectangle<float>& area, float cornerSize, float lineThickness);

    /** Fills a rounded rectangle. */
    void fillRoundedRectangle (const juce::Rectangle<float>& area, float cornerSize);

    /** Strokes the outline of an ellipse (a circle as an even-odd ring of two ellipses). */
    void drawEllipse (const juce::Rectangle<float>& area, float lineThickness);

    /** Fills an ellipse. */
    void fillEllipse (const juce::Rectangle<float>& area);

    /** A software image type for temporary images. */
    std::unique_ptr<juce::ImageType> getPreferredImageTypeForTemporaryImages() const;

    /** Always 0: a document has no frames. */
    uint64_t getFrameId() const;

    //==============================================================================
    /** Writes out any pending path and returns the whole document painted so far. */
    std::string svg();

    /** Writes the path element being gathered, if any, to the body and ends it. */
    void flush();

    /** Intersects the current clip (or the canvas) with an area in document coordinates. */
    void clipTo (juce::Rectangle<float> area);

    /** A number as the document writes it: two decimals at most, trailing zeros and point
        removed, and never "-0". */
    static std::string numberOf (float value);

private:
    struct State
    {
        juce::AffineTransform transform;
        std::optional<juce::Rectangle<float>> clip;
        juce::FillType fill;
        juce::Font font;
        bool layer = false;
    };

    State& current() { return states.back(); }
    const State& current() const { return states.back(); }
    juce::Rectangle<float> clipOrCanvas() const;
    bool isVisible (juce::Rectangle<float> bounds) const;
    bool overlapsClip (juce::Rectangle<float> bounds) const;

    void fillShape (juce::Rectangle<float> bounds, const std::string& data, bool nonZeroWinding);
    std::string paintOf (const juce::FillType& fill);
    std::string clipOf (juce::Rectangle<float> bounds);
    void gather (const std::string& attributes, const std::string& data);

    int width;
    int height;
    float scale;
    std::vector<State> states;
    std::string defs;
    std::string body;
    std::string pendingAttributes;
    std::string pendingData;
    std::vector<std::string> clipKeys;
    int lastId = 0;
};

} // namespace orvello::meter
