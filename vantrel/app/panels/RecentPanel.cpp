/*
 * Covers its parent with a dimmed ground and a card that lists recent projects to open, sort or
 * delete. The rows come from read(), while selected, currentRow, askRow, hoverRow and top are
 * indexes into them and must be set anew when the rows are reordered. Painting and hit-testing
 * share the same area functions, which work everything out from card(). While asking is true the
 * foot holds a question instead of the open pill, and resized() is what swaps the pills. Opening,
 * deleting, choosing a file and sorting are passed on through callbacks.
 */
#include "vantrel/app/panels/RecentPanel.h"

#include "measure/picture/Theme.h"
#include "vantrel/app/store/ProjectFiles.h"

#include <algorithm>

namespace orvello::vantrel
{

namespace theme = meter::theme;

namespace
{

constexpr int kRowHeight = 40;

juce::String phrase (std::string_view key) { return i18n::Phrasebook::shared().text (key); }

// Distinct for each date because a year has fewer than 400 days. Compare for equality only, as the
// numbers jump at the turn of the year.
int dayNumber (const juce::Time& t) { return t.getYear() * 400 + t.getDayOfYear(); }

// Where a card of the given size starts along a side of the panel when it asks to start at
// wanted: kept inside the panel with a margin where there is room for one.
int within (int wanted, int side, int size, int margin)
{
    // With side 1000, size 760 and margin 24 the start may lie between 24 and 216; with side 800
    // the margin shrinks to 20 and the card is centred. A card larger than the panel gets a
    // negative start and overhangs both sides. The outer std::max covers an odd shortage: at -41
    // least is -20 but the upper end would be -21, and std::clamp needs its bounds in order.
    const int least = std::min (margin, (side - size) / 2);
    return std::clamp (wanted, least, std::max (side - size - least, least));
}

} // namespace

std::function<juce::Time()> RecentPanel::clock = [] { return juce::Time::getCurrentTime(); };

RecentPanel::RecentPanel()
    : openPill (phrase ("openFileItem"), theme::kAccent),
      trashPill (phrase (ProjectFiles::trashGivesBack() ? "trashProject" : "deleteForGood"), theme::kHot),
      cancelPill (phrase ("cancel"), theme::kMuted)
{
    openPill.onClick = [this] {
        if (onChooseFile)
            onChooseFile();
    };
    trashPill.onClick = [this] {
        // askRow counts only while asking is true, and it must still lie within the rows.
        if (! asking || askRow < 0 || askRow >= static_cast<int> (rows.size()))
            return;
        // The folder is copied and the question closed before the callback, which may well read
        // the rows again.
        const auto folder = rows[static_cast<size_t> (askRow)].folder;
        asking = false;
        resized();
        repaint();
        if (onTrash)
            onTrash (folder);
    };
    cancelPill.onClick = [this] { stopAsking(); };

    addAndMakeVisible (openPill);
    // The two pills of the question start hidden, in step with asking being false.
    addChildComponent (trashPill);
    addChildComponent (cancelPill);
    i18n::Phrasebook::shared().listeners.add (this);
}

RecentPanel::~RecentPanel()
{
    i18n::Phrasebook::shared().listeners.remove (this);
}

void RecentPanel::show (juce::File file)
{
    // The rows are read for the new file before the panel appears, so the first paint already has
    // them.
    current = std::move (file);
    read();
    setVisible (true);
}

void RecentPanel::close()
{
    asking = false;
    setVisible (false);
}

void RecentPanel::refresh() { read(); }

// This area matters to card() only when there are no rows; centreOn() is its counterpart for a
// card with rows.
void RecentPanel::keepClear (juce::Rectangle<int> area)
{
    if (area == clear)
        return;
    clear = area;
    resized();
    repaint();
}

void RecentPanel::centreOn (juce::Rectangle<int> area)
{
    if (area == middle)
        return;
    middle = area;
    resized();
    repaint();
}

void RecentPanel::read()
{
    rows = recentProjects (12);

    // The proposal is the first project other than the current one, in the order recentProjects()
    // gives and before the user's sort. It is remembered by folder because sorting moves the
    // indexes: from A (current), B, C sorted into C, A, B, the selection lands on B at index 2.
    std::optional<juce::File> proposed;
    for (const auto& row : rows)
        if (row.file != current && row.source != current)
        {
            proposed = row.folder;
            break;
        }

    sort.apply (rows);

    selected = -1;
    currentRow = -1;
    for (int i = 0; i < static_cast<int> (rows.size()); ++i)
    {
        const auto& row = rows[static_cast<size_t> (i)];
        // The current file may be the project itself or the source it was made from. With no
        // current file no row is marked, not even one whose source is empty.
        if (current != juce::File() && (row.file == current || row.source == current))
            currentRow = i;
        if (proposed && row.folder == *proposed)
            selected = i;
    }

    // With nothing proposed, the first row in sorted order is selected.
    if (! rows.empty() && selected < 0)
        selected = 0;
    asking = false;
    // Starts at the top; choose() then scrolls just far enough to show the selection.
    top = 0;
    hoverRow = -1;

    if (! rows.empty())
        choose (selected);
    // The number of rows decides the card's height, so the pills have to be placed again.
    resized();
    repaint();
}

void RecentPanel::setSort (RecentSort newSort)
{
    sort = newSort;
    // Selection and current mark are carried over the sort by folder, since the same index means
    // another project afterwards.
    const auto folderAt = [this] (int i) -> std::optional<juce::File> {
        if (i < 0 || i >= static_cast<int> (rows.size()))
            return std::nullopt;
        return rows[static_cast<size_t> (i)].folder;
    };
    const auto selectedFolder = folderAt (selected);
    const auto currentFolder = folderAt (currentRow);

    sort.apply (rows);

    selected = -1;
    currentRow = -1;
    for (int i = 0; i < static_cast<int> (rows.size()); ++i)
    {
        const auto& folder = rows[static_cast<size_t> (i)].folder;
        if (selectedFolder && folder == *selectedFolder)
            selected = i;
        if (currentFolder && folder == *currentFolder)
            currentRow = i;
    }

    // The question refers to a row by index and would point at another project after sorting, so
    // it is dropped.
    asking = false;
    top = 0;
    if (! rows.empty())
        choose (selected);
    resized();
    repaint();
}

void RecentPanel::choose (int i)
{
    // Without rows the upper bound would be -1, below the lower one, which std::clamp does not
    // allow.
    if (rows.empty())
        return;
    selected = std::clamp (i, 0, static_cast<int> (rows.size()) - 1);
    scrollToSelected();
}

void RecentPanel::scrollToSelected()
{
    const int n = shownRows();
    // Moves the window no further than needed: with 5 rows shown from 0, selecting row 7 sets top
    // to 3 and shows rows 3 to 7.
    if (selected >= top + n)
        top = selected - n + 1;
    if (selected < top)
        top = selected;
}

bool RecentPanel::keyTaken (const juce::KeyPress& key)
{
    // Shortcuts with the command key are left to others. All remaining keys count as taken, so
    // typing does not reach what lies behind the panel.
    if (key.getModifiers().isCommandDown())
        return false;

    const int count = static_cast<int> (rows.size());

    if (key.isKeyCode (juce::KeyPress::escapeKey))
    {
        // Escape first withdraws an open question, and a second press closes the panel.
        if (asking)
            stopAsking();
        else
            setVisible (false);
        return true;
    }

    // Return and the arrows do nothing while a deletion is asked, so Return neither confirms it
    // nor opens a project.
    if (asking)
        return true;

    if (key.isKeyCode (juce::KeyPress::returnKey))
    {
        if (selected >= 0 && selected < count)
            openProject (selected);
    }
    else if (key.isKeyCode (juce::KeyPress::upKey))
    {
        if (count > 0)
        {
            // The selection stops at the first row and, going down, at the last one; it does not
            // wrap around.
            choose (selected <= 0 ? 0 : std::min (selected, count) - 1);
            repaint();
        }
    }
    else if (key.isKeyCode (juce::KeyPress::downKey))
    {
        if (count > 0)
        {
            choose (selected < -1 ? 0 : std::min (selected + 1, count - 1));
            repaint();
        }
    }

    return true;
}

void RecentPanel::openProject (int i)
{
    if (i < 0 || i >= static_cast<int> (rows.size()))
        return;
    asking = false;
    setVisible (false);
    // Choosing the project that is already current just closes the panel.
    if (i != currentRow && onOpen)
        onOpen (rows[static_cast<size_t> (i)].file);
}

void RecentPanel::ask (int i)
{
    // askRow keeps its value when the question ends, so it must be read together with asking.
    askRow = i;
    asking = true;
    resized();
    repaint();
}

void RecentPanel::stopAsking()
{
    asking = false;
    resized();
    repaint();
}

int RecentPanel::shownRows() const
{
    if (rows.empty())
        return 0;
    // From 240 px up the division gives at least one row. The 200 are the 152 px of the card
    // around its rows and 48 px of free space: a panel 600 px high shows up to 10 rows in a card
    // of 552.
    if (getHeight() < 240)
        return 1;
    return std::min ((getHeight() - 200) / kRowHeight, static_cast<int> (rows.size()));
}

juce::String RecentPanel::when (const juce::Time& time)
{
    const auto now = clock();
    const auto clockText = time.formatted ("%H:%M");
    const int day = dayNumber (time);

    if (day == dayNumber (now))
        return i18n::Phrasebook::shared().textWith ("todayAt", clockText);
    // Steps back a day from now, because on 1 January the day before does not have the next lower
    // number.
    if (day == dayNumber (now - juce::RelativeTime::days (1)))
        return i18n::Phrasebook::shared().textWith ("yesterdayAt", clockText);
    if (time.getYear() == now.getYear())
        return time.formatted ("%d.%m ") + clockText;
    // Dates from other years appear without the time of day.
    return time.formatted ("%d.%m.%Y");
}

juce::String RecentPanel::headWord (RecentSort::Column column)
{
    switch (column)
    {
        case RecentSort::Column::name: return phrase ("recentByName");
        case RecentSort::Column::masters: return phrase ("recentByMasters");
        case RecentSort::Column::opened: return phrase ("recentByOpened");
    }
    return {};
}

juce::Rectangle<int> RecentPanel::card() const
{
    const int w = getWidth();
    const int h = getHeight();
    // The 152 px are the 76 above and the 76 below the rows; 192 is the same with a single row.
    // Without rows the card is just the foot.
    const int ch = rows.empty() ? 76 : (h < 240 ? 192 : shownRows() * kRowHeight + 152);
    // 808 is the full width of 760 with 24 px on each side; a panel 600 px wide gets a card of
    // 552.
    const int cw = w < 808 ? w - 48 : 760;
    const juce::Rectangle<int> centred { (w - cw) / 2, (h - ch) / 2, cw, ch };
    if (! rows.empty())
    {
        if (middle.isEmpty())
            return centred;
        return centred.withPosition (within (middle.getCentreX() - cw / 2, w, cw, 24),
                                     within (middle.getCentreY() - ch / 2, h, ch, 0));
    }
    if (clear.isEmpty() || ! clear.intersects (centred))
        return centred;
    // The empty card stands under the area, centred on it: 16 px below it, else above it,
    // keeping 10 px to the edge; centred on the panel when neither fits.
    const int x = within (clear.getCentreX() - cw / 2, w, cw, 24);
    if (clear.getBottom() + 16 + ch <= h - 10)
        return { x, clear.getBottom() + 16, cw, ch };
    if (clear.getY() - 16 - ch >= 10)
        return { x, clear.getY() - 16 - ch, cw, ch };
    return centred;
}

juce::Rectangle<int> RecentPanel::foot() const
{
    const auto c = card();
    // On the empty card the foot fills the whole card.
    const int fh = std::min (c.getHeight(), 76);
    return { c.getX(), c.getBottom() - fh, c.getWidth(), fh };
}

juce::Rectangle<int> RecentPanel::rowArea (int i) const
{
    // Rows scrolled out of view get an empty area, which no point can hit.
    if (i < top || i >= top + shownRows())
        return {};
    const auto c = card();
    const int a = std::min (getWidth(), 808);
    // The row is inset by 10 px on both sides of the card: 740 of 760 at full width. The 76 must
    // match the clip region in paint().
    return { c.getX() + 10, c.getY() + 76 + (i - top) * kRowHeight, a - 68, kRowHeight };
}

juce::Rectangle<int> RecentPanel::canArea (int i) const
{
    const auto row = rowArea (i);
    if (row.isEmpty() || getWidth() <= 68)
        return row;
    // A 40 px square that ends 8 px before the row's right edge, the same column in which
    // paintRow() centres the can. A very narrow panel uses the whole row instead.
    return { row.getRight() - 48, row.getY(), 40, 40 };
}

juce::Rectangle<int> RecentPanel::headArea (RecentSort::Column column) const
{
    if (rows.empty())
        return {};
    const auto c = card();
    const int a = std::min (getWidth(), 808);
    // Splits the width just as paintRow() does, so heads stand over their columns; change both
    // together. At full width inner is 684, which puts the name at 44 from the card's left edge
    // with 398 px, masters at 442 with 110 and opened at 552 with 150.
    const int inner = std::max (std::max (a - 84, 0) - 40, 0);
    const int openedW = std::min (inner, 150);
    const int r = inner - openedW;
    const int mastersW = std::min (r, 110);
    const int y = c.getY() + 46;

    switch (column)
    {
        case RecentSort::Column::name: return { c.getX() + 44, y, std::max (r - mastersW - 26, 0), 30 };
        case RecentSort::Column::masters: return { c.getX() + 18 + r - mastersW, y, mastersW, 30 };
        case RecentSort::Column::opened: return { c.getX() + 18 + r, y, openedW, 30 };
    }
    return {};
}

int RecentPanel::rowAt (juce::Point<int> p) const
{
    for (int i = top; i < top + shownRows(); ++i)
        if (rowArea (i).contains (p))
            return i;
    return -1;
}

std::optional<RecentSort::Column> RecentPanel::headAt (juce::Point<int> p) const
{
    for (const auto column : { RecentSort::Column::name, RecentSort::Column::masters, RecentSort::Column::opened })
        if (headArea (column).contains (p))
            return column;
    return std::nullopt;
}

void RecentPanel::resized()
{
    const int n = shownRows();
    // A taller panel shows more rows, so an earlier top could leave blank space after the last
    // one.
    top = std::clamp (top, 0, std::max (static_cast<int> (rows.size()) - n, 0));

    const auto f = foot();
    const int fx = card().getX() + 18;
    const int fw = std::max (std::min (getWidth(), 808) - 84, 0);
    const int y = f.getY() + (f.getHeight() - 34) / 2;

    const int p = openPill.preferredWidth (34);
    // The offset is 0 when the pill fits; otherwise the pill is centred on the space and overhangs
    // it equally on both sides.
    openPill.setBounds (fx + (std::min (fw, p) - p) / 2, y, p, 34);

    const int c = cancelPill.preferredWidth (34);
    const int m = std::min (fw, c);
    cancelPill.setBounds (fx + fw - m + (m - c) / 2, y, c, 34);

    const int t = trashPill.preferredWidth (34);
    // The trash pill stands 10 px to the left of cancel. With fw 724, cancel 80 and trash 150
    // wide, cancel starts at 644 and trash runs from 484 to 634.
    const int fw2 = fw - m - std::min (fw - m, 10);
    const int m2 = std::min (fw2, t);
    trashPill.setBounds (fx + fw2 - m2 + (m2 - t) / 2, y, t, 34);

    // The only place that matches the pills to asking after construction, so a change of asking on
    // an open panel needs a call to resized().
    openPill.setVisible (! asking);
    trashPill.setVisible (asking);
    cancelPill.setVisible (asking);
}

void RecentPanel::paint (juce::Graphics& g)
{
    g.fillAll (theme::kGround.withAlpha (0.6f));

    const auto c = card();
    // Half a pixel in, so that the 1 px stroke lies on whole pixels.
    const auto outline = juce::Rectangle<float> (c.getX() + 0.5f, c.getY() + 0.5f, static_cast<float> (std::max (c.getWidth() - 1, 0)),
                                                 static_cast<float> (std::max (c.getHeight() - 1, 0)));
    juce::Path shape;
    shape.addRoundedRectangle (outline, 14.0f);
    juce::DropShadow (juce::Colours::black.withAlpha (0.55f), 28, { 0, 10 }).drawForPath (g, shape);
    g.setColour (theme::kPanel);
    g.fillPath (shape);
    g.setColour (theme::kAccent.withAlpha (0.55f));
    g.strokePath (shape, juce::PathStrokeType (1.0f));

    if (! rows.empty())
    {
        g.setColour (theme::kText);
        g.setFont (theme::font (16.0f, 1));
        g.drawText (phrase ("recentProjects"), c.getX() + 18, c.getY() + 6, std::max (c.getWidth() - 36, 0), 40,
                    juce::Justification::centredLeft, true);

        const auto headFont = theme::font (12.5f, 0);
        g.setFont (headFont);
        for (const auto column : { RecentSort::Column::name, RecentSort::Column::masters, RecentSort::Column::opened })
        {
            const auto head = headArea (column);
            const auto word = headWord (column);
            // Keeps 14 px free for the sort mark, which needs a gap of 3 and a width of 8.
            const int tw = std::min (head.getWidth() - 14, static_cast<int> (theme::textBounds (headFont, word).getWidth() + 1.0f));
            // The masters head ends 38 px before its column does, where the right-aligned numbers
            // of the rows end too.
            const int x = column == RecentSort::Column::masters ? head.getX() + head.getWidth() - 38 - tw : head.getX();
            const bool sorted = column == sort.column;

            g.setColour (sorted ? theme::kAccent : (hoverHead == column ? theme::kText : theme::kMuted));
            g.drawText (word, x, head.getY(), std::max (tw, 0), head.getHeight(), juce::Justification::centredLeft, true);

            if (sorted)
            {
                const float tx = static_cast<float> (x + std::max (tw, 0) + 3);
                const float ty = static_cast<float> (head.getY()) + (static_cast<float> (head.getHeight()) - 5.0f) / 2.0f;
                juce::Path triangle;
                // Points down for a descending order and up for an ascending one.
                if (sort.descending())
                    triangle.addTriangle (tx, ty, tx + 8.0f, ty, tx + 4.0f, ty + 5.0f);
                else
                    triangle.addTriangle (tx, ty + 5.0f, tx + 8.0f, ty + 5.0f, tx + 4.0f, ty);
                g.setColour (theme::kAccent);
                g.fillPath (triangle);
            }
        }

        g.setColour (theme::kMuted.withAlpha (0.25f));
        g.fillRect (c.getX() + 18, c.getY() + 75, c.getWidth() - 36, 1);
        g.fillRect (c.getX() + 18, foot().getY(), c.getWidth() - 36, 1);

        // The clip ends with this block, so paintFoot() draws without it. Its height is the card's
        // less 152, for instance 400 for 10 rows.
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (c.getX(), c.getY() + 76, c.getWidth(), std::max (c.getHeight() - 76, 76) - 76);
        for (int i = top; i < top + shownRows(); ++i)
            paintRow (g, i);
    }

    paintFoot (g);
}

void RecentPanel::paintRow (juce::Graphics& g, int i) const
{
    const auto area = rowArea (i);
    const auto& row = rows[static_cast<size_t> (i)];
    const float rx = static_cast<float> (area.getX());
    const float ry = static_cast<float> (area.getY());
    const int rw = area.getWidth();
    const auto highlight = juce::Rectangle<float> (rx, ry + 2.0f, static_cast<float> (std::max (rw, 0)), 36.0f);
    const auto outlined = highlight.reduced (0.5f);

    const bool askedHere = asking && askRow == i;
    // While a question is open the hover fill is held back, leaving the asked row to stand out.
    const bool hovered = hoverRow == i && ! asking;
    if (askedHere)
    {
        g.setColour (theme::kHot.withAlpha (0.12f));
        g.fillRoundedRectangle (highlight, 6.0f);
        g.setColour (theme::kHot.withAlpha (0.6f));
        g.drawRoundedRectangle (outlined, 6.0f, 1.0f);
    }
    else
    {
        if (hovered)
        {
            g.setColour (theme::kRaised.brighter (0.25f));
            g.fillRoundedRectangle (highlight, 6.0f);
        }
        if (i == selected)
        {
            g.setColour (theme::kAccent.withAlpha (0.7f));
            g.drawRoundedRectangle (outlined, 6.0f, 1.0f);
        }
    }

    const int iw = std::max (rw - 16, 0);
    // The column for the tick is kept free in each row, so names line up whether or not the row is
    // current.
    const int markW = std::min (iw, 26);

    if (i == currentRow)
    {
        const float bx = rx + 10.0f;
        const float by = ry + 15.5f;
        juce::Path tick;
        tick.startNewSubPath (bx, by + 4.5f);
        tick.lineTo (bx + 4.56f, by + 9.0f);
        tick.lineTo (bx + 12.0f, by);
        g.setColour (theme::kAccent);
        g.strokePath (tick, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // Columns are taken off from the right: can, opened, masters; the name gets what is left. The
    // std::min calls let them shrink to 0 in a narrow panel instead of going negative.
    const int canW = std::min (iw - markW, 40);
    const int r1 = iw - markW - canW;
    const int openedW = std::min (r1, 150);
    const int r2 = r1 - openedW;
    const int mastersW = std::min (r2, 110);
    const int nameW = r2 - mastersW;
    const int x1 = area.getX() + 8 + markW;
    const int y = area.getY();

    g.setColour (theme::kText);
    g.setFont (theme::font (14.0f, 0));
    g.drawText (row.file.getFileName(), x1, y, std::max (nameW - 12, 0), 40, juce::Justification::centredLeft, true);

    g.setColour (row.masters > 0 ? theme::kText : theme::kMuted);
    g.drawText (juce::String (row.masters), x1 + nameW, y, std::max (mastersW - 38, 0), 40, juce::Justification::centredRight, false);

    g.setColour (theme::kMuted);
    g.setFont (theme::font (13.0f, 0));
    g.drawText (when (row.opened), x1 + nameW + mastersW, y, openedW, 40, juce::Justification::centredLeft, true);

    // The current project offers no can, and mouseMove() and mouseUp() leave it out in the same
    // way.
    if (i == currentRow)
        return;

    const float cx = rx + 8.0f + static_cast<float> (iw - canW) + static_cast<float> (canW - 13) / 2.0f;
    const float cy = ry + 13.0f;
    // Hot when this row is being asked about or the pointer is on its can; a pointer elsewhere in
    // the row merely brightens it.
    if (askedHere || (hoverRow == i && overCan))
        g.setColour (theme::kHot);
    else if (hoverRow == i)
        g.setColour (theme::kText.withAlpha (0.8f));
    else
        g.setColour (theme::kMuted.withAlpha (0.6f));

    g.drawLine (cx, cy + 2.8f, cx + 13.0f, cy + 2.8f, 1.4f);
    g.drawLine (cx + 4.55f, cy + 0.7f, cx + 8.45f, cy + 0.7f, 1.4f);
    juce::Path can;
    can.startNewSubPath (cx + 1.56f, cy + 2.8f);
    can.lineTo (cx + 2.6f, cy + 14.0f);
    can.lineTo (cx + 10.4f, cy + 14.0f);
    can.lineTo (cx + 11.44f, cy + 2.8f);
    g.strokePath (can, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.drawLine (cx + 5.2f, cy + 5.32f, cx + 5.2f, cy + 12.04f, 1.0f);
    g.drawLine (cx + 7.8f, cy + 5.32f, cx + 7.8f, cy + 12.04f, 1.0f);
}

void RecentPanel::paintFoot (juce::Graphics& g) const
{
    const auto f = foot();
    const int fx = card().getX() + 18;
    const int fw = std::max (std::min (getWidth(), 808) - 84, 0);

    // Without a valid question the foot shows the hint next to the open pill.
    if (! asking || askRow < 0 || askRow >= static_cast<int> (rows.size()))
    {
        const int gap = std::min (fw, openPill.preferredWidth (34) + 16);
        g.setColour (theme::kMuted);
        g.setFont (theme::font (13.5f, 0));
        g.drawText (phrase ("orDropFileHere"), fx + gap, f.getY(), fw - gap, f.getHeight(), juce::Justification::centredLeft, true);
        return;
    }

    const bool givesBack = ProjectFiles::trashGivesBack();
    // The 26 are the 10 px between the pills and 16 px before them. With pills of 150 and 80 in
    // 724 px the text gets 468 and ends 16 px short of the trash pill at 484.
    const int tw = std::max (fw - std::min (fw, trashPill.preferredWidth (34) + cancelPill.preferredWidth (34) + 26), 0);
    // In a foot of 76 px the title takes 20 and leaves 36 for a message of up to two lines.
    const int th = std::min (std::max (f.getHeight(), 20) - 20, 20);

    g.setColour (theme::kText);
    g.setFont (theme::font (14.0f, 1));
    g.drawText (phrase (givesBack ? "trashProjectTitle" : "deleteForGoodTitle"), fx, f.getY() + 10, tw, th,
                juce::Justification::centredLeft, true);

    const auto name = rows[static_cast<size_t> (askRow)].file.getFileName();
    g.setColour (theme::kMuted);
    g.setFont (theme::font (12.5f, 0));
    g.drawFittedText (i18n::Phrasebook::shared().textWith (givesBack ? "trashProjectMessage" : "deleteForGoodMessage", name),
                      fx, f.getY() + 10 + th, tw, f.getHeight() - 20 - th, juce::Justification::topLeft, 2, 1.0f);
}

void RecentPanel::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    const int row = rowAt (p);
    const bool can = row >= 0 && row != currentRow && canArea (row).contains (p);
    const auto head = headAt (p);

    // Moves within the same target change nothing, so they cause no repaint.
    if (row == hoverRow && can == overCan && head == hoverHead)
        return;

    hoverRow = row;
    overCan = can;
    hoverHead = head;
    setMouseCursor (! asking && (row >= 0 || head) ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void RecentPanel::mouseExit (const juce::MouseEvent&)
{
    hoverRow = -1;
    overCan = false;
    hoverHead.reset();
    repaint();
}

void RecentPanel::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // The sign alone counts: each wheel event moves the list by one row, however large its delta.
    const int step = wheel.deltaY < 0 ? 1 : (wheel.deltaY > 0 ? -1 : 0);
    top = std::clamp (top + step, 0, std::max (static_cast<int> (rows.size()) - shownRows(), 0));
    // The rows have moved under a resting pointer, so the old hover no longer fits; the next mouse
    // move finds it again.
    hoverRow = -1;
    repaint();
}

void RecentPanel::mouseUp (const juce::MouseEvent& e)
{
    if (! e.mouseWasClicked())
        return;

    const auto p = e.getPosition();
    // The order of the tests matters: a click beside the card closes the panel even during a
    // question, and one on the card during a question only withdraws it, without sorting or
    // opening anything.
    if (! card().contains (p))
    {
        asking = false;
        setVisible (false);
        return;
    }

    if (asking)
    {
        stopAsking();
        return;
    }

    if (const auto head = headAt (p))
    {
        // sort already holds the new order when onSort receives it.
        setSort (sort.clicked (*head));
        if (onSort)
            onSort (sort);
        return;
    }

    const int row = rowAt (p);
    if (row < 0)
        return;

    // On the current row the can's area behaves like the rest of the row.
    if (row != currentRow && canArea (row).contains (p))
        ask (row);
    else
        openProject (row);
}

void RecentPanel::languageChanged()
{
    // The pills keep their words and need them set again, with new bounds for the new widths; the
    // other words are looked up while painting.
    openPill.setText (phrase ("openFileItem"));
    trashPill.setText (phrase (ProjectFiles::trashGivesBack() ? "trashProject" : "deleteForGood"));
    cancelPill.setText (phrase ("cancel"));
    resized();
    repaint();
}

} // namespace orvello::vantrel
