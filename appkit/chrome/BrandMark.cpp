/*
 * Lays out and paints a clickable two-line wordmark whose lines are matched in width where the
 * limits allow. The constructor measures both texts once at a reference height, and layout()
 * scales those figures to the height asked for, so no text is measured again to place it. Painting
 * and preferredWidth() both go through layout(), which keeps the width asked for in step with what
 * is drawn. The setters only store a value and repaint, so after a change of compact mode or
 * product scale the owner has to ask for the preferred width again.
 */
#include "appkit/chrome/BrandMark.h"

#include "appkit/brand/MakerMark.h"
#include "appkit/brand/Wordmark.h"

#include <cmath>

namespace korvane::appkit::chrome
{

namespace
{

constexpr float kReference = 100.0f;
// Space between the maker's baseline and the top of the product line's ink, as a share of the
// maker line's height.
constexpr float kGap = 0.3f;
constexpr float kHuge = 1e30f;

juce::String withTypographicApostrophes (std::string_view text)
{
    // The length is passed because a string_view need not end in a null character.
    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()))
        .replace ("'", juce::String::charToString (static_cast<juce::juce_wchar> (0x2019)));
}

// The baseline lies at y = 0, so ink above it has negative y and the bottom is positive only for
// ink below it.
juce::Rectangle<float> inkBounds (const juce::String& text, float height)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (brand::wordmarkFont (height), text, 0.0f, 0.0f);
    juce::Path outline;
    glyphs.createPath (outline);
    return outline.getBounds();
}

// Rejects NaN, infinity and huge values but lets negative ones through, so callers check the sign
// themselves.
bool usable (float value) { return std::isfinite (value) && value < kHuge; }

} // namespace

BrandMark::BrandMark (const ProductCard& card, LogoPainter painter)
    : makerText (withTypographicApostrophes (card.makerName)),
      productText (withTypographicApostrophes (card.productName)),
      pageAddress (juce::String::fromUTF8 (card.productPage.data(), static_cast<int> (card.productPage.size()))),
      logoPainter (std::move (painter))
{
    openPage = [] (const juce::URL url) { url.launchInDefaultBrowser(); };
    setMouseCursor (juce::MouseCursor::PointingHandCursor);

    makerMetrics = measure (makerText);
    productMetrics = measure (productText);
    // Ratios come from sample letters with tall and deep strokes, not from the names, so the maker
    // line's height does not depend on which letters a name has. A top at -72 gives 0.72.
    ascenderRatio = -inkBounds (juce::String::fromUTF8 ("Hbdfhklt’"), kReference).getY() / kReference;
    descenderRatio = inkBounds ("gjpqy", kReference).getBottom() / kReference;
}

BrandMark::Metrics BrandMark::measure (const juce::String& text)
{
    const auto bounds = inkBounds (text, kReference);
    return { bounds.getWidth(), -bounds.getY(), std::max (bounds.getBottom(), 0.0f) };
}

void BrandMark::setLineInks (juce::Colour maker, juce::Colour product)
{
    if (maker == makerInk && product == productInk)
        return;

    makerInk = maker;
    productInk = product;
    repaint();
}

void BrandMark::setMarkInk (juce::Colour ink)
{
    if (ink == markInk)
        return;

    markInk = ink;
    repaint();
}

void BrandMark::setHoverInks (std::optional<juce::Colour> maker, std::optional<juce::Colour> product)
{
    makerHoverInk = maker;
    productHoverInk = product;
    repaint();
}

void BrandMark::setCompact (bool shouldBeCompact)
{
    if (shouldBeCompact == compact)
        return;

    compact = shouldBeCompact;
    repaint();
}

void BrandMark::setProductScale (float scale)
{
    // Written as a negated range so that NaN, which fails every comparison, is ignored too.
    if (! (scale >= 0.9f && scale < kHuge) || scale == productScale)
        return;

    productScale = scale;
    repaint();
}

BrandLayout BrandMark::layout (int height) const
{
    BrandLayout l;
    const float x0 = inset.value_or (47.0f);
    const float a = ascenderRatio, d = descenderRatio, scale = productScale;

    if (! (a > 0.0f && d >= 0.0f && scale >= 0.9f && scale < kHuge))
        return l;

    // Height of the tallest stack in units of the maker line's height. With a = 0.7, d = 0.2 and
    // scale = 1.6 it is 1.44 + 0.3 + 0.7 = 2.44.
    const float e = (a + d) * scale + kGap + a;

    if (! (e < kHuge))
        return l;

    const float side = std::max (static_cast<float> (height) - 1.0f - 10.0f, 0.0f);

    // Comparisons with NaN are false, so a bad metric ends here as an invalid layout. So does a
    // name without ink, whose width is 0, and a height of 11 or less, which leaves no side.
    const bool positives = side > 0.0f && usable (side) && usable (1.0f / e) && makerMetrics.width > 0.0f
                           && usable (makerMetrics.width) && productMetrics.width > 0.0f
                           && usable (productMetrics.width) && makerMetrics.ascent > 0.0f
                           && usable (makerMetrics.ascent) && productMetrics.ascent > 0.0f
                           && usable (productMetrics.ascent) && usable (a);
    const bool nonNegatives = productMetrics.descent >= 0.0f && usable (productMetrics.descent) && d >= 0.0f
                              && usable (d);

    if (! positives || ! nonNegatives)
        return l;

    const float maker = side / e;
    // Both widths were measured at the same height, so a product line this many times as tall as
    // the maker line is exactly as wide. At scale 1.6 a ratio of 1.25 is kept; 2.0 is held at 1.6,
    // leaving the product line at 80% of the maker's width; 0.5 is raised to 0.9, making it wider.
    const float ratio = makerMetrics.width / productMetrics.width;
    float v = ratio;
    l.clampKind = 0;

    if (ratio < 0.9f)
    {
        v = 0.9f;
        l.clampKind = 1;
    }
    else if (ratio > scale)
    {
        v = scale;
        l.clampKind = 2;
    }

    const float product = maker * v;

    if (((a + kGap) + (a + d) * scale) * maker > 1.00001f * side)
        return l;

    // Height of the names' real ink. It is checked apart from the sample letters because a name
    // may hold taller glyphs, such as accented capitals. The small factor allows for float
    // rounding.
    const float block = maker * (kGap + makerMetrics.ascent / kReference)
                        + product * (productMetrics.ascent + productMetrics.descent) / kReference;

    if (block > 1.00001f * side)
        return l;

    const float y0 = (side - block) / 2.0f;
    l.makerHeight = maker;
    l.productHeight = product;
    l.widthRatio = ratio;
    l.clampedScale = v;
    l.makerBaseline = y0 + maker * makerMetrics.ascent / kReference;
    l.productBaseline = l.makerBaseline + kGap * maker + product * productMetrics.ascent / kReference;
    l.makerWidth = makerMetrics.width * maker / kReference;
    l.productWidth = productMetrics.width * product / kReference;
    l.markBox = { x0, 5.0f, side, side };
    l.textX = x0 + side + (compact ? 10.0f : 18.0f);
    l.textTop = 5.0f;
    // In compact mode the logo box falls on the mark's box, so it must not be painted; paint()
    // skips it.
    l.logoBox = compact ? juce::Rectangle<float> (x0, 5.0f, side, side)
                        : juce::Rectangle<float> (l.textX + std::max (l.makerWidth, l.productWidth) + 18.0f, 5.0f,
                                                  side, side);
    l.valid = true;
    return l;
}

int BrandMark::preferredWidth (int height)
{
    const auto l = layout (height);
    // An invalid layout still reserves the square and gaps, with no text width. For height 60 and
    // texts 120 wide the result is 2 * (49 + 18) + 122 = 256, or 49 + 10 + 122 = 181 when compact.
    // The inset is not counted.
    const float w = l.valid ? std::max (l.makerWidth, l.productWidth) + 2.0f : 0.0f;
    const float side = std::max (static_cast<float> (height) - 1.0f - 10.0f, 0.0f);
    const float width = compact ? side + 10.0f + w : 2.0f * (side + 18.0f) + w;
    return static_cast<int> (std::ceil (width));
}

void BrandMark::drawLine (juce::Graphics& g, const juce::String& text, float height, float x, float baseline,
                          juce::Colour colour) const
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (brand::wordmarkFont (height), text, 0.0f, 0.0f);
    juce::Path outline;
    glyphs.createPath (outline);
    const auto bounds = outline.getBounds();

    g.setColour (colour);
    // Shifting by the ink's left edge removes the first glyph's side bearing, so both lines start
    // at exactly the same x.
    glyphs.draw (g, juce::AffineTransform::translation (x - bounds.getX(), baseline));
}

void BrandMark::paint (juce::Graphics& g)
{
    const auto l = layout (getHeight());

    if (! l.valid)
        return;

    if (auto* mark = brand::mirrowenMarkIn (markInk))
        mark->drawWithin (g, l.markBox, juce::RectanglePlacement::centred, 1.0f);

    if (logoPainter && ! compact)
        logoPainter (g, l.logoBox, hovered);

    const auto inkOf = [this] (juce::Colour ink, const std::optional<juce::Colour>& hoverInk) {
        return hovered ? hoverInk.value_or (ink.brighter (0.3f)) : ink;
    };

    drawLine (g, makerText, l.makerHeight, l.textX, l.textTop + l.makerBaseline, inkOf (makerInk, makerHoverInk));
    drawLine (g, productText, l.productHeight, l.textX, l.textTop + l.productBaseline,
              inkOf (productInk, productHoverInk));
}

void BrandMark::mouseEnter (const juce::MouseEvent&)
{
    if (hovered)
        return;

    hovered = true;
    repaint();
}

void BrandMark::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void BrandMark::mouseUp (const juce::MouseEvent& event)
{
    // JUCE sends the release to the component that was pressed, even when the pointer has left it,
    // so dragging off the mark cancels the click.
    if (getLocalBounds().contains (event.getPosition()) && openPage)
        openPage (juce::URL (pageAddress));
}

} // namespace korvane::appkit::chrome
