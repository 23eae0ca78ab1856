#pragma once

#include "appkit/ProductCard.h"
#include "appkit/chrome/BrandMark.h"
#include "appkit/chrome/ChromeTheme.h"
#include "appkit/chrome/CompareCell.h"
#include "appkit/chrome/MenuLook.h"
#include "appkit/chrome/PresetSlotCell.h"

#include <array>

namespace korvane::appkit::chrome
{

/** The header's sizes: the painted bar, the blister (which may reach below the bar), and
    whether the blister has shoulders on both sides. */
struct ChromeSizes
{
    float barHeight = 30.0f;
    float blisterHeight = 50.0f;
    bool wideBlister = false;
};

/** Appends the blister's outline to a path whose current point is on its left: down the left
    shoulder (wide blisters) or straight down, along the bottom, and up the right shoulder along
    smooth steps back to yTop. */
void traceShoulders (juce::Path& path, bool wide, float x0, float width, float yTop, float yBottom);

/** The tab in the bar's colour that holds the brand mark. Its children take the clicks. */
class BrandBlister : public juce::Component, public juce::ComponentListener
{
public:
    BrandBlister (const ChromeSizes& sizes, const ChromeTheme& theme);
    ~BrandBlister() override;

    /** Puts a mark into the blister (none when null), releasing the one it held. The mark is not
        owned. */
    void setContent (BlisterMark* mark);

    BlisterMark* getContent() const { return content; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void componentBeingDeleted (juce::Component& component) override;

    ChromeSizes sizes;
    ChromeTheme theme;

private:
    BlisterMark* content = nullptr;
};

/** The one-pixel edge line along the bar's bottom and around the blister's hanging part. Never
    takes clicks. */
class ChromeUnderline : public juce::Component, public juce::ComponentListener
{
public:
    ChromeUnderline (BrandBlister* blister, const ChromeSizes& sizes, const ChromeTheme& theme);
    ~ChromeUnderline() override;

    void paint (juce::Graphics& g) override;
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;
    void componentBeingDeleted (juce::Component& component) override;

    ChromeSizes sizes;
    ChromeTheme theme;

private:
    BrandBlister* blister;
};

/** The bar across the top of the desktop window: the brand blister, an optional pinned
    component after it, the compare and preset cells as a centred group, and up to four pinned
    components at the right end, with the edge line under it all. It also owns the look of the
    window's popup menus.

    Pinned components are not owned: a deleted one simply empties its slot, and hiding one
    frees its room at once.
*/
class ProductHeader : public juce::Component, public juce::ComponentListener
{
public:
    /** A pinned component and its width. */
    struct Slot
    {
        juce::Component* component = nullptr;
        int width = 0;
    };

    /** Builds the header; a theme without a typeface gets the wordmark typeface with tracking
        0.06. The register count is held between 1 and 8. */
    ProductHeader (const ProductCard& card, BrandMark::LogoPainter logoPainter, const ChromeTheme& theme,
                   const ChromeSizes& sizes, int registerCount);
    ~ProductHeader() override;

    /** Pins a component after the blister (none when null). */
    void setLeftSlot (juce::Component* component, int width);

    /** Pins a component at the right end; index 0 is the rightmost, 3 the leftmost. */
    void setRightSlot (int index, juce::Component* component, int width);

    bool hitTest (int x, int y) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void componentVisibilityChanged (juce::Component& component) override;
    void componentBeingDeleted (juce::Component& component) override;

    ChromeTheme theme;
    ChromeSizes sizes;
    BrandMark mark;
    BrandBlister blister;
    CompareCell compare;
    PresetSlotCell presets;
    ChromeUnderline underline;
    MenuLook menuLook;

    Slot leftSlot;
    std::array<Slot, 4> rightSlots;

private:
    static ChromeTheme adjusted (ChromeTheme theme);
    void pin (Slot& slot, juce::Component* component, int width);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProductHeader)
};

} // namespace korvane::appkit::chrome
