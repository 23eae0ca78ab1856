/*
 * Builds the header bar and shares its width among the brand blister, the two centre cells and the
 * pinned components. Every change of a slot, its width or its visibility ends in
 * ProductHeader::resized, which measures the blister, gives the preset name what is left and
 * passes the row to RowLayout. The blister's fill and the underline trace the same shoulder curve,
 * and the underline listens to the blister to repaint when it moves. Marks and pinned components
 * are held by plain pointer, so the listener callbacks clear a pointer when its component is
 * deleted.
 */
#include "appkit/chrome/ProductHeader.h"

#include "appkit/brand/BrandColours.h"
#include "appkit/brand/Wordmark.h"
#include "appkit/chrome/RowLayout.h"

#include <cmath>

namespace korvane::appkit::chrome
{

void traceShoulders (juce::Path& path, bool wide, float x0, float width, float yTop, float yBottom)
{
    const float drop = yBottom - yTop;
    // Rises from 0 to 1 with no slope at either end, so a shoulder meets the level lines without a
    // corner: 0.25 gives about 0.16 and 0.5 gives 0.5.
    const auto smooth = [] (float s) { return (3.0f - 2.0f * s) * s * s; };

    if (wide)
    {
        // Each shoulder takes 42: 12 level and 30 in steps of one. A wide outline therefore needs
        // a width of at least 84 and a narrow one 42, or the bottom line would run backwards;
        // resized starts from these numbers.
        path.lineTo (x0 + 12.0f, yTop);

        for (int i = 1; i <= 30; ++i)
        {
            const float s = std::min (static_cast<float> (i) / 30.0f, 1.0f);
            path.lineTo (x0 + 12.0f + static_cast<float> (i), yTop + smooth (s) * drop);
        }
    }
    else
    {
        path.lineTo (x0, yBottom);
    }

    path.lineTo (x0 + width - 42.0f, yBottom);

    for (int i = 1; i <= 30; ++i)
    {
        const float s = juce::jlimit (0.0f, 1.0f, 1.0f - static_cast<float> (i) / 30.0f);
        path.lineTo (x0 + width - 42.0f + static_cast<float> (i), yTop + smooth (s) * drop);
    }

    path.lineTo (x0 + width, yTop);
}

BrandBlister::BrandBlister (const ChromeSizes& chromeSizes, const ChromeTheme& chromeTheme)
    : sizes (chromeSizes), theme (chromeTheme)
{
    setInterceptsMouseClicks (false, true);
}

BrandBlister::~BrandBlister() { setContent (nullptr); }

void BrandBlister::setContent (BlisterMark* mark)
{
    if (mark == content)
        return;

    if (content != nullptr)
    {
        content->removeComponentListener (this);
        removeChildComponent (content);
        // The inset was set for this blister's shape, so it is cleared when the mark leaves.
        content->inset.reset();
    }

    content = mark;

    if (content != nullptr)
    {
        // The wide value is the left shoulder's 42 plus the 5 that a narrow blister uses.
        content->inset = sizes.wideBlister ? 47.0f : 5.0f;
        addAndMakeVisible (content);
        content->addComponentListener (this);
        content->setBounds (getLocalBounds());
    }
}

void BrandBlister::paint (juce::Graphics& g)
{
    const float width = static_cast<float> (getWidth());
    juce::Path outline;
    outline.startNewSubPath (0.0f, sizes.barHeight);
    traceShoulders (outline, sizes.wideBlister, 0.0f, width, sizes.barHeight, static_cast<float> (getHeight()) - 1.0f);
    outline.lineTo (width, 0.0f);
    outline.lineTo (0.0f, 0.0f);
    outline.closeSubPath();

    g.setColour (theme.background);
    g.fillPath (outline);
}

void BrandBlister::resized()
{
    if (content != nullptr)
        content->setBounds (getLocalBounds());
}

void BrandBlister::componentBeingDeleted (juce::Component& component)
{
    // Without this, the next setContent, which the destructor also calls, would reach into a
    // deleted mark.
    if (&component == content)
        content = nullptr;
}

ChromeUnderline::ChromeUnderline (BrandBlister* brandBlister, const ChromeSizes& chromeSizes,
                                  const ChromeTheme& chromeTheme)
    : sizes (chromeSizes), theme (chromeTheme), blister (brandBlister)
{
    setInterceptsMouseClicks (false, false);

    if (blister != nullptr)
        blister->addComponentListener (this);
}

ChromeUnderline::~ChromeUnderline()
{
    if (blister != nullptr)
        blister->removeComponentListener (this);
}

void ChromeUnderline::paint (juce::Graphics& g)
{
    if (blister == nullptr)
        return;

    // The blister's bounds are in its parent's coordinates and are converted to this component's
    // before drawing.
    const auto b = getLocalArea (blister->getParentComponent(), blister->getBounds()).toFloat();
    const float yTop = sizes.barHeight;
    // One pixel above the blister's lower edge, the same height at which BrandBlister::paint ends
    // its fill, so the line lies on the fill's edge.
    const float yBottom = b.getY() + b.getHeight() - 1.0f;

    juce::Path line;

    // A narrow blister at the left edge has no visible left side, so its line starts at the bottom
    // and the first segment of traceShoulders has no length. In the other cases the line starts at
    // bar height and runs to the blister first if that stands further right.
    if (sizes.wideBlister || b.getX() > 0.0f)
    {
        line.startNewSubPath (std::min (b.getX(), 0.0f), yTop);

        if (b.getX() > 0.0f)
            line.lineTo (b.getX(), yTop);
    }
    else
    {
        line.startNewSubPath (b.getX(), yBottom);
    }

    traceShoulders (line, sizes.wideBlister, b.getX(), b.getWidth(), yTop, yBottom);
    line.lineTo (static_cast<float> (getWidth()), yTop);

    g.setColour (theme.edge);
    g.strokePath (line, juce::PathStrokeType (1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}

void ChromeUnderline::componentMovedOrResized (juce::Component&, bool, bool) { repaint(); }

void ChromeUnderline::componentBeingDeleted (juce::Component& component)
{
    if (&component == blister)
        blister = nullptr;
}

ChromeTheme ProductHeader::adjusted (ChromeTheme theme)
{
    // Runs in the first member's initialiser, so the blister, cells, underline and menu look all
    // copy the completed theme. Tracking given without a typeface is replaced too.
    if (theme.typeface == nullptr)
    {
        theme.typeface = brand::wordmarkTypeface();
        theme.tracking = 0.06f;
    }

    return theme;
}

ProductHeader::ProductHeader (const ProductCard& card, BrandMark::LogoPainter logoPainter,
                              const ChromeTheme& chromeTheme, const ChromeSizes& chromeSizes, int registerCount)
    : theme (adjusted (chromeTheme)),
      sizes (chromeSizes),
      mark (card, std::move (logoPainter)),
      blister (sizes, theme),
      compare (registerCount, theme),
      presets (theme),
      underline (&blister, sizes, theme),
      menuLook (theme, { theme.background.brighter (0.25f), theme.text, theme.dim, theme.accent.withAlpha (0.35f),
                         juce::Colours::white })
{
    blister.setContent (&mark);
    mark.setLineInks (kMakerInk, juce::Colours::white);
    mark.setMarkInk (juce::Colours::white);
    mark.setHoverInks (kMakerInk, brand::orange);
    mark.setCompact (true);
    mark.repaint();

    addAndMakeVisible (blister);
    addAndMakeVisible (compare);
    addAndMakeVisible (presets);
    // Added last so that the line is drawn over the blister and the cells; pin restores this order
    // after adding a component.
    addAndMakeVisible (underline);
}

ProductHeader::~ProductHeader()
{
    // Pinned components may outlive the header and must not keep it as a listener.
    for (auto* slot : { &leftSlot, &rightSlots[0], &rightSlots[1], &rightSlots[2], &rightSlots[3] })
        if (slot->component != nullptr)
            slot->component->removeComponentListener (this);

    blister.setContent (nullptr);
}

void ProductHeader::pin (Slot& slot, juce::Component* component, int width)
{
    if (component != slot.component)
    {
        if (slot.component != nullptr)
        {
            slot.component->removeComponentListener (this);
            removeChildComponent (slot.component);
        }

        slot.component = component;

        if (component != nullptr)
        {
            addAndMakeVisible (component);
            // Listening starts only after the component was made visible, so that change does not
            // start a layout while the slot still has its old width.
            component->addComponentListener (this);
            underline.toFront (false);
        }
    }

    slot.width = width;
    resized();
}

void ProductHeader::setLeftSlot (juce::Component* component, int width) { pin (leftSlot, component, width); }

void ProductHeader::setRightSlot (int index, juce::Component* component, int width)
{
    if (index >= 0 && index < static_cast<int> (rightSlots.size()))
        pin (rightSlots[static_cast<size_t> (index)], component, width);
}

bool ProductHeader::hitTest (int x, int y)
{
    if (y < static_cast<int> (sizes.barHeight))
        return true;

    // Below the bar only the blister's rectangle counts as the header; clicks beside it go to
    // whatever lies behind.
    return blister.getBounds().contains (x, y);
}

void ProductHeader::paint (juce::Graphics& g)
{
    g.setColour (theme.background);
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, static_cast<float> (getWidth()), sizes.barHeight));
}

void ProductHeader::resized()
{
    const int width = getWidth();
    const int n = compare.count;
    const int barHeight = static_cast<int> (sizes.barHeight);

    float base = sizes.wideBlister ? 84.0f : 42.0f;

    if (auto* content = blister.getContent())
        base += 10.0f + static_cast<float> (content->preferredWidth (static_cast<int> (sizes.blisterHeight)));

    const int blisterWidth = static_cast<int> (std::ceil (base));
    const auto shown = [] (const Slot& slot) { return slot.component != nullptr && slot.component->isVisible(); };

    int space = width - 8;

    // Hidden components take no room here, which is why a visibility change must lay the row out
    // again.
    for (const auto& slot : rightSlots)
        if (shown (slot))
            space -= slot.width + 6;

    int leftInset = 0;

    if (shown (leftSlot))
    {
        space -= leftSlot.width + 16;
        leftInset = 14;
    }

    space -= blisterWidth;

    // The 126 covers the compare cell's 56, the preset cell's 48 and 22 more. With 4 registers, no
    // slots and a blister of 152, a header 1000 wide leaves 610 for the name, so a wanted 200 is
    // granted in full. At 400 only 10 would be left, and the minimum of 48 applies.
    const int nameWidth = std::max (48, std::min (presets.wantedNameWidth, space - 26 * n - 126));

    // Must come before the row is placed, so that the preset cell lays itself out with the new
    // name width.
    if (nameWidth != presets.nameWidth)
        presets.setNameWidth (nameWidth);

    // Zero while everything fits, otherwise negative: the header 400 wide from the example above
    // has 240 - 104 - 48 - 126 = -38.
    const int shortfall = std::min (0, space - 26 * n - nameWidth - 126);

    using Item = RowLayout::Item;
    using Side = RowLayout::Side;
    std::vector<Item> items;
    items.push_back ({ &blister, Side::left, blisterWidth, 0, false, static_cast<int> (std::ceil (sizes.blisterHeight)), 0, 0 });

    if (leftSlot.component != nullptr)
        items.push_back ({ leftSlot.component, Side::left, leftSlot.width, 2, true, barHeight, 0, 0 });

    items.push_back ({ &compare, Side::centre, 26 * n + 56, 0, false, barHeight, 0, 0 });
    items.push_back ({ &presets, Side::centre, nameWidth + 48, 0, false, barHeight, 0, 0 });

    // Right items are placed from the last to the first, so slot 0 lands rightmost.
    for (int i = static_cast<int> (rightSlots.size()) - 1; i >= 0; --i)
    {
        const auto& slot = rightSlots[static_cast<size_t> (i)];

        if (slot.component != nullptr)
            items.push_back ({ slot.component, Side::right, slot.width, 6, true, barHeight, 2, 4 });
    }

    // With that shortfall of -38 the call passes 430 and 114, where a row that fits would get 392
    // and 152.
    RowLayout::place (items, { 14, 40, 0, 8, leftInset }, shortfall, 0, width - 8 - shortfall, barHeight,
                      shortfall + blisterWidth);

    underline.setBounds (getLocalBounds());
}

void ProductHeader::componentVisibilityChanged (juce::Component&) { resized(); }

void ProductHeader::componentBeingDeleted (juce::Component& component)
{
    // The slot is emptied before the layout runs, so resized no longer touches the component being
    // deleted.
    for (auto* slot : { &leftSlot, &rightSlots[0], &rightSlots[1], &rightSlots[2], &rightSlots[3] })
        if (slot->component == &component)
            slot->component = nullptr;

    resized();
}

} // namespace korvane::appkit::chrome
