/*
 * Checks how the application's content arranges its parts for the two faces, the single-line one
 * and the two-row one, and how it passes clicks, language changes and track changes on. The tests
 * build a real AppContent on a model and an update checker, then read the bounds and hooks of its
 * public parts. The screen is created by the face while the content is constructed, so lastScreen
 * is read after that. Tests that click or hover first put the content in a window with OnScreen
 * and pump the message loop.
 */
#include "meter/view/AppContent.h"

#include "ShellFixture.h"
#include "meter/i18n/Phrasebook.h"

#include <gtest/gtest.h>

namespace orvello::meter
{
namespace
{

using namespace shelltest;

// Tells whether at least one pixel of the area differs from the ground colour. The right and
// bottom edges are exclusive, and an empty area gives false. The area must lie inside the image: a
// pixel outside reads as transparent black and would count as ink.
bool inkedIn (const juce::Image& image, juce::Rectangle<int> area, juce::Colour ground)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y) != ground)
                return true;
    return false;
}

TEST (AppContent, LineLayoutHoldsHeaderToolbarOutputAndScreen)
{
    TrackModel model (catalogue());
    korvane::appkit::UpdateChecker checker (checkerConfig());
    AppContent content (model, checker, lineFace());
    auto& screen = *lastScreen();
    ASSERT_EQ (content.getBounds(), juce::Rectangle<int> (0, 0, 1440, 900));

    EXPECT_EQ (content.header.getBounds(), juce::Rectangle<int> (0, 0, 1440, 60));
    EXPECT_EQ (content.outputButton.getBounds(), juce::Rectangle<int> (1402, 14, 30, 30));
    const int toolbarX = content.header.blister.getRight() - 29;
    // The toolbar fills the room between the header's blister and the output button: it starts 29
    // pixels before the blister's right edge and ends at 1398, 4 short of the button at 1402. Its
    // 59 pixels of height leave the header's last row free.
    EXPECT_EQ (screen.toolbarPart.getBounds(), juce::Rectangle<int> (toolbarX, 0, 1402 - toolbarX - 4, 59));
    EXPECT_EQ (screen.getBounds(), juce::Rectangle<int> (0, 60, 1440, 840));
    EXPECT_EQ (content.toolbar, &screen.toolbarPart);

    // Shown parts are checked through shownIn, since a part may be visible itself while a parent
    // is hidden or missing.
    for (auto* part : std::initializer_list<juce::Component*> { &content.header, &screen.toolbarPart, &content.outputButton, &screen })
        EXPECT_TRUE (shownIn (*part, content)) << part->getName();
    for (auto* part : std::initializer_list<juce::Component*> { &content.stamp, &content.shareButton, &content.fullScreenButton, &content.player })
        EXPECT_FALSE (shownIn (*part, content));
    EXPECT_EQ (content.fileLine, nullptr);
    EXPECT_FALSE (content.header.compare.isVisible());
    EXPECT_FALSE (content.header.presets.isVisible());
    EXPECT_EQ (content.header.mark.getTitle(), "Vantrel");
    EXPECT_GE (content.header.mark.productScale, 1.6f);

    EXPECT_EQ (screen.version, "v1.0.0");
    // The hook itself has to be set before it is called; its answer is false as the checker has
    // found nothing newer.
    ASSERT_TRUE (screen.newer);
    EXPECT_FALSE (screen.newer());
    EXPECT_FLOAT_EQ (content.outputButton.outlineScale, 0.62f);
    EXPECT_EQ (content.outputButton.ink, theme::kText);

    int abouts = 0;
    content.onAbout = [&] { ++abouts; };
    ASSERT_TRUE (screen.onVersion);
    screen.onVersion();
    EXPECT_EQ (abouts, 1);
    EXPECT_TRUE (content.fitOffered());

    const auto image = pictureOf (content);
    gui::writeArtefact (image, "shell-content-line.png");
    // One sample lies in the header, above y = 60, and one in the screen below it, so each must
    // show its own ground colour.
    EXPECT_EQ (image.getPixelAt (720, 10), theme::kPanel);
    EXPECT_EQ (image.getPixelAt (720, 500), theme::kLane);
    EXPECT_TRUE (inkedIn (image, { 1402, 14, 30, 30 }, theme::kPanel));
}

TEST (AppContent, TwoRowLayoutPinsTheStampAndButtonsWhoseClicksCallTheirHooks)
{
    TrackModel model (catalogue());
    model.setTrack (trackOf ("/music/mix.wav"));
    korvane::appkit::UpdateChecker checker (checkerConfig());
    AppContent content (model, checker, twoRowFace());
    auto& screen = *lastScreen();
    EXPECT_EQ (content.getBounds(), juce::Rectangle<int> (0, 0, 1280, 720));

    // The right-hand slots, from the rightmost: output, full screen, share, then the stamp.
    const auto& rightSlots = content.header.rightSlots;
    EXPECT_EQ (rightSlots[0].component, &content.outputButton);
    EXPECT_EQ (rightSlots[1].component, &content.fullScreenButton);
    EXPECT_EQ (rightSlots[2].component, &content.shareButton);
    EXPECT_EQ (rightSlots[3].component, &content.stamp);
    EXPECT_EQ (rightSlots[0].width, 30);
    EXPECT_EQ (rightSlots[1].width, 30);
    EXPECT_EQ (rightSlots[2].width, 30);
    // The slot is sized for the stamp's long text, so the header does not shift when the text
    // shown is shorter.
    EXPECT_EQ (rightSlots[3].width, juce::roundToInt (content.stamp.textWidth (content.stamp.longText)) + 15);
    EXPECT_LT (content.stamp.getRight(), content.shareButton.getX());
    EXPECT_LT (content.fullScreenButton.getRight(), content.outputButton.getX());

    const int left = content.header.blister.getRight() + 2;
    const int stampX = content.stamp.getX();
    EXPECT_EQ (content.header.getBounds(), juce::Rectangle<int> (0, 0, 1280, 50));
    // The transport bar takes its preferred width, but stops 40 pixels before the stamp to leave a
    // gap, and never goes below 380, even if that costs the gap.
    EXPECT_EQ (content.player.getBounds(),
               juce::Rectangle<int> (left, 0, std::max (380, std::min (stampX - left - 40, content.player.preferredWidth())), 30));
    ASSERT_NE (content.fileLine, nullptr);
    // The second row starts at y = 31, one pixel below the 30-pixel transport bar, and its 19
    // pixels end exactly at the header's height of 50.
    EXPECT_EQ (content.fileLine->getBounds(), juce::Rectangle<int> (left, 31, stampX - left, 19));
    ASSERT_NE (content.waveViewBar, nullptr);
    EXPECT_EQ (content.waveViewBar->getX(), content.player.getRight() + 40);
    EXPECT_EQ (screen.getBounds(), juce::Rectangle<int> (0, 50, 1280, 670));
    EXPECT_TRUE (screen.version.isEmpty());

    int abouts = 0, fulls = 0, outputs = 0, shares = 0;
    content.onAbout = [&] { ++abouts; };
    content.onFullScreen = [&] { ++fulls; };
    content.onOutput = [&] { ++outputs; };
    content.onShare = [&] { ++shares; };

    // Hover and click need a window to deliver mouse events, and pumping lets the pending ones
    // arrive before the checks.
    gui::OnScreen shown (content);
    gui::pump();
    // A component's bounds are relative to its parent, so they are converted to the content's
    // coordinates, which the simulated mouse uses.
    const auto centreOf = [&] (juce::Component& c) { return content.getLocalArea (c.getParentComponent(), c.getBounds()).getCentre().toFloat(); };

    shown.move (centreOf (content.fullScreenButton));
    gui::pump();
    EXPECT_EQ (content.fullScreenButton.ink, juce::Colours::white);
    // This point lies in the screen, below the header, so the pointer leaves the button and the
    // ink must fall back.
    shown.move ({ 640.0f, 400.0f });
    gui::pump();
    EXPECT_EQ (content.fullScreenButton.ink, juce::Colour (0xffa8a8b8));

    click (shown, centreOf (content.shareButton));
    click (shown, centreOf (content.fullScreenButton));
    click (shown, centreOf (content.outputButton));
    click (shown, centreOf (content.stamp));
    EXPECT_EQ (shares, 1);
    EXPECT_EQ (fulls, 1);
    EXPECT_EQ (outputs, 1);
    EXPECT_EQ (abouts, 1);

    content.setPlaying (true);
    EXPECT_TRUE (content.player.isPlaying());
    EXPECT_TRUE (screen.shownPlaying);

    gui::writeArtefact (pictureOf (content), "shell-content-two-row.png");
}

TEST (AppContent, NarrowTwoRowWindowKeepsTheTransportWidthAndWebShowsTheScreenAlone)
{
    TrackModel model (catalogue());
    korvane::appkit::UpdateChecker checker (checkerConfig());
    {
        AppContent content (model, checker, twoRowFace());
        // At 820 pixels the transport bar's minimum of 380 uses up the room, so the wave view bar
        // shrinks to no width but still exists.
        content.setSize (820, 640);
        EXPECT_EQ (content.player.getWidth(), 380);
        ASSERT_NE (content.waveViewBar, nullptr);
        EXPECT_EQ (content.waveViewBar->getWidth(), 0);
    }

    auto face = lineFace();
    face.web = true;
    AppContent content (model, checker, face);
    auto& screen = *lastScreen();
    // In web mode no header height is taken off the top, so the screen covers the whole content.
    EXPECT_EQ (screen.getBounds(), content.getLocalBounds());
    EXPECT_FALSE (shownIn (content.header, content));
    EXPECT_FALSE (shownIn (content.outputButton, content));
    EXPECT_FALSE (shownIn (content.player, content));
    EXPECT_EQ (content.fileLine, nullptr);
    EXPECT_EQ (content.toolbar, nullptr);
    EXPECT_TRUE (screen.version.isEmpty());
    EXPECT_FALSE (content.fitOffered());
}

TEST (AppContent, VersionTexts)
{
    // Three plain numbers are shown as they are, after trimming and with a single v in front. A
    // suffix or a missing part adds a plus sign: "1.0.0-beta" becomes "v1.0.0+" and "1.0" becomes
    // "v1.0+". An empty version counts as 0.0.0, again with the plus.
    const std::pair<const char*, const char*> cases[] = {
        { "1.0.0", "v1.0.0" }, { "1.0.0-beta", "v1.0.0+" }, { "1.0", "v1.0+" }, { "", "v0.0.0+" }, { " v2.10.3 ", "v2.10.3" },
    };
    for (const auto& [version, text] : cases)
        EXPECT_EQ (AppContent::versionTextOf (version), text) << version;
}

TEST (AppContent, TitleNamesTheTrackWhileOneIsHeld)
{
    TrackModel model (catalogue());
    korvane::appkit::UpdateChecker checker (checkerConfig());
    AppContent content (model, checker, lineFace());
    std::vector<juce::String> titles;
    content.onTitle = [&] (juce::String const& t) { titles.push_back (t); };

    EXPECT_EQ (content.title(), "Mirrowen Vantrel");
    model.setTrack (trackOf ("/some/where/mix.flac"));
    model.clear();
    // Two changes of the model give two titles: one with the file name, without its folders, and
    // one back to the plain name.
    ASSERT_EQ (titles.size(), 2u);
    EXPECT_EQ (titles[0], juce::String::fromUTF8 ("mix.flac \u2014 Vantrel"));
    EXPECT_EQ (titles[1], "Mirrowen Vantrel");

    // A face that does not name the track keeps its own name.
    AppContent meter (model, checker, twoRowFace());
    model.setTrack (trackOf ("/some/where/mix.flac"));
    EXPECT_EQ (meter.title(), "Mirrowen Orvello");
}

TEST (AppContent, ChangeOfLanguageRetipsTheButtonsAndLaysEverythingOutOnce)
{
    TrackModel model (catalogue());
    korvane::appkit::UpdateChecker checker (checkerConfig());
    AppContent content (model, checker, twoRowFace());
    auto& screen = *lastScreen();
    EXPECT_EQ (content.fullScreenButton.getTooltip(), "Full screen");
    EXPECT_EQ (content.outputButton.getTooltip(), "Sound output");
    EXPECT_EQ (content.shareButton.getTooltip(), "Share: copy the report, save it, save a picture");

    auto& book = i18n::Phrasebook::shared();
    // Any layout still queued from construction is run first, so that it does not count towards
    // the resizes measured below.
    gui::pump();
    const int before = screen.resizedCount;
    book.setLanguage (i18n::Lang::de);
    EXPECT_EQ (content.fullScreenButton.getTooltip(), book.textIn (i18n::Lang::de, "fullScreenTip"));
    EXPECT_EQ (content.outputButton.getTooltip(), book.textIn (i18n::Lang::de, "outputTip"));
    EXPECT_EQ (content.shareButton.getTooltip(), book.textIn (i18n::Lang::de, "shareTip"));
    // Tooltips change at once, while the new layout is only queued and runs at the next pump.
    EXPECT_EQ (screen.resizedCount, before);
    gui::pump();
    book.setLanguage (i18n::Lang::en);
    // The count is read after the second change but before its layout has run, so exactly one
    // resize belongs to the first change.
    EXPECT_EQ (screen.resizedCount, before + 1);
    gui::pump();
    EXPECT_EQ (content.fullScreenButton.getTooltip(), "Full screen");
}

TEST (AppContent, LanguageMessageAfterTheContentIsGoneDoesNothing)
{
    TrackModel model (catalogue());
    korvane::appkit::UpdateChecker checker (checkerConfig());
    {
        AppContent content (model, checker, twoRowFace());
        // This change queues a layout message, and the content is destroyed before the loop can
        // deliver it. The pump below delivers it to nobody, and the test passes if that does not
        // crash.
        i18n::Phrasebook::shared().setLanguage (i18n::Lang::fr);
    }
    i18n::Phrasebook::shared().setLanguage (i18n::Lang::en);
    gui::pump();
    SUCCEED();
}

TEST (AppContent, NameMenuReachesTheTransportBarAndTheFileLine)
{
    TrackModel model (catalogue());
    model.setTrack (trackOf ("/music/mix.wav"));
    korvane::appkit::UpdateChecker checker (checkerConfig());
    AppContent content (model, checker, twoRowFace());
    ASSERT_NE (content.fileLine, nullptr);

    int menus = 0, opens = 0;
    content.setNameMenu ([&] (juce::Rectangle<int>) { ++menus; });
    ASSERT_TRUE (content.player.onNameMenu);
    ASSERT_TRUE (content.fileLine->onNameMenu);
    content.player.onNameMenu ({});
    content.fileLine->onNameMenu ({});
    EXPECT_EQ (menus, 2);

    // The file line's open button opens what the transport bar's would.
    ASSERT_TRUE (content.fileLine->onOpen);
    // Called before this test sets the transport bar's hook, and again after. Only the second call
    // counts, which shows that the hook is looked up at the click and not copied when the content
    // is built.
    content.fileLine->onOpen();
    content.player.onOpen = [&] { ++opens; };
    content.fileLine->onOpen();
    EXPECT_EQ (opens, 1);
}

TEST (AppContent, FaceWithoutScreenThrows)
{
    TrackModel model (catalogue());
    korvane::appkit::UpdateChecker checker (checkerConfig());
    auto face = lineFace();
    // An empty std::function throws bad_function_call when called, and the constructor lets that
    // exception through to the caller.
    face.makeScreen = nullptr;
    EXPECT_THROW (AppContent (model, checker, face), std::bad_function_call);
}

} // namespace
} // namespace orvello::meter
