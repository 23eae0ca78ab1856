#pragma once

#include "vantrel/app/desk/Desk.h"
#include "vantrel/app/blocks/LaneFacts.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace orvello::vantrel
{

/** The lift's figure. */
inline constexpr std::uint32_t kLiftInk = 0xff8fc3f9;
/** The spread's figure. */
inline constexpr std::uint32_t kSpreadInk = 0xffff8a8a;

/** The small block of figures beside a pane's plot: its title and, for the gain-reduction pane,
    how many dB each device took, for the delta pane the lift and the spread. Laid out in a lane's
    info column or inside a block's facts column. Message thread only. */
struct LaneInfo
{
    /** Where the figures stand. */
    enum class Where : int
    {
        inBlock = 0, ///< inside a block's facts column
        inLane = 1,  ///< in a lane's info column
    };

    /** One figure. */
    struct Cell
    {
        juce::String text;
        juce::Colour ink;
    };

    /** 4 for gain reduction, 2 for delta. */
    static int cellsOf(Desk::Pane pane);
    /** Whether the cells show their names: delta, or in a lane. */
    static bool named(Desk::Pane pane, Where where);
    /** 4 for gain reduction in a lane, else 2. */
    static int linesOf(Desk::Pane pane, Where where);
    /** The height the figures need: the title line and 13 px a line, 2 px above and below. */
    static float need(Desk::Pane pane, Where where);
    /** Whether an area is high enough for the figures. */
    static bool fits(juce::Rectangle<float> area, Desk::Pane pane, Where where);
    /** Where a block's pane puts its figures: the column over the pane's height, cut at limit. */
    static juce::Rectangle<float> areaOf(juce::Rectangle<float> column, juce::Rectangle<float> pane, float limit);
    static juce::Rectangle<float> titleArea(juce::Rectangle<float> area);
    /** Cell i: one a line, or a 2 × 2 grid for gain reduction in a block. */
    static juce::Rectangle<float> cellArea(juce::Rectangle<float> area, Desk::Pane pane, Where where, int i);

    static juce::String title(Desk::Pane pane);
    static juce::String titleTip(Desk::Pane pane, int number);
    /** The name of cell i; empty when there is none. */
    static juce::String nameOf(Desk::Pane pane, int i);
    static juce::Colour inkOf(Trace trace);

    /** The four gain-reduction figures: the magnitude to a tenth, or "—". */
    static std::vector<Cell> grCells(std::array<std::optional<double>, 4> const& taken);
    /** The gain-reduction figures of a master's device takes ("—" without a result). */
    static std::vector<Cell> grCellsOf(Master const& master);
    /** The lift, signed beyond ±0.05, and the spread. */
    static std::vector<Cell> deltaCells(lanefacts::Delta const& delta);

    /** The tooltip of cell i. */
    static juce::String tipOf(Desk::Pane pane, int i, Master const* master);
    /** The tooltip at a point: the title's in a lane, else the cell's; empty elsewhere. */
    static juce::String tipAt(juce::Rectangle<float> area, Desk::Pane pane, Where where, juce::Point<float> p,
                              Master const* master);

    /** Paints the figures; nothing when the area is too low. */
    static void paint(juce::Graphics& g, juce::Rectangle<float> area, Desk::Pane pane, Where where,
                      std::vector<Cell> const& cells, Master const* master);
};

} // namespace orvello::vantrel
