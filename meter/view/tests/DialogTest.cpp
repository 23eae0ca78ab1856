/*
 * Checks the modal card that asks a question or holds a panel, and the file saver that uses it to
 * confirm an overwrite or report a failure. The dialog tests call ask or showPanel on a host, then
 * drive the card through act, other, keyTaken or simulated clicks. The saver tests mostly call
 * chosen directly, as if a file had been picked, so no system window is needed until the last one.
 * A single dialog is reused for question after question, so each ask must replace what the one
 * before left behind.
 */
#include "meter/view/ConfirmDialog.h"
#include "meter/view/FileSaver.h"

#include "appkit/chrome/tests/GuiTestSupport.h"
#include "measure/picture/Theme.h"

#include <gtest/gtest.h>

namespace orvello::meter
{
namespace
{

namespace gui = korvane::appkit::testing;

// A plain white ground makes the colour of the dimmed area around the card predictable.
class White : public juce::Component
{
public:
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::white); }
};

// Gives each question both button texts. Which of them appear, and when, depends on the kind: for
// a danger the second one replaces the first on the armed button.
ConfirmDialog::Question question (ConfirmDialog::Kind kind, int keyRows = 0)
{
    ConfirmDialog::Question q;
    q.kind = kind;
    q.title = "Clear the project?";
    q.actText = "Clear";
    q.otherText = "Clear now";
    for (int i = 0; i < keyRows; ++i)
        q.keys.push_back ({"Ctrl+" + juce::String (i), "does thing " + juce::String (i)});
    return q;
}

// Clicks a point of the host as the window system would.
void click (gui::OnScreen& screen, juce::Point<int> at)
{
    screen.press (at.toFloat());
    screen.release (at.toFloat());
    gui::pump();
}

// Maps through the component tree, so the child need not be a direct child of the host.
juce::Point<int> centreOf (const juce::Component& child, const juce::Component& host)
{
    return host.getLocalPoint (&child, child.getLocalBounds().getCentre());
}

TEST (ConfirmDialog, TheCardIsSizedAndCentredOverItsHost)
{
    White host;
    ConfirmDialog dialog;
    struct Case
    {
        int width;
        int cardWidth;
        int cardX;
    };
    // The card leaves 24 pixels on each side and stops growing at 560: 400 − 48 = 352 and 608 − 48
    // = 560, while a host of 1000 keeps 560 and centres it at (1000 − 560) / 2 = 220. At 30 the
    // margins exceed the host, so the width stops at 0 instead of going negative and x is the
    // middle, 15.
    for (const auto& c : {Case {400, 352, 24}, Case {1000, 560, 220}, Case {608, 560, 24}, Case {30, 0, 15}})
    {
        host.setSize (c.width, 500);
        dialog.ask (host, question (ConfirmDialog::Kind::confirm), nullptr, nullptr);
        EXPECT_EQ (dialog.card().getWidth(), c.cardWidth) << c.width;
        EXPECT_EQ (dialog.card().getX(), c.cardX) << c.width;
    }
    host.setSize (800, 600);
    dialog.ask (host, question (ConfirmDialog::Kind::confirm), nullptr, nullptr);
    EXPECT_EQ (dialog.card().getHeight(), 124);
    EXPECT_EQ (dialog.card().getY(), (600 - 124) / 2);
    dialog.ask (host, question (ConfirmDialog::Kind::confirm, 3), nullptr, nullptr);
    // Three key rows add 80 pixels to the plain card's 124.
    EXPECT_EQ (dialog.card().getHeight(), 124 + 80);

    auto panel = std::make_unique<juce::Component>();
    panel->setSize (10, 90);
    // The dialog takes ownership of the panel, so a raw pointer is kept to look at it afterwards.
    auto* shownPanel = panel.get();
    dialog.showPanel (host, "Output", std::move (panel));
    EXPECT_EQ (dialog.card().getHeight(), 124 + 90);
    // The panel's own width of 10 is ignored: it is stretched to the card less 40, while its
    // height of 90 is kept and added to the card's.
    EXPECT_EQ (shownPanel->getWidth(), dialog.card().getWidth() - 40);
    // The panel may change its height while shown, and the card has to follow without a new call
    // to showPanel.
    shownPanel->setSize (shownPanel->getWidth(), 150);
    EXPECT_EQ (dialog.card().getHeight(), 124 + 150);
    EXPECT_EQ (shownPanel->getY(), dialog.card().getY() + 20 + 30);

    // A host resize re-centres the card.
    host.setSize (1200, 900);
    EXPECT_EQ (dialog.getBounds(), host.getLocalBounds());
    EXPECT_EQ (dialog.card().getCentreX(), 600);

    // A new question deletes the panel.
    juce::Component::SafePointer<juce::Component> watched (shownPanel);
    dialog.ask (host, question (ConfirmDialog::Kind::notice), nullptr, nullptr);
    EXPECT_EQ (watched.getComponent(), nullptr);
    EXPECT_EQ (dialog.panelShown(), nullptr);
}

TEST (ConfirmDialog, PictureOverAWhiteHostAndTheArmedOutline)
{
    White host;
    host.setSize (800, 600);
    ConfirmDialog dialog;
    auto q = question (ConfirmDialog::Kind::danger, 2);
    q.text = "Every master of this project goes to the Trash. The source and its measurement stay.";
    dialog.ask (host, q, [] {}, nullptr);
    // Noted before arming, to show that the button already has room for the longer text and does
    // not move under the pointer when its label changes.
    const int actWidth = dialog.actButton().getWidth();

    const auto before = host.createComponentSnapshot (host.getLocalBounds());
    gui::writeArtefact (before, "sh5-dialog.png");
    // This corner lies outside the card, so it shows white seen through the dialog's translucent
    // cover. The tolerance of 2 allows for rounding in the blend.
    const auto corner = before.getPixelAt (2, 2);
    EXPECT_NEAR (corner.getRed(), 107, 2);
    EXPECT_NEAR (corner.getGreen(), 106, 2);
    EXPECT_NEAR (corner.getBlue(), 113, 2);
    const auto c = dialog.card();
    const auto edge = before.getPixelAt (c.getCentreX(), c.getY());
    EXPECT_GT (edge.getBlue(), edge.getRed());

    // The first act on a danger only arms it: the label changes and the card's edge turns from
    // bluish to reddish, which the two pixels at the same spot compare.
    dialog.act();
    ASSERT_TRUE (dialog.isArmed());
    EXPECT_EQ (dialog.actButton().text, "Clear now");
    EXPECT_EQ (dialog.actButton().getWidth(), actWidth);
    const auto armed = host.createComponentSnapshot (host.getLocalBounds());
    const auto redEdge = armed.getPixelAt (c.getCentreX(), c.getY());
    EXPECT_GT (redEdge.getRed(), redEdge.getBlue());
    gui::writeArtefact (armed, "sh5-dialog-armed.png");
}

TEST (ConfirmDialog, KeysAndClicksOfEachKind)
{
    White host;
    host.setSize (800, 600);
    gui::OnScreen screen (host);
    ConfirmDialog dialog;
    int acts = 0;
    int others = 0;
    // Both hooks only count, so one set of counters follows the whole sequence and each check
    // builds on the totals before it.
    const auto ask = [&] (ConfirmDialog::Kind kind) {
        dialog.ask (host, question (kind), [&] { ++acts; }, [&] { ++others; });
        gui::pump();
    };
    const juce::KeyPress enter (juce::KeyPress::returnKey);
    const juce::KeyPress escape (juce::KeyPress::escapeKey);

    // A notice never acts: OK, Return, Escape and a click outside only hide it.
    for (int way = 0; way < 4; ++way)
    {
        ask (ConfirmDialog::Kind::notice);
        EXPECT_FALSE (dialog.otherButton().isVisible());
        if (way == 0)
            click (screen, centreOf (dialog.actButton(), host));
        else if (way == 1)
            EXPECT_TRUE (dialog.keyTaken (enter));
        else if (way == 2)
            EXPECT_TRUE (dialog.keyTaken (escape));
        else
            click (screen, {5, 5});
        EXPECT_FALSE (dialog.isVisible()) << way;
    }
    EXPECT_EQ (acts, 0);

    // A choice ignores Return; Escape calls nothing; each button calls its own.
    ask (ConfirmDialog::Kind::choice);
    // The key is taken although nothing happens, so it cannot reach the host behind the dialog.
    EXPECT_TRUE (dialog.keyTaken (enter));
    EXPECT_TRUE (dialog.isVisible());
    EXPECT_TRUE (dialog.keyTaken (escape));
    EXPECT_FALSE (dialog.isVisible());
    ask (ConfirmDialog::Kind::choice);
    click (screen, centreOf (dialog.otherButton(), host));
    ask (ConfirmDialog::Kind::choice);
    click (screen, centreOf (dialog.actButton(), host));
    EXPECT_EQ (others, 1);
    EXPECT_EQ (acts, 1);

    // A confirm acts on Return.
    ask (ConfirmDialog::Kind::confirm);
    EXPECT_TRUE (dialog.keyTaken (enter));
    EXPECT_EQ (acts, 2);
    EXPECT_FALSE (dialog.isVisible());

    // A danger: the first press arms, a second within the double-click time is ignored, a later one acts.
    ask (ConfirmDialog::Kind::danger);
    // Return is swallowed but does not arm, so a danger cannot be started from the keyboard by
    // habit; it takes the button.
    EXPECT_TRUE (dialog.keyTaken (enter));
    EXPECT_FALSE (dialog.isArmed());
    click (screen, centreOf (dialog.actButton(), host));
    EXPECT_TRUE (dialog.isArmed());
    EXPECT_EQ (dialog.actButton().text, "Clear now");
    // This comes at once after arming, so it counts as the second half of a double click: the
    // dialog stays open and the action does not run.
    dialog.act();
    EXPECT_TRUE (dialog.isVisible());
    EXPECT_EQ (acts, 2);
    // Taken after the dialog was armed, so waiting from here lasts at least as long as the
    // dialog's own delay. Reading the time before the click could end the wait too early.
    const auto armedAt = ConfirmDialog::now();
    gui::pumpUntil ([&] {
        return ConfirmDialog::now() - armedAt > static_cast<juce::uint32> (juce::MouseEvent::getDoubleClickTimeout());
    });
    click (screen, centreOf (dialog.actButton(), host));
    EXPECT_EQ (acts, 3);
    EXPECT_FALSE (dialog.isVisible());
    // The dialog is hidden by now, so a further act must not run the action again.
    dialog.act();
    EXPECT_EQ (acts, 3);

    // Keys with Command are not taken, others are, none while hidden.
    ask (ConfirmDialog::Kind::confirm);
    // Left untaken so that the application's shortcuts can still handle it, while the same letter
    // without Command is held back from the host.
    EXPECT_FALSE (dialog.keyTaken (juce::KeyPress ('o', juce::ModifierKeys::commandModifier, 'o')));
    EXPECT_TRUE (dialog.keyTaken (juce::KeyPress ('o')));
    EXPECT_TRUE (dialog.keyTaken (juce::KeyPress (juce::KeyPress::spaceKey)));
    dialog.putAway();
    EXPECT_FALSE (dialog.keyTaken (juce::KeyPress ('o')));
    EXPECT_EQ (acts, 3);
}

TEST (ConfirmDialog, FocusReturnsAndADeletedHostIsForgotten)
{
    White host;
    host.setSize (800, 600);
    juce::TextEditor editor;
    editor.setBounds (10, 10, 200, 30);
    host.addAndMakeVisible (editor);
    // Keyboard focus exists only inside a window on the desktop, so the host has to be on screen
    // before the editor can take it.
    gui::OnScreen screen (host);
    editor.grabKeyboardFocus();
    gui::pump();
    ASSERT_TRUE (editor.hasKeyboardFocus (false));

    ConfirmDialog dialog;
    dialog.ask (host, question (ConfirmDialog::Kind::confirm), nullptr, nullptr);
    gui::pump();
    // The argument true also accepts focus on a child of the dialog.
    EXPECT_TRUE (dialog.hasKeyboardFocus (true));
    dialog.keyTaken (juce::KeyPress (juce::KeyPress::escapeKey));
    gui::pump();
    EXPECT_TRUE (editor.hasKeyboardFocus (false));

    {
        auto doomed = std::make_unique<White>();
        doomed->setSize (300, 300);
        // The host is destroyed at the end of this block while the dialog is still open on it.
        dialog.ask (*doomed, question (ConfirmDialog::Kind::confirm), nullptr, nullptr);
    }
    // Neither call may touch the deleted host, and the dialog has to remain usable for the next
    // ask.
    dialog.act();
    dialog.putAway();
    int acts = 0;
    dialog.ask (host, question (ConfirmDialog::Kind::confirm), [&] { ++acts; }, nullptr);
    EXPECT_EQ (dialog.getParentComponent(), &host);
    dialog.act();
    EXPECT_EQ (acts, 1);
}

TEST (FileSaver, ChoicesAsksWritesAndFailures)
{
    White host;
    host.setSize (800, 600);
    ConfirmDialog dialog;
    // The host is passed as a function, so the saver can fetch it whenever it needs to show the
    // dialog.
    FileSaver saver (dialog, [&]() -> juce::Component& { return host; });
    EXPECT_FALSE (saver.systemAsks);
    // The flags hold saveMode alone, without JUCE's own overwrite warning, because the saver asks
    // through its dialog and the user would otherwise be asked twice.
    EXPECT_EQ (FileSaver::chooserFlags(), juce::FileBrowserComponent::saveMode);

    juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto existing = folder.getFile().getChildFile ("x.toml");
    existing.replaceWithText ("old");
    int writes = 0;
    const FileSaver::Writer writer = [&] (const juce::File& f) {
        ++writes;
        f.replaceWithText ("new");
        return juce::String();
    };

    // An empty file is what a cancelled chooser gives: nothing is written and nothing is shown.
    saver.chosen (juce::File(), "Not saved", writer);
    EXPECT_EQ (writes, 0);
    EXPECT_FALSE (dialog.isVisible());

    saver.chosen (existing, "Not saved", writer);
    ASSERT_TRUE (dialog.isVisible());
    EXPECT_EQ (dialog.shown().title, "Replace the file?");
    EXPECT_EQ (dialog.shown().text, "x.toml is already in this folder. Replacing it overwrites it.");
    EXPECT_EQ (dialog.actButton().text, "Replace");
    EXPECT_EQ (dialog.actButton().ink, theme::kHot);
    EXPECT_EQ (dialog.otherButton().text, "Cancel");
    // Declining leaves the old contents as they were; the same choice is then repeated and
    // accepted.
    dialog.other();
    EXPECT_EQ (writes, 0);
    EXPECT_EQ (existing.loadFileAsString(), "old");

    saver.chosen (existing, "Not saved", writer);
    dialog.act();
    EXPECT_EQ (writes, 1);
    EXPECT_EQ (existing.loadFileAsString(), "new");
    EXPECT_FALSE (dialog.isVisible());

    // No file of this name exists, so the writer runs without a question.
    saver.chosen (folder.getFile().getChildFile ("fresh.json"), "Not saved", writer);
    EXPECT_EQ (writes, 2);
    EXPECT_FALSE (dialog.isVisible());

    struct Case
    {
        const char* what;
        FileSaver::Writer writer;
        juce::String shown;
    };
    // A writer can fail by returning a text or by throwing. Both must end as the same notice, with
    // the returned text or the exception's message as its body. Neither creates the file, so the
    // second case is not met by the question about replacing it.
    const std::vector<Case> failures = {
        {"a failing writer", [] (const juce::File&) { return juce::String ("disk full"); }, "disk full"},
        {"a throwing writer", [] (const juce::File&) -> juce::String { throw std::runtime_error ("no room left"); }, "no room left"},
    };
    for (const auto& c : failures)
    {
        saver.chosen (folder.getFile().getChildFile ("other.png"), "Not saved", c.writer);
        ASSERT_TRUE (dialog.isVisible()) << c.what;
        EXPECT_EQ (dialog.shown().kind, ConfirmDialog::Kind::notice) << c.what;
        EXPECT_EQ (dialog.shown().title, "Not saved") << c.what;
        EXPECT_EQ (dialog.shown().text, c.shown) << c.what;
        EXPECT_EQ (dialog.actButton().text, "OK") << c.what;
        EXPECT_FALSE (dialog.otherButton().isVisible()) << c.what;
        dialog.putAway();
    }
    // An empty writer counts as success.
    saver.chosen (folder.getFile().getChildFile ("none.png"), "Not saved", nullptr);
    EXPECT_FALSE (dialog.isVisible());
    // Removed by hand with its contents, because the cleanup of TemporaryFile cannot delete a
    // folder that still holds files.
    folder.getFile().deleteRecursively();
}

} // namespace
} // namespace orvello::meter

namespace orvello::meter
{
namespace
{

TEST (FileSaver, ASecondSaveDestroysTheFirstChooser)
{
    juce::Component host;
    host.setSize (400, 300);
    ConfirmDialog dialog;
    FileSaver saver (dialog, [&]() -> juce::Component& { return host; });
    int writes = 0;
    const FileSaver::Writer writer = [&] (const juce::File&) {
        ++writes;
        return juce::String();
    };
    const auto start = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("report.toml");
    saver.save ("Save the report as TOML", start, "*.toml", "Not saved", writer);
    gui::pump();
    // Kept only to compare addresses. The second save destroys this chooser, so the pointer must
    // not be dereferenced after that.
    const juce::FileChooser* first = saver.chooser.get();
    ASSERT_NE (first, nullptr);
    saver.save ("Save the report as TOML", start, "*.toml", "Not saved", writer);
    gui::pump();
    EXPECT_NE (saver.chooser.get(), nullptr);
    EXPECT_NE (saver.chooser.get(), first);
    // Dropping the chooser closes it without a choice, and the pump delivers whatever it still had
    // queued. The writer must not have run for either save.
    saver.chooser.reset();
    gui::pump();
    EXPECT_EQ (writes, 0);
}

} // namespace
} // namespace orvello::meter
