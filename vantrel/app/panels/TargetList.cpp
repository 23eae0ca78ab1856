/*
 * Draws a card of target rows and turns clicks on it into calls on the desk. The constructor
 * measures and creates the two number pills when a group holds the own target, then layOut turns
 * the groups into a flat vector of items from top to bottom. Painting and hit testing both walk
 * that vector, so what is drawn and what is clicked share one geometry. Clicks and menu choices
 * write to the desk, and the desk's listener calls bring the repaint; wishes, masters and
 * character are read from the desk while painting. The pills are the exception: they hold their
 * own text, which showOwn must renew.
 */
#include "vantrel/app/panels/TargetList.h"

#include "measure/picture/Theme.h"
#include "meter/i18n/Phrasebook.h"
#include "meter/view/Popups.h"
#include "vantrel/app/panels/TargetLook.h"

#include <algorithm>
#include <cmath>

namespace orvello::vantrel
{
namespace theme = meter::theme;

namespace
{

// These heights are used twice, by preferredHeight to add up the space and by layOut to place the
// items. A new kind of item or gap has to go into both, or the last rows fall outside the card.
constexpr int kDefaultWidth = 340;
constexpr int kHeadHeight = 30;
constexpr int kDividerHeight = 13;
constexpr int kCharacterHeight = 28;
constexpr int kRowHeight = 28;
constexpr int kNotedRowHeight = 42;
constexpr int kMoreHeight = 34;
// A pill is placed 2 px below the top of its 28-px row, which leaves 2 px under it as well.
constexpr int kPillHeight = 24;
constexpr juce::juce_wchar kLeftTriangle = 0x25c2;

juce::String phrase(std::string_view key) { return i18n::Phrasebook::shared().text(key); }

juce::Colour lineInk() { return theme::kEdge.brighter(0.3f); }

juce::Rectangle<float> floats(int x, int y, int w, int h)
{
    return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h)};
}

void fillHover(juce::Graphics& g, juce::Rectangle<float> r, float brighter)
{
    g.setColour(theme::kRaised.brighter(brighter));
    g.fillRoundedRectangle(r, 6.0f);
}

/** Draws a line of text left-aligned; the small left-pointing triangle, which the embedded
    typeface lacks, is drawn as a filled shape in the text's colour where it stands. */
void drawWithTriangles(juce::Graphics& g, juce::String const& text, juce::Rectangle<float> area,
                       juce::Font const& font)
{
    // The font is set here because the recursive call below relies on the same font and the colour
    // already set by the caller.
    g.setFont(font);
    auto const at = text.indexOfChar(kLeftTriangle);
    if (at < 0)
    {
        g.drawText(text, area, juce::Justification::centredLeft, false);
        return;
    }
    auto const before = text.substring(0, at);
    auto x = area.getX();
    if (before.isNotEmpty())
    {
        g.drawText(before, area, juce::Justification::centredLeft, false);
        // The triangle starts where the text before it ends, so that text is measured with the
        // font it was drawn in.
        x += theme::textBounds(font, before).getWidth();
    }
    // About the advance of the typefaces that have the glyph: a triangle a third of the height
    // tall in a slot of 0.55 of it.
    auto const h = font.getHeight();
    // With a font height of 20 the slot is 11 px and the side 7.2 px; the shape is 0.8 of the side
    // wide, 5.76 px, and so starts 2.62 px into the slot. moreAreas repeats the factor 0.55 when
    // it measures the same text, so the two must change together.
    auto const slot = 0.55f * h;
    auto const side = 0.36f * h;
    auto const cy = area.getCentreY();
    auto const left = x + (slot - side * 0.8f) / 2.0f;
    juce::Path triangle;
    // The first point is the tip on the left at mid-height; the other two form the upright edge on
    // the right.
    triangle.addTriangle(left, cy, left + side * 0.8f, cy - side / 2.0f, left + side * 0.8f, cy + side / 2.0f);
    g.fillPath(triangle);
    // The rest excludes the triangle just drawn, so the text gets shorter with each call and the
    // recursion ends. The new left edge is held at the area's right edge, so a narrow area runs
    // out of room instead of moving beyond its bounds.
    auto const after = text.substring(at + 1);
    if (after.isNotEmpty())
        drawWithTriangles(g, after, area.withLeft(std::min(x + slot, area.getRight())), font);
}

} // namespace

TargetList::TargetList(Desk& d, std::vector<TargetGroup> const& g, bool more, juce::LookAndFeel* lf)
    : desk(d), groups(g), hasMore(more), look(lf)
{
    // The desk keeps a pointer to this list from here on, which is why the destructor has to
    // remove it.
    desk.listeners.add(this);
    // Every text is looked up at paint time.
    words.add([this] { repaint(); });
    // Without an own group both pills stay null, and the methods that use them test for that.
    bool const anyOwn = std::any_of(groups.begin(), groups.end(), [](TargetGroup const& group) { return group.own; });
    if (anyOwn)
    {
        // Finds one width that fits the text of every offered value, using a probe with the same
        // caret and height as the real pills. The pill therefore keeps its size when another value
        // is chosen. With no values the result is the given least width.
        auto widest = [](std::vector<double> const& values, int least) {
            meter::Pill probe({}, theme::kAccent);
            probe.setCaret(true);
            int w = least;
            for (double v : values)
            {
                probe.setText(ownNumberText(v));
                w = std::max(w, probe.preferredWidth(kPillHeight));
            }
            return w;
        };
        // The widths must be known before layOut runs, since it places the pills by them; paintRow
        // also uses them to shorten the own target's name.
        lufsPillWidth = widest(TargetMenu::ownLufs(), 74);
        dbtpPillWidth = widest(TargetMenu::ownDbtp(), 66);

        lufsPill = std::make_unique<meter::Pill>(juce::String(), theme::kAccent);
        dbtpPill = std::make_unique<meter::Pill>(juce::String(), theme::kAccent);
        for (auto* pill : {lufsPill.get(), dbtpPill.get()})
        {
            pill->setCaret(true);
            addAndMakeVisible(*pill);
        }
        lufsPill->setTooltip("LUFS");
        dbtpPill->setTooltip("dBTP");
        // Capturing this is sound because the list owns the pills, so their callbacks go away with
        // it.
        lufsPill->onClick = [this] { showOwnMenu(true); };
        dbtpPill->onClick = [this] { showOwnMenu(false); };
        showOwn();
    }
    // The list has no size yet, so this lays out at the default width; the items and their hit
    // areas exist before the first resize.
    layOut();
}

TargetList::~TargetList() { desk.listeners.remove(this); }

int TargetList::preferredHeight() const
{
    // The 20 px are the margins above and below. A titled group with the character switch and two
    // rows without notes needs 20 + 30 + 28 + 2 × 28 = 134 px, and 174 px with the more row, whose
    // 40 px are a 6-px gap and its own 34 px.
    int h = 20;
    for (auto const& group : groups)
    {
        h += group.title.empty() ? kDividerHeight : kHeadHeight;
        if (group.character)
            h += kCharacterHeight;
        for (auto const& row : group.rows)
            h += row.note.empty() ? kRowHeight : kNotedRowHeight;
    }
    return hasMore ? h + 40 : h;
}

void TargetList::setMoreOpen(bool open)
{
    // The row has the same height open or closed, so a repaint is enough and the items stay as
    // they are. This does not call onMore.
    moreOpen = open;
    repaint();
}

void TargetList::showOwn()
{
    // viewChanged calls this for lists without an own target too.
    if (!lufsPill || !dbtpPill)
        return;
    auto const snapped = TargetMenu::onGrid(desk.own);
    lufsPill->setText(ownNumberText(snapped.lufs));
    dbtpPill->setText(ownNumberText(snapped.dbtp));
}

juce::PopupMenu TargetList::ownList(bool loudness)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel(look);
    auto const snapped = TargetMenu::onGrid(desk.own);
    auto const current = loudness ? snapped.lufs : snapped.dbtp;
    auto const& values = loudness ? TargetMenu::ownLufs() : TargetMenu::ownDbtp();
    // At most one item gets the tick: the first value within 1e-9 of the snapped current one. The
    // tolerance absorbs rounding in the doubles.
    bool ticked = false;
    for (size_t i = 0; i < values.size(); ++i)
    {
        double const v = values[i];
        bool const tick = !ticked && std::abs(v - current) < 1e-9;
        ticked = ticked || tick;
        juce::PopupMenu::Item item(ownNumberText(v));
        // Identifiers start at 1 because JUCE's popup menu uses 0 for a dismissal without a
        // choice.
        item.itemID = static_cast<int>(i) + 1;
        item.isTicked = tick;
        // The menu may be chosen from after the list is gone.
        item.action = [self = juce::Component::SafePointer<TargetList>(this), v, loudness] {
            if (self == nullptr)
                return;
            // The desk's numbers are read at the moment of choosing, not when the menu was built.
            // If the ceiling changed while the loudness menu was open, the new ceiling is kept
            // beside the chosen loudness.
            auto const now = TargetMenu::onGrid(self->desk.own);
            self->desk.setOwn(loudness ? TargetNumbers{v, now.dbtp} : TargetNumbers{now.lufs, v});
        };
        menu.addItem(std::move(item));
    }
    return menu;
}

void TargetList::showOwnMenu(bool loudness)
{
    auto* pill = loudness ? lufsPill.get() : dbtpPill.get();
    if (pill == nullptr)
        return;
    // A choice is carried out by the action inside each menu item, so the callback handed over
    // with the options stays empty.
    auto menu = ownList(loudness);
    popups::show(menu,
                 juce::PopupMenu::Options().withTargetComponent(pill).withMinimumWidth(pill->getWidth()),
                 {});
}

int TargetList::itemAt(juce::Point<int> p) const
{
    // A rectangle excludes its right and bottom edges, so a point on the border of two rows
    // belongs to the lower one. Dividers can be found here, though painting and clicking do
    // nothing with them, and the 6-px gap above the more row gives -1.
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].kind != head && items[i].bounds().contains(p))
            return static_cast<int>(i);
    return -1;
}

juce::Rectangle<int> TargetList::halfOf(juce::Rectangle<int> item, Character c)
{
    // The switch is 128 px wide and starts after the 46-px mark column, together 174 px. At an
    // item width of 340 there is room: Neutral spans 62 to 126 and Warm 126 to 190. At a width of
    // 200 the content is 168 px, 6 px short, so the switch moves left by half of that and starts
    // at 59.
    int const cw = std::max(item.getWidth() - 32, 46);
    int const pad = std::max(174 - cw, 0) / 2;
    int const sx = item.getX() + 62 - pad;
    int const sy = item.getY() + (std::max(item.getHeight(), 0) - 20) / 2;
    return {c == Character::warm ? sx + 64 : sx, sy, 64, 20};
}

juce::Rectangle<int> TargetList::characterButton(Character c) const
{
    for (auto const& item : items)
        if (item.kind == character)
            return halfOf(item.bounds(), c);
    return {};
}

TargetList::LufsCell TargetList::lufsCell(TargetRow const& row, Master const* made) const
{
    LufsCell cell;
    // Measured facts win over the row's own numbers and carry no word. The measured flag also
    // tells paintRow to take the ceiling from the same facts.
    if (made != nullptr && made->facts)
    {
        cell.value = made->facts->integratedLufs;
        cell.hasValue = true;
        cell.measured = true;
        cell.number = readingText(cell.value);
        return cell;
    }
    // A fixed loudness goes before an upper limit. A row with neither returns an empty cell, and
    // paintRow then leaves the loudness column blank.
    if (row.lufs)
        cell.value = *row.lufs;
    else if (row.upToLufs)
        cell.value = *row.upToLufs;
    else
        return cell;
    cell.hasValue = true;
    // An infinite or NaN value cannot be converted to an integer with a defined result, so it
    // takes the other branch.
    if (std::isfinite(cell.value))
    {
        // A target is shown as a whole number: -13.6 becomes -14, written as the minus sign and
        // 14, and -0.4 becomes 0 without a sign. The cell's value stays unrounded.
        auto const n = static_cast<long long>(std::round(cell.value));
        cell.number = n < 0 ? minusSign() + juce::String(-n) : juce::String(n);
    }
    else
    {
        cell.number = readingText(cell.value);
    }
    if (row.lufs && row.byMode)
        cell.word = phrase("autoLoudness");
    else if (!row.lufs && row.upToLufs)
        cell.word = phrase("upToLoudness");
    return cell;
}

void TargetList::paintHead(juce::Graphics& g, Item const& item, bool first) const
{
    int const c = std::max(item.width - 32, 0);
    int const x0 = item.x + 16;
    auto const band = floats(x0, item.y + 6, c, std::max(item.height - 6, 0));
    g.setColour(theme::kAccent);
    g.setFont(theme::font(14.0f, 0));
    g.drawText(phrase(item.group != nullptr ? item.group->title : std::string()), band,
               juce::Justification::centredLeft, false);
    // The column captions appear once, over the first titled group.
    if (!first)
        return;
    g.setColour(theme::kMuted);
    g.setFont(theme::font(11.0f, 0));
    // These offsets match the columns in paintRow: loudness ends 50 px before the content's right
    // edge and the ceiling ends at that edge. At a width of 340 that is x = 274 and x = 324.
    int const t = std::max(c - 50, 0);
    int const bandH = std::max(item.height - 6, 0);
    g.drawText("LUFS", floats(x0 + t - std::min(t, 80), item.y + 6, std::min(t, 80), bandH),
               juce::Justification::centredRight, false);
    g.drawText("TP", floats(x0 + c - std::min(c, 44), item.y + 6, std::min(c, 44), bandH),
               juce::Justification::centredRight, false);
}

void TargetList::paintCharacter(juce::Graphics& g, Item const& item) const
{
    // The halves come from the function that mouseUp tests clicks against, so the drawn switch and
    // its click areas cannot drift apart.
    auto const plainHalf = halfOf(item.bounds(), Character::neutral).toFloat();
    auto const warmHalf = halfOf(item.bounds(), Character::warm).toFloat();
    float const sx = plainHalf.getX();
    float const sy = plainHalf.getY();
    g.setColour(theme::kRaised);
    g.fillRoundedRectangle({sx, sy, 128.0f, 20.0f}, 10.0f);
    for (auto c : {Character::neutral, Character::warm})
    {
        auto const half = c == Character::warm ? warmHalf : plainHalf;
        bool const chosen = desk.character == c;
        if (chosen)
        {
            g.setColour(theme::kAccent);
            // The chosen half is filled 1.5 px inside its 64 by 20 px on all sides, which gives 61
            // by 17.
            g.fillRoundedRectangle({half.getX() + 1.5f, sy + 1.5f, 61.0f, 17.0f}, 8.5f);
        }
        g.setColour(chosen ? juce::Colours::white : theme::kMuted);
        g.setFont(theme::font(12.5f, chosen ? 1 : 0));
        g.drawText(c == Character::warm ? "Warm" : "Neutral", half, juce::Justification::centred, false);
    }
    g.setColour(lineInk());
    // The outline is drawn last, over the fills, and set in by half a pixel so that its 1-px line
    // covers whole pixels.
    g.drawRoundedRectangle({sx + 0.5f, sy + 0.5f, 127.0f, 19.0f}, 9.5f, 1.0f);
}

void TargetList::paintBar(juce::Graphics& g, Item const& item, Master const& made, juce::Colour ink) const
{
    // The track begins under the target's name, 62 px in, and sits 3 px above the row's bottom
    // edge. At a width of 340 it is 262 px long.
    int const h = std::max(item.height, 0);
    float const bw = static_cast<float>(std::max(item.width - 32, 46) - 46);
    float const bh = static_cast<float>(std::min(h, 2));
    juce::Rectangle<float> const track{static_cast<float>(item.x + 62), static_cast<float>(item.y + std::max(h - 3, 0)),
                                       bw, bh};
    g.setColour(theme::kEdge);
    g.fillRoundedRectangle(track, 1.0f);
    double const p = made.progress.bar;
    // Clamping does not remove a NaN, so the empty track is left as the whole picture in that
    // case.
    if (std::isnan(p))
        return;
    // Progress outside 0 to 1 is held to that range; 0.25 on a 262-px track fills 65.5 px.
    float const filled = std::max(static_cast<float>(std::clamp(p, 0.0, 1.0)) * bw, 0.0f);
    g.setColour(ink);
    g.fillRoundedRectangle(track.withWidth(filled), 1.0f);
}

void TargetList::paintRow(juce::Graphics& g, Item const& item, bool isHovered) const
{
    if (item.row == nullptr)
        return;
    auto const& row = *item.row;
    bool const own = item.group != nullptr && item.group->own;
    // Null means no master exists for this target. That choice runs through the whole method: a
    // wish box or a numbered dot, no bar or a possible one, the row's numbers or measured ones.
    Master const* made = desk.madeFor(row.key);
    auto const ink = targetInk(row.key);
    int const x = item.x;
    int const y = item.y;
    int const w = item.width;
    int const h = item.height;
    int const c = std::max(w - 32, 0);
    int const x0 = x + 16;
    // The mark, name and numbers share the first 28 px, also in a 42-px row, where the remaining
    // 14 px go to the note.
    int const lineH = std::min(std::max(h, 0), 28);
    int const markW = std::min(c, 46);
    int const rest = c - markW;

    if (isHovered)
        fillHover(g, floats(x + 6, y + 1, std::max(w - 12, 0), std::max(h - 2, 0)), 0.25f);

    float const fx0 = static_cast<float>(x0);
    float const fy = static_cast<float>(y);
    if (made != nullptr)
    {
        // The 8-px dot is centred in a 14-px slot, and the master's number takes the other 32 px
        // of the mark column.
        float const dotSlot = static_cast<float>(std::min(c, 14));
        g.setColour(ink);
        g.fillEllipse(fx0 + (dotSlot - 8.0f) / 2.0f, fy + (static_cast<float>(lineH) - 8.0f) / 2.0f, 8.0f, 8.0f);
        g.setColour(theme::kText);
        g.setFont(theme::font(12.5f, 0));
        g.drawText("#" + juce::String(made->number),
                   floats(x0 + std::min(c, 14), y, markW - std::min(c, 14), lineH), juce::Justification::centredLeft,
                   false);
    }
    else
    {
        float const bx = fx0 + (static_cast<float>(std::min(c, 16)) - 15.0f) / 2.0f;
        float const by = fy + (static_cast<float>(lineH) - 15.0f) / 2.0f;
        if (desk.wished(row.key))
        {
            g.setColour(theme::kAccent);
            g.fillRoundedRectangle({bx, by, 15.0f, 15.0f}, 3.5f);
            juce::Path tick;
            tick.startNewSubPath(bx + 3.5f, by + 8.0f);
            tick.lineTo(bx + 6.5f, by + 11.0f);
            tick.lineTo(bx + 11.5f, by + 4.0f);
            g.setColour(juce::Colours::white);
            g.strokePath(tick, juce::PathStrokeType(1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
        else
        {
            g.setColour(theme::kMuted);
            g.drawRoundedRectangle({bx + 0.5f, by + 0.5f, 14.0f, 14.0f}, 3.5f, 1.2f);
        }
    }

    // Space kept free to the right of the name. For the own target it is both pills, the 6 px
    // between them and 6 px before them; for other rows it is the 80-px loudness cell, the 50 px
    // after it and 6 px to spare.
    int const right = own ? lufsPillWidth + dbtpPillWidth + 12 : 136;
    g.setColour(theme::kText);
    g.setFont(theme::font(14.5f, 0));
    g.drawText(shownTargetName(row.key, row.name), floats(x0 + markW, y, std::max(rest - right, 0), lineH),
               juce::Justification::centredLeft, true);

    if (!row.note.empty())
    {
        g.setColour(theme::kMuted);
        g.setFont(theme::font(11.5f, 0));
        g.drawText(juce::String::fromUTF8(row.note.c_str()),
                   floats(x + 62, y + lineH - 4, std::max(w - 32, 46) - 46, std::min(std::max(h, 0) - lineH, 14)),
                   juce::Justification::centredLeft, true);
    }

    // The comparison relies on the numeric order of the state codes and includes both ends; a
    // master in a state outside that range gets no bar.
    if (made != nullptr && made->state >= code(MasterState::waiting) && made->state <= code(MasterState::mastered))
        paintBar(g, item, *made, ink);

    // The pills, which are child components, stand where the own target's number columns would be.
    if (own)
        return;

    auto const cell = lufsCell(row, made);
    if (cell.hasValue)
    {
        // The cell is up to 80 px wide and ends 50 px before the content's right edge, under the
        // LUFS caption. In a narrow list it shrinks to the room that is left.
        int const t = rest - std::min(rest, 50);
        int const lw = std::min(t, 80);
        auto const area = floats(x0 + markW + t - lw, y, lw, lineH);
        auto const numberFont = theme::font(14.0f, 0);
        // A number with a word beside it takes the target's colour; a plain or measured number is
        // coloured by its value.
        g.setColour(cell.word.isNotEmpty() ? ink : loudnessInk(cell.value));
        g.setFont(numberFont);
        g.drawText(cell.number, area, juce::Justification::centredRight, false);
        if (cell.word.isNotEmpty())
        {
            // The word ends 5 px before the number, so the number's drawn width is taken off the
            // right of the cell. The cut is limited to the cell's width.
            int const nw = juce::roundToInt(theme::textBounds(numberFont, cell.number).getWidth()) + 5;
            g.setColour(theme::kMuted);
            g.setFont(theme::font(11.5f, 0));
            g.drawText(cell.word, area.withTrimmedRight(static_cast<float>(std::min(lw, nw))),
                       juce::Justification::centredRight, false);
        }
    }

    // The measured flag is set just when there is a master with facts, so reading through both
    // pointers needs no further test here.
    double const ceiling = cell.measured ? made->facts->truePeakDbtp : row.dbtp;
    g.setColour(ceilingInk(ceiling));
    g.setFont(theme::font(14.0f, 0));
    g.drawText(readingText(ceiling), floats(x0 + c - std::min(rest, 44), y, std::min(rest, 44), lineH),
               juce::Justification::centredRight, false);
}

void TargetList::paintMore(juce::Graphics& g, Item const& item, bool isHovered) const
{
    int const c = std::max(item.width - 32, 0);
    int const x0 = item.x + 16;
    int const h = std::max(item.height, 0);
    g.setColour(lineInk());
    // This line lies in the 6-px gap that layOut leaves above the item, 3 px over its top edge.
    g.fillRect(floats(x0, item.y - 3, item.width - 32, 1));
    // An open row stays highlighted without the mouse, and its stronger shade goes before the
    // hover shade.
    if (moreOpen || isHovered)
        fillHover(g, floats(item.x + 6, item.y + 2, std::max(item.width - 12, 0), std::max(item.height - 4, 0)),
                  moreOpen ? 0.35f : 0.25f);
    auto const [words, note] = moreAreas(item);
    g.setColour(theme::kText);
    // The words are drawn with the full content width; the measured width serves to place the
    // note.
    drawWithTriangles(g, phrase(moreOpen ? "moreOpen" : "more"), words.withWidth(static_cast<float>(c)),
                      theme::font(14.5f, 0));
    g.setColour(theme::kMuted);
    g.setFont(theme::font(11.5f, 0));
    g.drawText(phrase("moreNote"), note, juce::Justification::centredLeft, true);
}

std::pair<juce::Rectangle<float>, juce::Rectangle<float>> TargetList::moreAreas(Item const& item) const
{
    int const c = std::max(item.width - 32, 0);
    int const x0 = item.x + 16;
    int const h = std::max(item.height, 0);
    auto const text = phrase(moreOpen ? "moreOpen" : "more");
    auto const font = theme::font(14.5f, 0);
    // A triangle takes a slot of 0.55 of the font's height (drawWithTriangles).
    auto const triangles = static_cast<float>(text.length() - text.removeCharacters(juce::String::charToString(kLeftTriangle)).length());
    // The triangles are measured apart from the text because they are drawn as shapes. Their count
    // is the difference in length with and without them, each adding the slot that
    // drawWithTriangles uses.
    float const wordsWidth = font.getStringWidthFloat(text.removeCharacters(juce::String::charToString(kLeftTriangle)))
                             + triangles * 0.55f * font.getHeight();
    int const least = moreOpen ? 70 : 52;
    // The note starts 8 px after the rounded-up words, but no nearer than the least distance.
    // Words 60.3 px wide give 61 + 8 = 69: that passes the 52 of the closed row, while an open row
    // would use 70. The content width caps the result, leaving the note no room in a very narrow
    // list.
    int const l = std::min(c, std::max(least, static_cast<int>(std::ceil(wordsWidth)) + 8));
    return {floats(x0, item.y, static_cast<int>(std::ceil(std::min(wordsWidth, static_cast<float>(c)))), h),
            floats(x0 + l, item.y, std::max(c - l, 0), h)};
}

void TargetList::paint(juce::Graphics& g)
{
    // The half-pixel inset lets the 1-px border fall on whole pixels and stay inside the
    // component.
    auto const card = juce::Rectangle<float>(0.5f, 0.5f, static_cast<float>(std::max(getWidth() - 1, 0)),
                                             static_cast<float>(std::max(getHeight() - 1, 0)));
    g.setColour(theme::kPanel);
    g.fillRoundedRectangle(card, 14.0f);
    g.setColour(theme::kAccent.withAlpha(0.55f));
    g.drawRoundedRectangle(card, 14.0f, 1.0f);

    bool firstHead = true;
    for (size_t i = 0; i < items.size(); ++i)
    {
        auto const& item = items[i];
        bool const isHovered = static_cast<int>(i) == hovered;
        switch (item.kind)
        {
        case head:
            paintHead(g, item, firstHead);
            firstHead = false;
            break;
        case divider:
        {
            int const c = std::max(item.width - 32, 0);
            g.setColour(lineInk());
            g.fillRect(floats(item.x + 16, item.y + item.height / 2, c, 1));
            break;
        }
        case character:
            paintCharacter(g, item);
            break;
        case row:
            paintRow(g, item, isHovered);
            break;
        case more:
            paintMore(g, item, isHovered);
            break;
        default:
            break;
        }
    }
}

void TargetList::layOut()
{
    int const w = getWidth() > 0 ? getWidth() : kDefaultWidth;
    // The new items hold pointers to the groups and their rows. Adding or removing entries in
    // those vectors would leave the pointers dangling until the next layout.
    items.clear();
    int y = 10;
    // Adds an item at the current height and then moves on by its height, so y is the top of the
    // coming item until this is called.
    auto add = [&](int kind, int height, TargetGroup const* group, TargetRow const* r) {
        items.push_back({kind, 0, y, w, height, group, r});
        y += height;
    };
    for (auto const& group : groups)
    {
        add(group.title.empty() ? divider : head, group.title.empty() ? kDividerHeight : kHeadHeight, &group, nullptr);
        if (group.character)
            add(character, kCharacterHeight, &group, nullptr);
        for (auto const& r : group.rows)
        {
            // The pills are placed before the row is added, while y is still the row's top. Should
            // an own group hold several rows, the pills end up on the last one.
            if (group.own && lufsPill && dbtpPill)
            {
                // The ceiling pill ends at the content's right edge and the loudness pill 6 px
                // before it. With a width of 340 and pills of 66 and 74 px, the ceiling spans 258
                // to 324 and the loudness 178 to 252. If the room is narrower than a pill, the
                // pill keeps its width and is centred on what is left.
                int const c = std::max(w - 32, 0);
                int const m2 = std::min(c, dbtpPillWidth);
                dbtpPill->setBounds((c + 16) - m2 + (m2 - dbtpPillWidth) / 2, y + 2, dbtpPillWidth, kPillHeight);
                int const rr = c - std::min(c, dbtpPillWidth + 6);
                int const m = std::min(rr, lufsPillWidth);
                lufsPill->setBounds(16 + rr - m + (m - lufsPillWidth) / 2, y + 2, lufsPillWidth, kPillHeight);
            }
            add(row, r.note.empty() ? kRowHeight : kNotedRowHeight, &group, &r);
        }
    }
    if (hasMore)
    {
        y += 6;
        add(more, kMoreHeight, nullptr, nullptr);
    }
}

// The number and order of the items depend on the groups and not on the size, so a hovered index
// still means the same item afterwards.
void TargetList::resized() { layOut(); }

void TargetList::mouseMove(juce::MouseEvent const& e)
{
    int const now = itemAt(e.getPosition());
    // Moves within one item cost no repaint.
    if (now != hovered)
    {
        hovered = now;
        repaint();
    }
}

void TargetList::mouseExit(juce::MouseEvent const&)
{
    hovered = -1;
    repaint();
}

void TargetList::mouseUp(juce::MouseEvent const& e)
{
    // A press that turned into a drag is not a click and must not toggle anything.
    if (!e.mouseWasClicked())
        return;
    auto const p = e.getPosition();
    int const i = itemAt(p);
    if (i < 0)
        return;
    auto const& item = items[static_cast<size_t>(i)];
    switch (item.kind)
    {
    case character:
        // A click in this row beside the two halves changes nothing.
        if (halfOf(item.bounds(), Character::neutral).contains(p))
            desk.setCharacter(Character::neutral);
        else if (halfOf(item.bounds(), Character::warm).contains(p))
            desk.setCharacter(Character::warm);
        break;
    case more:
        // Calling an empty std::function would throw. The row's open state is not flipped here;
        // setMoreOpen does that.
        if (onMore)
            onMore();
        break;
    case row:
        if (item.row != nullptr)
        {
            auto const& key = item.row->key;
            Master const* made = desk.madeFor(key);
            // Without a master the click toggles the wish, and with a finished one it makes that
            // master active. While a master exists but is not done, the click has no effect.
            if (made == nullptr)
                desk.setWished(key, !desk.wished(key));
            else if (Desk::done(*made))
                desk.setActive(made->number);
        }
        break;
    default:
        break;
    }
}

void TargetList::mastersChanged()
{
    // Skipping the repaint while hidden loses nothing, because the masters are read from the desk
    // at the next paint.
    if (isShowing())
        repaint();
}

void TargetList::masterMoved(int)
{
    // The whole list is repainted whichever master moved, so the number is not needed.
    if (isShowing())
        repaint();
}

void TargetList::viewChanged()
{
    // This runs even while the list is hidden: the pills store their text, and a skipped update
    // would show old numbers when the list appears again.
    showOwn();
    if (isShowing())
        repaint();
}

} // namespace orvello::vantrel
