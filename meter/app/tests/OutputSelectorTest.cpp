/*
 * Drives the output panel through its combo boxes and compares its lists, layout and messages with
 * the fake sound system's state. A pick notifies the box's handlers at once, and messages are then
 * pumped before the result is read from the player's device manager and the panel. One test also
 * leaves a picture of the panel in the artefacts folder, and the last shows the panel inside a
 * dialog.
 */
#include "meter/app/OutputSelector.h"
#include "meter/app/tests/MessagePump.h"
#include "meter/app/tests/PlayerFixture.h"
#include "meter/view/ConfirmDialog.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

namespace {

using namespace orvello;
using meter::OutputSelector;
using orvello::testing::PlayerTest;
using orvello::testing::pumpFor;

juce::StringArray itemsOf(juce::ComboBox& box)
{
    juce::StringArray items;
    for (int i = 0; i < box.getNumItems(); ++i)
        items.add(box.getItemText(i));
    return items;
}

// Picks by visible text and takes the id from the item, as ids need not equal indexes. The
// synchronous notification runs the box's handlers before this returns; a text that is not in the
// list changes nothing.
void choose(juce::ComboBox& box, const juce::String& text)
{
    for (int i = 0; i < box.getNumItems(); ++i)
        if (box.getItemText(i) == text)
            box.setSelectedId(box.getItemId(i), juce::sendNotificationSync);
}

TEST(OutputSelectorTest, APairOfChannelsDropsTheWordsTheSecondShares)
{
    struct Case { const char* first; const char* second; const char* expected; };
    for (const Case c : {Case {"Speaker L", "Speaker R", "Speaker L + R"}, Case {"Out 1", "Out 2", "Out 1 + 2"},
                         Case {"Line 10", "Line 11", "Line 10 + 11"}, Case {"Left", "Right", "Left + Right"},
                         Case {"out1", "OUT2", "out1 + OUT2"}, Case {"Main Out Left ", "MAIN OUT Right", "Main Out Left + Right"}})
        EXPECT_EQ(OutputSelector::pairName(c.first, c.second), c.expected) << c.first;
}

THREADED_TEST_F(PlayerTest, TheOutputPanelShowsOutputsChannelPairsAndAnOpeningError)
{
    system->outputs = {{"Speakers"}, {"Interface"}, {"Broken"}};
    system->outputs[0].channels = {"Speaker L", "Speaker R"};
    system->outputs[1].channels = {"Out 1", "Out 2", "Out 3"};
    system->outputs[2].refuses = true;
    system->systemDefault = "Speakers";
    meter::Player& p = makePlayer();

    // A local, so it is destroyed before TearDown resets the player whose device manager it was
    // given.
    OutputSelector selector(p.devices(), 520);
    EXPECT_FALSE(selector.typeBox().isVisible());
    // Two rows of 30, a box 24 high with 6 below it; the hidden type row takes no space.
    EXPECT_EQ(selector.getHeight(), 60);
    EXPECT_EQ(selector.outputBox().getBounds(), juce::Rectangle<int>(182, 0, 312, 24));
    EXPECT_EQ(selector.channelsBox().getBounds(), juce::Rectangle<int>(182, 30, 312, 24));
    // 176 and a gap of 6 make the 182 at which the boxes start. Hidden labels are skipped.
    for (auto* child : selector.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child); label != nullptr && label->isVisible())
            EXPECT_EQ(label->getWidth(), 176) << label->getText();
    EXPECT_EQ(itemsOf(selector.outputBox()), juce::StringArray({"Speakers", "Interface", "Broken"}));
    EXPECT_EQ(selector.outputBox().getText(), "Speakers");
    EXPECT_EQ(itemsOf(selector.channelsBox()), juce::StringArray({"Speaker L + R"}));
    EXPECT_EQ(selector.channelsBox().getSelectedId(), 1);

    const juce::File artefacts(juce::String(VANTREL_BINARY_DIR) + "/artefacts");
    // Tests run side by side: another may make the folder first, which counts as made.
    artefacts.createDirectory();
    ASSERT_TRUE(artefacts.isDirectory());
    // Drawn over the window's background, as the dialog shows it.
    juce::Image picture(juce::Image::ARGB, selector.getWidth(), selector.getHeight(), true);
    {
        // The graphics context ends with this block, so drawing is finished before the image is
        // encoded.
        juce::Graphics g(picture);
        g.fillAll(selector.getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
        selector.paintEntireComponent(g, false);
    }
    juce::FileOutputStream png(artefacts.getChildFile("output-panel.png"));
    // The stream opens an existing file at its end, so a picture from an earlier run is cut away
    // before writing.
    png.setPosition(0);
    png.truncate();
    ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(picture, png));

    choose(selector.outputBox(), "Interface");
    pumpFor(0.2);
    EXPECT_EQ(p.devices().getCurrentAudioDevice()->getName(), "Interface");
    // Three channels make one pair and a single one left over.
    EXPECT_EQ(itemsOf(selector.channelsBox()), juce::StringArray({"Out 1 + 2", "Out 3"}));
    EXPECT_FALSE(selector.message().isVisible());

    choose(selector.channelsBox(), "Out 3");
    pumpFor(0.2);
    // 4 is bit 2 alone, the third channel, so bits 0 and 1 of the earlier pair are cleared.
    EXPECT_EQ(p.devices().getAudioDeviceSetup().outputChannels.toInteger(), 4);
    EXPECT_EQ(selector.channelsBox().getText(), "Out 3");

    choose(selector.outputBox(), "Broken");
    pumpFor(0.2);
    EXPECT_TRUE(selector.message().isVisible());
    // The second line is the text that FakeDevice::open returned, passed through to the panel.
    EXPECT_EQ(selector.message().getText(),
              "Error when trying to open audio device!\nthe fake output Broken refuses to open");
    // The message adds 54 below the two rows: its height of 48 and a gap of 6.
    EXPECT_EQ(selector.getHeight(), 60 + 54);
    EXPECT_EQ(selector.message().getBounds(), juce::Rectangle<int>(182, 60, 312, 48));
}

THREADED_TEST_F(PlayerTest, SeveralDeviceTypesShowTheTypeRow)
{
    // Both types share one system and so list the same outputs; the type's name is what tells them
    // apart.
    auto shared = system;
    player = std::make_unique<meter::Player>(settingsFile(), [shared](juce::OwnedArray<juce::AudioIODeviceType>& list) {
        list.add(new orvello::testing::FakeDeviceType(shared, "Fake"));
        list.add(new orvello::testing::FakeDeviceType(shared, "Other"));
    });
    OutputSelector selector(player->devices(), 520);
    EXPECT_TRUE(selector.typeBox().isVisible());
    EXPECT_EQ(itemsOf(selector.typeBox()), juce::StringArray({"Fake", "Other"}));
    EXPECT_EQ(selector.typeBox().getText(), "Fake");
    // The type row adds 30 to the 60 of a panel with one type.
    EXPECT_EQ(selector.getHeight(), 90);
    choose(selector.typeBox(), "Other");
    pumpFor(0.2);
    EXPECT_EQ(player->devices().getCurrentAudioDeviceType(), "Other");
}

THREADED_TEST_F(PlayerTest, TheOutputPanelShowsInTheDialogWhichOwnsIt)
{
    meter::Player& p = makePlayer();
    // Declared before the dialog, so the host outlives it.
    juce::Component host;
    host.setSize(900, 700);
    meter::ConfirmDialog dialog;
    meter::showOutputPanel(dialog, host, p.devices());
    EXPECT_EQ(dialog.shown().title, "Output");
    // The pointer is borrowed from the dialog and is not used after putAway.
    auto* selector = dynamic_cast<OutputSelector*>(dialog.panelShown());
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->outputBox().getText(), "Out A");
    EXPECT_EQ(selector->getHeight(), 60);
    dialog.putAway();
}

} // namespace
