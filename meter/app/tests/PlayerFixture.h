#pragma once

#include "meter/app/Player.h"
#include "meter/app/tests/FakeDevices.h"

#include "measure/files/MasterFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <unistd.h>

namespace orvello::testing {

/** A player over a fake sound system, with its settings and generated files in a folder of
    the test's own. */
class PlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path()
            / ("vantrel-player-" + std::to_string(::getpid()) + "-"
               + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        system->outputs = {{"Out A"}, {"Out B"}};
        system->systemDefault = "Out A";
    }
    void TearDown() override
    {
        player.reset();
        settings.reset();
        std::filesystem::remove_all(folder);
    }

    juce::PropertiesFile& settingsFile()
    {
        if (settings == nullptr)
        {
            juce::PropertiesFile::Options options;
            options.storageFormat = juce::PropertiesFile::storeAsXML;
            settings = std::make_unique<juce::PropertiesFile>(juce::File((folder / "test.settings").string()), options);
        }
        return *settings;
    }

    meter::Player& makePlayer()
    {
        player.reset();
        auto shared = system;
        player = std::make_unique<meter::Player>(settingsFile(), [shared](juce::OwnedArray<juce::AudioIODeviceType>& list) {
            list.add(new FakeDeviceType(shared));
        });
        return *player;
    }

    FakeDevice& device()
    {
        auto* d = dynamic_cast<FakeDevice*>(player->devices().getCurrentAudioDevice());
        EXPECT_NE(d, nullptr);
        return *d;
    }

    /** A stereo WAV of a constant level. */
    juce::File constant(const std::string& name, float level, double seconds, double rate = 48000.0)
    {
        const auto frames = static_cast<std::size_t>(seconds * rate);
        vantrel::files::Channels channels(2, std::vector<float>(frames, level));
        const juce::File file((folder / name).string());
        EXPECT_EQ(vantrel::files::write(file, channels, rate, {vantrel::files::Format::wav, 24}), "");
        return file;
    }

    /** Runs the device for `frames` frames, faster than real time: before each block both decks
        are given the time to read ahead, as they have when the device runs in real time. */
    void play(int frames)
    {
        device().run(frames, [this] {
            player->deck(0).waitReady(5000);
            player->deck(1).waitReady(5000);
        });
    }

    /** Plays A (+0.5) for half a second, then hears B (-0.5) from there and runs 1024 frames of
        the fade; answers A's deck, or -1 when no fade runs. */
    int midFade(meter::Player& p)
    {
        if (p.open(constant("a.wav", 0.5f, 3.0)).isNotEmpty())
            return -1;
        p.playPause();
        play(24000);
        const int deckA = p.current();
        if (p.load(constant("b.wav", -0.5f, 3.0), -1.0, meter::VoiceState {}).isNotEmpty())
            return -1;
        play(1024);
        return p.crossfade().fading() ? deckA : -1;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    std::filesystem::path folder;
    std::shared_ptr<FakeSystem> system = std::make_shared<FakeSystem>();
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<meter::Player> player;
};

} // namespace orvello::testing
