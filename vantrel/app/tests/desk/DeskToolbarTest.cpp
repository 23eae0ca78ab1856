/*
 * Checks the desk's toolbar and its pills by changing the desk or the track model and then reading
 * what the bar shows: texts, tips, glyphs, states and bounds. Nothing tells the bar directly about
 * such a change; it has to hear of it from the models or from the shared phrasebook. Clicks are
 * sent to a bar standing on the screen, with the message loop pumped until the hook or the desk
 * shows the effect. Looks are judged by painting into an image and sampling pixels. Expected texts
 * are English unless a test sets another language.
 */
#include "vantrel/app/desk/DeskToolbar.h"
#include "vantrel/app/panels/TargetLook.h"
#include "meter/view/Caret.h"

#include "vantrel/app/runner/MasterFileWork.h"
#include "vantrel/app/tests/fixtures/Clicks.h"
#include "vantrel/app/tests/fixtures/DeskWordsTest.h"
#include "vantrel/app/tests/fixtures/RunnerFixtures.h"
#include "vantrel/app/tests/fixtures/TestFolders.h"
#include "vantrel/app/tests/fixtures/TestImages.h"

#include "appkit/chrome/tests/GuiTestSupport.h"
#include "measure/ServiceCatalog.h"
#include "measure/picture/Theme.h"
#include "meter/i18n/Phrasebook.h"
#include "targets/TargetMenu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace orvello::vantrel
{
namespace
{

namespace gui = korvane::appkit::testing;
namespace theme = meter::theme;
using test_clicks::clickUntil;
using test_words::utf8;

// The variable exists only so that the call runs during static initialisation, before the tests
// start. Googletest takes ownership of the environment, so nothing here deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new gui::GuiEnvironment);

// Built on first use and kept until the program ends, so the track model of each fixture is handed
// the same catalogue.
ServiceCatalog const& services()
{
    static ServiceCatalog const catalogue = ServiceCatalog::standard();
    return catalogue;
}

// No audio is read: the report is filled by hand with a length, which drives the clock texts, and
// a loudness, which drives the listen tip. Passing no loudness leaves the integrated value empty.
Measured measuredTrack(double seconds, std::optional<double> lufs = -14.0)
{
    Measured m;
    m.file = "/music/Song.flac";
    m.report.sampleRate = 44100;
    m.report.channels = 2;
    m.report.seconds = seconds;
    m.report.integrated = lufs;
    m.report.truePeak = -1.0;
    return m;
}

Master& doneMaster(Desk& desk, std::string const& key, double lufs)
{
    Master& m = desk.add(key, key, 0);
    m.state = code(MasterState::done);
    m.measured = measuredTrack(204.6, lufs);
    // Writing the fields tells nobody, so moved() is called for the listeners, such as a toolbar
    // already built on this desk.
    desk.moved(m.number);
    return m;
}

struct ToolbarTest : test_words::DeskWordsTest
{
    // The phrasebook is shared by the whole process. Without this a test that ends in Russian or
    // German would change the texts the next one expects.
    void TearDown() override { i18n::Phrasebook::shared().setLanguage(i18n::Lang::en); }

    Desk desk;
    meter::TrackModel track{services()};
};

// The bytes are an en dash in UTF-8, with a space on either side.
juce::String const dash = utf8(" \xe2\x80\x93 ");

TEST(ClockTexts, WholeSecondsDecimalsAndTheWidestSpan)
{
    struct Case
    {
        int decimals;
        double seconds;
        char const* text;
    };
    // Whole seconds are cut, not rounded: 754.9 is 12:34.9 and shows 12:34. Yet 59.9999999 shows
    // 1:00, so a value a hair below a full second is taken as that second. Hours appear only
    // without decimals: 3723 is 1:02:03, while 4503.2 with one decimal stays at 75:03.2. Negative
    // times show as zero.
    for (Case const c : std::initializer_list<Case>{{0, 5, "0:05"},
                                                    {0, 754.9, "12:34"},
                                                    {0, 3723, "1:02:03"},
                                                    {0, -3, "0:00"},
                                                    {0, 59.9999999, "1:00"},
                                                    {1, 4503.2, "75:03.2"},
                                                    {1, 65.3, "1:05.3"},
                                                    {2, 2.47, "0:02.47"},
                                                    {2, 65.25, "1:05.25"},
                                                    {2, 69.25, "1:09.25"},
                                                    {2, -1, "0:00.00"}})
        EXPECT_EQ(clockText(c.decimals, c.seconds), juce::String(c.text)) << c.decimals << " " << c.seconds;
    EXPECT_EQ(clockText(3725.0), juce::String("1:02:05"));

    // The widest text has an 8 for each digit, with as many minute digits as the track's length
    // needs: 204.6 s is 3 minutes and gets one, 4503.2 s is 75 minutes and gets two.
    EXPECT_EQ(widestSpan(204.6, dash, 2), utf8("8:88.88 \xe2\x80\x93 8:88.88"));
    EXPECT_EQ(widestSpan(204.6, dash, 0), utf8("8:88 \xe2\x80\x93 8:88"));
    EXPECT_EQ(widestSpan(4503.2, dash, 1), utf8("88:88.8 \xe2\x80\x93 88:88.8"));
}

TEST_F(ToolbarTest, TheSpanTextFollowsTheTrackAndTheSpan)
{
    DeskToolbar bar(desk, track, nullptr);
    EXPECT_EQ(bar.zoomPill.text, "0:00" + dash + "0:00");
    EXPECT_FALSE(bar.masterPill.isEnabled());
    EXPECT_FALSE(bar.playPill.isEnabled());
    EXPECT_FALSE(bar.zoomPill.canZoomOut);

    // A partial measurement is not enough: the pills stay disabled until the full track is set.
    track.setPartial(measuredTrack(204.6));
    EXPECT_FALSE(bar.masterPill.isEnabled());
    EXPECT_FALSE(bar.playPill.isEnabled());

    track.setTrack(measuredTrack(204.6));
    EXPECT_TRUE(bar.masterPill.isEnabled());
    EXPECT_TRUE(bar.playPill.isEnabled());
    // 204.6 s is 3:24.6 and shows here as 3:25, so the end of the span is rounded, where
    // clockText() on its own would cut it to 3:24.
    EXPECT_EQ(bar.zoomPill.text, "0:00" + dash + "3:25");
    // The widest text allows for two decimals even while none are shown, so the pill already has
    // the room a closer zoom will need.
    EXPECT_EQ(bar.zoomPill.widest, utf8("8:88.88 \xe2\x80\x93 8:88.88"));

    struct Case
    {
        double seconds, from, to;
        char const* text;
    };
    // The decimals follow the length in view: 4 s shows two, 30 s and 16.8 s show one, 90 s shows
    // none.
    for (Case const c : std::initializer_list<Case>{{204.6, 65.25, 69.25, "1:05.25 \xe2\x80\x93 1:09.25"},
                                                    {204.6, 10, 40, "0:10.0 \xe2\x80\x93 0:40.0"},
                                                    {204.6, 10, 100, "0:10 \xe2\x80\x93 1:40"},
                                                    {5000, 4503.2, 4520, "75:03.2 \xe2\x80\x93 75:20.0"}})
    {
        track.setTrack(measuredTrack(c.seconds));
        // The desk holds its span as fractions of the track, so the seconds are divided by the
        // length: 10 s of 204.6 s is about 0.049.
        desk.setSpan(c.from / c.seconds, c.to / c.seconds);
        EXPECT_EQ(bar.zoomPill.text, utf8(c.text)) << c.from;
        EXPECT_TRUE(bar.zoomPill.canZoomOut);
    }
}

TEST_F(ToolbarTest, TheListenTipRoundsTheHeardGainToATenth)
{
    DeskToolbar bar(desk, track, nullptr);
    desk.setListening(static_cast<Listening>(2));
    // Without a track there is no loudness to work from, so the tip falls back to its general
    // sentence.
    EXPECT_EQ(bar.listenTip(), "Spotify: every master and the original play as Spotify plays them");
    EXPECT_EQ(bar.listenPill.getTooltip(), bar.listenTip());

    track.setTrack(measuredTrack(204.6, -20.0));
    struct Case
    {
        double lufs;
        char const* tip;
    };
    // The gain is rounded before the wording is chosen. Against a level of -14, a master at -13.96
    // is 0.04 dB too loud, which rounds to 0.0 and reads as its own level; at -13.94 the 0.06 dB
    // rounds to 0.1.
    for (Case const c : std::initializer_list<Case>{{-13.96, "Spotify: this master plays at its own level"},
                                                    {-13.94, "Spotify: this master plays 0.1 dB quieter"},
                                                    {-12.0, "Spotify: this master plays 2.0 dB quieter"}})
    {
        // Each case starts from an empty desk, so the master just added is the only one.
        desk.clear();
        desk.setListening(static_cast<Listening>(2));
        desk.setActive(doneMaster(desk, "spotify", c.lufs).number);
        EXPECT_EQ(bar.listenTip(), juce::String(c.tip)) << c.lufs;
    }

    desk.setActive(0);
    track.setTrack(measuredTrack(204.6, -13.0));
    EXPECT_EQ(bar.listenTip(), "Spotify: the original plays 1.0 dB quieter");
    // A partial measurement carries a loudness here too, but the tip does not use it and goes back
    // to the general sentence.
    track.setPartial(measuredTrack(204.6, -13.0));
    EXPECT_EQ(bar.listenTip(), "Spotify: every master and the original play as Spotify plays them");

    desk.setListening(Listening::matched);
    EXPECT_EQ(bar.listenTip(), "Every master plays at the original's loudness, so you hear the difference, not the level");
    EXPECT_EQ(bar.listenPill.glyph, meter::Pill::equal);
    desk.setListening(Listening::asIs);
    EXPECT_EQ(bar.listenPill.glyph, meter::Pill::notEqual);
}

TEST_F(ToolbarTest, TheListenMenuHoldsNineItemsAndChoosingOneSetsTheListening)
{
    DeskToolbar bar(desk, track, nullptr);
    juce::PopupMenu menu = bar.listenMenu();
    std::vector<juce::String> texts;
    std::vector<bool> ticked;
    int separatorBefore = -1;
    // Keeps the item's own action, so the choice can be made below without opening the menu on the
    // screen.
    std::function<void()> tidal;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        auto& item = it.getItem();
        if (item.isSeparator)
        {
            // The count of texts so far is the number of items above the separator; 2 means it
            // stands between the two general choices and the services.
            separatorBefore = static_cast<int>(texts.size());
            continue;
        }
        texts.push_back(item.text);
        ticked.push_back(item.isTicked);
        EXPECT_NE(item.image, nullptr);
        if (item.text == "Tidal")
            tidal = item.action;
    }
    // Must hold before the texts are indexed below, hence an assertion that ends the test.
    ASSERT_EQ(texts.size(), 9u);
    EXPECT_EQ(texts[0], "Matched loudness");
    EXPECT_EQ(texts[1], "No normalization");
    EXPECT_EQ(texts[2], "Spotify");
    EXPECT_EQ(separatorBefore, 2);
    EXPECT_TRUE(ticked[0]);
    // Together with the tick on the first item this proves that no other item is ticked.
    EXPECT_EQ(std::count(ticked.begin(), ticked.end(), true), 1);

    ASSERT_TRUE(tidal);
    tidal();
    EXPECT_EQ(static_cast<int>(desk.view().listening), 6);
    EXPECT_EQ(bar.listenPill.glyph, 28);
}

TEST_F(ToolbarTest, TheModesTextTakesThePluralOfTheLanguage)
{
    struct Case
    {
        i18n::Lang lang;
        int n;
        char const* key;
    };
    // The Slavic languages look at the last digits: in Russian 21 takes the form of one, but 11 is
    // an exception and takes the form of many; Polish has 12 as many and 23 as few. Czech goes by
    // the whole number, with 4 as few and 5 as many. Romanian changes between 19 and 20. English
    // and German have a single plural.
    for (Case const c : std::initializer_list<Case>{{i18n::Lang::ru, 3, "modesFew"},
                                                    {i18n::Lang::ru, 21, "modesOne"},
                                                    {i18n::Lang::ru, 11, "modesMany"},
                                                    {i18n::Lang::uk, 22, "modesFew"},
                                                    {i18n::Lang::pl, 12, "modesMany"},
                                                    {i18n::Lang::pl, 23, "modesFew"},
                                                    {i18n::Lang::cs, 4, "modesFew"},
                                                    {i18n::Lang::cs, 5, "modesMany"},
                                                    {i18n::Lang::ro, 19, "modesFew"},
                                                    {i18n::Lang::ro, 20, "modesMany"},
                                                    {i18n::Lang::en, 2, "modesMany"},
                                                    {i18n::Lang::de, 3, "modesMany"}})
    {
        i18n::Phrasebook::shared().setLanguage(c.lang);
        // modesKey() is static and takes only the number; the language comes from the shared
        // phrasebook set on the line above. The comparison is by characters, not by pointer.
        EXPECT_STREQ(DeskToolbar::modesKey(c.n), c.key) << static_cast<int>(c.lang) << " " << c.n;
    }

    // Every key of the menu, in menu order: enough to wish for 21 modes.
    std::vector<std::string> all;
    for (auto const* groups : {&TargetMenu::of().groups, &TargetMenu::of().more})
        for (auto const& group : *groups)
            for (auto const& row : group.rows)
                all.push_back(row.key);
    // The ranges below reach to begin() + 21, which would run past the end of a shorter list.
    ASSERT_GE(all.size(), 21u);

    DeskToolbar bar(desk, track, nullptr);
    i18n::Phrasebook::shared().setLanguage(i18n::Lang::ru);
    desk.setWishes({all.begin(), all.begin() + 21});
    EXPECT_EQ(bar.masterPill.text, utf8("21 режим"));
    desk.setWishes({all.begin(), all.begin() + 3});
    EXPECT_EQ(bar.masterPill.text, utf8("3 режима"));
    desk.setWishes({all.begin(), all.begin() + 11});
    EXPECT_EQ(bar.masterPill.text, utf8("11 режимов"));
    // The pill has one ink for each wish, in the order of the wishes.
    EXPECT_EQ(bar.masterPill.inks.size(), 11u);
    EXPECT_EQ(bar.masterPill.inks.front(), targetInk(all.front()));

    i18n::Phrasebook::shared().setLanguage(i18n::Lang::en);
    desk.setWishes({});
    EXPECT_EQ(bar.masterPill.text, "Modes");
    EXPECT_TRUE(bar.masterPill.inks.empty());
    // A single wish shows its own name in place of a count, followed by the character when that is
    // warm.
    desk.setWishes({"curve4Dense"});
    desk.setCharacter(Character::warm);
    EXPECT_TRUE(bar.masterPill.text.endsWith(" Warm")) << bar.masterPill.text;
    // The desk is still warm here, yet this mode shows its name alone: the character is not added
    // to each mode.
    desk.setWishes({"club"});
    EXPECT_EQ(bar.masterPill.text, "Club / DJ");
}

TEST_F(ToolbarTest, TheGoStateCountsUnmadeWishesAndABatchsProgress)
{
    DeskToolbar bar(desk, track, nullptr);
    // A new desk starts with three wishes and no masters, so all three are left to make.
    ASSERT_EQ(desk.wishes.size(), 3u);
    EXPECT_EQ(bar.masterPill.state, MasterPill::State::ready);
    EXPECT_EQ(bar.masterPill.count, 3);

    int const first = desk.add("curve4Clean", "a", 0).number;
    int const second = desk.add("curve4Dense", "b", 0).number;
    // Inside this loop bar is the progress figure and hides the toolbar of the same name.
    for (auto const [n, bar] : {std::pair{first, 0.2}, std::pair{second, 0.5}})
    {
        desk.find(n)->state = 1;
        desk.find(n)->progress.bar = bar;
    }
    // One moved() is enough for both masters, because the pill works out the whole batch again:
    // (0.2 + 0.5) / 2 = 0.35.
    desk.moved(first);
    EXPECT_EQ(bar.masterPill.state, MasterPill::State::making);
    EXPECT_DOUBLE_EQ(bar.masterPill.progress, 0.35);

    // A master in state 3 stays in the batch and counts as a full 1 while the other goes on: (1 +
    // 0.5) / 2 = 0.75. If it dropped out, the bar would jump back to 0.5.
    desk.find(first)->state = 3;
    desk.moved(first);
    EXPECT_EQ(bar.masterPill.state, MasterPill::State::making);
    EXPECT_DOUBLE_EQ(bar.masterPill.progress, 0.75);

    desk.find(second)->state = 4;
    desk.moved(second);
    // With no master of the batch still at work the batch is forgotten, so the next one starts its
    // average afresh.
    EXPECT_TRUE(bar.making.empty());
    // The third wish still has no master.
    EXPECT_EQ(bar.masterPill.state, MasterPill::State::ready);
    EXPECT_EQ(bar.masterPill.count, desk.unmade());
}

TEST_F(ToolbarTest, RealClicksReachTheHooks)
{
    track.setTrack(measuredTrack(204.6));
    DeskToolbar bar(desk, track, nullptr);
    // The bar is laid out before it goes on the screen, since the click points below come from the
    // bounds of its pills.
    bar.setSize(1280, bar.heightFor(1280));
    int go = 0, stop = 0, modes = 0, play = 0, setup = 0, notes = 0, masters = 0;
    std::vector<double> zooms;
    bar.onGo = [&] { ++go; };
    bar.onStop = [&] { ++stop; };
    bar.onModes = [&] { ++modes; };
    bar.onPlay = [&] { ++play; };
    bar.onSetup = [&] { ++setup; };
    bar.onNotes = [&] { ++notes; };
    bar.onMasters = [&] { ++masters; };
    bar.onZoom = [&](double f) { zooms.push_back(f); };
    gui::OnScreen screen(bar);
    gui::pump();

    // Each click waits until it has done what it should; one that should do nothing has no
    // condition and is pumped once.
    auto click = [&](juce::Component& c, juce::Point<float> at, std::function<bool()> const& done = {}) {
        // The point is given within the pill, and the screen wants it within the bar, so the
        // pill's position is added.
        auto const p = c.getBounds().getPosition().toFloat() + at;
        if (done)
        {
            EXPECT_TRUE(clickUntil(screen, p, done)) << "the click at " << p.toString() << " did nothing in time";
            return;
        }
        screen.move(p);
        screen.press(p);
        screen.release(p);
        gui::pump();
    };
    auto const goAt = bar.masterPill.goArea().getCentre().toFloat();
    click(bar.masterPill, goAt, [&] { return go > 0; });
    EXPECT_EQ(go, 1);
    // A point near the left end lies outside the GO area and belongs to the modes part.
    click(bar.masterPill, {20, 17}, [&] { return modes > 0; });
    EXPECT_EQ(modes, 1);

    desk.add("curve4Clean", "a", 0).state = 1;
    // The state was written directly, so the desk is asked to tell its listeners; only then does
    // the same spot turn from GO into stop.
    desk.reshaped();
    click(bar.masterPill, goAt, [&] { return stop > 0; });
    EXPECT_EQ(stop, 1);
    desk.clear();
    desk.setWishes({});
    EXPECT_EQ(bar.masterPill.state, MasterPill::State::allMade);
    // With nothing left to make, the GO area opens the modes, and the go count stays at 1.
    click(bar.masterPill, goAt, [&] { return modes > 1; });
    EXPECT_EQ(modes, 2);
    EXPECT_EQ(go, 1);

    click(bar.playPill, {15, 15}, [&] { return play > 0; });
    click(bar.setupPill, {15, 15}, [&] { return setup > 0; });
    click(bar.notesPill, {15, 15}, [&] { return notes > 0; });
    click(bar.blocksPill, {10, 15}, [&] { return masters > 0; });
    // Each of the four waits needs its own counter above 0, so a sum of 4 means that no click was
    // reported twice.
    EXPECT_EQ(play + setup + notes + masters, 4);
    // There is no hook for the drawer: the bar changes the desk's view itself, and the pill lights
    // up from that change.
    bool const drawer = desk.view().drawerOpen;
    click(bar.measurementsPill, {15, 15}, [&] { return desk.view().drawerOpen != drawer; });
    EXPECT_EQ(desk.view().drawerOpen, !drawer);
    EXPECT_EQ(bar.measurementsPill.on, !drawer);

    // The whole track in view: zooming out and the whole track are deaf, zooming in works.
    auto const zoomed = [&](size_t count) { return std::function<bool()>([&zooms, count] { return zooms.size() >= count; }); };
    ASSERT_FALSE(bar.zoomPill.canZoomOut);
    click(bar.zoomPill, bar.zoomPill.boxOf(ZoomPill::Part::zoomOut).getCentre());
    click(bar.zoomPill, bar.zoomPill.boxOf(ZoomPill::Part::whole).getCentre());
    click(bar.zoomPill, bar.zoomPill.boxOf(ZoomPill::Part::zoomIn).getCentre(), zoomed(1));
    EXPECT_EQ(zooms, std::vector<double>{2.0});
    desk.setSpan(0.25, 0.5);
    ASSERT_TRUE(bar.zoomPill.canZoomOut);
    click(bar.zoomPill, bar.zoomPill.boxOf(ZoomPill::Part::zoomOut).getCentre(), zoomed(2));
    click(bar.zoomPill, bar.zoomPill.boxOf(ZoomPill::Part::whole).getCentre(), zoomed(3));
    click(bar.zoomPill, bar.zoomPill.boxOf(ZoomPill::Part::span).getCentre());
    // Zooming in sends 2.0, zooming out 0.5 and the whole track 0.0, while a click on the span
    // text sends nothing. Desk::zoomAbout() ignores a factor of 0, so whoever handles the hook has
    // to treat 0.0 as a case of its own.
    EXPECT_EQ(zooms, (std::vector<double>{2.0, 0.5, 0.0}));

    // A disabled pill ignores clicks.
    track.clear();
    click(bar.masterPill, goAt);
    EXPECT_EQ(modes, 2);
}

TEST(ZoomPillLook, WithTheWholeTrackInViewTheOutSignsAreDimmedAndShowNoHover)
{
    useDeskWords();
    ZoomPill pill;
    pill.setText(utf8("0:00 \xe2\x80\x93 3:25"), utf8("8:88 \xe2\x80\x93 8:88"));
    pill.setWidest(utf8("8:88.88 \xe2\x80\x93 8:88.88"));
    pill.setSize(pill.preferredWidth(), 30);
    // The 90 px are the two signs, 24 + 24, the gap of 2, the whole-track button of 30, and 10 px
    // more for the span than its text measures.
    EXPECT_EQ(pill.preferredWidth(),
              static_cast<int>(std::ceil(ZoomPill::spanWidth(utf8("8:88.88 \xe2\x80\x93 8:88.88")))) + 90);
    // Left to right: the sign 24 px, the span, the sign 24 px, 2 px, the whole-track button 30 px.
    auto const out = pill.boxOf(ZoomPill::Part::zoomOut);
    auto const in = pill.boxOf(ZoomPill::Part::zoomIn);
    auto const whole = pill.boxOf(ZoomPill::Part::whole);
    EXPECT_EQ(out.getWidth(), 24.0f);
    EXPECT_EQ(in.getWidth(), 24.0f);
    EXPECT_EQ(whole.getWidth(), 30.0f);
    EXPECT_EQ(whole.getX() - in.getRight(), 2.0f);
    EXPECT_EQ(pill.boxOf(ZoomPill::Part::span).getX(), out.getRight());
    EXPECT_EQ(pill.partAt(in.getTopLeft()), ZoomPill::Part::zoomIn);
    // The right and bottom edges no longer belong to a box, so its bottom right corner hits
    // nothing, while the top left corner does.
    EXPECT_EQ(pill.partAt(whole.getBottomRight()), ZoomPill::Part::none);

    auto brightest = [&](juce::Rectangle<float> box) {
        // The image starts fully transparent, so the greatest alpha found in a box shows how
        // strongly the pill painted there.
        juce::Image image(juce::Image::ARGB, pill.getWidth(), 30, true);
        {
            // The inner scope ends the Graphics, and with it the drawing, before pixels are read.
            juce::Graphics g(image);
            pill.paintEntireComponent(g, true);
        }
        float alpha = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = static_cast<int>(box.getX()); x < static_cast<int>(box.getRight()); ++x)
                alpha = std::max(alpha, image.getPixelAt(x, y).getFloatAlpha());
        return alpha;
    };
    // The hover is set by hand, with no mouse involved. A dimmed sign must stay near half strength
    // even then, or it would look as if it could be clicked.
    pill.hover = ZoomPill::Part::zoomOut;
    EXPECT_LE(brightest(out), 0.51f);
    pill.hover = ZoomPill::Part::whole;
    EXPECT_LE(brightest(whole), 0.51f);
    EXPECT_GT(brightest(in), 0.9f);
    pill.setCanZoomOut(true);
    EXPECT_GT(brightest(whole), 0.9f);
    EXPECT_EQ(pill.getTooltip(), "The whole track");

    // Narrower than its content: the signs shrink and the span has no room.
    pill.setSize(20, 30);
    EXPECT_EQ(pill.boxOf(ZoomPill::Part::whole).getWidth(), 20.0f);
    EXPECT_EQ(pill.boxOf(ZoomPill::Part::span).getWidth(), 0.0f);
}

TEST_F(ToolbarTest, TheHeightPillsLightTheSettingInForce)
{
    BlockHeights heights(desk);
    heights.setSize(62, 30);
    EXPECT_EQ(heights.fitPill.getX(), 0);
    // Two pills of 30 px with 2 px between them fill the width of 62.
    EXPECT_EQ(heights.evenPill.getX(), 32);
    struct Case
    {
        int least;
        bool fixed, fit, even;
    };
    // Any height that is not fixed lights the fit pill, 120 as well as 66. A fixed height lights
    // the even pill only at 250; at 300 neither is lit.
    for (Case const c : std::initializer_list<Case>{
             {66, false, true, false}, {120, false, true, false}, {250, true, false, true}, {300, true, false, false}})
    {
        desk.setLeastHeight(c.least, c.fixed, false);
        EXPECT_EQ(heights.fitPill.on, c.fit) << c.least;
        EXPECT_EQ(heights.evenPill.on, c.even) << c.least;
    }
    gui::OnScreen screen(heights);
    // 47 and 15 are the middles of the two pills. The order matters, because the wait is for the
    // height to change: from the 300 left by the last case to 250, then to 66.
    for (auto const [x, least, fixed] : {std::tuple{47.0f, 250, true}, std::tuple{15.0f, 66, false}})
    {
        auto const before = desk.view().leastHeight;
        EXPECT_TRUE(clickUntil(screen, juce::Point<float>{x, 15}, [&] { return desk.view().leastHeight != before; }));
        EXPECT_EQ(desk.view().leastHeight, least);
        EXPECT_EQ(desk.view().fixedHeight, fixed);
    }
    EXPECT_EQ(heights.fitPill.getTooltip(), "Fit to height");
}

TEST_F(ToolbarTest, RowsFollowTheWidthAndOneRowGivesUpSpacingThenTheZoom)
{
    track.setTrack(measuredTrack(204.6));
    DeskToolbar bar(desk, track, nullptr);
    // The widths are asked of the pills themselves, so the limits below hold whatever the font
    // measures.
    int const L = bar.listenPill.preferredWidth(30);
    int const S = bar.blocksPill.preferredWidth(30);
    int const Z = bar.zoomPill.preferredWidth();
    int const M = bar.masterWidth();
    int const F = bar.fileWidth();
    int const base = L + Z + S + M;
    struct Case
    {
        int width, height;
    };
    // Each limit is tried at the exact width and one pixel below. 28 is the two outer margins of
    // 14. Sharing the row with the file line costs its own width and 298 - 277 = 21 px, as much as
    // a divider with its space on both sides.
    for (Case const c : std::initializer_list<Case>{{base + F + 298 + 28, 48},
                                                    {base + F + 298 + 27, 96},
                                                    {base + 277 + 28, 96},
                                                    {base + 277 + 27, 144}})
        EXPECT_EQ(bar.heightFor(c.width), c.height) << c.width;

    bar.setSize(1280, bar.heightFor(1280));
    ASSERT_EQ(bar.lines, 1);
    // A row is 48 high, so a pill of 30 starts at 9, the master pill of 34 at 7, and the file line
    // of 26 at 11.
    EXPECT_EQ(bar.playPill.getBounds(), juce::Rectangle<int>(14, 9, 30, 30));
    EXPECT_EQ(bar.zoomPill.getX(), 48);
    EXPECT_EQ(bar.listenPill.getX(), 48 + Z + 21);
    EXPECT_EQ(bar.heights.getX(), bar.blocksPill.getRight() + 21);
    // The right side is laid out from the margin inwards: 1280 - 14 - 30 = 1236, then 34 less for
    // each pill and its gap, giving 1202 and 1168.
    EXPECT_EQ(bar.setupPill.getBounds(), juce::Rectangle<int>(1236, 9, 30, 30));
    EXPECT_EQ(bar.measurementsPill.getX(), 1202);
    EXPECT_EQ(bar.notesPill.getX(), 1168);
    EXPECT_EQ(bar.masterPill.getBounds(), juce::Rectangle<int>(1168 - 21 - M, 7, M, 34));
    ASSERT_EQ(bar.dividers.size(), 4u);
    EXPECT_EQ(bar.dividers[0], juce::Rectangle<int>(48 + Z + 10, 15, 1, 18));
    EXPECT_EQ(bar.fileLine.getY(), 11);
    // Both widths are counted from the margin of 14, not from the edge of the bar; 1266 is 1280 -
    // 14.
    EXPECT_EQ(bar.leftWidth(bar.spacing), bar.heights.getRight() - 14);
    EXPECT_EQ(bar.rightWidth(bar.spacing), 1266 - bar.masterPill.getX());

    int const two = base + 277 + 28;
    bar.setSize(two, bar.heightFor(two));
    EXPECT_EQ(bar.lines, 2);
    EXPECT_EQ(bar.fileLine.getBounds(), juce::Rectangle<int>(14, 59, two - 28, 26));
    bar.setSize(two - 1, bar.heightFor(two - 1));
    // In three rows the right-hand group moves to the second, at 48 + 9 = 57, and the file line to
    // the third, at 96 + 11 = 107.
    EXPECT_EQ(bar.lines, 3);
    EXPECT_EQ(bar.setupPill.getY(), 57);
    EXPECT_EQ(bar.fileLine.getY(), 107);

    // Full screen offered takes room on the right.
    bar.showFullScreen(true, false);
    EXPECT_TRUE(bar.enterFullScreen.isVisible());
    EXPECT_FALSE(bar.leaveFullScreen.isVisible());
    // The width that just held one row a moment ago now needs two, because the extra button takes
    // its share.
    EXPECT_EQ(bar.heightFor(base + F + 298 + 28), 96);
    bar.showFullScreen(false, false);

    bar.setLayout(DeskToolbar::Layout::oneRow);
    EXPECT_FALSE(bar.fileLine.isVisible());
    // With the zoom the spacing never needs to shrink: the zoom goes first, then the margins and
    // the gaps of the row without it.
    int const bare = base - Z + 6 * 10 + 3 * 4 + 201;
    struct Fit
    {
        int width;
        bool zoom;
        int gap, margin;
    };
    // The margins shrink first and together, so a single missing pixel takes all six from 10 to 9,
    // and 36 missing pixels bring them to their least, 4. Then the three gaps follow: 37 missing
    // makes them 3, and 40 makes them 2. At 100 missing both stay at their least values.
    for (Fit const f : std::initializer_list<Fit>{{base + 277, true, 4, 10},
                                                  {base + 276, false, 4, 10},
                                                  {bare, false, 4, 10},
                                                  {bare - 1, false, 4, 9},
                                                  {bare - 36, false, 4, 4},
                                                  {bare - 37, false, 3, 4},
                                                  {bare - 40, false, 2, 4},
                                                  {bare - 100, false, 2, 4}})
    {
        auto const s = bar.fitting(f.width);
        EXPECT_EQ(s.withZoom, f.zoom) << f.width;
        EXPECT_EQ(s.gap, f.gap) << f.width;
        EXPECT_EQ(s.margin, f.margin) << f.width;
    }
    bar.setSize(base + 276, 40);
    EXPECT_FALSE(bar.zoomPill.isVisible());
    // In one row the height is 40 whatever the width, and the play pill starts at the very left,
    // centred at (40 - 30) / 2 = 5.
    EXPECT_EQ(bar.heightFor(2000), 40);
    EXPECT_EQ(bar.playPill.getBounds(), juce::Rectangle<int>(0, 5, 30, 30));
}

TEST_F(ToolbarTest, PicturesOfTheToolbarAtThreeWidthsAndInOneRow)
{
    track.setTrack(measuredTrack(204.6));
    // The note is added before the bar exists, so the filled glyph shows that the constructor
    // reads the desk as it stands.
    desk.notes.add(std::nullopt, "mix notes", 1);
    DeskToolbar bar(desk, track, nullptr);
    EXPECT_EQ(bar.notesPill.glyph, meter::Pill::notesFilled);
    EXPECT_EQ(bar.blocksPill.text, "1/1");
    bar.setPlaying(true);
    EXPECT_EQ(bar.playPill.glyph, meter::Pill::pause);
    EXPECT_EQ(bar.playPill.getTooltip(), utf8("Pause  ( Space )  \xc2\xb7  Esc: stop and back to the start"));

    auto picture = [&](int width, int height, std::string const& name) {
        bar.setSize(width, height);
        juce::Image image(juce::Image::ARGB, width, height, true);
        {
            juce::Graphics g(image);
            // The ground is painted first, so that the translucent divider has the same backing as
            // the expected colour below.
            g.fillAll(theme::kGround);
            bar.paintEntireComponent(g, true);
        }
        // Saved before the pixels are checked, so the picture is there to look at when a check
        // does not hold.
        test_images::saveArtefact(image, name);
        // The first divider is drawn in the muted colour at 0.3.
        auto const d = bar.dividers.front();
        auto const px = image.getPixelAt(d.getX(), d.getCentreY());
        auto const expected = theme::kGround.overlaidWith(theme::kMuted.withAlpha(0.3f));
        // Blending rounds each channel, so a difference of 2 is allowed.
        EXPECT_NEAR(px.getRed(), expected.getRed(), 2) << name;
        EXPECT_NEAR(px.getBlue(), expected.getBlue(), 2) << name;
    };
    for (int const width : {1280, 900, 600})
        picture(width, bar.heightFor(width), "desk-toolbar-" + std::to_string(width) + ".png");
    bar.setLayout(DeskToolbar::Layout::oneRow);
    picture(900, 40, "desk-toolbar-one-row.png");
}

TEST_F(ToolbarTest, AChangeOfLanguageRetextsTipsAndTheModes)
{
    DeskToolbar bar(desk, track, nullptr);
    bar.setPlaying(true);
    EXPECT_EQ(bar.blocksPill.getTooltip(), "Which blocks are shown");
    EXPECT_EQ(bar.masterPill.text, "3 modes");
    // Nothing on the desk or the track changes here: the bar has to renew its texts on the change
    // of language alone.
    i18n::Phrasebook::shared().setLanguage(i18n::Lang::de);
    // The literal is split because a hex escape takes in as many hex digits as follow, and the c
    // of the next letters is one.
    EXPECT_EQ(bar.blocksPill.getTooltip(), utf8("Welche Bl\xc3\xb6" "cke gezeigt werden"));
    EXPECT_EQ(bar.setupPill.getTooltip().upToFirstOccurrenceOf(":", false, false), "Einstellungen");
    EXPECT_EQ(bar.masterPill.text, "3 Modi");
    // The bar is still playing, so the renewed tip must be the one for pausing, not the one a
    // stopped bar shows.
    EXPECT_TRUE(bar.playPill.getTooltip().startsWith("Pause  ( Leertaste )"));
    EXPECT_EQ(bar.playPill.glyph, meter::Pill::pause);
    EXPECT_EQ(bar.heights.evenPill.getTooltip(), utf8("Standardh\xc3\xb6he"));
    EXPECT_EQ(bar.enterFullScreen.getTooltip(), i18n::Phrasebook::shared().text("fullScreenTip"));
}

TEST_F(ToolbarTest, TheFullScreenButtonsLightUnderTheMouse)
{
    DeskToolbar bar(desk, track, nullptr);
    // Full screen is offered and already on, so only the button for leaving is shown.
    bar.showFullScreen(true, true);
    EXPECT_FALSE(bar.enterFullScreen.isVisible());
    EXPECT_TRUE(bar.leaveFullScreen.isVisible());
    bar.setSize(1400, bar.heightFor(1400));
    EXPECT_EQ(bar.leaveFullScreen.getBounds(), juce::Rectangle<int>(1356, 9, 30, 30));
    // The button takes the outermost place, 1400 - 14 - 30 = 1356, and pushes the setup pill in by
    // its width and a gap of 4.
    EXPECT_EQ(bar.setupPill.getX(), 1356 - 4 - 30);
    int full = 0;
    bar.onFullScreen = [&] { ++full; };
    gui::OnScreen screen(bar);
    gui::pump();
    juce::Point<float> const at{1371, 24};
    screen.move(at);
    // The ink changes when the mouse event has been handled, not within move(), so the message
    // loop is pumped until it does.
    EXPECT_TRUE(gui::pumpUntil([&] { return bar.leaveFullScreen.ink == juce::Colour(0xffffffff); }));
    EXPECT_EQ(bar.leaveFullScreen.ink, juce::Colour(0xffffffff));
    EXPECT_TRUE(clickUntil(screen, at, [&] { return full > 0; }));
    EXPECT_EQ(full, 1);
    screen.move({700, 2});
    EXPECT_TRUE(gui::pumpUntil([&] { return bar.leaveFullScreen.ink == theme::kText; }));
    EXPECT_EQ(bar.leaveFullScreen.ink, theme::kText);

    bar.setLayout(DeskToolbar::Layout::oneRow);
    EXPECT_FALSE(bar.leaveFullScreen.isVisible());
}

// The master pill on its own.

TEST(MasterPillWidth, TheTextSetsTheWidthBetween140And204)
{
    // The width is the text's plus 94, held between 140 and 204: 46 gives exactly 140, 80 gives
    // 174, 110 gives exactly 204, and 200 stays there.
    for (auto const [text, width] : {std::pair{30.0f, 140}, std::pair{45.9f, 140}, std::pair{46.0f, 140},
                                     std::pair{80.0f, 174}, std::pair{110.0f, 204}, std::pair{200.0f, 204}})
        EXPECT_EQ(MasterPill::widthFor(text), width) << text;
    MasterPill pill;
    pill.setText("3 modes");
    EXPECT_EQ(pill.preferredWidth(34), MasterPill::widthFor(meter::caret::widthAfter(MasterPill::textFont(), "3 modes", 2)));
    pill.setSize(50, 34);
    // The GO area is 64 px wide in a full-size pill. In one of 50 px it takes everything, and a
    // point at the far left already counts as GO.
    EXPECT_EQ(pill.goArea(), juce::Rectangle<int>(0, 0, 50, 34));
    EXPECT_EQ(pill.partAt({2, 2}), 2);
}

TEST(MasterPillBreath, ARiseInTheCountBreathesAndTheBreathEnds)
{
    MasterPill pill;
    pill.setSize(174, 34);
    // The count rises from 0 to 2, and a rise is what starts a breath. The fall from 3 to 2
    // further down starts none.
    pill.setState(MasterPill::State::ready, 2);
    EXPECT_TRUE(pill.breathing);
    pill.calm();
    EXPECT_FALSE(pill.breathing);

    pill.setState(MasterPill::State::ready, 3);
    EXPECT_TRUE(pill.breathing);
    EXPECT_EQ(pill.count, 3);
    pill.calm();
    pill.setState(MasterPill::State::ready, 2);
    EXPECT_FALSE(pill.breathing);
    EXPECT_EQ(pill.count, 2);

    pill.setState(MasterPill::State::ready, 3);
    ASSERT_TRUE(pill.breathing);
    pill.advance(1.25);
    EXPECT_NEAR(pill.glow(), 1.0f, 1e-6f);
    // The breath lasts 10 s: 1.25 + 8.7 = 9.95 is still within it, and the last 0.05 ends it and
    // sets the clock back to 0.
    pill.advance(8.7);
    EXPECT_TRUE(pill.breathing);
    pill.advance(0.05);
    EXPECT_FALSE(pill.breathing);
    EXPECT_EQ(pill.elapsed, 0.0);

    // Making puts the count at 0, so even a single wish left over afterwards is a rise and
    // breathes.
    pill.setState(MasterPill::State::making, 0);
    pill.setState(MasterPill::State::ready, 1);
    EXPECT_TRUE(pill.breathing);
    pill.setState(MasterPill::State::allMade, 0);
    EXPECT_FALSE(pill.breathing);
    EXPECT_EQ(pill.count, 0);
}

TEST(MasterPillBreath, TheMouseEnteringEndsABreathAndTheTimerTicksItOn)
{
    useDeskWords();
    // The pill stands inside a window of its own, away from the pointer's corner of the display.
    juce::Component window;
    window.setBounds(100, 100, 400, 200);
    MasterPill pill;
    window.addAndMakeVisible(pill);
    pill.setBounds(200, 100, 174, 34);
    gui::OnScreen screen(window);
    // The pointer is parked off the pill first, since a pill under the mouse starts no breath.
    screen.move({20, 20});
    gui::pump();
    pill.setState(MasterPill::State::ready, 2);
    ASSERT_TRUE(pill.breathing);
    EXPECT_TRUE(pill.isTimerRunning());
    // Here the pill's own timer moves the breath on; the test before this one did so by calling
    // advance().
    EXPECT_TRUE(gui::pumpUntil([&] { return pill.elapsed > 0.05; }, 20000));

    // In the pill this is 350 - 200 = 150, past the 110 where the GO area begins, hence hover part
    // 2.
    screen.move({350, 117});
    EXPECT_TRUE(gui::pumpUntil([&] { return !pill.breathing; }));
    EXPECT_FALSE(pill.breathing);
    EXPECT_FALSE(pill.isTimerRunning());
    EXPECT_EQ(pill.hover, 2);
    EXPECT_EQ(pill.getTooltip(), "Make a master in every ticked mode that has none");
    pill.setState(MasterPill::State::ready, 3);
    EXPECT_FALSE(pill.breathing) << "no breath while the mouse is over the pill";
    // This is 20 px into the pill, in the modes part, which has a tip of its own.
    screen.move({220, 117});
    EXPECT_EQ(pill.getTooltip(), "The modes GO makes: tick them here");
}

TEST(MasterPillLook, PicturesOfTheGoArea)
{
    useDeskWords();
    MasterPill pill;
    pill.setSize(174, 34);
    pill.setText("3 modes");
    pill.setInks({targetInk("curve4Clean"), targetInk("curve4Dense"), targetInk("curve4Extreme")});
    // The left edge of the GO area, which is the last 64 px of the pill.
    int const gx = 174 - 64;

    auto picture = [&](std::string const& name) {
        juce::Image image(juce::Image::ARGB, 174, 34, true);
        {
            juce::Graphics g(image);
            pill.paintEntireComponent(g, true);
        }
        test_images::saveArtefact(image, "desk-master-pill-" + name + ".png");
        return image;
    };
    // Allows each channel to be 2 off, for the rounding of one translucent colour over another.
    auto near = [](juce::Colour a, juce::Colour b) {
        return std::abs(a.getRed() - b.getRed()) <= 2 && std::abs(a.getGreen() - b.getGreen()) <= 2 &&
               std::abs(a.getBlue() - b.getBlue()) <= 2;
    };

    pill.setState(MasterPill::State::ready, 3);
    // A new count starts a breath, and its glow would change the colour sampled below, so it is
    // ended first.
    pill.calm();
    auto const ready = picture("ready");
    EXPECT_EQ(ready.getPixelAt(gx + 3, 8).getARGB(), 0xff9778ffu);

    pill.setState(MasterPill::State::making, 0);
    pill.setProgress(0.5);
    auto const making = picture("making");
    // While making, the area is a faint accent over the raised ground, and the bar lies over that.
    // At 0.5 the bar covers 32 of the 64 px, so the pixel at 30 is in it and the one at 33 is not.
    auto const rest = theme::kRaised.overlaidWith(theme::kAccent.withAlpha(0.22f));
    auto const bar = rest.overlaidWith(theme::kAccent.withAlpha(0.85f));
    EXPECT_TRUE(near(making.getPixelAt(gx + 3, 8), bar));
    EXPECT_TRUE(near(making.getPixelAt(gx + 30, 8), bar));
    EXPECT_TRUE(near(making.getPixelAt(gx + 33, 8), rest));
    EXPECT_TRUE(near(making.getPixelAt(gx + 55, 8), rest));

    pill.setEnabled(false);
    auto const disabled = picture("disabled");
    // Disabled, the area takes the muted colour in place of the accent; the pixel at 55 is clear
    // of the half-filled bar.
    EXPECT_TRUE(near(disabled.getPixelAt(gx + 55, 8), theme::kRaised.overlaidWith(theme::kMuted.withAlpha(0.22f))));
    pill.setState(MasterPill::State::ready, 3);
    auto const disabledReady = picture("disabled-ready");
    EXPECT_TRUE(near(disabledReady.getPixelAt(gx + 3, 8), theme::kRaised.overlaidWith(theme::kMuted.withAlpha(0.22f))));
}

} // namespace
} // namespace orvello::vantrel

namespace orvello::vantrel
{
namespace
{

TEST_F(ToolbarTest, GoIsRefusedWithItsReasonWhileTheSourceCannotBeMeasured)
{
    // Unqualified, testing is a namespace inside orvello here; googletest's own is written
    // ::testing in this file.
    testing::TempFolder folder;
    struct Case
    {
        char const* name;
        double seconds;
        bool refused;
    };
    for (auto const& c : {Case{"a 0.2 s file", 0.2, true}, Case{"a 4 s file", 4.0, false}})
    {
        SCOPED_TRACE(c.name);
        juce::String error;
        // A real file is written and measured. Even the 0.2 s one must give a result: the refusal
        // is judged from that result, not from a measurement that returned nothing.
        auto measured = masterfiles::measure(testing::makeSource(folder / (std::string(c.name) + ".wav"), c.seconds), error);
        ASSERT_TRUE(measured.has_value()) << error;
        track.setTrack(*measured);
        DeskToolbar bar(desk, track, nullptr);
        bar.setSize(1280, bar.heightFor(1280));
        int go = 0;
        bar.onGo = [&] { ++go; };
        gui::OnScreen screen(bar);
        gui::pump();
        // The refusal is no state of its own: the pill is ready in both cases, and goRefused()
        // alone tells them apart.
        ASSERT_EQ(bar.masterPill.state, MasterPill::State::ready);
        auto const at = bar.masterPill.getBounds().getPosition().toFloat() + bar.masterPill.goArea().getCentre().toFloat();
        // A refused click has no effect to wait for, so it is sent once and the messages are
        // pumped before the count is read.
        if (c.refused)
        {
            screen.move(at);
            screen.press(at);
            screen.release(at);
            gui::pump();
        }
        else
            EXPECT_TRUE(clickUntil(screen, at, [&] { return go > 0; }));
        EXPECT_EQ(go, c.refused ? 0 : 1);
        EXPECT_EQ(bar.masterPill.goRefused(), c.refused);
        // The tip gives the reason in place of the usual text, so the user can see why GO does
        // nothing.
        EXPECT_EQ(bar.masterPill.getTooltip(), c.refused ? i18n::Phrasebook::shared().text("goSourceNotMeasured")
                                                         : i18n::Phrasebook::shared().text("goTip"));
    }
}

} // namespace
} // namespace orvello::vantrel
