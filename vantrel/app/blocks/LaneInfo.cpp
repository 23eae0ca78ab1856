/*
 * Lays out, words and paints the small figure block, and finds the tooltip under a point. The
 * functions keep no state: callers turn a master or a delta into cells, then pass those with the
 * area, pane and place to paint. Painting and tooltips share the same cell geometry and the same
 * height test, so a change to the layout must reach both. An area that is too low gets neither
 * figures nor tooltips.
 */
#include "vantrel/app/blocks/LaneInfo.h"

#include "measure/picture/Theme.h"
#include "meter/i18n/Phrasebook.h"
#include "vantrel/app/blocks/BlockColumn.h"
#include "vantrel/app/blocks/Stripe.h"
#include "vantrel/app/panels/TargetLook.h"

#include <algorithm>
#include <cmath>

namespace orvello::vantrel
{
namespace theme = meter::theme;

namespace
{

constexpr float kLine = 13.0f;
constexpr float kTop = 15.0f; ///< 2 px and the title line
// In the slot order of lanefacts::takenOf, because grCells pairs the two by index; the name and
// tip keys below follow the same order.
constexpr std::array<Trace, 4> kDevices{Trace::glue, Trace::saturation, Trace::limiter, Trace::cutPeaks};

juce::String phrase(std::string_view key) { return i18n::Phrasebook::shared().text(key); }

juce::String dash() { return juce::String::charToString(juce::juce_wchar{0x2014}); }

bool isGr(Desk::Pane pane) { return pane == Desk::Pane::gainReduction; }

} // namespace

int LaneInfo::cellsOf(Desk::Pane pane) { return isGr(pane) ? 4 : 2; }

bool LaneInfo::named(Desk::Pane pane, Where where) { return !isGr(pane) || where == Where::inLane; }

int LaneInfo::linesOf(Desk::Pane pane, Where where) { return isGr(pane) && where == Where::inLane ? 4 : 2; }

float LaneInfo::need(Desk::Pane pane, Where where)
{
    // Gain reduction in a lane needs 2 + 13 + 52 + 2 = 69 px; the other cases have two lines and
    // need 43.
    return 2.0f + kLine + kLine * static_cast<float>(linesOf(pane, where)) + 2.0f;
}

bool LaneInfo::fits(juce::Rectangle<float> area, Desk::Pane pane, Where where)
{
    // The hundredth of a pixel absorbs float rounding, so an area of just the needed height is not
    // turned away.
    return area.getWidth() > 0.0f && area.getHeight() > 0.0f && area.getHeight() >= need(pane, where) - 0.01f;
}

juce::Rectangle<float> LaneInfo::areaOf(juce::Rectangle<float> column, juce::Rectangle<float> pane, float limit)
{
    if (pane.isEmpty())
        return {};
    // A pane from y = 100 to 160 with limit 130 gets 30 px, which fits() then rejects. A limit
    // above the pane gives height 0 instead of a negative one.
    return {column.getX(), pane.getY(), column.getWidth(),
            std::max(std::min(limit, pane.getBottom()) - pane.getY(), 0.0f)};
}

juce::Rectangle<float> LaneInfo::titleArea(juce::Rectangle<float> area)
{
    // The 18 px are the 10 px margin on the left plus 8 px on the right; the cells use the same
    // margins.
    return {area.getX() + 10.0f, area.getY() + 2.0f, area.getWidth() - 18.0f, kLine};
}

juce::Rectangle<float> LaneInfo::cellArea(juce::Rectangle<float> area, Desk::Pane pane, Where where, int i)
{
    float const left = area.getX() + 10.0f;
    float const w = area.getWidth() - 18.0f;
    if (named(pane, where))
        return {left, area.getY() + kTop + kLine * static_cast<float>(i), w, kLine};
    // The grid fills row by row: in an area 100 px wide at the origin, cell 3 stands at x = 10 +
    // 41 = 51 and y = 15 + 13 = 28.
    return {left + static_cast<float>(i % 2) * w / 2.0f, area.getY() + kTop + kLine * static_cast<float>(i / 2),
            w / 2.0f, kLine};
}

juce::String LaneInfo::title(Desk::Pane pane) { return phrase(isGr(pane) ? "grLane" : "delta"); }

juce::String LaneInfo::titleTip(Desk::Pane pane, int number)
{
    return i18n::textWith(isGr(pane) ? "grLaneOf" : "deltaAgainst", juce::String(number));
}

juce::String LaneInfo::nameOf(Desk::Pane pane, int i)
{
    // For the delta pane an index other than 0 names the spread; only gain reduction checks the
    // range.
    if (!isGr(pane))
        return i == 0 ? phrase("deltaLift") : phrase("deltaSpread");
    static constexpr std::array<std::string_view, 4> keys{"traceGlue", "traceSaturation", "traceLimiter",
                                                          "traceCutPeaks"};
    if (i < 0 || i >= 4)
        return {};
    return phrase(keys[static_cast<size_t>(i)]);
}

juce::Colour LaneInfo::inkOf(Trace trace) { return stripe::colourOf(trace); }

std::vector<LaneInfo::Cell> LaneInfo::grCells(std::array<std::optional<double>, 4> const& taken)
{
    std::vector<Cell> cells;
    // A device without a take shows a dash, which keeps it apart from one that took 0.0 dB.
    for (size_t i = 0; i < kDevices.size(); ++i)
        cells.push_back({taken[i] ? juce::String(std::fabs(*taken[i]), 1) : dash(), inkOf(kDevices[i])});
    return cells;
}

std::vector<LaneInfo::Cell> LaneInfo::grCellsOf(Master const& master)
{
    // An empty list of takes leaves the four slots unset, so a master without facts still gets
    // four cells, each a dash.
    return grCells(master.facts ? lanefacts::takenOf(master.facts->deviceTakes) : lanefacts::takenOf({}));
}

std::vector<LaneInfo::Cell> LaneInfo::deltaCells(lanefacts::Delta const& delta)
{
    juce::String lift = dash();
    if (delta.lift && std::isfinite(*delta.lift))
    {
        double const v = *delta.lift;
        lift = juce::String(std::fabs(v), 1);
        // The sign is added to the magnitude by hand and left off where the figure would round to
        // zero: 0.04 reads "0.0", while -1.26 reads "1.3" behind the minus sign.
        if (v >= 0.05)
            lift = "+" + lift;
        else if (v <= -0.05)
            lift = minusSign() + lift;
    }
    juce::String const spread =
        delta.spread && std::isfinite(*delta.spread) ? juce::String(std::fabs(*delta.spread), 1) : dash();
    return {{lift, juce::Colour(kLiftInk)}, {spread, juce::Colour(kSpreadInk)}};
}

juce::String LaneInfo::tipOf(Desk::Pane pane, int i, Master const* master)
{
    if (!isGr(pane))
        return phrase(i == 0 ? "deltaLiftTip" : "deltaSpreadTip");
    static constexpr std::array<std::string_view, 4> tips{"grGlueTip", "grSaturationTip", "grLimiterTip",
                                                          "grCutPeaksTip"};
    if (i < 0 || i >= 4)
        return {};
    auto text = nameOf(pane, i) + "\n" + phrase(tips[static_cast<size_t>(i)]) + "\n";
    // Cell 2 is the limiter. Its tip gains a line on regrown peaks only above 0.05 dB, so a
    // negligible amount is not mentioned.
    if (i == 2 && master != nullptr && master->facts && master->facts->regrownPeaksDb)
    {
        double const regrown = *master->facts->regrownPeaksDb;
        if (std::isfinite(regrown) && regrown > 0.05)
            text += i18n::textWith("grRegrownTip", juce::String(regrown, 1)) + "\n";
    }
    return text + phrase("grRowsTip");
}

juce::String LaneInfo::tipAt(juce::Rectangle<float> area, Desk::Pane pane, Where where, juce::Point<float> p,
                             Master const* master)
{
    if (!fits(area, pane, where))
        return {};
    float const x = area.getX();
    float const y = area.getY();
    float const left = x + 10.0f;
    float const w = area.getWidth() - 18.0f;
    // These bounds repeat titleArea. The title answers only in a lane with a master, since its tip
    // needs the master's number.
    if (where == Where::inLane && master != nullptr && left <= p.x && p.x < x + area.getWidth() - 8.0f &&
        y + 2.0f <= p.y && p.y < y + kTop)
        return titleTip(pane, master->number);
    if (named(pane, where))
    {
        if (!(left <= p.x && p.x < left + w))
            return {};
        for (int i = 0; i < cellsOf(pane); ++i)
        {
            float const top = y + kTop + kLine * static_cast<float>(i);
            // Half-open bounds give a shared edge to the lower cell: with y = 0, cell 0 covers 15
            // up to 28, and a point at 28 belongs to cell 1.
            if (top <= p.y && p.y < top + kLine)
                return tipOf(pane, i, master);
        }
        return {};
    }
    for (int i = 0; i < cellsOf(pane); ++i)
        if (cellArea(area, pane, where, i).contains(p))
            return tipOf(pane, i, master);
    return {};
}

void LaneInfo::paint(juce::Graphics& g, juce::Rectangle<float> area, Desk::Pane pane, Where where,
                     std::vector<Cell> const& cells, Master const* master)
{
    if (!fits(area, pane, where))
        return;
    auto const titleFont = theme::font(10.5f, 1);
    auto const titleBox = titleArea(area);
    auto const words = title(pane);
    g.setColour(theme::kMuted);
    g.setFont(titleFont);
    g.drawText(words, titleBox, juce::Justification::centredLeft, false);
    if (where == Where::inLane && master != nullptr)
    {
        // The title is measured with a trailing space, so the number, drawn separately in the
        // target's colour, starts one gap after it.
        float const tw = theme::textBounds(titleFont, words + " ").getWidth();
        g.setColour(targetInk(master->targetKey));
        g.drawText("#" + juce::String(master->number),
                   titleBox.withX(titleBox.getX() + tw).withWidth(std::max(titleBox.getWidth() - tw, 0.0f)),
                   juce::Justification::centredLeft, false);
    }

    auto const font = theme::font(10.5f, 0);
    g.setFont(font);
    float const figW = BlockColumn::figuresWidth(font, "88.8");
    float const w = area.getWidth() - 18.0f;
    // Fewer cells than the pane has are allowed: an empty list paints the title alone, which the
    // lanes use when there is nothing to show.
    int const count = std::min(static_cast<int>(cells.size()), cellsOf(pane));
    for (int i = 0; i < count; ++i)
    {
        auto const& cell = cells[static_cast<size_t>(i)];
        auto const c = cellArea(area, pane, where, i);
        g.setColour(cell.ink);
        if (named(pane, where))
        {
            g.drawText(nameOf(pane, i), c, juce::Justification::centredLeft, false);
        }
        else
        {
            // Without room for a name, a 6 px square in the cell's ink marks the device. It ends 4
            // px before the width reserved for "88.8" at the cell's right edge, so the squares
            // line up whatever the figures, and 3.5 px above and below centre it in the 13 px
            // line.
            g.fillRect(juce::Rectangle<float>(c.getX() + w / 2.0f - figW - 10.0f, c.getY() + 3.5f, 6.0f, 6.0f));
        }
        BlockColumn::drawFigures(g, font, cell.text, c);
    }
}

} // namespace orvello::vantrel
