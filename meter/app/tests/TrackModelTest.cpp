/*
 * Checks the state that TrackModel keeps and which changes it tells its listeners, then the
 * settings stored through KeptWaveView and UsageConsent, the words for wave views and the name
 * built by AppFace. The model tests attach a Counter and compare its totals, so a total covers all
 * calls made since the listener was added. The settings tests work on a real properties file that
 * is made anew for each of them.
 */
#include "meter/app/AppFace.h"
#include "meter/app/TrackModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <unistd.h>

namespace {

using namespace orvello;
using orvello::meter::TrackModel;

/** Counts every notification. */
struct Counter : TrackModel::Listener
{
    int track = 0, playhead = 0, service = 0, listening = 0, measuring = 0, wave = 0;
    void trackChanged() override { ++track; }
    void playheadMoved() override { ++playhead; }
    void serviceChosen() override { ++service; }
    void listeningChanged() override { ++listening; }
    void measuringChanged() override { ++measuring; }
    void waveViewChanged() override { ++wave; }
};

// Gives one verdict per service of the catalog, so the model finds a verdict whichever service is
// chosen.
Measured measuredOf(double seconds, const ServiceCatalog& catalog)
{
    Measured m;
    m.file = "/music/song.wav";
    m.report.seconds = seconds;
    for (const Service& s : catalog.services())
        m.verdicts.push_back({s.key, s.name, {}});
    return m;
}

// Built once, on the first call, and alive until the program ends, so the reference stays valid
// for every model made from it.
const ServiceCatalog& standard()
{
    static const ServiceCatalog catalog = ServiceCatalog::standard();
    return catalog;
}

TEST(TrackModel, ServiceChoice)
{
    TrackModel model(standard());
    EXPECT_EQ(model.chosenKey(), standard().services().front().key);
    Counter counter;
    model.addListener(&counter);
    // An unknown key is refused, while choosing the current service again succeeds; neither tells
    // the listeners.
    EXPECT_FALSE(model.chooseService("noSuchService"));
    EXPECT_TRUE(model.chooseService(model.chosenKey()));
    EXPECT_EQ(counter.service, 0);
    const std::string second = standard().services()[1].key;
    EXPECT_TRUE(model.chooseService(second));
    EXPECT_EQ(counter.service, 1);
    ASSERT_NE(model.chosenService(), nullptr);
    EXPECT_EQ(model.chosenService()->key, second);

    // With an empty catalog there is nothing to choose: the key is empty and the service null.
    const ServiceCatalog none({});
    TrackModel empty(none);
    EXPECT_EQ(empty.chosenKey(), "");
    EXPECT_FALSE(empty.chooseService(second));
    EXPECT_EQ(empty.chosenService(), nullptr);
}

TEST(TrackModel, PlayheadTrackAndVerdicts)
{
    TrackModel model(standard());
    Counter counter;
    model.addListener(&counter);
    // Without a track there is no length to move in, so the playhead stays at 0.
    model.setPlayhead(50);
    EXPECT_EQ(model.playhead(), 0);
    model.setTrack(measuredOf(120, standard()));
    struct Case { double in, out; };
    // Values are held between 0 and the length of 120 seconds. Infinity ends at 120 like any value
    // too large, and NaN, which no comparison would catch, becomes 0.
    for (const Case c : {Case{-3, 0}, Case{999, 120}, Case{60.5, 60.5}, Case{std::nan(""), 0},
                         Case{std::numeric_limits<double>::infinity(), 120}})
    {
        model.setPlayhead(c.in);
        EXPECT_EQ(model.playhead(), c.out) << c.in;
    }
    // Matches the six setPlayhead calls so far, among them 50 without a track and -3 at position
    // 0, which leave the value as it was.
    EXPECT_EQ(counter.playhead, 6);

    ASSERT_NE(model.chosenVerdict(), nullptr);
    EXPECT_EQ(model.chosenVerdict()->key, model.chosenKey());
    // A copy, because the calls below replace the track that the model holds.
    const Measured same = *model.track();
    model.setPartial(same);
    // The last case left the playhead at 120, so 0 shows that a partial result resets it.
    EXPECT_EQ(model.playhead(), 0);
    EXPECT_TRUE(model.partial());
    Measured partial = same;
    // A partial result has no verdicts yet, so the chosen service must give null rather than one
    // left from the previous track.
    partial.verdicts.clear();
    model.setPartial(partial);
    EXPECT_EQ(model.chosenVerdict(), nullptr);
    model.setPlayhead(30);
    model.setTrack(same);
    EXPECT_FALSE(model.partial());
    EXPECT_EQ(model.playhead(), 0);
    model.clear();
    model.clear();
    EXPECT_FALSE(model.track());
    EXPECT_EQ(model.chosenVerdict(), nullptr);
    // Two setTrack, two setPartial and two clear calls make six: clearing an already empty model
    // is told as well.
    EXPECT_EQ(counter.track, 6);
}

TEST(TrackModel, WaveViewMeasuringAndListening)
{
    TrackModel model(standard());
    Counter counter;
    model.addListener(&counter);
    EXPECT_EQ(model.waveView().method, 3);
    meter::WaveView view = model.waveView();
    // Setting an equal view tells nobody; a difference in one field is enough for a call.
    model.setWaveView(view);
    EXPECT_EQ(counter.wave, 0);
    view.to = 12.5;
    model.setWaveView(view);
    EXPECT_EQ(counter.wave, 1);

    model.setMeasuring("song.wav");
    // Unlike the wave view, the same name set again is told again.
    model.setMeasuring("song.wav");
    EXPECT_EQ(counter.measuring, 2);

    model.setListening(TrackModel::Listening::original);
    EXPECT_EQ(counter.listening, 0);
    model.setListening(TrackModel::Listening::asService);
    EXPECT_EQ(counter.listening, 1);
}

TEST(TrackModel, ListenerRemovedDuringACallIsNotCalledAgain)
{
    TrackModel model(standard());
    struct Remover : TrackModel::Listener
    {
        TrackModel* model = nullptr;
        TrackModel::Listener* victim = nullptr;
        void trackChanged() override { model->removeListener(victim); }
    } remover;
    Counter victim;
    remover.model = &model;
    remover.victim = &victim;
    // The remover is added first, so it runs before the victim and takes it off the list in the
    // middle of the notification. The victim's count stays 0 only if the model calls listeners in
    // the order they were added and tolerates a list that shrinks meanwhile.
    model.addListener(&remover);
    model.addListener(&victim);
    model.clear();
    EXPECT_EQ(victim.track, 0);
    // Removes the victim a second time, which must do no harm.
    model.clear();
    EXPECT_EQ(victim.track, 0);
}

/** A settings file in a scratch folder of this process. */
class Settings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Named by process alone, not by test: the tests of one process reuse the path, and
        // TearDown empties it between them.
        folder = std::filesystem::temp_directory_path() / ("vantrel-trackmodel-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        juce::PropertiesFile::Options options;
        file = std::make_unique<juce::PropertiesFile>(juce::File((folder / "test.settings").string()), options);
    }
    void TearDown() override
    {
        // The properties file saves pending changes when it is destroyed, so it has to go before
        // its folder does.
        file.reset();
        std::filesystem::remove_all(folder);
    }

    std::filesystem::path folder;
    std::unique_ptr<juce::PropertiesFile> file;
};

TEST_F(Settings, KeptWaveViewReadsBadValuesAsDefaults)
{
    EXPECT_TRUE(meter::sameWaveView(meter::KeptWaveView::read(*file), meter::defaultWaveView()));
    // Each value is judged by itself: 7 and -2 fall back to their defaults, while the valid colour
    // and channels beside them are kept.
    file->setValue("waveMethod", 7);
    file->setValue("waveScale", -2);
    file->setValue("waveColour", 1);
    file->setValue("waveChannels", 2);
    const meter::WaveView read = meter::KeptWaveView::read(*file);
    EXPECT_EQ(read.method, 3);
    EXPECT_EQ(read.scale, 0);
    EXPECT_EQ(read.colour, 1);
    EXPECT_EQ(read.channels, 2);

    int roundTrips = 0;
    // Runs through every valid combination, 4 * 6 * 2 * 3 = 144, which the count at the end
    // confirms.
    for (int method = 0; method < 4; ++method)
        for (int scale = 0; scale < 6; ++scale)
            for (int colour = 0; colour < 2; ++colour)
                for (int channels = 0; channels < 3; ++channels)
                {
                    meter::WaveView view;
                    view.method = method;
                    view.scale = scale;
                    view.colour = colour;
                    view.channels = channels;
                    // Marks and range are set away from their defaults to show that they are not
                    // stored: reading gives true and 0 again.
                    view.showMarks = false;
                    view.to = 9;
                    meter::KeptWaveView::write(*file, view);
                    const meter::WaveView back = meter::KeptWaveView::read(*file);
                    EXPECT_EQ(back.method, method);
                    EXPECT_EQ(back.scale, scale);
                    EXPECT_EQ(back.colour, colour);
                    EXPECT_EQ(back.channels, channels);
                    EXPECT_TRUE(back.showMarks);
                    EXPECT_EQ(back.to, 0);
                    ++roundTrips;
                }
    EXPECT_EQ(roundTrips, 144);
}

TEST_F(Settings, Words)
{
    EXPECT_EQ(meter::waveScaleWords(3), juce::String::fromUTF8("dB from \u221224"));
    EXPECT_EQ(meter::waveScaleWords(0), "whole wave");
    // The first number past the six scales, and 4 below the first past the four methods; both give
    // an empty text.
    EXPECT_EQ(meter::waveScaleWords(6), "");
    EXPECT_EQ(meter::waveMethodWords(2), "peaks + RMS");
    EXPECT_EQ(meter::waveMethodWords(4), "");
}

TEST_F(Settings, UsageConsentIsExactAndTellsOnlyChanges)
{
    meter::UsageConsent consent(*file);
    EXPECT_EQ(consent.answer(), meter::UsageConsent::Answer::notAsked);
    // The stored text must match exactly. With a capital it counts as not asked, so the first
    // setAllowed(true) below is still a change.
    file->setValue("usageData", "Yes");
    EXPECT_EQ(consent.answer(), meter::UsageConsent::Answer::notAsked);
    struct Told : meter::UsageConsent::Listener
    {
        int calls = 0;
        bool last = false;
        void consentChanged(bool allowed) override
        {
            ++calls;
            last = allowed;
        }
    } told;
    consent.addListener(&told);
    consent.setAllowed(true);
    consent.setAllowed(true);
    EXPECT_EQ(told.calls, 1);
    EXPECT_TRUE(told.last);
    EXPECT_EQ(consent.answer(), meter::UsageConsent::Answer::yes);
    consent.setAllowed(false);
    EXPECT_EQ(told.calls, 2);
    EXPECT_EQ(consent.answer(), meter::UsageConsent::Answer::no);
    // The file is there while the properties object is still open, so the answer has not waited
    // for the saving in TearDown.
    EXPECT_TRUE(juce::File((folder / "test.settings").string()).existsAsFile());
}

TEST(AppFace, NameMakesApostrophesTypographic)
{
    meter::AppFace face;
    // Maker and product are joined by a space, each with its apostrophe replaced. A display name,
    // once set, takes the place of both.
    face.card.makerName = "O'Brien";
    face.card.productName = "Meter's";
    EXPECT_EQ(face.nameOf(), "O\u2019Brien Meter\u2019s");
    face.displayName = "Mirrowen Vantrel";
    EXPECT_EQ(face.nameOf(), "Mirrowen Vantrel");
}

} // namespace
