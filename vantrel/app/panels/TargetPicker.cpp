/*
 * Lays out two target lists side by side and opens or folds the second. The flag moreOpen decides
 * the preferred size, the layout and what the more row does, so it is changed before the size is
 * worked out and onResize is told.
 */
#include "vantrel/app/panels/TargetPicker.h"

#include <algorithm>

namespace orvello::vantrel
{

TargetPicker::TargetPicker(Desk& desk, juce::LookAndFeel* look)
    : first(desk, TargetMenu::of().groups, true, look), second(desk, TargetMenu::of().more, false, look)
{
    setInterceptsMouseClicks(false, true);
    addAndMakeVisible(first);
    addChildComponent(second);
    // close() hides the whole picker as well as folding, so it is shown again at once when the
    // more row merely folds the second list.
    first.onMore = [this] {
        if (moreOpen)
        {
            close();
            setVisible(true);
        }
        else
        {
            openMore();
        }
    };
}

juce::Point<int> TargetPicker::preferredSize() const
{
    int h = first.preferredHeight();
    if (moreOpen)
        h = std::max(h, second.preferredHeight());
    // 688 is two lists of 340 and the gap of 8 between them.
    return {moreOpen ? 688 : 340, h};
}

void TargetPicker::openMore()
{
    moreOpen = true;
    first.setMoreOpen(true);
    second.setVisible(true);
    // Called directly, so the second list gets its place even if the owner leaves the bounds
    // unchanged.
    resized();
    if (onResize)
        onResize();
}

void TargetPicker::close()
{
    setVisible(false);
    if (moreOpen)
        fold();
}

void TargetPicker::fold()
{
    moreOpen = false;
    first.setMoreOpen(false);
    second.setVisible(false);
    resized();
    if (onResize)
        onResize();
}

void TargetPicker::resized()
{
    int const w = getWidth();
    int const m1 = std::min(w, 340);
    // The first list stays at the right edge and the second takes what is left. At 688 wide they
    // start at 348 and 0; at 500 the first starts at 160 and the second shrinks to 152.
    first.setBounds(w - m1, 0, m1, std::max(first.preferredHeight(), 0));
    if (!moreOpen)
        return;
    int const e = (w - m1) - std::min(w - m1, 8);
    int const m2 = std::min(e, 340);
    second.setBounds(e - m2, 0, m2, std::max(second.preferredHeight(), 0));
}

} // namespace orvello::vantrel
