/*
 * Computes the desk screen's geometry, and its start and zoom rules, from the values passed in,
 * without touching a component. The layout works by carving: strips are cut one after another from
 * a shrinking rectangle, so the order of the cuts decides which part keeps its size when space
 * runs out. The least height of the screen is summed from the same fixed sizes, so the two must
 * change together. Only the zoom function alters the desk it is given.
 */
#include "vantrel/app/desk/DeskLayout.h"

#include "vantrel/app/blocks/BlockColumn.h"

#include <algorithm>

namespace orvello::vantrel::desklayout
{

namespace
{
/** Takes `h` (capped by what is left) off the top of an area. */
juce::Rectangle<int> top(juce::Rectangle<int>& area, int h)
{
    return area.removeFromTop(std::clamp(h, 0, area.getHeight()));
}

juce::Rectangle<int> bottom(juce::Rectangle<int>& area, int h)
{
    return area.removeFromBottom(std::clamp(h, 0, area.getHeight()));
}

/** A pop-over panel's rectangle: never taller than the screen below its top, less 10. */
juce::Rectangle<int> panel(int x, int y, int width, int preferred, int screenHeight)
{
    int const most = std::max(screenHeight - y - 10, 0);
    return {x, y, std::max(width, 0), std::clamp(preferred, 0, most)};
}
} // namespace

Places of(Input const& in)
{
    int const w = std::max(in.width, 0);
    int const h = std::max(in.height, 0);
    Places p;
    p.recent = {0, 0, w, h};
    if (!in.built)
    {
        p.dropZone = {24, 24, std::max(w - 48, 0), std::max(h - 48, 0)};
        p.dropZoneShown = true;
        return p;
    }

    juce::Rectangle<int> free{0, 0, w, h};
    if (!in.toolbarTaken)
    {
        p.toolbar = top(free, in.toolbarHeight);
        p.popTop = p.toolbar.getBottom() - 2;
    }
    else
    {
        p.popTop = 4;
    }
    top(free, 6);
    p.legend = bottom(free, 28);

    // Cut after toolbar and legend, so those span the full width and the drawer stands between
    // them. An open drawer takes 320 px, a closed one keeps a 22 px strip.
    int const drawerWidth = std::min(in.drawerOpen ? 320 : 22, free.getWidth());
    p.drawer = free.removeFromRight(std::max(drawerWidth, 0));
    int const gap = std::min(4, free.getWidth());
    // Leaves 8 px on the left and up to 4 px before the drawer: a free width of 900 gives a body
    // 888 wide, starting at 8.
    juce::Rectangle<int> body{free.getX() + 8, free.getY(), std::max(free.getWidth() - gap - 8, 0), free.getHeight()};
    p.body = body;

    p.ruler = top(body, 40);
    int const blocksTop = body.getY();

    bool const gainInLane = in.trackLoaded && in.gainInLane;
    bool const deltaInLane = in.trackLoaded && in.deltaInLane;
    // Asked once, before either lane is cut, so both heights are shares of the same free height
    // below the ruler.
    auto const [gainHeight, deltaHeight] =
        in.laneHeights ? in.laneHeights(body.getHeight(), in.blocksNeed) : std::pair<int, int>{0, 0};
    // The delta lane is cut first and so lies at the foot with the gain lane above it; what
    // remains is the stack.
    if (deltaInLane)
        p.deltaLane = bottom(body, deltaHeight);
    if (gainInLane)
        p.gainLane = bottom(body, gainHeight);
    p.stack = body;

    p.setup = panel(w - 432, p.popTop, 420, in.setupHeight, h);
    p.notes = panel(w - 432, p.popTop, 420, in.notesHeight, h);
    // The picker's right edge lines up with the master pill's, unless that would put its left edge
    // closer than 8 px to the screen's.
    p.picker = panel(std::max(in.masterPillRight - in.pickerSize.x, 8), p.popTop, in.pickerSize.x, in.pickerSize.y, h);
    p.masters = panel(in.blocksPillLeft, p.popTop, 380, in.mastersHeight, h);

    p.dropZone = {free.getX() + 16, blocksTop + 16, std::max(free.getWidth() - gap - 32, 0),
                  std::max(p.stack.getHeight() - 32, 0)};
    p.dropZoneShown = !in.trackLoaded;
    p.blocksShown = in.trackLoaded;
    p.gainLaneShown = gainInLane;
    p.deltaLaneShown = deltaInLane;
    return p;
}

int blockHeight(Desk const& desk, BlockColumn::Tier tier)
{
    return BlockColumn::need(true, desk.blocksCut(), tier) + 6;
}

int shownBlocks(Desk const& desk)
{
    int n = desk.originalHidden ? 0 : 1;
    for (auto const& m : desk.masters)
        n += m.hidden ? 0 : 1;
    return n;
}

int wantedHeight(int least, bool built, bool toolbarTaken, int toolbarHeight, int laneLeastHeights, Desk const& desk)
{
    if (!built)
        return least;
    // 74 is the 6 px gap, the 28 px legend and the 40 px ruler that `of` cuts; a change to one of
    // them there has to be repeated here.
    int const wanted = 74 + (toolbarTaken ? 0 : toolbarHeight) + laneLeastHeights + blockHeight(desk, BlockColumn::Tier::sharedLineBar) * shownBlocks(desk);
    return std::max(wanted, least);
}

double startOf(Desk const& desk, double playhead)
{
    double const preRoll = desk.viewState.preRollSeconds;
    // In cue mode the playhead plays no part: a cue at 10 s with 2 s of pre-roll starts at 8, a
    // cue at 1 s starts at 0.
    if (desk.viewState.onSwitch == Desk::OnSwitch::cue)
        return std::max(desk.cue - preRoll, 0.0);
    if (preRoll > 0.0)
        return std::max(playhead - preRoll, 0.0);
    return -1.0;
}

void zoom(Desk& desk, double factor, double playhead, double length)
{
    // Written as a negation so that a NaN factor shows the whole track too.
    if (!(factor > 0.0))
    {
        desk.setSpan(0.0, 1.0);
        return;
    }
    double anchor = (desk.spanFrom + desk.spanTo) * 0.5;
    if (length > 0.0)
    {
        double const share = playhead / length;
        if (share >= desk.spanFrom && share <= desk.spanTo)
            anchor = share;
    }
    // The last argument is the anchor's place within the span: with 0.2 to 0.6 in view and the
    // playhead at 0.3 it is 0.25.
    desk.zoomAbout(factor, anchor, (anchor - desk.spanFrom) / (desk.spanTo - desk.spanFrom));
}

} // namespace orvello::vantrel::desklayout
