/*
 * Clicks only write a height setting to the desk; which pill is lit is read back from the desk's
 * view, at construction and on viewChanged.
 */
#include "vantrel/app/blocks/BlockHeights.h"

#include <algorithm>

namespace orvello::vantrel
{

BlockHeights::BlockHeights(Desk& d) : desk(d)
{
    fitPill.setFlat(true);
    evenPill.setFlat(true);
    words.tip(fitPill, "fitHeightsTip");
    words.tip(evenPill, "evenHeightsTip");
    fitPill.onClick = [this] { desk.setLeastHeight(kFitLeast, false, false); };
    evenPill.onClick = [this] { desk.setLeastHeight(kEven, true, false); };
    addAndMakeVisible(fitPill);
    addAndMakeVisible(evenPill);
    desk.listeners.add(this);
    refresh();
}

BlockHeights::~BlockHeights()
{
    desk.listeners.remove(this);
}

void BlockHeights::refresh()
{
    Desk::View const v = desk.view();
    fitPill.setOn(!v.fixedHeight);
    // Heights fixed at a value other than kEven light neither pill.
    evenPill.setOn(v.fixedHeight && v.leastHeight == kEven);
}

void BlockHeights::resized()
{
    int const x = 0;
    int const w = getWidth();
    int const y = (getHeight() - 30) / 2;
    int const c1 = std::min(w, 30);
    // The pill keeps its 30 px and is centred on its slot, so a narrow control cuts it evenly on
    // both sides; full slots need 30 + 2 + 30 = 62 px.
    fitPill.setBounds(x - (30 - c1) / 2, y, 30, 30);
    int const rest = w - c1;
    int const gap = std::min(rest, 2);
    int const c2 = std::min(rest - gap, 30);
    evenPill.setBounds(x + c1 + gap - (30 - c2) / 2, y, 30, 30);
}

} // namespace orvello::vantrel
