/*
 * Drives a SetupPanel against a real Desk, TrackModel and UsageConsent, and checks both
 * directions: what the panel's controls write into those models, and how the panel redraws its
 * texts, ticks and sizes when the models change. The fixture owns the models and a temporary
 * folder, while each test builds its own panel, so the panel is gone before the models it refers
 * to. The phrasebook is shared by the whole process, which is why the fixture sets its language
 * around each test. Helpers work an open popup list by keys, compare colours in a snapshot, and
 * keep settings and AI client files under temporary folders.
 */
#include "vantrel/app/panels/SetupPanel.h"
#include "vantrel/app/VantrelWords.h"
#include "vantrel/app/tests/fixtures/TestFolders.h"
#include "vantrel/app/tests/fixtures/TestImages.h"

#include "aiclients/tests/FakePrograms.h"
#include "aiclients/tests/TempHome.h"
#include "appkit/chrome/tests/GuiTestSupport.h"
#include "measure/picture/Theme.h"
#include "meter/i18n/Languages.h"

#include <gtest/gtest.h>

namespace orvello::vantrel
{
namespace
{

namespace fs = std::filesystem;
namespace gui = korvane::appkit::testing;
namespace theme = meter::theme;
using mcpclients::testing::FakePrograms;
using mcpclients::testing::TempHome;

// Registered while statics are initialised, so it is in place before the tests run. GoogleTest
// takes ownership of the environment, so this pointer must never be deleted.
const auto* const environment = ::testing::AddGlobalTestEnvironment (new gui::GuiEnvironment);

// Built on the first call and then shared, so the returned reference stays valid until the program
// ends and outlives each fixture's track model.
const ServiceCatalog& services()
{
    static const ServiceCatalog catalogue = ServiceCatalog::standard();
    return catalogue;
}

juce::String text (std::string_view key) { return i18n::Phrasebook::shared().text (key); }

/** Chooses item index of the popup list open on the screen, through the list's own keys, and
    waits until the choice has come back (the list gives it through a posted message). */
void chooseInOpenList (int index, const std::function<bool()>& chosen)
{
    // Filled in by the search below and used straight after it, with no messages pumped in between
    // that could close the list. It is not touched again after the return key.
    juce::Component* list = nullptr;
    // A failed ASSERT returns from this helper only, and the calling test carries on with its next
    // line. ASSERT also needs a function that returns void, so the helper cannot hand back a
    // result.
    ASSERT_TRUE (gui::pumpUntil ([&] {
        auto& desktop = juce::Desktop::getInstance();
        // The loop does not stop at the first match, so with several visible always-on-top windows
        // the one with the lowest desktop index is taken.
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* c = desktop.getComponent (i); c != nullptr && c->isVisible() && c->isAlwaysOnTop())
                list = c;
        return list != nullptr;
    }, 5000));
    // Runs index + 1 times because the first press lands on item 0: item 2 takes three presses.
    for (int i = 0; i <= index; ++i)
        list->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    list->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // The caller's condition has to turn true through this choice. Choosing the value that is
    // already set would leave a "differs from before" condition false until the wait runs out.
    ASSERT_TRUE (gui::pumpUntil (chosen)) << "the choice of item " << index << " did not come back in time";
}

// Members are destroyed in reverse order after the test's own locals, so the folder outlasts the
// settings files, consents and panels a test creates.
class SetupPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useDeskWords();
        i18n::Phrasebook::shared().setLanguage (i18n::Lang::en);
    }
    // Runs even when a test stops early at a failed ASSERT, so a language chosen in a test does
    // not leak into the next one.
    void TearDown() override { i18n::Phrasebook::shared().setLanguage (i18n::Lang::en); }

    // The file lives in the fixture's folder. A PropertiesFile saves pending changes when it is
    // destroyed, so the caller must let go of it while that folder still exists, which a local
    // variable does.
    std::unique_ptr<juce::PropertiesFile> settingsFile()
    {
        juce::PropertiesFile::Options options;
        return std::make_unique<juce::PropertiesFile> (juce::File (juce::String ((folder / "settings.xml").string())), options);
    }

    // Sets up the client registry wholly below root, so the tests work on a temporary home and not
    // on the user's own client settings. The program file is written first, and its path is the
    // one the registry reports through programPath().
    std::shared_ptr<const mcpclients::Registry> registry (const fs::path& root) const
    {
        const auto program = root / "app" / "vantrel-cli";
        TempHome::write (program, "#!/bin/sh\n", true);
        return std::make_shared<const mcpclients::Registry> (mcpclients::Places::under (root, root / "Library" / "Application Support"),
                                                             programs, program);
    }

    testing::TempFolder folder;
    Desk desk;
    meter::TrackModel track { services() };
    std::shared_ptr<FakePrograms> programs = std::make_shared<FakePrograms>();
};

TEST_F (SetupPanelTest, HeightsFollowTheRowsOffered)
{
    TempHome home;
    auto settings = settingsFile();
    meter::UsageConsent consent (*settings);
    SetupPanel panel (desk, track, nullptr);
    // The base height with neither optional part offered. The usage row adds 63 and the AI clients
    // add 163, so both together give 520 + 63 + 163 = 746.
    EXPECT_EQ (panel.preferredHeight(), 520);

    panel.offerUsage (&consent);
    panel.offerAiClients (registry (home.root), {});
    EXPECT_EQ (panel.preferredHeight(), 746);
    EXPECT_EQ (panel.rows().size(), 16u);

    // Passing null withdraws a row: its height goes, and the tick leaves its parent but still
    // exists as a member. The AI clients component, by contrast, is destroyed or released, and its
    // pointer becomes null.
    panel.offerUsage (nullptr);
    EXPECT_EQ (panel.preferredHeight(), 746 - 63);
    EXPECT_EQ (panel.usageTick.getParentComponent(), nullptr);
    panel.offerAiClients (nullptr, {});
    EXPECT_EQ (panel.preferredHeight(), 746 - 63 - 163);
    EXPECT_EQ (panel.aiClients, nullptr);
}

TEST_F (SetupPanelTest, LayoutAtTheDesksWidthAndScrollingBelowItsHeight)
{
    TempHome home;
    auto settings = settingsFile();
    meter::UsageConsent consent (*settings);
    SetupPanel panel (desk, track, nullptr);
    panel.offerUsage (&consent);
    panel.offerAiClients (registry (home.root), {});
    panel.setSize (420, panel.preferredHeight());

    // The body is 14 px narrower than the panel and 16 px lower than the preferred height. The
    // controls share a right edge at x 398: 114 + 284 for wide pills, 218 + 180 for narrow ones,
    // 358 + 40 for the value box.
    EXPECT_EQ (panel.body.getWidth(), 406);
    EXPECT_EQ (panel.body.getHeight(), panel.preferredHeight() - 16);
    EXPECT_EQ (panel.languagePill.getBounds(), juce::Rectangle<int> (114, 10, 284, 36));
    EXPECT_EQ (panel.labels.front().area.getY(), 8);
    for (auto* pill : { &panel.methodPill, &panel.channelsPill, &panel.scalePill, &panel.colourPill, &panel.grScalePill, &panel.lanesPill })
    {
        EXPECT_EQ (pill->getX(), 218);
        EXPECT_EQ (pill->getWidth(), 180);
    }
    for (auto* pill : { &panel.onSwitchPill, &panel.scrollPill })
    {
        EXPECT_EQ (pill->getX(), 114);
        EXPECT_EQ (pill->getWidth(), 284);
    }
    // Only the row's y is taken from the panel. The slider ends at 114 + 244 = 358, where the
    // value box begins, and its 28 px are centred in the row's 40: (40 - 28) / 2 = 6.
    const int y = panel.valueBox.getY();
    EXPECT_EQ (panel.valueBox, juce::Rectangle<int> (358, y, 40, 40));
    EXPECT_EQ (panel.preRoll.getBounds(), juce::Rectangle<int> (114, y + 6, 244, 28));
    EXPECT_EQ (panel.aiClients->getBounds().getHeight(), 140);

    // Below the preferred height the body must scroll and not shrink, or the rows would be
    // squeezed together.
    panel.setSize (420, 300);
    EXPECT_EQ (panel.body.getHeight(), panel.preferredHeight() - 16) << "the body keeps its full height";
    EXPECT_LT (panel.viewport.getViewHeight(), panel.body.getHeight());
    panel.setVisible (true);
    // The position is checked to have moved first, because otherwise the return to 0 after hiding
    // and showing would prove nothing.
    panel.viewport.setViewPosition (0, 200);
    EXPECT_GT (panel.viewport.getViewPositionY(), 0);
    panel.setVisible (false);
    panel.setVisible (true);
    EXPECT_EQ (panel.viewport.getViewPositionY(), 0);
}

TEST_F (SetupPanelTest, RealClicksOpenListsAndTheChoiceComesBackThroughItsOwner)
{
    SetupPanel panel (desk, track, nullptr);
    panel.setSize (420, panel.preferredHeight());
    gui::OnScreen screen (panel);
    // Mouse positions are given in the panel's coordinates, so the pill's centre is converted from
    // its own space first.
    const auto clickPill = [&] (meter::Pill& pill) {
        const auto at = panel.getLocalPoint (&pill, pill.getLocalBounds().getCentre()).toFloat();
        screen.press (at);
        screen.release (at);
    };

    const auto grScaleBefore = desk.view().grScaleDb;
    clickPill (panel.grScalePill);
    chooseInOpenList (2, [&] { return desk.view().grScaleDb != grScaleBefore; });
    // The list gives back an index, but the desk stores decibels: item 2 stands for 12.
    EXPECT_EQ (desk.view().grScaleDb, 12);
    EXPECT_EQ (panel.grScalePill.text, "12 dB");

    // Known values for the other fields show, after the scale is chosen, that the write changes
    // one field and keeps the rest of the wave view.
    auto wave = track.waveView();
    wave.method = 1;
    wave.colour = 1;
    wave.channels = 2;
    track.setWaveView (wave);
    // The typographic minus is three UTF-8 bytes, so the string has to go through fromUTF8; it is
    // not the ASCII hyphen.
    const auto minus = juce::String::fromUTF8 ("\xe2\x88\x92");
    juce::StringArray scales { "whole wave", "half" };
    for (const auto* floor : { "12", "24", "48", "60" })
        scales.add ("dB from " + minus + floor);
    EXPECT_EQ (panel.listOf (panel.scalePill).items, scales);
    const auto scaleBefore = track.waveView().scale;
    clickPill (panel.scalePill);
    // Item 4 is the "48" line, counting "whole wave" as 0 and "half" as 1. Here the stored scale
    // is the index itself.
    chooseInOpenList (4, [&] { return track.waveView().scale != scaleBefore; });
    EXPECT_EQ (track.waveView().scale, 4);
    EXPECT_EQ (track.waveView().method, 1);
    EXPECT_EQ (track.waveView().colour, 1);
    EXPECT_EQ (track.waveView().channels, 2);
    EXPECT_EQ (panel.scalePill.text, meter::waveScaleWords (4));

    clickPill (panel.onSwitchPill);
    // dismissAllActiveMenus returns true only once there was a menu to close, so repeating it also
    // waits for the list to open. The pump afterwards lets the list's posted result arrive before
    // the desk is checked.
    ASSERT_TRUE (gui::pumpUntil ([] { return juce::PopupMenu::dismissAllActiveMenus(); }, 5000));
    gui::pump();
    EXPECT_EQ (desk.view().onSwitch, Desk::OnSwitch::follow) << "a dismissed list changes nothing";
}

TEST_F (SetupPanelTest, OutOfRangeValuesShowEmptyAndTheListTicksItsFirstItem)
{
    SetupPanel panel (desk, track, nullptr);
    auto wave = track.waveView();
    wave.method = 9;
    wave.scale = -1;
    wave.channels = 5;
    track.setWaveView (wave);
    // Set directly in the field and not through a setter, so the panel is told to read it again
    // with refresh().
    desk.viewState.grScaleDb = 7;
    panel.refresh();

    EXPECT_EQ (panel.methodPill.text, "");
    EXPECT_EQ (panel.scalePill.text, "");
    EXPECT_EQ (panel.channelsPill.text, "");
    // This pill makes its text from the number, so 7 is shown although no list item matches it.
    // The index-based pills have no words for such values and stay empty. In both cases the list
    // falls back to item 0 as the current one.
    EXPECT_EQ (panel.grScalePill.text, "7 dB");
    for (auto* pill : { &panel.methodPill, &panel.scalePill, &panel.channelsPill, &panel.grScalePill })
        EXPECT_EQ (panel.listOf (*pill).current, 0);

    panel.listOf (panel.methodPill).write (3);
    EXPECT_EQ (track.waveView().method, 3);
    EXPECT_EQ (panel.methodPill.text, text ("waveEnvelopeRms"));
}

TEST_F (SetupPanelTest, ThePreRollSliderWritesTheDeskAndFollowsItWithoutWritingBack)
{
    SetupPanel panel (desk, track, nullptr);
    panel.setSize (420, panel.preferredHeight());

    // Synchronous notification runs the slider's listeners inside setValue, so the desk can be
    // checked at once without pumping messages.
    panel.preRoll.setValue (7.0, juce::sendNotificationSync);
    EXPECT_EQ (desk.view().preRollSeconds, 7);
    EXPECT_EQ (i18n::Phrasebook::shared().textWith ("preRollSeconds", desk.view().preRollSeconds), "7s");

    // Counts changes the slider announces. If the panel moved it with a notification when
    // following the desk, the value would be written back and the count would not be 0.
    struct Counter final : juce::Slider::Listener
    {
        void sliderValueChanged (juce::Slider*) override { ++changes; }
        int changes = 0;
    } counter;
    panel.preRoll.addListener (&counter);
    desk.setPreRoll (3);
    EXPECT_EQ (panel.preRoll.getValue(), 3.0);
    EXPECT_EQ (counter.changes, 0);
    // The counter is destroyed before the panel, so the slider must drop its pointer to it here.
    panel.preRoll.removeListener (&counter);
}

TEST_F (SetupPanelTest, ALanguageChoiceRetextsLabelsPillsAndTipsAtOnce)
{
    SetupPanel panel (desk, track, nullptr);
    panel.setSize (420, panel.preferredHeight());
    // The list is taken before the language changes, and its write function still works through
    // the live panel.
    const auto list = panel.listOf (panel.languagePill);
    ASSERT_EQ (list.items.size(), 12);
    EXPECT_EQ (list.items[1], "Deutsch");
    EXPECT_EQ (list.current, 0);

    list.write (1);
    auto& book = i18n::Phrasebook::shared();
    EXPECT_EQ (book.language(), i18n::Lang::de);
    EXPECT_EQ (panel.labels.front().text, book.textIn (i18n::Lang::de, "rowLanguage"));
    EXPECT_EQ (panel.lanesPill.text, book.textIn (i18n::Lang::de, "lanesEmpty"));
    EXPECT_EQ (panel.lanesPill.getTooltip(), book.textIn (i18n::Lang::de, "lanesTip"));
    EXPECT_EQ (panel.preRoll.getTooltip(), book.textIn (i18n::Lang::de, "preRollTip"));
    EXPECT_EQ (panel.languagePill.text, "Deutsch");
    // Shows that the two languages differ for this row. With equal words, the German checks above
    // would pass without any retexting.
    EXPECT_NE (panel.labels.front().text, book.textIn (i18n::Lang::en, "rowLanguage"));
}

TEST_F (SetupPanelTest, TheUsageTickWritesTheConsentAndFollowsIt)
{
    auto settings = settingsFile();
    meter::UsageConsent consent (*settings);
    consent.setAllowed (true);
    SetupPanel panel (desk, track, nullptr);
    // Calls the callback directly, as a click would after flipping the tick, so the test needs no
    // window.
    panel.usageTick.onChange (false);
    EXPECT_EQ (consent.answer(), meter::UsageConsent::Answer::yes) << "no consent held: the tick writes nothing";

    panel.offerUsage (&consent);
    EXPECT_TRUE (panel.usageTick.on);
    EXPECT_EQ (panel.usageTick.label, text ("rowUsageData"));
    panel.usageTick.onChange (false);
    EXPECT_EQ (consent.answer(), meter::UsageConsent::Answer::no);
    // The consent is changed from outside the panel, and the tick has to follow without a
    // refresh() call.
    consent.setAllowed (true);
    EXPECT_TRUE (panel.usageTick.on);
}

// Compares red, green and blue separately and ignores alpha. With tolerance 8, channel values 100
// and 108 match, but 100 and 109 do not.
bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// The right and bottom edges are excluded, as in juce::Rectangle, and an empty area gives false.
bool anyNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (near (image.getPixelAt (x, y), colour, tolerance))
                return true;
    return false;
}

TEST_F (SetupPanelTest, PictureWithOneAiRowInEachState)
{
    TempHome home;
    const auto support = home.root / "Library" / "Application Support";
    // Made before the client files because the Cursor entry must name the registry's own program
    // path to count as entered.
    auto reg = registry (home.root);
    // Cursor entered, Codex found and not entered, Claude Desktop's file unreadable, Claude Code missing.
    TempHome::write (home.root / ".cursor" / "mcp.json",
                     "{\"mcpServers\": {\"vantrel\": {\"command\": \"" + reg->programPath().string() + "\", \"args\": [\"mcp\"]}}}");
    // The folder alone is enough for Codex to count as found; without an entry for the program its
    // tick gets no note.
    fs::create_directories (home.root / ".codex");
    // A folder stands where the settings file should be, so reading it as a file fails and the
    // error note appears.
    fs::create_directories (support / "Claude" / "claude_desktop_config.json" / "x");

    auto settings = settingsFile();
    meter::UsageConsent consent (*settings);
    consent.setAllowed (true);
    SetupPanel panel (desk, track, nullptr);
    panel.offerUsage (&consent);
    panel.offerAiClients (reg, {});
    // The full preferred height with both optional parts, so nothing is scrolled out of the
    // picture.
    panel.setSize (420, 746);

    auto& rows = *panel.aiClients;
    EXPECT_TRUE (rows.ticks[3]->on);
    EXPECT_EQ (rows.note (mcpclients::ClientId::claudeDesktop), text ("aiClientError"));
    EXPECT_EQ (rows.note (mcpclients::ClientId::claudeCode), text ("aiClientNotFound"));
    EXPECT_EQ (rows.note (mcpclients::ClientId::codex), "");

    // At scale 1 one pixel is one panel unit, so areas converted to panel coordinates can be used
    // directly on the image.
    const auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
    test_images::saveArtefact (image, "setup-panel.png");
    ASSERT_EQ (image.getWidth(), 420);
    ASSERT_EQ (image.getHeight(), 746);

    const auto inPanel = [&] (const juce::Component& c, juce::Rectangle<int> area) { return panel.getLocalArea (&c, area); };
    const auto cursorBox = inPanel (*rows.ticks[3], { 3, 6, 4, 4 });
    EXPECT_TRUE (anyNear (image, cursorBox, theme::kAccent, 8)) << "the entered client's tick is filled";
    EXPECT_TRUE (anyNear (image, inPanel (rows, rows.notes[1]), juce::Colour (desk::kRed), 40)) << "the red note";
    // Row 2 has no note, so red here would mean that the error colour had spread beyond row 1.
    EXPECT_FALSE (anyNear (image, inPanel (rows, rows.notes[2]), juce::Colour (desk::kRed), 40));
    const auto divider = inPanel (panel.body, panel.dividers.front());
    EXPECT_TRUE (near (image.getPixelAt (divider.getCentreX(), divider.getY()), theme::kEdge.brighter (0.3f), 4));
}

} // namespace
} // namespace orvello::vantrel
