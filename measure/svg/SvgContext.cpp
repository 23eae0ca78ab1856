/*
 * Collects paint calls as SVG text, using a stack of states whose top supplies the transform,
 * clip, fill and font. Clips are stored in document coordinates, so a later transform does not
 * move them. Finished elements gather in the body while one path may still be pending, so flush()
 * has to run before anything else is appended, or the painting order changes. svg() then joins the
 * header, the definitions and the body.
 */
#include "measure/svg/SvgContext.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace orvello::meter
{

SvgContext::SvgContext (int w, int h, float s)
    : width (w), height (h), scale (s)
{
    // This bottom state is never popped, because current() needs a non-empty stack. No clip means
    // the whole canvas.
    states.push_back (State { juce::AffineTransform(), std::nullopt, juce::FillType(), juce::Font(), false });
}

SvgContext::~SvgContext() = default;

std::string SvgContext::numberOf (float value)
{
    // std::to_chars ignores the C locale, so a decimal point is always '.'.
    char buffer[64];
    // Fixed notation of the largest float takes 39 digits, plus sign, point and two decimals, so
    // 64 characters are enough.
    auto result = std::to_chars (buffer, buffer + sizeof (buffer), (double) value, std::chars_format::fixed, 2);
    std::string text (buffer, result.ec == std::errc() ? result.ptr : buffer);

    if (text.find ('.') != std::string::npos)
    {
        // The point ends this loop at the latest, so zeros before it survive: "12.50" becomes
        // "12.5" and "100.00" becomes "100".
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
    }

    // Small negatives round to this: -0.001 is written as "-0.00" and trimmed to "-0".
    return text == "-0" ? "0" : text;
}

//==============================================================================
bool SvgContext::isVectorDevice() const
{
    return true;
}

void SvgContext::setOrigin (juce::Point<int> origin)
{
    // The offset is applied before the existing transform, so under a scale of 2 an origin of (10,
    // 5) moves the drawing by (20, 10) document units.
    current().transform = juce::AffineTransform::translation (origin.toFloat()).followedBy (current().transform);
}

void SvgContext::addTransform (const juce::AffineTransform& transform)
{
    current().transform = transform.followedBy (current().transform);
}

float SvgContext::getPhysicalPixelScaleFactor()
{
    // The determinant is an area factor, so its root is a mean linear scale: stretching by 2 and 8
    // gives 4. The absolute value keeps mirrored transforms from yielding a root of a negative
    // number.
    return std::sqrt (std::abs (current().transform.getDeterminant())) * scale;
}

//==============================================================================
juce::Rectangle<float> SvgContext::clipOrCanvas() const
{
    return current().clip.value_or (juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height));
}

void SvgContext::clipTo (juce::Rectangle<float> area)
{
    const auto clip = clipOrCanvas();
    const auto left = std::max (clip.getX(), area.getX());
    const auto top = std::max (clip.getY(), area.getY());
    const auto right = std::min (clip.getRight(), area.getRight());
    const auto bottom = std::min (clip.getBottom(), area.getBottom());

    // Disjoint areas store an empty rectangle and not an absent clip, which would open the whole
    // canvas again.
    if (right - left < 0.0f || bottom - top < 0.0f)
        current().clip = juce::Rectangle<float>();
    else
        current().clip = juce::Rectangle<float> (left, top, right - left, bottom - top);
}

bool SvgContext::clipToRectangle (const juce::Rectangle<int>& area)
{
    clipTo (area.toFloat().transformedBy (current().transform));
    return ! isClipEmpty();
}

bool SvgContext::clipToRectangleList (const juce::RectangleList<int>& list)
{
    clipTo (list.getBounds().toFloat().transformedBy (current().transform));
    return ! isClipEmpty();
}

void SvgContext::excludeClipRectangle (const juce::Rectangle<int>&)
{
}

void SvgContext::clipToPath (const juce::Path& path, const juce::AffineTransform& t)
{
    clipTo (path.getBoundsTransformed (t.followedBy (current().transform)));
}

void SvgContext::clipToImageAlpha (const juce::Image&, const juce::AffineTransform&)
{
}

bool SvgContext::clipRegionIntersects (const juce::Rectangle<int>& area)
{
    const auto box = area.toFloat().transformedBy (current().transform);
    const auto clip = clipOrCanvas();

    // Strict comparisons make boxes that only share an edge count as not intersecting.
    return box.getWidth() > 0.0f && box.getHeight() > 0.0f
        && clip.getWidth() > 0.0f && clip.getHeight() > 0.0f
        && box.getX() < clip.getRight() && clip.getX() < box.getRight()
        && box.getY() < clip.getBottom() && clip.getY() < box.getBottom();
}

juce::Rectangle<int> SvgContext::getClipBounds() const
{
    // The clip is in document coordinates, so the inverse takes it back: under a scale of 2, a
    // clip from 20 to 40 reads as 10 to 20.
    return clipOrCanvas().transformedBy (current().transform.inverted()).getSmallestIntegerContainer();
}

bool SvgContext::isClipEmpty() const
{
    const auto& clip = current().clip;
    return clip.has_value() && (clip->getWidth() <= 0.0f || clip->getHeight() <= 0.0f);
}

//==============================================================================
void SvgContext::saveState()
{
    auto copy = current();
    // A state saved inside a layer must be an ordinary one; with the flag copied, restoreState()
    // would refuse to pop it.
    copy.layer = false;
    states.push_back (std::move (copy));
}

void SvgContext::restoreState()
{
    // An unmatched restore keeps the last state, and a layer's state is only ended by its layer.
    if (states.size() <= 1 || current().layer)
        return;

    states.pop_back();
}

void SvgContext::beginTransparencyLayer (float opacity)
{
    // Shapes painted before the layer must be written outside its group, or they would take on its
    // opacity.
    flush();
    body += "<g opacity=\"" + numberOf (opacity) + "\">\n";

    auto copy = current();
    copy.layer = true;
    states.push_back (std::move (copy));
}

void SvgContext::endTransparencyLayer()
{
    flush();
    body += "</g>\n";

    // Only the top state goes, so states saved inside the layer have to be restored before it
    // ends.
    if (states.size() > 1)
        states.pop_back();
}

//==============================================================================
void SvgContext::setFill (const juce::FillType& fill)
{
    current().fill = fill;
}

void SvgContext::setOpacity (float opacity)
{
    current().fill.setOpacity (opacity);
}

void SvgContext::setInterpolationQuality (juce::Graphics::ResamplingQuality)
{
}

void SvgContext::setFont (const juce::Font& font)
{
    current().font = font;
}

const juce::Font& SvgContext::getFont()
{
    return current().font;
}

std::unique_ptr<juce::ImageType> SvgContext::getPreferredImageTypeForTemporaryImages() const
{
    return std::make_unique<juce::SoftwareImageType>();
}

uint64_t SvgContext::getFrameId() const
{
    return 0;
}

//==============================================================================
void SvgContext::flush()
{
    if (! pendingData.empty())
    {
        body += "<path d=\"" + pendingData + "\" " + pendingAttributes + "/>\n";
        pendingData.clear();
    }

    pendingAttributes.clear();
}

std::string SvgContext::svg()
{
    // The pending path moves into the body and the document is built separately, so painting can
    // continue and a later call returns the longer document. Layers should be ended first, as
    // their closing tags are written only then.
    flush();

    const auto w = std::to_string (width);
    const auto h = std::to_string (height);

    std::string document = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h
                         + "\" viewBox=\"0 0 " + w + " " + h + "\">\n";

    if (! defs.empty())
        document += "<defs>\n" + defs + "</defs>\n";

    document += body;
    document += "</svg>\n";
    return document;
}

} // namespace orvello::meter
