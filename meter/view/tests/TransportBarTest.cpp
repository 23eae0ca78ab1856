/*
 * Checks the transport bar and its listen switch by size, by painted pixels and by clicks. Each
 * test builds a TrackModel, changes it and then looks at the bar or the switch, which follow the
 * model's track, service and choice of listening. Playing is told to the bar directly, by
 * setPlaying. Pixel checks paint into an image with pictureOf; click checks put the component on
 * screen and pump the message loop before they count.
 */
#include "meter/view/TransportBar.h"

#include "appkit/chrome/tests/GuiTestSupport.h"
#include "measure/picture/Theme.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvello::meter
{
namespace
{

namespace gui = korvane::appkit::testing;

const ServiceCatalog& services()
{
    static const ServiceCatalog c = ServiceCatalog::standard();
    return c;
}

Measured mixOf (const std::string& path = "/music/mix.wav", double seconds = 205.0)
{
    Measured m;
    m.file = path;
    m.report.sampleRate = 44100.0;
    m.report.channels = 2;
    m.report.seconds = seconds;
    for (const auto& s : services().services())
        m.verdicts.push_back ({s.key, s.name, {}});
    return m;
}

// Ground is filled in first, so a pixel the component leaves alone equals kGround in the checks.
// The component needs a size before it comes here.
juce::Image pictureOf (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (theme::kGround);
    c.paintEntireComponent (g, false);
    return image;
}

void click (gui::OnScreen& screen, juce::Point<float> at)
{
    screen.press (at);
    screen.release (at);
    gui::pump();
}

TEST (TransportBar, WantedWidth)
{
    TrackModel model (services());
    TransportBar bar (model);
    bar.setShowsFile (false);
    bar.setShowsListen (false);
    EXPECT_EQ (bar.preferredWidth(), 246);

    bar.setShowsListen (true);
    EXPECT_EQ (bar.preferredWidth(), 246 + bar.listenSwitch().preferredWidth());
    bar.setShowsFile (true);
    bar.onNameMenu = [] (juce::Rectangle<int>) {};
    EXPECT_EQ (bar.preferredWidth(), 246 + bar.listenSwitch().preferredWidth() + 50 + 18);

    // A 300-letter name would need far more than 820 px, so this shows the ceiling.
    model.setTrack (mixOf ("/music/" + std::string (300, 'n') + ".wav"));
    EXPECT_EQ (bar.preferredWidth(), 820);
}

TEST (TransportBar, ButtonsWaitForTheFinalTrackAndPlayTurnsToPause)
{
    TrackModel model (services());
    TransportBar bar (model);
    bar.setSize (820, 40);
    // Paints the bar, then counts the enabled ones among buttons 0 to 4. The listen switch has to
    // agree: enabled with all five, disabled otherwise.
    const auto enabled = [&] {
        pictureOf (bar);
        int n = 0;
        for (int i = 0; i < 5; ++i)
            n += bar.button (i).isEnabled() ? 1 : 0;
        EXPECT_EQ (bar.listenSwitch().isEnabled(), n == 5);
        return n;
    };
    EXPECT_EQ (enabled(), 0);
    EXPECT_TRUE (bar.button (5).isEnabled());

    // Partial results leave the buttons off however often they come; here only setTrack turns them
    // on, and clear turns them off again.
    model.setMeasuring ("mix.wav");
    model.setPartial (mixOf());
    EXPECT_EQ (enabled(), 0);
    model.setPartial (mixOf());
    EXPECT_EQ (enabled(), 0);
    model.setMeasuring ("");
    model.setTrack (mixOf());
    EXPECT_EQ (enabled(), 5);
    model.clear();
    EXPECT_EQ (enabled(), 0);

    EXPECT_EQ (bar.button (3).glyph, GlyphButton::play);
    EXPECT_EQ (bar.button (3).getTooltip(), "Play");
    bar.setPlaying (true);
    EXPECT_EQ (bar.button (3).glyph, GlyphButton::pause);
    EXPECT_EQ (bar.button (3).getTooltip(), "Pause");
    EXPECT_EQ (bar.button (0).getTooltip(), "To the start");
    EXPECT_EQ (bar.button (5).getTooltip(), "Open a file");

    // A change of language keeps the pause glyph and gives its tooltip in the new language.
    auto& book = i18n::Phrasebook::shared();
    book.setLanguage (i18n::Lang::de);
    // The tooltips are taken while German is set and compared later; the language goes back before
    // the checks because the phrasebook is shared.
    const auto germanPause = bar.button (3).getTooltip();
    const auto germanStop = bar.button (2).getTooltip();
    book.setLanguage (i18n::Lang::en);
    EXPECT_EQ (germanPause, book.textIn (i18n::Lang::de, "pauseTip"));
    EXPECT_EQ (germanStop, book.textIn (i18n::Lang::de, "stopTip"));
    EXPECT_EQ (bar.button (3).glyph, GlyphButton::pause);
    EXPECT_EQ (bar.button (3).getTooltip(), "Pause");
}

TEST (TransportBar, PictureOfAMixListenedToAsAService)
{
    TrackModel model (services());
    model.setTrack (mixOf());
    model.setPlayhead (62.0);
    ASSERT_TRUE (model.chooseService (services().services().front().key));
    model.setListening (TrackModel::Listening::asService);
    TransportBar bar (model);
    bar.setSize (820, 40);
    const auto image = pictureOf (bar);
    gui::writeArtefact (image, "sh6-transport-bar.png");

    // "1:02" in white, its right edge at the end of the first 40 px of the time area.
    const auto t = bar.timeArea();
    EXPECT_EQ (t.getX(), 140);
    // Finds the rightmost white pixel; -1 means none. The scan covers 44 px, 4 more than the text
    // may use, so an overrun shows up too. With the area at 140, the edge must fall between 176
    // and 179.
    int whiteRight = -1;
    for (int y = 0; y < 40; ++y)
        for (int x = t.getX(); x < t.getX() + 44; ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.97f)
                whiteRight = std::max (whiteRight, x);
    EXPECT_GE (whiteRight, t.getX() + 36);
    EXPECT_LT (whiteRight, t.getX() + 40);

    auto& sw = bar.listenSwitch();
    const int sx = sw.getX();
    const float ow = sw.originalWidth();
    // The service half begins 9 px after the original's width, with the divider in the middle of
    // that gap at 4.5.
    const float right = ow + 9.0f;
    const float rightWidth = theme::textBounds (theme::font (12.5f, 0), sw.serviceWords()).getWidth() + 16.0f;
    // The accent bar: rows 34 and 35 under the service half, 6 px inside its edges.
    for (const int y : {34, 35})
    {
        // The bar's ends can lie on fractions of a pixel and are blended there, so ceil and floor
        // pick the first and last pixels fully inside.
        EXPECT_EQ (image.getPixelAt (sx + (int) std::ceil (right + 6.0f), y), theme::kAccent) << y;
        EXPECT_EQ (image.getPixelAt (sx + (int) std::floor (right + rightWidth - 6.0f) - 1, y), theme::kAccent) << y;
        EXPECT_NE (image.getPixelAt (sx + (int) std::ceil (ow / 2.0f), y), theme::kAccent) << y;
    }
    EXPECT_NE (image.getPixelAt (sx + (int) std::ceil (right + 6.0f), 33), theme::kAccent);
    EXPECT_NE (image.getPixelAt (sx + (int) std::ceil (right + 6.0f), 36), theme::kAccent);

    // The divider: a 1-px line centred on x + ow + 4.5, from 8 px below the top to 8 above the bottom.
    const float at = (float) sx + ow + 4.5f;
    const auto divider = theme::kGround.interpolatedWith (juce::Colours::white, 0x40 / 255.0f);
    // A 1 px line at a fractional x is shared between two pixels. The sum of the lift over the
    // ground gives its whole strength, and the weighted mean its centre. A line centred on 100.25
    // puts 1/4 in pixel 99 and 3/4 in pixel 100: 0.25 x 99.5 + 0.75 x 100.5 = 100.25.
    int inked = 0;
    float weighted = 0.0f;
    for (int x = (int) at - 2; x <= (int) at + 2; ++x)
    {
        const int lift = image.getPixelAt (x, 20).getRed() - theme::kGround.getRed();
        inked += lift;
        weighted += (float) lift * ((float) x + 0.5f);
    }
    EXPECT_NEAR (inked, divider.getRed() - theme::kGround.getRed(), 3);
    EXPECT_NEAR (weighted / (float) inked, at, 0.1f);
    EXPECT_EQ (image.getPixelAt ((int) at, 6), theme::kGround);
}

TEST (TransportBar, FileClicksGoToTheMenuOrToOpen)
{
    TrackModel model (services());
    model.setTrack (mixOf());
    TransportBar bar (model);
    bar.setBounds (30, 30, 820, 40);
    gui::OnScreen screen (bar);
    gui::pump();
    int opens = 0;
    std::vector<juce::Rectangle<int>> menus;
    bar.onOpen = [&] { ++opens; };

    const auto file = bar.fileArea();
    ASSERT_GT (file.getWidth(), 100);
    click (screen, {(float) file.getX() + 8.0f, 20.0f});
    EXPECT_EQ (opens, 1);

    bar.onNameMenu = [&] (juce::Rectangle<int> area) { menus.push_back (area); };
    bar.repaint();
    pictureOf (bar);
    const auto name = bar.nameMenuArea();
    click (screen, {(float) file.getX() + 8.0f, 20.0f});
    click (screen, {(float) name.getRight() - 4.0f, 20.0f});
    ASSERT_EQ (menus.size(), 2u);
    EXPECT_EQ (menus[0], bar.localAreaToGlobal (name));
    EXPECT_EQ (opens, 1);
    // Right of the name but still in the file area, a click opens a file even with the menu
    // callback set.
    click (screen, {(float) name.getRight() + 20.0f, 20.0f});
    EXPECT_EQ (opens, 2);

    // Outside the file area, or with the file part off, nothing.
    click (screen, {(float) bar.timeArea().getCentreX(), 20.0f});
    bar.setShowsFile (false);
    click (screen, {(float) file.getX() + 8.0f, 20.0f});
    click (screen, {(float) name.getRight() + 20.0f, 20.0f});
    EXPECT_EQ (opens, 2);
    EXPECT_EQ (menus.size(), 2u);
}

TEST (ListenSwitch, OneWidthForEveryServiceAndClicksChooseAHalf)
{
    TrackModel model (services());
    model.setTrack (mixOf());
    ListenSwitch sw (model);
    const int width = sw.preferredWidth();
    // The switch is as wide as its longest service needs, so its width stays the same whichever
    // one is chosen.
    float widest = 0.0f;
    for (const auto& s : services().services())
    {
        ASSERT_TRUE (model.chooseService (s.key));
        EXPECT_EQ (sw.preferredWidth(), width) << s.key;
        EXPECT_EQ (sw.serviceWords(), "as " + juce::String (s.name)) << s.key;
        widest = std::max (widest, theme::textBounds (theme::font (12.5f, 0), sw.serviceWords()).getWidth());
    }
    EXPECT_EQ (width, (int) std::lround (sw.originalWidth() + 9.0f + widest + 16.0f));

    const ServiceCatalog none ({});
    TrackModel empty (none);
    ListenSwitch bare (empty);
    // With no services the widest words count as 0, which leaves 9 + 16 = 25 px beside the
    // original's width.
    EXPECT_EQ (bare.preferredWidth(), (int) std::lround (bare.originalWidth() + 25.0f));
    EXPECT_EQ (bare.serviceWords(), "as a service");

    sw.setBounds (20, 20, width, 40);
    gui::OnScreen screen (sw);
    gui::pump();
    // The halves meet at the divider's centre. With an original width of 70 the split is 74.5: a
    // click at 75 chooses the service, one at 74 the original.
    const float split = sw.originalWidth() + 4.5f;
    click (screen, {std::ceil (split), 20.0f});
    EXPECT_EQ (model.listening(), TrackModel::Listening::asService);
    click (screen, {std::ceil (split) - 1.0f, 20.0f});
    EXPECT_EQ (model.listening(), TrackModel::Listening::original);
    // The clicks alternate between the halves, so each has to change the choice to pass.
    click (screen, {(float) width - 3.0f, 20.0f});
    EXPECT_EQ (model.listening(), TrackModel::Listening::asService);
    click (screen, {3.0f, 20.0f});
    EXPECT_EQ (model.listening(), TrackModel::Listening::original);
}

} // namespace
} // namespace orvello::meter
