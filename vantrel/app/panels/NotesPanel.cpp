/*
 * Shows the notes of one owner as a scrolled list, with a single text editor that sits above the
 * notes for a new one or takes the place of the note being edited. The state is writing, editing
 * (0 for a new note) and deleteAsk (0 for no question); methods change it and then call layout(),
 * which rebuilds the list and reports a changed height. Texts and drafts live in desk.notes, so
 * list items hold ids and painting looks the notes up again. Clicks reach the panel through the
 * list. Typed text must go to the draft before stopWriting() clears the editor.
 */
#include "vantrel/app/panels/NotesPanel.h"

#include "measure/picture/Theme.h"
#include "meter/i18n/Phrasebook.h"
#include "vantrel/app/panels/TargetLook.h"

#include <algorithm>
#include <cmath>

namespace orvello::vantrel
{
namespace
{
namespace theme = meter::theme;

constexpr int kListWidth = 388;

juce::String phrase(std::string_view key) { return i18n::Phrasebook::shared().text(key); }

/** " · " */
juce::String dot() { return juce::String::fromUTF8(" \xc2\xb7 "); }

// One number per calendar date, since a year has fewer than 400 days. It serves to test for
// equality only: 31 Dec 2024 gives 809965 and 1 Jan 2025 gives 810000, so neighbouring days are
// not always one apart.
int dayNumber(juce::Time const& t) { return t.getYear() * 400 + t.getDayOfYear(); }

juce::Font linkFont() { return theme::font(12.5f, 0); }

/** The word a link shows. */
juce::String wordOf(NotesPanel::Link link)
{
    // The first "delete" asks and the second one confirms, yet both show the same word; linkOf()
    // relies on this when it measures one width for the two.
    switch (link)
    {
        case NotesPanel::Link::edit: return phrase("editNote");
        case NotesPanel::Link::cancel: return phrase("cancel");
        default: return phrase("delete");
    }
}

juce::Colour inkOf(NotesPanel::Link link)
{
    switch (link)
    {
        case NotesPanel::Link::cancel: return theme::kText;
        case NotesPanel::Link::confirm: return theme::kHot;
        default: return theme::kMuted;
    }
}

int wordWidth(juce::String const& word) { return juce::roundToInt(theme::textBounds(linkFont(), word).getWidth()); }

constexpr NotesPanel::Link kLinks[]{NotesPanel::Link::edit, NotesPanel::Link::remove, NotesPanel::Link::cancel,
                                    NotesPanel::Link::confirm};

#if JUCE_MAC
// Must name the same keys that keyPressed() takes: isCommandDown() is the Command key on the Mac
// and Ctrl elsewhere.
constexpr char const* kSaveKeys = "⌘ Enter";
#else
constexpr char const* kSaveKeys = "Ctrl Enter";
#endif
} // namespace

std::function<juce::Time()> NotesPanel::clock = [] { return juce::Time::getCurrentTime(); };

void NotesPanel::Editor::escapePressed()
{
    // Calling an empty std::function throws, hence the test.
    if (onEscape)
        onEscape();
}

NotesPanel::NotesPanel(Desk& d)
    : desk(d), addPill({}, theme::kAccent, meter::Pill::plus), savePill({}, theme::kAccent, meter::Pill::none),
      closePill({}, theme::kMuted, meter::Pill::close)
{
    desk.notes.addListener(this);
    desk.listeners.add(this);

    // The false leaves ownership with the panel: items is a member and the viewport must not
    // delete it.
    viewport.setViewedComponent(&items, false);
    viewport.setScrollBarsShown(true, false);
    viewport.setScrollBarThickness(8);
    viewport.getVerticalScrollBar().setColour(juce::ScrollBar::thumbColourId, theme::kMuted.withAlpha(0.4f));
    addAndMakeVisible(viewport);

    editor.setMultiLine(true, true);
    // A plain Return belongs to the text, so saving needs the modifier that keyPressed() checks.
    editor.setReturnKeyStartsNewLine(true);
    editor.setScrollbarsShown(true);
    editor.setFont(theme::font(14.0f, 0));
    editor.setIndents(8, 6);
    editor.setColour(juce::TextEditor::backgroundColourId, theme::kLane);
    editor.setColour(juce::TextEditor::textColourId, theme::kText);
    editor.setColour(juce::TextEditor::outlineColourId, theme::kEdge.brighter(0.3f));
    editor.setColour(juce::TextEditor::focusedOutlineColourId, theme::kAccent);
    editor.setColour(juce::TextEditor::highlightColourId, theme::kAccent.withAlpha(0.35f));
    editor.setColour(juce::TextEditor::highlightedTextColourId, theme::kText);
    editor.onEscape = [this] { close(); };
    // The editor and the save pill are children of the list, not of the panel, so they scroll with
    // the notes. They start hidden and layout() shows them while writing.
    items.addChildComponent(editor);

    addPill.setGlyphFirst(true);
    addPill.setGlyphScale(0.36f);
    addPill.onClick = [this] { add(); };
    addAndMakeVisible(addPill);

    savePill.onClick = [this] { save(); };
    items.addChildComponent(savePill);

    closePill.setFlat(true);
    closePill.setGlyphScale(0.4f);
    closePill.onClick = [this] {
        if (auto* parent = getParentComponent())
            guard.cover(closePill, *parent);
        close();
    };
    addAndMakeVisible(closePill);

    words.add([this] { texts(); });
    texts();
}

NotesPanel::~NotesPanel()
{
    desk.listeners.remove(this);
    desk.notes.removeListener(this);
}

// The pills' widths follow their words, so new words need both passes: resized() places the add
// pill and layout() the save pill.
void NotesPanel::texts()
{
    addPill.setText(phrase("addNote"));
    savePill.setText(phrase("saveNote"));
    savePill.setTooltip(i18n::Phrasebook::shared().textWith("saveNoteTip", juce::String::fromUTF8(kSaveKeys)));
    closePill.setTooltip(phrase("closeNotesTip"));
    editor.setTextToShowWhenEmpty(phrase("notePlaceholder"), theme::kMuted.withAlpha(0.7f));
    resized();
    layout();
}

void NotesPanel::resized()
{
    int const w = getWidth(), h = getHeight();
    // The 50 px above and 10 px below the viewport are the 60 that layout() adds to the list's
    // height. In a panel 420 px wide the viewport gets 398, which holds the 388 px list and the 8
    // px scroll bar.
    viewport.setBounds(16, 50, std::max(w - 22, 0), std::max(h - 60, 0));
    closePill.setBounds(w - 36, 11, 28, 28);
    int const p = addPill.preferredWidth(28);
    // The pill is 12 px wider than it asks for and ends 8 px before the close pill: with that one
    // at x 384 and p at 80 it runs from 284 to 376.
    addPill.setBounds(closePill.getX() - p - 20, 11, p + 12, 28);
}

void NotesPanel::show(std::optional<int> newOwner, bool write)
{
    // A hidden panel or another owner means a fresh start. If the same owner is already on show,
    // the text being typed, the scroll position and an open question are left alone.
    if (!isVisible() || newOwner != owner)
    {
        if (writing)
        {
            // Has to come before owner changes, because keepDraft() files the text under the
            // current owner.
            keepDraft();
            stopWriting();
        }
        deleteAsk = 0;
        setVisible(false);
        owner = newOwner;
        viewport.setViewPosition(0, 0);
        // Visible again before resume(), since add() and edit() take the keyboard focus only while
        // the panel is showing.
        setVisible(true);
        // A resumed draft already has the editor open, so the write flag no longer matters.
        if (resume())
            return;
    }
    setVisible(true);
    if (write && !writing)
        add();
    else
        layout();
}

void NotesPanel::close()
{
    if (writing)
    {
        keepDraft();
        stopWriting();
    }
    deleteAsk = 0;
    setVisible(false);
}

bool NotesPanel::resume()
{
    // Expects writing to be false, as edit() refuses otherwise. Returns whether the editor is open
    // afterwards.
    auto const* found = desk.notes.draftOf(owner);
    if (found == nullptr)
        return false;
    // A copy, so the text does not depend on the store's pointer while edit() or add() lays out
    // and calls onHeight.
    auto const draft = *found;
    if (draft.note != 0)
        edit(draft.note);
    else
        add();
    // Still false when the draft's note no longer exists and edit() turned it down. Otherwise the
    // draft's text replaces what edit() or add() put in.
    if (writing)
    {
        editor.setText(juce::String::fromUTF8(draft.body.c_str()), false);
        editor.moveCaretToEnd();
    }
    return writing;
}

void NotesPanel::add()
{
    writing = true;
    editing = 0;
    deleteAsk = 0;
    editor.setText({}, false);
    // Lays out before scrolling, so that the list already has the height that includes the editor.
    layout();
    viewport.setViewPosition(0, 0);
    if (isShowing())
        editor.grabKeyboardFocus();
}

void NotesPanel::edit(std::int64_t id)
{
    auto const* note = desk.notes.find(id);
    if (note == nullptr || writing)
        return;
    deleteAsk = 0;
    writing = true;
    editing = id;
    editor.setText(juce::String::fromUTF8(note->body.c_str()), false);
    editor.moveCaretToEnd();
    layout();
    // Needs the items that layout() has just rebuilt. Stops 10 px above the note's header: a
    // header at 70 scrolls to 60, the first note's at 10 to 0.
    for (auto const& item : items.items)
        if (item.id == id)
            viewport.setViewPosition(0, item.header.getY() > 10 ? item.header.getY() - 10 : 0);
    if (isShowing())
        editor.grabKeyboardFocus();
}

void NotesPanel::save()
{
    if (!writing)
        return;
    auto const text = editor.getText().toStdString();
    // Text of nothing but blanks is not saved and the editor stays open. The trimming serves this
    // test alone; the text goes to the store as typed.
    if (Notes::trimmed(text).empty())
        return;
    // Id and text are taken out first because stopWriting() resets both. Writing ends before the
    // store changes, so a notesChanged() that follows finds no edit in progress.
    auto const id = editing;
    auto const at = clock().toMilliseconds();
    stopWriting();
    desk.notes.dropDraft(owner);
    if (id != 0)
        desk.notes.edit(id, text, at);
    else
        desk.notes.add(owner, text, at);
}

void NotesPanel::keepDraft() { desk.notes.putDraft(owner, editing, editor.getText().toStdString()); }

void NotesPanel::stopWriting()
{
    writing = false;
    editing = 0;
    // Gives the focus away while the editor is still visible; layout() hides it afterwards.
    if (editor.hasKeyboardFocus(true))
        editor.giveAwayKeyboardFocus();
    editor.setText({}, false);
    layout();
}

void NotesPanel::askDelete(std::int64_t id)
{
    // One id holds the question, so asking about a second note withdraws the first. While writing
    // no question is opened, just as linkOf() shows no links then.
    if (!writing && desk.notes.find(id) != nullptr)
        deleteAsk = id;
    layout();
}

void NotesPanel::cancelDelete()
{
    deleteAsk = 0;
    layout();
}

void NotesPanel::confirmDelete()
{
    // The id is copied and the question cleared before the note goes, so no layout in between
    // shows it for a removed note.
    auto const id = deleteAsk;
    deleteAsk = 0;
    if (id != 0)
        desk.notes.remove(id);
    layout();
}

bool NotesPanel::shownFor(std::int64_t id, Link link) const
{
    // Each note shows one pair of links: cancel and confirm while its deletion is asked, edit and
    // remove otherwise.
    bool const asked = deleteAsk == id;
    return (link == Link::cancel || link == Link::confirm) == asked;
}

juce::Rectangle<int> NotesPanel::linkOf(std::int64_t id, Link link) const
{
    if (writing || !shownFor(id, link))
        return {};
    auto const item = std::find_if(items.items.begin(), items.items.end(), [id](auto const& i) { return i.id == id; });
    if (item == items.items.end())
        return {};
    auto const header = item->header;
    int const w = header.getWidth();
    // Links are set from the right. With a 388 px header and "delete" 38 px wide, d is 40 and
    // delete starts at 348; 14 px are left free, so a 28 px "edit" gets 30 px from 304 to 334. The
    // std::min calls keep widths from going negative in a narrow header.
    int const d = std::min(w, wordWidth(phrase("delete")) + 2);
    if (link == Link::remove || link == Link::confirm)
        return {header.getX() + w - d, header.getY(), d, header.getHeight()};
    int const r = (w - d) - std::min(w - d, 14);
    int const c = std::min(r, wordWidth(wordOf(link)) + 2);
    return {header.getX() + r - c, header.getY(), c, header.getHeight()};
}

void NotesPanel::layout()
{
    // Rebuilds the items from top to bottom with y as the running edge. A first note with 17 px of
    // text has its header at 10 to 28 and its body at 32 to 49, and leaves y at 59; the next one
    // gets its separator there and its header at 70.
    auto& list = items;
    list.items.clear();
    list.emptyArea = {};
    int y = 0;
    bool const newNote = writing && editing == 0;
    int const p = savePill.preferredWidth(28);

    if (newNote)
    {
        editor.setBounds(0, 10, kListWidth, 104);
        // Starting at 376 - p with a width of p + 12 puts the right edge at 388, the list's own.
        savePill.setBounds(376 - p, 122, p + 12, 28);
        y = 160;
    }

    auto const notes = desk.notes.of(owner);
    if (notes.empty() && !newNote)
    {
        list.emptyArea = {0, y, kListWidth, 56};
        y += 56;
    }

    bool first = true;
    for (auto const& note : notes)
    {
        List::Item item;
        item.id = note.id;
        // A line goes above each note but the first, and above the first too when the editor for a
        // new note stands over it.
        if (!first || newNote)
        {
            item.separator = y;
            y += 1;
        }
        first = false;
        item.header = {0, y + 10, kListWidth, 18};

        juce::AttributedString s;
        s.append(juce::String::fromUTF8(note.body.c_str()), theme::font(14.0f, 0), theme::kText);
        s.setWordWrap(juce::AttributedString::byWord);
        item.text.createLayout(s, static_cast<float>(kListWidth));
        // Rounded up so that the last line of text is not cut off.
        int const t = static_cast<int>(std::ceil(item.text.getHeight()));

        int end = 0;
        if (writing && note.id == editing)
        {
            // The editor gets at least 88 px of text height. With 17 px of text at y 0 it covers
            // 32 to 136, the pill 144 to 172, and y moves on to 182.
            int const e = std::max(t, 88);
            editor.setBounds(0, y + 32, kListWidth, e + 16);
            savePill.setBounds(376 - p, y + e + 56, p + 12, 28);
            end = y + e + 84;
        }
        else
        {
            item.body = {0, y + 32, kListWidth, t};
            end = y + 32 + t;
        }
        y = end + 10;
        list.items.push_back(std::move(item));
    }

    editor.setVisible(writing);
    savePill.setVisible(writing);
    addPill.setEnabled(!writing);
    list.setSize(kListWidth, std::max(y, 1));
    list.repaint();
    repaint();

    if (y + 60 != height)
    {
        // Stored before the call, so a layout() set off by onHeight sees no change and does not
        // call it again.
        height = y + 60;
        if (onHeight)
            onHeight();
    }
}

juce::String NotesPanel::title() const
{
    auto& book = i18n::Phrasebook::shared();
    if (!owner.has_value())
        return phrase("projectNotes");
    if (*owner == 0)
        return book.textWith("notesOf", phrase("original"));
    auto name = "#" + juce::String(*owner);
    // A master that is not found leaves the number alone as its name.
    if (auto const* m = desk.find(*owner))
        name << " " << preciseName(shownTargetName(m->targetKey, m->targetName), m->fitOf != 0);
    return book.textWith("notesOf", name);
}

juce::String NotesPanel::when(std::int64_t ms)
{
    auto const time = juce::Time(ms);
    auto const now = clock();
    auto const hm = time.formatted("%H:%M");
    int const day = dayNumber(time);
    if (day == dayNumber(now))
        return i18n::Phrasebook::shared().textWith("todayAt", hm);
    // Steps back from now rather than comparing with day - 1, which would miss 31 December on 1
    // January.
    if (day == dayNumber(now - juce::RelativeTime::days(1)))
        return i18n::Phrasebook::shared().textWith("yesterdayAt", hm);
    return time.formatted(time.getYear() == now.getYear() ? "%d.%m " : "%d.%m.%Y ") + hm;
}

juce::String NotesPanel::stamp(Note const& note)
{
    auto words = when(note.createdMs);
    if (note.editedMs != 0)
        words << dot() << i18n::Phrasebook::shared().textWith("noteEdited", when(note.editedMs));
    return words;
}

void NotesPanel::paint(juce::Graphics& g)
{
    int const w = getWidth(), h = getHeight();
    // Half a pixel in, so the 1 px outline falls on whole pixels.
    auto const card = juce::Rectangle<float>(0.5f, 0.5f, static_cast<float>(w - 1), static_cast<float>(h - 1));
    g.setColour(theme::kPanel);
    g.fillRoundedRectangle(card, 14.0f);
    g.setColour(theme::kAccent.withAlpha(0.55f));
    g.drawRoundedRectangle(card, 14.0f, 1.0f);

    g.setColour(theme::kText);
    g.setFont(theme::font(15.0f, 1));
    g.drawText(title(), 16, 0, std::max(addPill.getX() - 26, 0), 50, juce::Justification::centredLeft, true);
    g.setColour(theme::kMuted.withAlpha(0.25f));
    g.fillRect(16, 49, w - 32, 1);
}

bool NotesPanel::keyPressed(juce::KeyPress const& key)
{
    // Claims the keys even when save() refuses blank text, so they do not travel on to a parent.
    if (writing && key.getKeyCode() == juce::KeyPress::returnKey && key.getModifiers().isCommandDown())
    {
        save();
        return true;
    }
    return false;
}

void NotesPanel::notesChanged()
{
    // The note under the editor may have been removed elsewhere; with nothing left to save into,
    // writing ends without a draft.
    if (editing != 0 && desk.notes.find(editing) == nullptr)
        stopWriting();
    if (deleteAsk != 0 && desk.notes.find(deleteAsk) == nullptr)
        deleteAsk = 0;
    layout();
}

void NotesPanel::mastersChanged()
{
    // Unlike close(), this keeps no draft, because the master that would own it is gone. The
    // project and the original (0) cannot disappear this way.
    if (owner.has_value() && *owner > 0 && desk.find(*owner) == nullptr && isVisible())
    {
        deleteAsk = 0;
        setVisible(false);
        stopWriting();
    }
    // The title carries the master's target name, which may have changed.
    repaint();
}

// The list

std::optional<std::pair<std::int64_t, NotesPanel::Link>> NotesPanel::List::linkAt(juce::Point<int> p) const
{
    for (auto const& item : items)
        for (auto link : kLinks)
            if (panel.linkOf(item.id, link).contains(p))
                return std::pair{item.id, link};
    return std::nullopt;
}

void NotesPanel::List::mouseMove(juce::MouseEvent const& e)
{
    setMouseCursor(linkAt(e.getPosition()).has_value() ? juce::MouseCursor::PointingHandCursor
                                                       : juce::MouseCursor::NormalCursor);
}

void NotesPanel::List::mouseUp(juce::MouseEvent const& e)
{
    // The end of a drag is not a click.
    if (!e.mouseWasClicked())
        return;
    auto const hit = linkAt(e.getPosition());
    if (!hit.has_value())
        return;
    // The hit is a copy, so the handlers may rebuild the items through layout().
    auto const [id, link] = *hit;
    switch (link)
    {
        case Link::edit: panel.edit(id); break;
        case Link::remove: panel.askDelete(id); break;
        case Link::cancel: panel.cancelDelete(); break;
        case Link::confirm: panel.confirmDelete(); break;
    }
}

void NotesPanel::List::paint(juce::Graphics& g)
{
    if (!emptyArea.isEmpty())
    {
        g.setColour(theme::kMuted);
        g.setFont(theme::font(13.5f, 0));
        g.drawText(phrase("noNotes"), emptyArea, juce::Justification::centred, false);
    }

    for (auto const& item : items)
    {
        auto const* note = panel.desk.notes.find(item.id);
        if (note == nullptr)
            continue;
        if (item.separator != -1)
        {
            g.setColour(theme::kMuted.withAlpha(0.2f));
            g.fillRect(0, item.separator, getWidth(), 1);
        }

        auto textArea = item.header;
        g.setFont(linkFont());
        for (auto link : kLinks)
        {
            auto const area = panel.linkOf(item.id, link);
            if (area.isEmpty())
                continue;
            g.setColour(inkOf(link));
            g.drawText(wordOf(link), area, juce::Justification::centredRight, false);
            // The header text ends 14 px before the leftmost link: with edit at 304 it stops at
            // 290.
            textArea.setRight(std::min(textArea.getRight(), area.getX() - 14));
        }

        if (panel.deleteAsk == item.id)
        {
            g.setColour(theme::kHot);
            g.setFont(theme::font(12.5f, 1));
            g.drawText(phrase("deleteNoteAsk"), textArea, juce::Justification::centredLeft, true);
        }
        else
        {
            g.setColour(theme::kMuted);
            // Still uses the link font set before the loop.
            g.drawText(NotesPanel::stamp(*note), textArea, juce::Justification::centredLeft, true);
        }

        if (!item.body.isEmpty())
            item.text.draw(g, item.body.toFloat());
    }
}

} // namespace orvello::vantrel
