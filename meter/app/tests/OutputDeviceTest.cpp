/*
 * Checks which output gets opened, at what rate and buffer size, and what is remembered of the
 * choice. The first two tests feed tables to the plain decision code; the others drive a whole
 * player over the fake sound system. There a test edits the shared system description, announces
 * the edit through the default-output updater or the device type, and pumps messages so that the
 * reaction can run. What a player keeps reaches the next one through the fixture's settings file,
 * which outlives the players of a test.
 */
#include "meter/app/DeviceFormat.h"
#include "meter/app/KeptDevice.h"
#include "meter/app/OutputChoice.h"
#include "meter/app/tests/MessagePump.h"
#include "meter/app/tests/PlayerFixture.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

namespace {

using namespace orvello;
using meter::OutputChoice;
using orvello::testing::FakeDeviceType;
using orvello::testing::PlayerTest;
using orvello::testing::pumpFor;
using orvello::testing::pumpUntil;

TEST(OutputChoiceTest, FollowsTheDefaultUnlessAnOutputIsWantedAndNeverRetriesARefusedOne)
{
    struct Step
    {
        const char* what;
        juce::String current, systemDefault;
        juce::StringArray outputs;
        // Empty when no switch is to be asked for.
        juce::String expected;
        /** What is open after a switch was asked; unused when the choice stays. */
        juce::String nowOpen;
        juce::String wanted;
    };
    struct Case
    {
        juce::String wanted;
        std::vector<Step> steps;
    };
    // The fourth case traces a refusal: Out B is asked for, nothing opens, and the next two steps,
    // with Out B still the default, expect no target. Once the default is Out C that one is tried,
    // and a return to Out B then counts as a new target. In the second case an Out B found open
    // beside an unchanged default Out A is taken as the user's pick.
    const Case cases[] = {
        {"Out B",
         {{"wanted output unplugged: the default", "", "Out A", {"Out A"}, "Out A", "Out A", ""}}},
        {"",
         {{"the player's own output", "Out A", "Out A", {"Out A", "Out B"}, "", "", ""},
          {"a panel pick while the old output exists", "Out B", "Out A", {"Out A", "Out B"}, "", "", "Out B"},
          {"kept when the default changes", "Out B", "Out C", {"Out A", "Out B", "Out C"}, "", "", "Out B"}}},
        {"",
         {{"open on the default", "Out A", "Out A", {"Out A", "Out B"}, "", "", ""},
          {"a new default, nothing wanted: followed", "Out A", "Out B", {"Out A", "Out B"}, "Out B", "Out B", ""}}},
        {"",
         {{"open on the default", "Out A", "Out A", {"Out A", "Out B"}, "", "", ""},
          {"a new default that refuses", "Out A", "Out B", {"Out A", "Out B"}, "Out B", "", ""},
          {"not retried", "", "Out B", {"Out A", "Out B"}, "", "", ""},
          {"nor on the next change", "", "Out B", {"Out A", "Out B", "Out C"}, "", "", ""},
          {"another default is tried", "", "Out C", {"Out A", "Out B", "Out C"}, "Out C", "Out C", ""},
          {"the refused one again, once the target moved", "Out C", "Out B", {"Out A", "Out B", "Out C"}, "Out B", "Out B", ""}}},
    };
    for (const auto& c : cases)
    {
        // One choice lives through all steps of a case, because a step depends on what earlier
        // ones left in it, such as a refused output.
        OutputChoice choice;
        choice.wanted = c.wanted;
        for (const auto& step : c.steps)
        {
            SCOPED_TRACE(step.what);
            const auto target = choice.next(step.current, step.systemDefault, step.outputs);
            EXPECT_EQ(target, step.expected);
            // The outcome is reported just for a switch that was asked for; an empty nowOpen then
            // stands for a refusal.
            if (target.isNotEmpty())
                choice.opened(target, step.nowOpen);
            EXPECT_EQ(choice.wanted, step.wanted);
        }
    }
}

TEST(DeviceFormatTest, TheBufferIsTheSmallestOfAtLeast1024ElseTheLargest)
{
    struct Case { juce::Array<int> sizes; int expected; };
    // The unsorted last row shows that the list's order does not matter: 2048 is the smallest that
    // reaches 1024 though 4096 comes first. An empty list gives 0.
    for (const auto& c : {Case {{64, 128, 256, 512, 1024, 2048}, 1024}, Case {{64, 256}, 256}, Case {{}, 0},
                          Case {{4096, 2048, 8192}, 2048}})
        EXPECT_EQ(meter::DeviceFormat::bufferOf(c.sizes), c.expected);
}

THREADED_TEST_F(PlayerTest, TheDeviceTakesAnOpenedFilesRateWhenItOffersIt)
{
    meter::Player& p = makePlayer();
    ASSERT_EQ(device().getCurrentSampleRate(), 48000.0);
    EXPECT_EQ(device().getCurrentBufferSizeSamples(), 1024);
    struct Case { double fileRate; double deviceRate; };
    // 22050 is not among the fake output's rates of 44100 and 48000, so the device stays at 48000;
    // the next two rows move it to 44100 and back.
    for (const Case c : {Case {22050.0, 48000.0}, Case {44100.0, 44100.0}, Case {48000.0, 48000.0}})
    {
        ASSERT_EQ(p.open(constant(std::to_string(int(c.fileRate)) + ".wav", 0.1f, 0.5, c.fileRate)), "");
        pumpFor(0.1);
        EXPECT_EQ(device().getCurrentSampleRate(), c.deviceRate) << c.fileRate;
        EXPECT_EQ(device().getCurrentBufferSizeSamples(), 1024);
    }
    // A desk's load leaves the device's rate alone.
    ASSERT_EQ(p.load(constant("44.wav", 0.1f, 0.5, 44100.0), 0.0, {}), "");
    // The loop left the device at 48000, so a switch to this file's 44100 would show; pumping
    // first gives a late one time to happen.
    pumpFor(0.1);
    EXPECT_EQ(device().getCurrentSampleRate(), 48000.0);
}

THREADED_TEST_F(PlayerTest, ANewDefaultIsFollowedAndARefusingOneIsNotRetried)
{
    system->outputs.push_back({"Out C"});
    system->outputs.back().refuses = true;
    meter::Player& p = makePlayer();
    ASSERT_EQ(device().getName(), "Out A");

    system->systemDefault = "Out B";
    // Editing the description notifies nobody, so the update is triggered by hand.
    p.defaultOutput().triggerAsyncUpdate();
    ASSERT_TRUE(pumpUntil([&] { return device().getName() == "Out B"; }));
    EXPECT_EQ(p.choice().wanted, "");

    system->systemDefault = "Out C";
    p.defaultOutput().triggerAsyncUpdate();
    // createDevice counts before the device is asked to open, so the refusal is looked for after
    // some more pumping.
    ASSERT_TRUE(pumpUntil([&] { return system->made["Out C"] == 1; }));
    pumpFor(0.2);
    EXPECT_EQ(p.choice().refused, "Out C");
    auto* type = dynamic_cast<FakeDeviceType*>(p.devices().getCurrentDeviceTypeObject());
    ASSERT_NE(type, nullptr);
    // A changed device list and another default update both arrive while Out C is still the
    // default; the count staying at 1 shows that neither made a second device for it.
    type->changed();
    p.defaultOutput().triggerAsyncUpdate();
    pumpFor(0.3);
    EXPECT_EQ(system->made["Out C"], 1);
}

THREADED_TEST_F(PlayerTest, APanelPickIsKeptThroughDefaultChangesAndOpensInTheNextPlayer)
{
    {
        meter::Player& p = makePlayer();
        auto setup = p.devices().getAudioDeviceSetup();
        setup.outputDeviceName = "Out B";
        // The true marks the setup as the user's own choice, which the device manager then
        // includes in its saved state.
        ASSERT_EQ(p.devices().setAudioDeviceSetup(setup, true), "");
        ASSERT_TRUE(pumpUntil([&] { return p.choice().wanted == "Out B"; }));
        system->outputs.push_back({"Out C"});
        system->systemDefault = "Out C";
        p.defaultOutput().triggerAsyncUpdate();
        pumpFor(0.2);
        EXPECT_EQ(device().getName(), "Out B");

        // A state without an output never replaces the kept one.
        setup.outputDeviceName = {};
        p.devices().setAudioDeviceSetup(setup, true);
        pumpFor(0.2);
    }
    // The player goes first, so the settings are read as it finally leaves them.
    player.reset();
    const auto kept = settingsFile().getXmlValue("audioDevice");
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->hasTagName("DEVICESETUP"));
    EXPECT_EQ(kept->getStringAttribute("audioOutputDeviceName"), "Out B");
    // Any further attribute fails here, so a rate or buffer size must not be kept along with the
    // output.
    for (int i = 0; i < kept->getNumAttributes(); ++i)
        EXPECT_TRUE(juce::StringArray({"deviceType", "audioOutputDeviceName", "audioDeviceOutChans"})
                        .contains(kept->getAttributeName(i)))
            << kept->getAttributeName(i);

    // With Out A as the default, Out B can be open in the new player only through the kept state.
    system->systemDefault = "Out A";
    meter::Player& next = makePlayer();
    EXPECT_EQ(device().getName(), "Out B");
    EXPECT_EQ(next.choice().wanted, "Out B");
}

THREADED_TEST_F(PlayerTest, AnUnpluggedWantedOutputGivesWayToTheDefault)
{
    {
        makePlayer();
        auto setup = player->devices().getAudioDeviceSetup();
        setup.outputDeviceName = "Out B";
        ASSERT_EQ(player->devices().setAudioDeviceSetup(setup, true), "");
        pumpFor(0.1);
    }
    // makePlayer destroys the first player before building this one, so Out B comes back from the
    // settings as the wanted output.
    meter::Player& p = makePlayer();
    ASSERT_EQ(device().getName(), "Out B");
    ASSERT_EQ(p.choice().wanted, "Out B");
    // Index 1 is Out B in the fixture's list. The open device holds its own copy of the
    // description, so erasing the entry leaves it intact.
    system->outputs.erase(system->outputs.begin() + 1);
    dynamic_cast<FakeDeviceType*>(p.devices().getCurrentDeviceTypeObject())->changed();
    // The current device is read directly because there may be none for a moment, which device()
    // would report as a failure.
    ASSERT_TRUE(pumpUntil([&] {
        auto* d = p.devices().getCurrentAudioDevice();
        return d != nullptr && d->getName() == "Out A" && p.choice().wanted.isEmpty();
    }));
}

THREADED_TEST_F(PlayerTest, AForeignOrUnreadableKeptStateIsIgnored)
{
    // The rows are a foreign tag naming an existing output, text that is not XML, and the right
    // tag naming an output that does not exist.
    for (const juce::String stored : {juce::String("<OTHER audioOutputDeviceName=\"Out B\"/>"), juce::String("not xml <"),
                                      juce::String("<DEVICESETUP audioOutputDeviceName=\"Gone\"/>")})
    {
        SCOPED_TRACE(stored);
        settingsFile().setValue("audioDevice", stored);
        meter::Player& p = makePlayer();
        ASSERT_NE(p.devices().getCurrentAudioDevice(), nullptr);
        EXPECT_EQ(device().getName(), "Out A");
        EXPECT_EQ(p.choice().wanted, "");
        // Without this the old player would end inside the next makePlayer, after the next value
        // is stored, and could write over it.
        player.reset();
    }
}

} // namespace
