#pragma once

#include "appkit/ProductCard.h"
#include "appkit/chrome/BlisterMark.h"

#include <functional>
#include <optional>

namespace korvane::appkit::chrome
{

/** Where the brand mark puts its parts at one height. */
struct BrandLayout
{
    juce::Rectangle<float> markBox;
    juce::Rectangle<float> logoBox;
    float textX = 0.0f;
    float textTop = 0.0f;
    float makerHeight = 0.0f;
    float productHeight = 0.0f;
    /** The maker line's width over the product line's, both at the same height. */
    float widthRatio = 0.0f;
    /** The product line's height over the maker line's, after clamping. */
    float clampedScale = 0.0f;
    /** 0 when the widths were matched, 1 when held at 0.9, 2 when held at productScale. */
    int clampKind = 0;
    float makerWidth = 0.0f;
    float productWidth = 0.0f;
    /** Baselines measured from textTop. */
    float makerBaseline = 0.0f;
    float productBaseline = 0.0f;
    bool valid = false;
};

/** The clickable two-line wordmark, the maker's name over the product's, beside the maker's
    mark and (unless compact) the product's own logo. A click opens the product page.

    The product line is drawn as wide as the maker line whenever its height may grow that far
    (up to productScale times the maker line). Text metrics are measured once at construction.
*/
class BrandMark final : public BlisterMark
{
public:
    /** Draws the product's own logo in a square; the flag tells whether the pointer is over the
        mark. */
    using LogoPainter = std::function<void (juce::Graphics&, juce::Rectangle<float>, bool hovered)>;

    /** Takes the card's maker and product names (ASCII apostrophes become typographic ones) and
        its page address; the painter may be empty. */
    BrandMark (const ProductCard& card, LogoPainter logoPainter);

    /** Sets the inks of the maker and the product line. */
    void setLineInks (juce::Colour maker, juce::Colour product);

    /** Sets the ink of the maker's mark. */
    void setMarkInk (juce::Colour ink);

    /** Sets the inks of the two lines while the pointer is over the mark; empty brightens the
        line's own ink. */
    void setHoverInks (std::optional<juce::Colour> maker, std::optional<juce::Colour> product);

    /** Leaves the product logo out and starts the texts closer to the mark. */
    void setCompact (bool shouldBeCompact);

    /** Sets the largest height of the product line as a multiple of the maker line's; values
        outside 0.9 (inclusive) to 1e30 are ignored. */
    void setProductScale (float scale);

    /** The parts' places at a height; invalid when the names or the height leave no room. */
    BrandLayout layout (int height) const;

    int preferredWidth (int height) override;

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent& event) override;

    /** What a click does with the product page; opens it in the default browser by default. */
    std::function<void (const juce::URL)> openPage;

    juce::String makerText, productText, pageAddress;
    juce::Colour makerInk { juce::Colours::white }, productInk { juce::Colours::white };
    juce::Colour markInk { juce::Colours::white };
    bool compact = false;
    std::optional<juce::Colour> makerHoverInk, productHoverInk;
    float productScale = 1.6f;
    bool hovered = false;

private:
    struct Metrics
    {
        float width = 0.0f;
        float ascent = 0.0f;
        float descent = 0.0f;
    };

    static Metrics measure (const juce::String& text);
    void drawLine (juce::Graphics& g, const juce::String& text, float height, float x, float baseline,
                   juce::Colour colour) const;

    LogoPainter logoPainter;
    Metrics makerMetrics, productMetrics;
    float ascenderRatio = 0.0f, descenderRatio = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrandMark)
};

} // namespace korvane::appkit::chrome
