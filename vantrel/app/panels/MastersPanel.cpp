/*
 * Lays out a flat list of row rectangles that painting, hovering and clicking all share, so the
 * row that lights up is the row that answers. rebuild() derives the list from the desk's masters,
 * at construction and again on mastersChanged(). Rows keep a master's number and not a pointer, so
 * names, readings and visibility are looked up at each paint. A click changes the desk and does
 * not repaint here; repainting is left to the listener callbacks at the end.
 */
#include "vantrel/app/panels/MastersPanel.h"

#include "measure/picture/Theme.h"
#include "meter/i18n/Phrasebook.h"
#include "meter/view/Pill.h"
#include "vantrel/app/panels/PlaceChoice.h"
#include "vantrel/app/panels/TargetLook.h"

#include <algorithm>
#include <cmath>

namespace orvello::vantrel
{
namespace
{
namespace theme = meter::theme;

constexpr int kRowWidth = 380;
constexpr int kRowHeight = 30;

juce::String phrase(std::string_view key) { return i18n::Phrasebook::shared().text(key); }

/** " · " */
juce::String dot() { return juce::String::fromUTF8(" \xc2\xb7 "); }

/** The pane a switch row places. */
Desk::Pane paneOf(int kind) { return kind == MastersPanel::grSwitch ? Desk::Pane::gainReduction : Desk::Pane::delta; }

/** The place control's area of a switch row. */
juce::Rectangle<int> switchArea(MastersPanel::Item const& item)
{
    // Painting, hit testing and rowOf() all take the control's area from here, so the three agree.
    // A 380 px row gives 352 px starting at x + 14.
    return {item.x + 14, item.y, std::max(item.width - 28, 0), std::max(item.height, 0)};
}
} // namespace

MastersPanel::MastersPanel(Desk& d) : desk(d)
{
    desk.listeners.add(this);
    rebuild();
}

// The desk was given a plain pointer to this panel, so it must be taken out before the panel goes,
// or the next notification would reach a dead object.
MastersPanel::~MastersPanel() { desk.listeners.remove(this); }

void MastersPanel::rebuild()
{
    items.clear();
    dividers.clear();
    auto const row = [this](int kind, int number, int y) { items.push_back({kind, number, 0, y, kRowWidth, kRowHeight}); };

    row(original, 0, 8);
    // The first master row follows the original's row at once (8 + 30). With two masters the rows
    // sit at 38 and 68 and b ends at 98, which puts the dividers at 103 and 174, the switches at
    // 109 and 139, the clear row at 180 and the height at 218.
    int b = 38;
    for (auto const& m : desk.masters)
    {
        row(master, m.number, b);
        b += kRowHeight;
    }
    dividers.push_back(b + 5);
    row(grSwitch, 0, b + 11);
    row(deltaSwitch, 0, b + 41);
    dividers.push_back(b + 76);
    row(clearProject, 0, b + 82);
    height = b + 120;
    // The hover is an index, so a shorter list could leave it past the end. An index still in
    // range is kept and may stand for another row until the mouse moves.
    if (hovered >= static_cast<int>(items.size()))
        hovered = -1;
}

juce::Rectangle<int> MastersPanel::rowOf(Desk::Pane pane) const
{
    int const kind = pane == Desk::Pane::gainReduction ? grSwitch : deltaSwitch;
    for (auto const& item : items)
        if (item.kind == kind)
            return switchArea(item);
    return {};
}

int MastersPanel::itemAt(juce::Point<int> p) const
{
    // The right and bottom edges do not count as inside, so of two touching rows only the lower
    // one claims the shared line: y = 68 belongs to the row starting there. A point in the gaps
    // around the dividers finds no row.
    for (size_t i = 0; i < items.size(); ++i)
        if (juce::Rectangle<int>(items[i].x, items[i].y, items[i].width, items[i].height).contains(p))
            return static_cast<int>(i);
    return -1;
}

void MastersPanel::paint(juce::Graphics& g)
{
    // The half-pixel inset centres the 1 px outline on whole pixels, which keeps it sharp.
    auto const card = juce::Rectangle<float>(0.5f, 0.5f, static_cast<float>(std::max(getWidth() - 1, 0)),
                                             static_cast<float>(std::max(getHeight() - 1, 0)));
    g.setColour(theme::kPanel);
    g.fillRoundedRectangle(card, 14.0f);
    g.setColour(theme::kAccent.withAlpha(0.55f));
    g.drawRoundedRectangle(card, 14.0f, 1.0f);

    g.setColour(theme::kMuted.withAlpha(0.25f));
    for (int y : dividers)
        g.fillRect(14, y, getWidth() - 28, 1);

    for (size_t i = 0; i < items.size(); ++i)
        paintItem(g, items[i], static_cast<int>(i) == hovered);
}

void MastersPanel::paintItem(juce::Graphics& g, Item const& item, bool isHovered)
{
    int const x = item.x, y = item.y, w = item.width, h = item.height;
    int const x0 = x + 14;
    int const iw = std::max(w - 28, 0);
    int const ih = std::max(h, 0);
    auto const font = theme::font(13.5f, 0);

    if (isHovered)
    {
        g.setColour(theme::kRaised.brighter(0.25f));
        g.fillRoundedRectangle(juce::Rectangle<int>(x + 6, y + 1, std::max(w - 12, 0), std::max(h - 2, 0)).toFloat(), 6.0f);
    }

    if (item.kind == original || item.kind == master)
    {
        // A null m has two meanings here: the original's row, or a master that the desk no longer
        // knows. The second is skipped, so from there on null means the original.
        Master const* m = item.kind == master ? desk.find(item.number) : nullptr;
        if (item.kind == master && m == nullptr)
            return;
        bool const hidden = m != nullptr ? m->hidden : desk.originalHidden;
        int const gw = std::min(iw, 30);
        auto const glyphArea = juce::Rectangle<float>(static_cast<float>(x0) + static_cast<float>(gw - 18) / 2.0f,
                                                      static_cast<float>(y) + static_cast<float>(ih - 18) / 2.0f, 18.0f, 18.0f);
        meter::Pill::drawGlyph(g, hidden ? meter::Pill::eyeHidden : meter::Pill::eye, glyphArea, theme::kText);
        int const x1 = x0 + gw;
        int const r = iw - gw;
        auto const nameInk = hidden ? theme::kMuted : theme::kText;

        if (m == nullptr)
        {
            g.setFont(font);
            g.setColour(nameInk);
            g.drawText(phrase("original"), x1, y, r, ih, juce::Justification::centredLeft, true);
            return;
        }

        int const dw = std::min(r, 16);
        g.setColour(targetInk(m->targetKey).withMultipliedAlpha(hidden ? 0.45f : 1.0f));
        g.fillEllipse(static_cast<float>(x1) + static_cast<float>(dw - 8) / 2.0f,
                      static_cast<float>(y) + static_cast<float>(ih - 8) / 2.0f, 8.0f, 8.0f);
        int const x2 = x1 + dw;
        int nameWidth = r - dw;

        if (m->facts.has_value())
        {
            float const alpha = hidden ? 0.5f : 1.0f;
            // The readings are taken from the right and the name gets what is left. In a 380 px
            // row the name starts at 60 and has 322 - 16 - 44 - 58 = 204 px, ending at 264 where
            // the loudness column begins.
            int const tw = std::min(r - dw, 44);
            int const lw = std::min(r - dw - tw, 58);
            g.setFont(theme::font(12.5f, 0));
            g.setColour(ceilingInk(m->facts->truePeakDbtp).withMultipliedAlpha(alpha));
            g.drawText(readingText(m->facts->truePeakDbtp), x0 + iw - tw, y, tw, ih, juce::Justification::centredRight, false);
            g.setColour(loudnessInk(m->facts->integratedLufs).withMultipliedAlpha(alpha));
            g.drawText(readingText(m->facts->integratedLufs), x0 + iw - tw - lw, y, lw, ih, juce::Justification::centredRight,
                       false);
            nameWidth = r - dw - tw - lw;
        }

        auto const name = "#" + juce::String(m->number) + dot()
                          + preciseName(shownTargetName(m->targetKey, m->targetName), m->fitOf != 0);
        g.setFont(font);
        g.setColour(nameInk);
        g.drawText(name, x2, y, std::max(nameWidth, 0), ih, juce::Justification::centredLeft, true);
        return;
    }

    if (item.kind == grSwitch || item.kind == deltaSwitch)
    {
        g.setFont(font);
        g.setColour(theme::kText);
        // The label keeps 146 of 380 px, while the place control is handed the whole inner row,
        // label included.
        g.drawText(phrase(item.kind == grSwitch ? "grSwitch" : "deltaSwitch"), x0, y, std::max(w - 234, 0), ih,
                   juce::Justification::centredLeft, true);
        placechoice::paint(g, switchArea(item), desk.viewState.places[static_cast<size_t>(paneOf(item.kind))]);
        return;
    }

    g.setFont(font);
    g.setColour(theme::kHot);
    // The indent of 44 is the 14 px margin plus the 30 px glyph column, so this text lines up with
    // the block names.
    g.drawText(phrase("clearProjectItem"), x + 44, y, std::max(w - 58, 0), ih, juce::Justification::centredLeft, true);
}

void MastersPanel::mouseMove(juce::MouseEvent const& e)
{
    int const now = itemAt(e.getPosition());
    if (now != hovered)
    {
        hovered = now;
        repaint();
    }
}

void MastersPanel::mouseExit(juce::MouseEvent const&)
{
    hovered = -1;
    repaint();
}

void MastersPanel::mouseUp(juce::MouseEvent const& e)
{
    // The release of a drag is no click, so dragging across the list toggles nothing.
    if (!e.mouseWasClicked())
        return;
    int const i = itemAt(e.getPosition());
    if (i < 0)
        return;
    // This is a copy because a change to the desk may call mastersChanged(), whose rebuild()
    // clears the items and would leave a reference dangling.
    auto const item = items[static_cast<size_t>(i)];

    switch (item.kind)
    {
        case original:
            desk.originalHidden = !desk.originalHidden;
            desk.reshaped();
            break;
        case master:
            if (auto* m = desk.find(item.number))
                m->hidden = !m->hidden;
            desk.reshaped();
            break;
        case grSwitch:
        case deltaSwitch:
        {
            auto const pane = paneOf(item.kind);
            // A click on one of the offered places picks that place; a click elsewhere in the row
            // steps on from the current one.
            auto const place = placechoice::at(switchArea(item), e.getPosition())
                                   .value_or(Desk::next(desk.viewState.places[static_cast<size_t>(pane)]));
            desk.setPlace(pane, place);
            break;
        }
        case clearProject:
            if (onClearProject)
                onClearProject();
            break;
        default:
            break;
    }
}

void MastersPanel::mastersChanged()
{
    int const before = height;
    rebuild();
    // The height depends only on the number of masters, 30 px for each, so hiding a block repaints
    // without asking the owner for a new size.
    if (height != before && onResize)
        onResize();
    repaint();
}

void MastersPanel::masterMoved(int) { repaint(); }

void MastersPanel::viewChanged() { repaint(); }

} // namespace orvello::vantrel
