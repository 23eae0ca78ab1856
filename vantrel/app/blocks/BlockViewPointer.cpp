// What the mouse, the trackpad and the context menu do on a block, and the tooltips it gives.

#include "vantrel/app/blocks/BlockView.h"

#include "measure/picture/Theme.h"
#include "meter/i18n/Phrasebook.h"
#include "meter/view/Pill.h"
#include "meter/view/Popups.h"
#include "targets/TargetKeys.h"
#include "vantrel/app/blocks/DamageBar.h"
#include "vantrel/app/blocks/LaneInfo.h"
#include "vantrel/app/MenuIcon.h"

#include <algorithm>
#include <cmath>

namespace orvello::vantrel
{

namespace theme = meter::theme;

namespace
{
juce::String phrase(std::string_view key) { return i18n::Phrasebook::shared().text(key); }
} // namespace

// The playhead can be grabbed within 4 px on either side: with the line at x = 200, from 196 to
// 204. Only x is compared, so the line answers at any height of the block.
bool BlockView::onLine(juce::Point<float> p) const
{
    if (!track.track())
        return false;
    // These areas win over the line running beneath them, so a press on a button never starts a
    // seek. An absent control has an empty rectangle, which contains no point.
    for (auto const* area : {&menuButton, &downloadButton, &waveButton, &notesMark})
        if (area->contains(p))
            return false;
    auto const body = bodyOf(getLocalBounds().toFloat());
    float const x = xAt(track.playhead(), body, desk, trackSeconds());
    return std::abs(p.x - x) <= 4.0f;
}

void BlockView::mouseMove(juce::MouseEvent const& e)
{
    auto const p = e.position;
    bool const overControl = menuButton.contains(p) || downloadButton.contains(p) || waveButton.contains(p) ||
                             notesMark.contains(p);
    if (overControl)
        setMouseCursor(juce::MouseCursor::PointingHandCursor);
    else if (onLine(p))
        setMouseCursor(juce::MouseCursor::LeftRightResizeCursor);
    else
        setMouseCursor(juce::MouseCursor::NormalCursor);
}

void BlockView::mouseDown(juce::MouseEvent const& e)
{
    if (e.mods.isPopupMenu())
    {
        showMenu({e.getScreenX(), e.getScreenY(), 1, 1});
        return;
    }
    // Whether the gesture seeks or pans is settled at the press and kept until release, even when
    // the pointer leaves the line. The pan begins in both cases because mouseUp reads pan.moved.
    draggingLine = onLine(e.position);
    pan.begin(desk, e.position.x);
}

void BlockView::mouseDrag(juce::MouseEvent const& e)
{
    if (e.mods.isPopupMenu())
        return;
    auto const body = bodyOf(getLocalBounds().toFloat());
    if (!draggingLine)
    {
        pan.follow(desk, e.position.x, body.getWidth());
        return;
    }
    if (!onSeek || !track.track())
        return;
    // With the body from x = 100 and 400 wide, a pointer at 200 gives share 0.25; on a span of 0.2
    // to 0.6 that is 0.3 of the track, or 60 s of 200 s. The share itself is not limited, so a
    // drag beyond the body seeks outside the visible span; the clamp below stops it at the track's
    // ends.
    double const share = body.getWidth() > 0.0f ? (e.position.x - body.getX()) / body.getWidth() : 0.0;
    double const s = desk.spanFrom + (desk.spanTo - desk.spanFrom) * share;
    onSeek(std::clamp(s, 0.0, 1.0) * trackSeconds());
}

void BlockView::mouseUp(juce::MouseEvent const& e)
{
    // Cleared before the early returns below, so that no way out leaves the next gesture seeking.
    bool const line = draggingLine;
    draggingLine = false;
    // A press on the line released without a drag still counts as a click and goes on to choose
    // the master.
    if ((line && e.mouseWasDraggedSinceMouseDown()) || !e.mouseWasClicked() || e.mods.isPopupMenu())
        return;
    auto const p = e.position;
    if (menuButton.contains(p))
    {
        showMenu(localAreaToGlobal(menuButton.toNearestInt()));
        return;
    }
    if (notesMark.contains(p))
    {
        if (onNotes)
            onNotes(number, false);
        return;
    }
    if (downloadButton.contains(p))
    {
        // The click ends here even when the hook is unset, so a press on this button never falls
        // through to choosing the master.
        if (offer.download)
            offer.download(number);
        return;
    }
    if (waveButton.contains(p))
    {
        // The original has no Master on the desk, so its wave switch lives on the desk itself.
        if (number == 0)
            desk.originalWave = !desk.originalWave;
        else if (auto* m = desk.find(number))
            m->wave = !m->wave;
        desk.reshaped();
        return;
    }
    if (pan.moved)
        return;
    if (number != 0)
    {
        // A master still being made, or one that is gone, cannot become the one heard; the
        // original skips this test.
        auto const* m = desk.find(number);
        if (m == nullptr || !Desk::done(*m))
            return;
    }
    desk.setActive(number);
}

void BlockView::mouseWheelMove(juce::MouseEvent const& e, juce::MouseWheelDetails const& wheel)
{
    // A wheel move that the gesture does not use goes to the base class, which hands it to the
    // parent component.
    if (!gestures::wheel(desk, e, wheel, bodyOf(getLocalBounds().toFloat())))
        juce::Component::mouseWheelMove(e, wheel);
}

void BlockView::mouseMagnify(juce::MouseEvent const& e, float scale)
{
    gestures::pinch(desk, e, scale, bodyOf(getLocalBounds().toFloat()));
}

// Menu

juce::PopupMenu BlockView::menu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel(look);
    auto const ink = MenuIcon::inkOf(look);
    auto const* m = master();
    // Every action holds the block and the number it was built for: a pick after the block is
    // gone does nothing.
    auto self = juce::Component::SafePointer<BlockView>(this);
    int const n = number;

    if (m != nullptr && offer.addTo)
    {
        // The hook may add nothing, so the item count decides whether a separator is due.
        int const before = menu.getNumItems();
        offer.addTo(menu, n);
        if (menu.getNumItems() > before)
            menu.addSeparator();
    }
    if (desk.takesNotes(n))
    {
        menu.addItem(MenuIcon::item(phrase("addNote"), meter::Pill::notes, ink, [self, n] {
            if (self != nullptr && self->onNotes)
                self->onNotes(n, true);
        }));
        if (desk.notes.any(n))
            menu.addItem(MenuIcon::item(phrase("showNotes"), meter::Pill::notesFilled, ink, [self, n] {
                if (self != nullptr && self->onNotes)
                    self->onNotes(n, false);
            }));
        menu.addSeparator();
    }
    if (m != nullptr && onFit &&
        (m->targetKey == "curve4Nuke" || isKeyIn(kRule4Modes, m->targetKey) || hasTargetNumbers(m->targetKey)))
    {
        auto item = MenuIcon::item(phrase("fitPrecisely"), meter::Pill::leftRight, ink, [self, n] {
            if (self != nullptr && self->onFit)
                self->onFit(n);
        });
        // Enabled or not is settled while the menu is built; the item stays visible when the desk
        // cannot fit this master.
        item.isEnabled = desk.fits(n);
        menu.addItem(std::move(item));
        menu.addSeparator();
    }
    menu.addItem(MenuIcon::item(phrase("hide"), meter::Pill::eyeHidden, ink, [self, n] {
        if (self == nullptr)
            return;
        // The master is looked up again at the pick, because it may have been removed while the
        // menu was open. In that case nothing is hidden and the desk is not told of a new shape.
        auto& desk = self->desk;
        if (n == 0)
            desk.originalHidden = true;
        else if (auto* shown = desk.find(n))
            shown->hidden = true;
        else
            return;
        desk.reshaped();
    }));
    if (m != nullptr)
    {
        auto item = MenuIcon::item(phrase("delete"), meter::Pill::trash, theme::kHot, [self, n] {
            if (self != nullptr)
                self->runner.remove(n);
        });
        item.colour = theme::kHot;
        menu.addItem(std::move(item));
    }
    return menu;
}

void BlockView::showMenu(juce::Rectangle<int> screenArea)
{
    auto m = menu();
    popups::show(m, juce::PopupMenu::Options().withTargetScreenArea(screenArea), {});
}

// Tooltips

juce::String BlockView::damageTip(Master const& m)
{
    if (m.damage == DamageGrade::none)
        return {};
    return DamageBar::head(m.damage, m.damageScore) + "\n" + phrase("damageAbout");
}

juce::String BlockView::getTooltip() { return tipAt(getMouseXYRelative().toFloat()); }

// The first area that holds the point decides: notes mark, download button, damage chip, fact
// rows, the name, then the lane infos. An empty string means no tooltip.
juce::String BlockView::tipAt(juce::Point<float> p) const
{
    if (notesMark.contains(p))
        return phrase("showNotes");
    if (downloadButton.contains(p))
        return offer.words ? offer.words(number) : juce::String();
    auto const* m = master();
    if (m != nullptr && damageChip.contains(p))
        return damageTip(*m);
    // Without values this ends the search, so the lane-info tips further down are not reached
    // either.
    auto const facts = columnFacts();
    if (!facts.hasValues)
        return {};
    auto const t = tier();
    // What the present tier leaves out goes ahead of a row's own explanation, on a line of its
    // own; at the name-alone tier it is the whole tip of the name.
    auto const hidden = BlockColumn::hiddenValues(facts, t);
    auto const r = getLocalBounds().toFloat();
    auto const column = columnOf(r);
    for (auto const row : {BlockColumn::Row::lufs, BlockColumn::Row::truePeak, BlockColumn::Row::lra})
        if (BlockColumn::rowArea(column, row, t).contains(p))
            return (hidden.isNotEmpty() ? hidden + "\n" : juce::String()) + phrase(BlockColumn::tipKey(row));
    if (t == BlockColumn::Tier::nameAlone && BlockColumn::nameArea(column).contains(p))
        return hidden;
    auto const infos = infosOf(r, desk.cutsOf(number));
    // The two infos are asked in turn, and delta only when gain reduction has no tip for this
    // point.
    auto tip = LaneInfo::tipAt(infos.first, Desk::Pane::gainReduction, LaneInfo::Where::inBlock, p, m);
    if (tip.isEmpty())
        tip = LaneInfo::tipAt(infos.second, Desk::Pane::delta, LaneInfo::Where::inBlock, p, m);
    return tip;
}

} // namespace orvello::vantrel
