/*
 * Positions a row in three passes that share two cursors: right items close in from the right
 * edge, left items from the left, and centre items use what remains between. The centre pass comes
 * last because it reads where both cursors stopped. Items that takes refuses use up no room at
 * all.
 */
#include "appkit/chrome/RowLayout.h"

namespace korvane::appkit::chrome
{

namespace
{

bool takes (const RowLayout::Item& item)
{
    return item.component != nullptr && (! item.onlyWhenVisible || item.component->isVisible());
}

void setItemBounds (const RowLayout::Item& item, int x, int y, int rowHeight)
{
    const int height = item.height > 0 ? item.height : rowHeight;
    item.component->setBounds (x + item.insetX, y + item.insetY, std::max (0, item.width - 2 * item.insetX),
                               std::max (0, height - 2 * item.insetY));
}

} // namespace

void RowLayout::place (const std::vector<Item>& items, const Spec& spec, int x, int y, int width, int rowHeight,
                       int leastStart)
{
    int right = x + width;
    bool placedRight = false;

    // Walked backwards so the last right item touches the right edge and earlier ones stack to its
    // left, keeping list order on screen.
    for (auto it = items.rbegin(); it != items.rend(); ++it)
    {
        if (it->side != Side::right || ! takes (*it))
            continue;

        right -= it->width;
        setItemBounds (*it, right, y, rowHeight);
        right -= it->gap;
        placedRight = true;
    }

    int left = x;

    for (const auto& item : items)
    {
        if (item.side != Side::left || ! takes (item))
            continue;

        left += item.gap;
        setItemBounds (item, left, y, rowHeight);
        left += item.width;
    }

    std::vector<const Item*> centre;
    int sum = 0;

    for (const auto& item : items)
        if (item.side == Side::centre && takes (item))
        {
            centre.push_back (&item);
            sum += item.width;
        }

    if (centre.empty())
        return;

    const int gaps = static_cast<int> (centre.size()) - 1;
    int gap = 0;

    if (gaps > 0)
    {
        // a caps the group at the space inside the insets, even below minGap. With 300 free,
        // insets of 10, edgeMargin 20, three items of 50 and gaps from 5 to 40, a is 280, b is 260
        // cut to 230, and the gap is 80 / 2 = 40.
        const int a = (right - left) - spec.rightInset - spec.leftInset;
        const int b = juce::jlimit (sum + gaps * spec.minGap, sum + gaps * spec.maxGap, (right - left) - 2 * spec.edgeMargin);
        gap = std::max (0, (std::min (a, b) - sum) / gaps);
    }

    const int group = sum + gaps * gap;
    int start = std::max ({ left + spec.leftInset, leastStart, left + (right - left - group) / 2 });

    // Applied last, so clearing the right items wins over leastStart and the left inset.
    if (placedRight)
        start = std::min (start, right - spec.rightInset - group);

    for (const auto* item : centre)
    {
        setItemBounds (*item, start, y, rowHeight);
        start += item->width + gap;
    }
}

} // namespace korvane::appkit::chrome
