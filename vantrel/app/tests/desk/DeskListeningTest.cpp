/*
 * Checks what the desk decides to play, without any audio: desklisten::wanted() picks the file and
 * gain from the active master and the track, and order() adds where to start, or returns nothing
 * if the player already has it right. The Listen fixture holds the Desk and TrackModel that both
 * functions read; load() fills the track and master() adds masters to the desk. Loudness values
 * are whole numbers, so the matching gains can be worked out by hand.
 */
#include "vantrel/app/desk/DeskListening.h"

#include <gtest/gtest.h>

#include <utility>

using namespace orvello;
using namespace orvello::vantrel;

namespace
{
ServiceCatalog const& services()
{
    // Static, so the reference handed to the track model outlives the fixtures.
    static ServiceCatalog const catalogue = ServiceCatalog::standard();
    return catalogue;
}

// No such file is created; juce::File compares by path, which is enough here.
juce::File const kSource{"/music/Song.wav"};

struct Listen : ::testing::Test
{
    Desk desk;
    meter::TrackModel track{services()};

    void load(double integrated)
    {
        Measured m;
        m.file = kSource.getFullPathName().toStdString();
        m.report.sampleRate = 44100;
        m.report.channels = 2;
        m.report.seconds = 60;
        m.report.integrated = integrated;
        m.report.truePeak = -1.0;
        track.setTrack(std::move(m));
    }

    /** A master at a loudness; done unless said otherwise. */
    int master(double integrated, bool done = true)
    {
        // The loudness is stored only for a finished master; a running one stays without a
        // measurement, so its argument has no effect. The number is returned so that tests can
        // look the master up again with find().
        auto& m = desk.add("spotify", "Spotify", 0);
        m.file = juce::File("/music/Vantrel/Song/#" + juce::String(m.number) + " Spotify.wav");
        m.state = code(done ? MasterState::done : MasterState::running);
        if (done)
        {
            m.measured = Measured{};
            m.measured->report.integrated = integrated;
            m.measured->report.truePeak = -1.0;
        }
        return m.number;
    }
};
} // namespace

TEST_F(Listen, TheHeardFileAndGainFollowTheActiveMaster)
{
    load(-14.0);
    int const loud = master(-8.0);
    int const running = master(-9.0, false);

    auto heard = desklisten::wanted(desk, track);
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->file, kSource);
    EXPECT_DOUBLE_EQ(heard->gainDb, 0.0) << "the original as it is";

    desk.setActive(loud);
    heard = desklisten::wanted(desk, track);
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->file, desk.find(loud)->file);
    EXPECT_NEAR(heard->gainDb, -6.0, 1e-9) << "matched: -8 LUFS turned down to the original's -14";

    // Written straight to the field, without going through setActive().
    desk.active = running;
    EXPECT_FALSE(desklisten::wanted(desk, track)) << "a master not done is not heard";

    desk.active = 0;
    track.clear();
    EXPECT_FALSE(desklisten::wanted(desk, track));
}

TEST_F(Listen, ASwitchStartsAtTheCueOrThePlayheadLessThePreRoll)
{
    load(-14.0);
    master(-8.0);
    int const third = master(-10.0);
    struct Case
    {
        Desk::OnSwitch onSwitch;
        double cue;
        int preRoll;
        double playhead;
        double start;
    };
    Case const cases[] = {
        {Desk::OnSwitch::cue, 12.0, 3, 30.0, 9.0},
        {Desk::OnSwitch::cue, 2.0, 3, 30.0, 0.0},
        {Desk::OnSwitch::follow, 12.0, 0, 30.0, -1.0},
        {Desk::OnSwitch::follow, 12.0, 5, 3.0, 0.0},
    };
    for (auto const& c : cases)
    {
        desk.setActive(third);
        desk.setOnSwitch(c.onSwitch);
        desk.setCue(c.cue, false);
        desk.setPreRoll(c.preRoll);
        track.setPlayhead(c.playhead);
        // The true argument says a switch has just happened, which brings the cue, playhead and
        // pre-roll into play. The gain is the original's -14 less this master's -10, so -4.
        auto const order = desklisten::order(desk, track, true, {});
        ASSERT_TRUE(order);
        EXPECT_EQ(order->heard.file, desk.find(third)->file);
        EXPECT_NEAR(order->heard.gainDb, -4.0, 1e-9);
        EXPECT_DOUBLE_EQ(order->start, c.start) << c.cue << " " << c.preRoll;
    }
}

TEST_F(Listen, WithoutASwitchOnlyAChangeIsSentAndThePositionKept)
{
    load(-14.0);
    int const loud = master(-8.0);
    desk.setActive(loud);
    desk.setOnSwitch(Desk::OnSwitch::cue);
    desk.setCue(12.0, false);
    // What the player is already playing: -14 - (-8) is exactly -6, so it equals what wanted()
    // works out.
    desklisten::Heard const now{desk.find(loud)->file, -6.0};

    EXPECT_FALSE(desklisten::order(desk, track, false, now)) << "same file and gain: nothing";

    // Only the file differs here, and only the gain in the next order. The cue at 12 is ignored
    // both times, since no switch took place: -1 keeps the position.
    auto order = desklisten::order(desk, track, false, {kSource, -6.0});
    ASSERT_TRUE(order);
    EXPECT_EQ(order->start, -1.0);
    order = desklisten::order(desk, track, false, {now.file, -6.000001});
    ASSERT_TRUE(order) << "gains compare exactly";
    EXPECT_EQ(order->start, -1.0);

    desk.setListening(Listening::asIs);
    order = desklisten::order(desk, track, false, now);
    ASSERT_TRUE(order) << "a new listening mode re-sends the gain";
    EXPECT_DOUBLE_EQ(order->heard.gainDb, 0.0);
    EXPECT_EQ(order->start, -1.0);
}
