#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace korvane::appkit::chrome
{

/** Places a row of components: some from the left edge, some from the right, and the rest as
    a centred group with even gaps between them. */
struct RowLayout
{
    enum class Side
    {
        left,
        centre,
        right
    };

    struct Item
    {
        juce::Component* component = nullptr;
        Side side = Side::left;
        int width = 0;
        /** Room before a left item, after a right item. */
        int gap = 0;
        /** Skips the item while its component is hidden. */
        bool onlyWhenVisible = false;
        /** The item's height; 0 or less takes the row's. */
        int height = 0;
        int insetX = 0;
        int insetY = 0;
    };

    struct Spec
    {
        int minGap = 0;
        int maxGap = 0;
        int edgeMargin = 0;
        int rightInset = 0;
        int leftInset = 0;
    };

    /** Lays the items out over x to x + width from the top y, rows of the given height; the
        centre group starts no further left than leastStart. */
    static void place (const std::vector<Item>& items, const Spec& spec, int x, int y, int width, int rowHeight,
                       int leastStart);
};

} // namespace korvane::appkit::chrome
