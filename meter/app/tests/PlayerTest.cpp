/*
 * Plays generated constant-level files through the player's two decks and checks the captured
 * samples, positions and deck states. In the fade tests file A is +0.5 and B is -0.5, so a
 * sample's value tells how far the crossfade has come. Playback advances by the blocks a test
 * runs, not by the clock, while posted work happens when the test pumps messages. One test has no
 * output device at all, and the last renders the crossfade directly.
 */
#include "meter/app/Player.h"
#include "meter/app/tests/AllocationCounter.h"
#include "meter/app/tests/MessagePump.h"
#include "meter/app/tests/PlayerFixture.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace orvello;
using meter::Player;
using meter::VoiceState;
using orvello::testing::PlayerTest;
using orvello::testing::pumpUntil;

THREADED_TEST_F(PlayerTest, HearingWhilePlayingFadesLinearlyOverFiftyMillisecondsFromWhereTheOldFileWas)
{
    Player& p = makePlayer();
    const auto a = constant("a.wav", 0.5f, 4.0), b = constant("b.wav", -0.5f, 4.0);
    ASSERT_EQ(p.open(a), "");
    ASSERT_EQ(device().getCurrentSampleRate(), 48000.0);
    p.playPause();
    // Whole blocks of 1024 run, so 48000 frames become 47 blocks or 48128 frames, about 1.003 s,
    // which the tolerance below allows.
    play(48000);
    const int deckA = p.current();
    const double whereA = p.deck(deckA).transport().getCurrentPosition();
    EXPECT_NEAR(whereA, 1.0, 0.05);

    // The position -1.0 asks for the place where the old file is.
    ASSERT_EQ(p.load(b, -1.0, VoiceState {}), "");
    EXPECT_NE(p.current(), deckA);
    EXPECT_TRUE(p.crossfade().fading());
    // Emptied so that index 0 is the first frame of the fade.
    device().played.clear();
    play(3072);
    // 50 ms at 48000 Hz are 2400 frames. Between A's 0.5 and B's -0.5 the mix is 0.5 - g with g =
    // (k + 1) / 2400: at k = 599, g is 0.25 and so is the sample.
    const auto& out = device().played[0];
    // The new deck's voice starts from its emptied delay, so the first samples are A's alone.
    for (int k = 200; k < 2400; k += 100)
        EXPECT_NEAR(out[static_cast<std::size_t>(k)], 0.5 - (k + 1) / 2400.0, 0.01) << k;
    EXPECT_NEAR(out[1200], 0.0, 0.01);
    // Three blocks give 3072 samples, so the last 672 lie past the fade and must be B alone.
    for (std::size_t k = 2400; k < out.size(); ++k)
        ASSERT_NEAR(out[k], -0.5, 0.01) << k;
    // Both decks ran through the fade; the new one from where the old one was.
    const double movedA = p.deck(deckA).transport().getCurrentPosition() - whereA;
    // B is measured from A's old position too, so the check below holds only if B started near
    // there.
    const double movedB = p.active().transport().getCurrentPosition() - whereA;
    // 3072 frames are 0.064 s, more than twice the tolerance, so a deck that stood still would
    // fail.
    EXPECT_NEAR(movedA, 3072 / 48000.0, 0.03);
    EXPECT_NEAR(movedB, 3072 / 48000.0, 0.03);

    play(1024);
    // Unloading the old deck may wait for a message, hence the pumping.
    ASSERT_TRUE(pumpUntil([&] { return !p.deck(deckA).loaded(); }));
    EXPECT_FALSE(p.crossfade().fading());
    EXPECT_TRUE(p.active().loaded());
}

THREADED_TEST_F(PlayerTest, ASecondHearWithinAFadeTurnsBackToTheDeckFadingOut)
{
    Player& p = makePlayer();
    const int deckA = midFade(p);
    // midFade answers -1 when it could not get a fade going.
    ASSERT_GE(deckA, 0);
    // The fade stands at 1024 of its 2400 frames when this third file arrives.
    ASSERT_EQ(p.load(constant("c.wav", 0.25f, 3.0), -1.0, VoiceState {}), "");
    EXPECT_EQ(p.current(), deckA);
    EXPECT_EQ(p.crossfade().chosen(), deckA);
    device().played.clear();
    play(4096);
    const auto& out = device().played[0];
    // Turning back takes no longer than a full fade: from frame 2400 on the third file is heard
    // alone.
    for (std::size_t k = 2400; k < out.size(); ++k)
        ASSERT_NEAR(out[k], 0.25, 0.01) << k;
    // Decks are numbered 0 and 1, so 1 - deckA is the other one, which held B.
    ASSERT_TRUE(pumpUntil([&] { return !p.deck(1 - deckA).loaded(); }));
}

THREADED_TEST_F(PlayerTest, HearingWhilePausedSwitchesAtOnceWithoutStarting)
{
    Player& p = makePlayer();
    ASSERT_EQ(p.open(constant("a.wav", 0.5f, 2.0)), "");
    const int deckA = p.current();
    ASSERT_EQ(p.load(constant("b.wav", -0.5f, 2.0), 1.0, VoiceState {-3.0, true, true}), "");
    EXPECT_NE(p.current(), deckA);
    // The test has run no block and pumped no message since load, so the old deck must be empty by
    // the time that call returns.
    EXPECT_FALSE(p.deck(deckA).loaded());
    EXPECT_FALSE(p.crossfade().fading());
    EXPECT_FALSE(p.active().transport().isPlaying());
    EXPECT_NEAR(p.active().transport().getCurrentPosition(), 1.0, 1e-3);
    EXPECT_EQ(p.active().voice().wanted().gainDb, -3.0);
    // A position that is no number keeps the active deck's.
    ASSERT_EQ(p.load(constant("c.wav", 0.1f, 2.0), std::numeric_limits<double>::infinity(), VoiceState {}), "");
    EXPECT_NEAR(p.active().transport().getCurrentPosition(), 1.0, 1e-3);
    play(4096);
    for (float s : device().played[0])
        ASSERT_EQ(s, 0.0f);
}

THREADED_TEST_F(PlayerTest, TransportCallsStayWithinTheFile)
{
    Player& p = makePlayer();
    ASSERT_EQ(p.open(constant("ten.wav", 0.25f, 10.0)), "");
    auto& transport = p.active().transport();
    ASSERT_NEAR(transport.getLengthInSeconds(), 10.0, 1e-3);

    struct Case { double from; double skip; double to; };
    // Skips are clamped to the file's 10 s: 2 - 5 gives 0 and 7 + 5 gives 10, while 4 + 1.5 stays
    // 5.5. A skip that is no number leaves the position at 3.
    for (const Case c : {Case {2.0, -5.0, 0.0}, Case {7.0, 5.0, 10.0}, Case {4.0, 1.5, 5.5},
                         Case {3.0, std::numeric_limits<double>::quiet_NaN(), 3.0}})
    {
        p.seek(c.from);
        p.skip(c.skip);
        EXPECT_NEAR(transport.getCurrentPosition(), c.to, 1e-3) << c.from << " " << c.skip;
    }
    p.seek(4.0);
    // An infinite target is ignored, while the finite one below 0 that follows is moved to 0.
    p.seek(std::numeric_limits<double>::infinity());
    EXPECT_NEAR(transport.getCurrentPosition(), 4.0, 1e-3);
    p.seek(-3.0);
    EXPECT_NEAR(transport.getCurrentPosition(), 0.0, 1e-3);

    // Within 0.01 s of the end, playing starts again from 0.
    p.seek(10.0 - 0.005);
    p.playPause();
    EXPECT_TRUE(transport.isPlaying());
    // No block has run since playPause, so the position is still the one playing restarted from.
    EXPECT_NEAR(transport.getCurrentPosition(), 0.0, 1e-3);
}

THREADED_TEST_F(PlayerTest, StopDuringAFadeUnloadsTheIdleDeckAndRewinds)
{
    Player& p = makePlayer();
    const int deckA = midFade(p);
    ASSERT_GE(deckA, 0);
    // Stopping cuts the fade short: the deck fading out must be empty on return, with no further
    // block to finish it.
    p.stop();
    EXPECT_FALSE(p.deck(deckA).loaded());
    EXPECT_TRUE(p.active().loaded());
    EXPECT_FALSE(p.active().transport().isPlaying());
    EXPECT_EQ(p.active().transport().getCurrentPosition(), 0.0);

    p.eject();
    EXPECT_FALSE(p.deck(0).loaded());
    EXPECT_FALSE(p.deck(1).loaded());
    // With both decks empty there is nothing to start.
    p.playPause();
    EXPECT_FALSE(p.active().transport().isPlaying());
}

THREADED_TEST_F(PlayerTest, AnUnreadableFileLeavesThePlayerAsItWas)
{
    Player& p = makePlayer();
    ASSERT_EQ(p.open(constant("a.wav", 0.5f, 1.0)), "");
    const juce::File junk((folder / "junk.wav").string());
    ASSERT_TRUE(junk.replaceWithText("not audio at all"));
    const int before = p.current();
    EXPECT_EQ(p.open(junk), "the player cannot read junk.wav");
    EXPECT_EQ(p.load(junk, 0.0, VoiceState {}), "the player cannot read junk.wav");
    // A refused file must not cost the player its deck: the same one stays current and loaded.
    EXPECT_EQ(p.current(), before);
    EXPECT_TRUE(p.active().loaded());
}

THREADED_TEST_F(PlayerTest, WithoutAnyDeviceThePlayerStaysSilentAndItsFadeNeverEnds)
{
    // Cleared before the player is made, so it finds no output to open.
    system->outputs.clear();
    Player& p = makePlayer();
    EXPECT_EQ(p.devices().getCurrentAudioDevice(), nullptr);
    EXPECT_FALSE(p.hasOutput());
    ASSERT_EQ(p.open(constant("a.wav", 0.5f, 1.0)), "");
    // Play does not start without an output: nothing would be heard and the playhead would stand.
    p.playPause();
    EXPECT_FALSE(p.active().transport().isPlaying());
    ASSERT_EQ(p.load(constant("b.wav", 0.5f, 1.0), -1.0, VoiceState {}), "");
    EXPECT_FALSE(p.crossfade().fading()) << "a paused player switches decks at once";

    // A deck that was playing when its output went: the fade to the next file never ends.
    p.active().transport().start();
    ASSERT_EQ(p.load(constant("c.wav", 0.5f, 1.0), -1.0, VoiceState {}), "");
    EXPECT_TRUE(p.crossfade().fading());
    // Ten times the fade's 50 ms pass, but no device runs blocks, so the fade does not advance and
    // the old deck stays loaded.
    orvello::testing::pumpFor(0.5);
    EXPECT_TRUE(p.deck(1 - p.current()).loaded());
}

/** Two decks over generated files, rendered by the test without a device. */
class CrossfadeTest : public PlayerTest
{
};

THREADED_TEST_F(CrossfadeTest, AFadeKeepsExtraChannelsSilentAndAllocatesNothing)
{
    // Declared before the decks that are given it, so it still exists when they are destroyed.
    juce::TimeSliceThread thread("test read-ahead");
    thread.startThread();
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    meter::Deck deck0(thread), deck1(thread);
    meter::Crossfade fade(deck0, deck1);
    fade.prepareToPlay(512, 48000.0);
    deck0.load(std::unique_ptr<juce::AudioFormatReader>(formats.createReaderFor(constant("a.wav", 0.5f, 2.0))), 0.0, {});
    deck1.load(std::unique_ptr<juce::AudioFormatReader>(formats.createReaderFor(constant("b.wav", -0.5f, 2.0))), 0.0, {});
    deck0.transport().start();
    deck1.transport().start();
    // Blocks are rendered here faster than real time, so both decks are first given time to read
    // ahead.
    deck0.waitReady(5000);
    deck1.waitReady(5000);

    juce::AudioBuffer<float> buffer(3, 512);
    auto block = [&] {
        buffer.clear();
        // The fill replaces the cleared samples, so silence found in the third channel must have
        // been written by the fade.
        for (int ch = 0; ch < 3; ++ch)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(ch), 0.75f, 512);
        const juce::AudioSourceChannelInfo info(&buffer, 0, 512);
        fade.getNextAudioBlock(info);
    };
    // One block runs before the fade and before counting, so whatever a first block may set up is
    // not counted.
    block();
    fade.hear(1, true, true);
    // Starts at a value the check below rejects, in case the middle is never read.
    float middle = 1.0f;
    {
        orvello::testing::AllocationCounter counter;
        // 8 blocks are 4096 frames, enough for the fade's 2400, which end within the fifth.
        for (int i = 0; i < 8; ++i)
        {
            block();
            for (int s = 0; s < 512; ++s)
                ASSERT_EQ(buffer.getSample(2, s), 0.0f);
            // Block 2 covers frames 1024 to 1535 of the fade, so its sample 176 is frame 1200,
            // halfway, where 0.5 and -0.5 cancel.
            if (i == 2)
                middle = buffer.getSample(0, 1200 - 1024);
        }
        EXPECT_EQ(counter.count(), 0);
    }
    EXPECT_NEAR(middle, 0.0f, 0.02f);
    EXPECT_FALSE(fade.fading());
    EXPECT_NEAR(buffer.getSample(0, 511), -0.5f, 1e-3);
    // The decks are unloaded while their read-ahead thread still runs; the thread is stopped last.
    fade.releaseResources();
    deck0.unload();
    deck1.unload();
    thread.stopThread(2000);
}

} // namespace
