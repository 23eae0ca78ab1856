/*
 * Drives a notes panel on a desk through key presses, clicks and direct calls, then checks its
 * geometry, texts, stored notes, drafts and pixels. The fixture fixes the panel's static clock and
 * gives the desk's notes a recording keeper, so that times and storage requests compare exactly.
 * Tests with real input put the panel in a host window and wait on a condition, since effects may
 * come only once the message loop runs. List positions are relative to the list and need
 * converting for the host or a snapshot. Clock and phrasebook outlive a test, so both are set
 * back.
 */
#include "vantrel/app/panels/NotesPanel.h"
#include "vantrel/app/tests/fixtures/Clicks.h"
#include "vantrel/app/tests/fixtures/DeskWordsTest.h"
#include "vantrel/app/tests/fixtures/PanelPixels.h"
#include "vantrel/app/tests/fixtures/TestImages.h"

#include "appkit/chrome/tests/GuiTestSupport.h"
#include "measure/picture/Theme.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace orvello::vantrel
{
namespace
{
namespace gui = korvane::appkit::testing;
namespace theme = meter::theme;
using test_pixels::near;
using test_words::utf8;

// Registered while statics are initialised, so it is in place before the tests run; GoogleTest
// takes ownership and deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new gui::GuiEnvironment);

/** Milliseconds of a local time; months from 0. */
std::int64_t at(int year, int month, int day, int hours, int minutes)
{
    // The last argument asks for local time, which the fixture makes UTC before a test body runs.
    // January is 0, so at(2025, 2, 5, 14, 22) is 5 March 2025, 14:22.
    return juce::Time(year, month, day, hours, minutes, 0, 0, true).toMilliseconds();
}

/** Records what the notes model asks its keeper to store. */
struct Kept : Notes::Keeper
{
    void keepNote(Note const& note) override { notes.push_back(note.id); }
    void forgetNote(long long id) override { forgotten.push_back(id); }
    void keepDraft(Draft const& draft) override { drafts.push_back(draft.body); }
    void forgetDraft(std::optional<int>) override { ++draftsForgotten; }
    std::vector<std::int64_t> notes, forgotten;
    std::vector<std::string> drafts;
    int draftsForgotten = 0;
};

/** The panel in a window of its own, as the desk screen holds it. */
struct Host : juce::Component
{
    explicit Host(NotesPanel& p) : panel(p)
    {
        setSize(600, 700);
        addChildComponent(panel);
        // With the panel at (100, 20), panel and host coordinates differ, so a point that was not
        // converted would miss its target.
        panel.setBounds(100, 20, 420, 600);
    }
    NotesPanel& panel;
};

struct NotesPanelTest : test_words::DeskWordsTest
{
    // Pins the zone to UTC and the clock to one moment, so stamps don't depend on the machine.
    // tzset() is needed for the C library to notice the changed variable.
    void SetUp() override
    {
        DeskWordsTest::SetUp();
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        saved = NotesPanel::clock;
        NotesPanel::clock = [] { return juce::Time(2025, 2, 20, 15, 0, 0, 0, true); };
        desk.notes.setKeeper(&kept);
    }
    // GoogleTest calls this after a failed assertion too, so the clock comes back even when a test
    // body stops early.
    void TearDown() override { NotesPanel::clock = saved; }

    /** Presses a key in the shown window and waits until it has done what it should. */
    static void press(juce::Component& shown, juce::KeyPress const& key, std::function<bool()> const& done)
    {
        // A component has a peer only while it or a parent is on the desktop, so the host must be
        // shown first. A fatal assertion here leaves press(), not the test that called it.
        ASSERT_NE(shown.getPeer(), nullptr);
        shown.getPeer()->handleKeyPress(key);
        // done is checked while messages are pumped, so it should name an effect that was false
        // before the key; a condition that already holds would prove nothing.
        ASSERT_TRUE(gui::pumpUntil(done)) << "the key " << key.getTextDescription() << " did nothing in time";
    }

    /** Types into the editor, each key waited for until the editor's text takes it. */
    void type(juce::Component& shown, juce::String const& text)
    {
        for (auto c : text)
        {
            // Copied before the press, because the wait ends at the first difference from it. A
            // dropped key therefore fails at its own letter.
            auto const before = panel.editor.getText();
            press(shown, juce::KeyPress(static_cast<int>(c), {}, c), [&] { return panel.editor.getText() != before; });
        }
    }

    /** Clicks at a point of the list and waits until the click has done what it should. */
    void click(gui::OnScreen& screen, juce::Component& host, juce::Point<int> inList, std::function<bool()> const& done)
    {
        auto const p = host.getLocalPoint(&panel.list(), inList);
        ASSERT_TRUE(test_clicks::clickUntil(screen, p, done)) << "the click at " << p.toString() << " did nothing in time";
    }

    /** The panel takes its texts when made, so the desk's words come first. */
    static bool englishDeskWords()
    {
        useDeskWords();
        i18n::Phrasebook::shared().setLanguage(i18n::Lang::en);
        return true;
    }

    std::function<juce::Time()> saved;
    // Declared before desk, which is given its address: members are destroyed in reverse order, so
    // the keeper is still there while panel and desk go.
    Kept kept;
    // Members are initialised in declaration order, so moving this below panel would build the
    // panel's texts before the words are loaded.
    bool const words = englishDeskWords();
    Desk desk;
    NotesPanel panel{desk};
};

TEST_F(NotesPanelTest, HeightsAndTitles)
{
    EXPECT_EQ(panel.preferredHeight(), 116);
    EXPECT_EQ(panel.list().emptyArea, juce::Rectangle<int>(0, 0, 388, 56));
    int heights = 0;
    panel.onHeight = [&] { ++heights; };
    panel.show(std::nullopt, true);
    // The editor takes the place of the empty area. Head 50 and bottom margin 10 stay as before,
    // so the list now needs 160: 50 + 160 + 10 = 220.
    EXPECT_EQ(panel.preferredHeight(), 220);
    EXPECT_EQ(heights, 1);
    EXPECT_TRUE(panel.list().emptyArea.isEmpty());
    EXPECT_EQ(panel.editor.getBounds(), juce::Rectangle<int>(0, 10, 388, 104));
    EXPECT_FALSE(panel.addPill.isEnabled());

    panel.setSize(420, 300);
    EXPECT_EQ(panel.viewport.getBounds(), juce::Rectangle<int>(16, 50, 398, 240));
    EXPECT_EQ(panel.closePill.getBounds(), juce::Rectangle<int>(384, 11, 28, 28));
    int const p = panel.addPill.preferredWidth(28);
    // The right edge is 384 - p - 20 + p + 12 = 376, so the pill keeps 8 from the close pill at
    // 384 whatever width its word needs.
    EXPECT_EQ(panel.addPill.getBounds(), juce::Rectangle<int>(384 - p - 20, 11, p + 12, 28));

    EXPECT_EQ(panel.title(), "Project notes");
    // An empty owner means the whole project, 0 the original, and a positive number the master
    // with that id.
    panel.show(0, false);
    EXPECT_EQ(panel.title(), utf8("Notes · Original"));
    desk.add("lp", "Vinyl (LP)", 0);
    desk.add("club", "Club / DJ", 0).fitOf = 1;
    panel.show(2, false);
    EXPECT_EQ(panel.title(), utf8("Notes · #2 Club / DJ (precise)"));
    panel.show(7, false);
    EXPECT_EQ(panel.title(), utf8("Notes · #7"));
}

TEST_F(NotesPanelTest, TimesReadLocalCalendarDays)
{
    struct Case
    {
        juce::Time now;
        std::int64_t ms;
        char const* shown;
    };
    auto const march20 = juce::Time(2025, 2, 20, 15, 0, 0, 0, true);
    // Days are compared by date, not by hours passed. At 00:01 on 20 March a note from 23:59 is
    // two minutes old and still reads yesterday; at 00:01 on 1 January one from 23:59 on 30
    // December is 24 hours and 2 minutes old and gets its full date. The year appears only when it
    // differs from the current one.
    Case const cases[]{
        {march20, at(2025, 2, 20, 14, 22), "today 14:22"},
        {march20, at(2025, 2, 19, 14, 22), "yesterday 14:22"},
        {march20, at(2025, 2, 5, 14, 22), "05.03 14:22"},
        {march20, at(2024, 11, 28, 9, 5), "28.12.2024 09:05"},
        {juce::Time(2025, 2, 20, 0, 1, 0, 0, true), at(2025, 2, 19, 23, 59), "yesterday 23:59"},
        {juce::Time(2025, 0, 1, 0, 1, 0, 0, true), at(2024, 11, 31, 23, 59), "yesterday 23:59"},
        {juce::Time(2025, 0, 1, 0, 1, 0, 0, true), at(2024, 11, 30, 23, 59), "30.12.2024 23:59"},
    };
    for (auto const& c : cases)
    {
        NotesPanel::clock = [now = c.now] { return now; };
        EXPECT_EQ(NotesPanel::when(c.ms), c.shown) << c.shown;
    }

    NotesPanel::clock = [march20] { return march20; };
    Note note;
    note.createdMs = at(2025, 2, 5, 14, 22);
    EXPECT_EQ(NotesPanel::stamp(note), "05.03 14:22");
    note.editedMs = at(2025, 2, 20, 9, 30);
    EXPECT_EQ(NotesPanel::stamp(note), utf8("05.03 14:22 · edited today 09:30"));
}

TEST_F(NotesPanelTest, KeysSaveBreakLinesAndKeepDrafts)
{
    Host host(panel);
    gui::OnScreen screen(host);
    panel.show(std::nullopt, true);
    gui::pump();
    ASSERT_TRUE(panel.writing);
    ASSERT_TRUE(panel.editor.hasKeyboardFocus(false));

    // Return breaks the line; the command key with Return saves the trimmed text.
    type(host, "  first");
    press(host, juce::KeyPress(juce::KeyPress::returnKey), [&] { return panel.editor.getText().endsWith("\n"); });
    type(host, "second  ");
    // The outer spaces are still there while writing. Saving trims them and leaves the inner line
    // break in the body.
    EXPECT_EQ(panel.editor.getText(), "  first\nsecond  ");
    EXPECT_TRUE(panel.writing);
    press(host, juce::KeyPress(juce::KeyPress::returnKey, juce::ModifierKeys::commandModifier, 0),
          [&] { return !panel.writing; });
    EXPECT_FALSE(panel.writing);
    auto const saved = desk.notes.of(std::nullopt);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].body, "first\nsecond");
    EXPECT_EQ(saved[0].createdMs, NotesPanel::clock().toMilliseconds());
    EXPECT_EQ(panel.editor.getText(), "");

    // Escape closes and keeps the draft; showing the owner again reopens it, caret at the end.
    panel.show(std::nullopt, true);
    type(host, "draft");
    press(host, juce::KeyPress(juce::KeyPress::escapeKey), [&] { return !panel.isVisible(); });
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(panel.writing);
    ASSERT_NE(desk.notes.draftOf(std::nullopt), nullptr);
    EXPECT_EQ(desk.notes.draftOf(std::nullopt)->body, "draft");
    EXPECT_EQ(kept.drafts.back(), "draft");

    panel.show(std::nullopt, false);
    // show() was asked not to open the editor, yet a stored draft opens it. An editing value of 0
    // stands for a new note, not an existing one.
    EXPECT_TRUE(panel.writing);
    EXPECT_EQ(panel.editing, 0);
    EXPECT_EQ(panel.editor.getText(), "draft");
    EXPECT_EQ(panel.editor.getCaretPosition(), 5);

    // Showing the same owner keeps the editor; another owner first keeps this owner's draft.
    type(host, " more");
    // A second show() for the same owner must leave the text alone, or words typed since the last
    // stored draft could be lost.
    panel.show(std::nullopt, true);
    EXPECT_EQ(panel.editor.getText(), "draft more");
    panel.show(0, false);
    EXPECT_FALSE(panel.writing);
    EXPECT_EQ(desk.notes.draftOf(std::nullopt)->body, "draft more");
    EXPECT_EQ(desk.notes.draftOf(0), nullptr);
    panel.show(std::nullopt, false);
    EXPECT_EQ(panel.editor.getText(), "draft more");

    // Saving drops the draft.
    press(host, juce::KeyPress(juce::KeyPress::returnKey, juce::ModifierKeys::commandModifier, 0),
          [&] { return desk.notes.draftOf(std::nullopt) == nullptr; });
    EXPECT_EQ(desk.notes.draftOf(std::nullopt), nullptr);
    EXPECT_EQ(desk.notes.of(std::nullopt).size(), 2u);
}

TEST_F(NotesPanelTest, EditingInPlaceKeepsItsDraftAndAShortNoteGetsARoomyEditor)
{
    auto const id = desk.notes.add(0, "short", at(2025, 2, 20, 9, 0));
    desk.notes.add(0, "older", at(2025, 2, 19, 9, 0));
    Host host(panel);
    gui::OnScreen screen(host);
    panel.show(0, false);
    gui::pump();

    auto const& items = panel.list().items;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, id);
    EXPECT_EQ(items[0].separator, -1);
    EXPECT_EQ(items[0].header, juce::Rectangle<int>(0, 10, 388, 18));
    EXPECT_EQ(items[0].body.getY(), 32);
    EXPECT_EQ(items[1].separator, items[0].body.getBottom() + 10);

    click(screen, host, panel.linkOf(id, NotesPanel::Link::edit).getCentre(), [&] { return panel.writing; });
    ASSERT_TRUE(panel.writing);
    EXPECT_EQ(panel.editing, id);
    EXPECT_EQ(panel.editor.getBounds(), juce::Rectangle<int>(0, 32, 388, 104));
    EXPECT_TRUE(panel.list().items[0].body.isEmpty());
    // The editor ends at 32 + 104 = 136 and the pill follows after a gap of 8, at 144.
    EXPECT_EQ(panel.savePill.getY(), 88 + 56);
    EXPECT_EQ(panel.editor.getCaretPosition(), 5);
    EXPECT_TRUE(panel.linkOf(id, NotesPanel::Link::edit).isEmpty()) << "no links while writing";

    type(host, " one");
    panel.close();
    ASSERT_NE(desk.notes.draftOf(0), nullptr);
    // The draft remembers which note it changes. Without the id, reopening would offer its text as
    // a new note instead of returning to this one.
    EXPECT_EQ(desk.notes.draftOf(0)->note, id);
    panel.show(0, false);
    EXPECT_EQ(panel.editing, id);
    EXPECT_EQ(panel.editor.getText(), "short one");

    panel.save();
    EXPECT_EQ(desk.notes.find(id)->body, "short one");
    EXPECT_EQ(desk.notes.find(id)->editedMs, NotesPanel::clock().toMilliseconds());
    EXPECT_EQ(desk.notes.draftOf(0), nullptr);
}

TEST_F(NotesPanelTest, DeleteAsksInTheHeaderThenRemoves)
{
    auto const first = desk.notes.add(std::nullopt, "one", at(2025, 2, 20, 9, 0));
    auto const second = desk.notes.add(std::nullopt, "two", at(2025, 2, 20, 10, 0));
    Host host(panel);
    gui::OnScreen screen(host);
    panel.show(std::nullopt, false);
    gui::pump();

    auto const del = panel.linkOf(first, NotesPanel::Link::remove);
    auto const edit = panel.linkOf(first, NotesPanel::Link::edit);
    EXPECT_EQ(del.getRight(), 388);
    EXPECT_EQ(edit.getRight(), del.getX() - 14);
    EXPECT_TRUE(panel.linkOf(first, NotesPanel::Link::confirm).isEmpty());

    click(screen, host, del.getCentre(), [&] { return panel.deleteAsk != 0; });
    // deleteAsk holds the id of the note being asked about, 0 for none. The question replaces the
    // links of that note; the other keeps its own.
    EXPECT_EQ(panel.deleteAsk, first);
    EXPECT_TRUE(panel.linkOf(first, NotesPanel::Link::remove).isEmpty());
    EXPECT_FALSE(panel.linkOf(first, NotesPanel::Link::cancel).isEmpty());
    EXPECT_FALSE(panel.linkOf(second, NotesPanel::Link::remove).isEmpty());

    click(screen, host, panel.linkOf(first, NotesPanel::Link::cancel).getCentre(), [&] { return panel.deleteAsk == 0; });
    EXPECT_EQ(panel.deleteAsk, 0);
    EXPECT_NE(desk.notes.find(first), nullptr);

    click(screen, host, panel.linkOf(first, NotesPanel::Link::remove).getCentre(), [&] { return panel.deleteAsk != 0; });
    click(screen, host, panel.linkOf(first, NotesPanel::Link::confirm).getCentre(),
          [&] { return desk.notes.find(first) == nullptr; });
    EXPECT_EQ(desk.notes.find(first), nullptr);
    EXPECT_EQ(kept.forgotten, (std::vector<std::int64_t>{first}));
    EXPECT_EQ(panel.deleteAsk, 0);
    ASSERT_EQ(panel.list().items.size(), 1u);
    EXPECT_EQ(panel.list().items[0].id, second);

    // A click beside the links does nothing.
    auto const beside = host.getLocalPoint(&panel.list(), juce::Point<int>{100, panel.list().items[0].header.getCentreY()});
    // Nothing is expected to happen, so there is no condition to wait for; the mouse steps are
    // sent one by one and the messages pumped afterwards.
    screen.move(beside.toFloat());
    screen.press(beside.toFloat());
    screen.release(beside.toFloat());
    gui::pump();
    EXPECT_FALSE(panel.writing);
    EXPECT_EQ(panel.deleteAsk, 0);
}

TEST_F(NotesPanelTest, BadInputAndVanishingOwners)
{
    Host host(panel);
    gui::OnScreen screen(host);
    auto const id = desk.notes.add(std::nullopt, "kept", at(2025, 2, 20, 9, 0));

    // Unknown ids do nothing; blank text saves nothing and leaves the editor open.
    panel.show(std::nullopt, false);
    panel.edit(999);
    panel.askDelete(999);
    EXPECT_FALSE(panel.writing);
    EXPECT_EQ(panel.deleteAsk, 0);
    panel.add();
    panel.editor.setText(" \n\t ", false);
    panel.save();
    EXPECT_TRUE(panel.writing);
    EXPECT_EQ(desk.notes.of(std::nullopt).size(), 1u);
    panel.stopWriting();

    // A note that vanishes while edited ends the writing without a draft.
    panel.edit(id);
    panel.editor.setText("changed", false);
    // No message loop runs between this and the checks, so the panel must hear of the removal
    // during the call.
    desk.notes.remove(id);
    EXPECT_FALSE(panel.writing);
    EXPECT_EQ(desk.notes.draftOf(std::nullopt), nullptr);

    // A master that goes while its notes show closes the panel without a draft.
    desk.add("club", "Club / DJ", 0);
    panel.show(1, true);
    panel.editor.setText("gone", false);
    desk.remove(1);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(panel.writing);
    EXPECT_EQ(desk.notes.draftOf(1), nullptr);
    // Covers the whole test: neither the blank text, the changed note nor the lost master handed
    // the keeper a draft.
    EXPECT_TRUE(kept.drafts.empty());
}

TEST_F(NotesPanelTest, TheSecondPressOfADoubleClickOnCloseHitsTheGuard)
{
    Host host(panel);
    gui::OnScreen screen(host);
    panel.show(std::nullopt, false);
    gui::pump();
    auto const centre = host.getLocalPoint(&panel.closePill, panel.closePill.getLocalBounds().getCentre()).toFloat();

    ASSERT_TRUE(test_clicks::clickUntil(screen, centre, [&] { return !panel.isVisible(); }));
    // The guard sits in the host, not in the panel: once the panel is hidden, its children can't
    // receive the second press.
    ASSERT_EQ(panel.guard.getParentComponent(), &host);
    EXPECT_TRUE(panel.guard.armed());
    EXPECT_EQ(host.getComponentAt(centre.roundToInt()), &panel.guard);

    screen.press(centre);
    screen.release(centre);
    EXPECT_TRUE(gui::pumpUntil([&] { return !panel.guard.armed(); })) << "the second press was swallowed by the guard";
}

TEST_F(NotesPanelTest, PictureOfThreeNotes)
{
    desk.notes.add(std::nullopt, "Vocals sit a little low in the chorus; check the master at -9 before sending.",
                   at(2025, 2, 20, 14, 22));
    auto const edited = desk.notes.add(std::nullopt, "Client wants the club version louder.", at(2025, 2, 19, 14, 22));
    desk.notes.edit(edited, "Client wants the club version louder, but not harsher.", at(2025, 2, 20, 11, 5));
    auto const asked = desk.notes.add(std::nullopt, "Old note.", at(2024, 11, 28, 9, 5));
    panel.show(std::nullopt, false);
    panel.askDelete(asked);
    // At its preferred height nothing is scrolled, so list and panel coordinates differ by the
    // viewport's origin (16, 50) alone.
    panel.setSize(420, panel.preferredHeight());

    auto const image = panel.createComponentSnapshot(panel.getLocalBounds(), true, 1.0f);
    test_images::saveArtefact(image, "desk-notes-panel.png");
    EXPECT_EQ(image.getWidth(), 420);
    ASSERT_EQ(panel.list().items.size(), 3u);

    EXPECT_TRUE(near(image.getPixelAt(200, 49), theme::kPanel.overlaidWith(theme::kMuted.withAlpha(0.25f))));
    auto const separator = panel.list().items[1].separator;
    EXPECT_TRUE(near(image.getPixelAt(16 + 200, 50 + separator), theme::kPanel.overlaidWith(theme::kMuted.withAlpha(0.2f))));
    // The asked note's confirm word is hot.
    auto const confirm = panel.linkOf(asked, NotesPanel::Link::confirm).translated(16, 50);
    // Letters are antialiased and their exact place depends on the font, so near matches are
    // counted in the word's box instead of testing one pixel.
    int hot = 0;
    for (int y = confirm.getY(); y < confirm.getBottom(); ++y)
        for (int x = confirm.getX(); x < confirm.getRight(); ++x)
            if (near(image.getPixelAt(x, y), theme::kHot))
                ++hot;
    EXPECT_GT(hot, 5);
}

TEST_F(NotesPanelTest, AChangeOfLanguageRetextsPillsAndPlaceholder)
{
    EXPECT_EQ(panel.savePill.getTooltip(), "Save the note  ( Ctrl Enter )");
    i18n::Phrasebook::shared().setLanguage(i18n::Lang::de);
    EXPECT_EQ(panel.addPill.text, utf8("Notiz hinzufügen"));
    EXPECT_EQ(panel.savePill.text, "Speichern");
    EXPECT_EQ(panel.savePill.getTooltip(), "Notiz speichern  ( Ctrl Enter )");
    EXPECT_EQ(panel.closePill.getTooltip(), utf8("Schließen  ( Esc )"));
    EXPECT_EQ(panel.editor.getTextToShowWhenEmpty(), utf8("Notiz schreiben…"));
    EXPECT_EQ(panel.title(), "Projektnotizen");
    // The phrasebook is shared by the process. The checks above are non-fatal, so this line runs
    // even when one fails.
    i18n::Phrasebook::shared().setLanguage(i18n::Lang::en);
}

} // namespace
} // namespace orvello::vantrel
