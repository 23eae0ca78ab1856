#pragma once

#include "vantrel/app/blocks/BlockColumn.h"
#include "vantrel/app/desk/Desk.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <utility>

namespace orvello::vantrel::desklayout
{

/** The heights of the gain lane and the delta lane for the free height below the ruler and the
    height the blocks would want. */
using LaneHeights = std::function<std::pair<int, int>(int freeHeight, int blocksNeed)>;

/** What the desk screen's layout depends on; every size is in pixels. */
struct Input
{
    int width = 0;
    int height = 0;
    /** The desk's parts exist; before that only the start views are placed. */
    bool built = false;
    /** The shell shows the toolbar in its own bar. */
    bool toolbarTaken = false;
    /** The toolbar's height at this width. */
    int toolbarHeight = 48;
    bool drawerOpen = true;
    /** A measured track is loaded. */
    bool trackLoaded = false;
    /** Per pane (gain reduction, then delta): shown in a lane. Lanes need a track. */
    bool gainInLane = false;
    bool deltaInLane = false;
    /** The height the blocks would want at their largest tier. */
    int blocksNeed = 0;
    /** The lanes' heights; when empty the lanes take no height. */
    LaneHeights laneHeights;
    int setupHeight = 0;
    int notesHeight = 0;
    int mastersHeight = 0;
    juce::Point<int> pickerSize;
    /** The master pill's right edge and the blocks pill's left edge, in the screen's coordinates. */
    int masterPillRight = 0;
    int blocksPillLeft = 0;
};

/** Where everything goes, in the screen's coordinates, and what shows. */
struct Places
{
    juce::Rectangle<int> recent;
    juce::Rectangle<int> dropZone;
    juce::Rectangle<int> toolbar;
    juce::Rectangle<int> legend;
    juce::Rectangle<int> drawer;
    juce::Rectangle<int> body;
    juce::Rectangle<int> ruler;
    juce::Rectangle<int> gainLane;
    juce::Rectangle<int> deltaLane;
    juce::Rectangle<int> stack;
    juce::Rectangle<int> setup;
    juce::Rectangle<int> notes;
    juce::Rectangle<int> picker;
    juce::Rectangle<int> masters;
    /** The pop-over panels' top: 2 px over the toolbar's foot, or 4 when the toolbar is taken. */
    int popTop = 0;
    bool dropZoneShown = false;
    /** The block stack and the ruler. */
    bool blocksShown = false;
    bool gainLaneShown = false;
    bool deltaLaneShown = false;
};

/** The layout of the desk screen. Fixed sizes are capped by the space left and no size is
    negative. */
Places of(Input const& in);

/** The height of one block row at a tier, with the 6 px gap between blocks. */
int blockHeight(Desk const& desk, BlockColumn::Tier tier);

/** How many blocks show: the original unless hidden, and every master not hidden. */
int shownBlocks(Desk const& desk);

/** The least height the screen wants: the gap, legend and ruler, the toolbar unless taken, the
    lanes' least heights and the blocks at tier 1; never below `least`. Unbuilt, `least`. */
int wantedHeight(int least, bool built, bool toolbarTaken, int toolbarHeight, int laneLeastHeights, Desk const& desk);

/** Where the player starts after a change of the master heard (`switched`) at a playhead, in
    seconds; -1 keeps the playing position. */
double startOf(Desk const& desk, double playhead);

/** Zooms the desk's span by a factor about the playhead when it is in view, else about the span's
    middle; a factor of 0 or less shows the whole track. `length` is 0 without a track. */
void zoom(Desk& desk, double factor, double playhead, double length);

} // namespace orvello::vantrel::desklayout
