/*
 * Tests the line that shows a file's name and form, and the zone that offers to choose a file.
 * Both views read a TrackModel, so a test sets a track or a measuring name on the model and then
 * checks texts, layout areas, drawn pixels or counted callbacks. Drawing goes into off-screen
 * images whose pixels are read back, while clicks go through a component put on screen. The last
 * test holds the zone's line of formats against what the source factory reports.
 */
#include "meter/view/FileLine.h"

#include "appkit/chrome/tests/GuiTestSupport.h"
#include "measure/picture/Theme.h"
#include "measure/sources/JuceSourceFactory.h"
#include "meter/i18n/Phrasebook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace orvello::meter
{
namespace
{

namespace gui = korvane::appkit::testing;

// Built on the first call and kept until the program ends, so it outlives every model that is
// given it.
const ServiceCatalog& catalogue()
{
    static const ServiceCatalog c = ServiceCatalog::standard();
    return c;
}

// Fills in just the path and the three figures that the name and form texts are made of.
// Everything else in the Measured keeps its default, so a test that reads another field must set
// it itself.
Measured trackOf (const std::string& path, double rate, int channels, double seconds)
{
    Measured m;
    m.file = path;
    m.report.sampleRate = rate;
    m.report.channels = channels;
    m.report.seconds = seconds;
    return m;
}

// Paints the component with its children without showing it. The image is at least 1 by 1 pixel,
// because tests also pass components of no width, for which no image could be made. With the
// default ground the image stays transparent where nothing is drawn.
juce::Image paintOf (juce::Component& c, juce::Colour ground = juce::Colours::transparentBlack)
{
    juce::Image image (juce::Image::ARGB, std::max (1, c.getWidth()), std::max (1, c.getHeight()), true);
    juce::Graphics g (image);
    if (! ground.isTransparent())
        g.fillAll (ground);
    c.paintEntireComponent (g, false);
    return image;
}

// The brightest channel value of any pixel inside the area.
int brightestIn (const juce::Image& image, juce::Rectangle<int> area)
{
    // Clipping to the image comes first, so an area that lies partly outside is allowed. An area
    // with nothing left gives 0.
    int best = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            best = std::max ({best, (int) p.getRed(), (int) p.getGreen(), (int) p.getBlue()});
        }
    return best;
}

// The point is relative to the component on screen, as the areas of layout() are. The pump after
// the release lets pending messages be delivered before the caller looks at its counters.
void click (gui::OnScreen& screen, juce::Point<float> at)
{
    screen.press (at);
    screen.release (at);
    gui::pump();
}

// The separator between the parts of a form, with two spaces on each side. It needs fromUTF8
// because the plain juce::String constructor expects ASCII only.
const juce::String dot = juce::String::fromUTF8 ("  \xc2\xb7  ");

TEST (FileLine, EmptyLineWantsTheButtonAndOnePixelAndTheCaret)
{
    TrackModel model (catalogue());
    FileLine line (model);
    EXPECT_EQ (line.preferredWidth(), 29);
    EXPECT_EQ (line.openButton().getTooltip(), "Open a file");
    line.onNameMenu = [] (juce::Rectangle<int>) {};
    // Setting the menu hook is what makes room for the caret: 28 for the button and 1 pixel give
    // 29, and the 18 of the caret make it 47.
    EXPECT_EQ (line.preferredWidth(), 47);
    EXPECT_EQ (FileLine::nameOf (model), "");
    EXPECT_EQ (FileLine::formOf (model), "");
}

TEST (FileLine, NamesAndFormsOfTracks)
{
    struct Case
    {
        const char* path;
        double rate;
        int channels;
        double seconds;
        const char* name;
        juce::String form;
    };
    // The rows cover a rate with and without a decimal, the words for one and two channels against
    // a bare count, and the padding of seconds: 205 s is 3 * 60 + 25, so "3:25", and 5 s becomes
    // "0:05".
    const Case cases[] = {
        {"/music/mix.wav", 44100.0, 2, 205.0, "mix.wav", "44.1 kHz" + dot + "stereo" + dot + "3:25"},
        {"/music/voice.flac", 48000.0, 1, 61.0, "voice.flac", "48 kHz" + dot + "mono" + dot + "1:01"},
        {"/a/b/surround.wav", 96000.0, 6, 5.0, "surround.wav", "96 kHz" + dot + "6 channels" + dot + "0:05"},
    };
    for (const auto& c : cases)
    {
        TrackModel model (catalogue());
        model.setTrack (trackOf (c.path, c.rate, c.channels, c.seconds));
        EXPECT_EQ (FileLine::nameOf (model), c.name) << c.path;
        EXPECT_EQ (FileLine::formOf (model), c.form) << c.path;
    }
}

TEST (FileLine, MeasuringNameIsWhiteOverATrackAndMutedWithoutOneAndHidesTheForm)
{
    // Runs once with a track already in the model and once without. The measuring text is the same
    // in both, so only its brightness tells the two apart.
    for (const bool earlier : {true, false})
    {
        TrackModel model (catalogue());
        if (earlier)
            model.setTrack (trackOf ("/music/mix.wav", 44100.0, 2, 205.0));
        model.setMeasuring ("next.wav");
        FileLine line (model);
        line.setSize (600, 30);
        EXPECT_EQ (FileLine::nameOf (model), juce::String::fromUTF8 ("Measuring next.wav\xe2\x80\xa6"));
        EXPECT_EQ (FileLine::formOf (model), "");
        EXPECT_TRUE (line.layout().form.isEmpty());

        // The ground must be opaque here: muted and white text are told apart by the colour they
        // leave on it, antialiasing included.
        const auto image = paintOf (line, theme::kGround);
        // White text reaches 250 or more in some pixel. Muted text may not exceed the blue channel
        // of kMuted, with 2 levels left for rounding.
        const int bright = brightestIn (image, line.layout().name.getSmallestIntegerContainer());
        if (earlier)
            EXPECT_GE (bright, 250);
        else
            EXPECT_LE (bright, theme::kMuted.getBlue() + 2);
    }
}

TEST (FileLine, LongNameIsCutAndNothingIsLaidOutOfNarrowBounds)
{
    TrackModel model (catalogue());
    // A name of 304 characters cannot fit into 820 pixels beside the rest, so the name has to give
    // way while the form and the 18-pixel caret keep their widths.
    model.setTrack (trackOf ("/music/" + std::string (300, 'n') + ".wav", 44100.0, 2, 205.0));
    FileLine line (model);
    line.onNameMenu = [] (juce::Rectangle<int>) {};
    line.setSize (820, 30);
    auto areas = line.layout();
    EXPECT_LE (areas.name.getRight() + areas.caret.getWidth() + areas.form.getWidth(), 820.0f + 0.01f);
    EXPECT_GT (areas.form.getWidth(), 0.0f);
    EXPECT_FLOAT_EQ (areas.caret.getWidth(), 18.0f);

    // 28 is one pixel less than the 29 an empty line wants even without a caret; the others go
    // down to nothing and below. Widths must stay at zero or above and positions must remain
    // numbers, since the painting that follows uses them.
    for (const int w : {28, 10, 0, -5})
    {
        line.setSize (w, 30);
        areas = line.layout();
        for (const auto& r : {areas.name, areas.caret, areas.form})
        {
            EXPECT_GE (r.getWidth(), 0.0f) << w;
            EXPECT_FALSE (std::isnan (r.getX())) << w;
        }
        EXPECT_TRUE (line.nameArea().isEmpty()) << w;
        // The picture is dropped: the call is there to run the painting at these widths.
        paintOf (line);
    }
}

TEST (FileLine, ClicksGoToTheMenuOrToOpen)
{
    TrackModel model (catalogue());
    model.setTrack (trackOf ("/music/mix.wav", 44100.0, 2, 205.0));
    FileLine line (model);
    line.setBounds (40, 40, 500, 30);
    gui::OnScreen screen (line);
    // Lets the component settle on screen before the first click is aimed at its layout.
    gui::pump();

    int opens = 0;
    std::vector<juce::Rectangle<int>> menus;
    line.onOpen = [&] { ++opens; };

    // Without a menu, the name opens a file.
    click (screen, line.layout().name.getCentre());
    EXPECT_EQ (opens, 1);

    line.onNameMenu = [&] (juce::Rectangle<int> area) { menus.push_back (area); };
    // The layout is read again because setting onNameMenu adds the caret, so areas taken before it
    // would be out of date. The two assertions stop the test if an area is empty, as a click at
    // its centre would then prove nothing.
    const auto areas = line.layout();
    ASSERT_GT (areas.caret.getWidth(), 0.0f);
    ASSERT_GT (areas.form.getWidth(), 0.0f);
    click (screen, areas.caret.getCentre());
    click (screen, areas.name.getCentre());
    // Has to be fatal, since the next lines index into the vector.
    ASSERT_EQ (menus.size(), 2u);
    // The hook receives the name area in screen coordinates. A click on the caret and one on the
    // name hand over the same rectangle, so the menu opens in one place either way.
    EXPECT_EQ (menus[0], line.localAreaToGlobal (line.nameArea()));
    EXPECT_EQ (menus[1], menus[0]);
    EXPECT_EQ (opens, 1);

    click (screen, areas.form.getCentre());
    EXPECT_EQ (opens, 2);
    // This point lies in the button at the left, which takes the first 28 pixels. With the form
    // before it that makes the third opening, and the menu count stays at 2.
    click (screen, {11.0f, 15.0f});
    EXPECT_EQ (opens, 3);
    EXPECT_EQ (menus.size(), 2u);
}

// The box around all pixels in the band that are not exactly the ground colour, or an empty
// rectangle if there are none. The band is not clipped: getPixelAt gives transparent black outside
// the image, which would count as ink, so callers keep the band inside.
juce::Rectangle<int> inkedBand (const juce::Image& image, juce::Rectangle<int> band, juce::Colour ground)
{
    juce::Rectangle<int> box;
    bool any = false;
    for (int y = band.getY(); y < band.getBottom(); ++y)
        for (int x = band.getX(); x < band.getRight(); ++x)
            if (image.getPixelAt (x, y) != ground)
            {
                box = any ? box.getUnion ({x, y, 1, 1}) : juce::Rectangle<int> (x, y, 1, 1);
                any = true;
            }
    return box;
}

// Passes the hover state straight to paintAs, so no pointer is needed. The image starts out
// transparent, which lets a test read the alpha of the dashes at the edge. The zone needs a size
// above zero.
juce::Image zoneImage (DropZone& zone, bool hovered)
{
    juce::Image image (juce::Image::ARGB, zone.getWidth(), zone.getHeight(), true);
    juce::Graphics g (image);
    zone.paintAs (g, hovered);
    return image;
}

TEST (DropZone, PicturesOfIdleHoveredAndMeasuring)
{
    TrackModel model (catalogue());
    DropZone zone (model);
    zone.setSize (800, 500);
    const auto idle = zoneImage (zone, false);
    const auto hovered = zoneImage (zone, true);
    model.setMeasuring ("x.wav");
    const auto measuring = zoneImage (zone, false);
    model.setMeasuring ("");

    // Three pictures of 500 rows each, stacked to 1500, as a sheet for the eye. No assertion reads
    // it.
    juce::Image sheet (juce::Image::ARGB, 800, 1500, true);
    {
        juce::Graphics g (sheet);
        g.fillAll (theme::kGround);
        g.drawImageAt (idle, 0, 0);
        g.drawImageAt (hovered, 0, 500);
        g.drawImageAt (measuring, 0, 1000);
    }
    gui::writeArtefact (sheet, "sh6-drop-zone.png");

    // The top edge's dashes: row 0 takes 0.8 of the 1.6-px stroke centred on y = 1.
    int idleAlpha = 0, hoverAlpha = 0;
    // Columns 20 to 779 keep clear of the corners. The highest alpha is taken because columns in a
    // gap or at the end of a dash have less: about 102 of 255 is expected when idle and about 184
    // when hovered.
    for (int x = 20; x < 780; ++x)
    {
        idleAlpha = std::max (idleAlpha, (int) idle.getPixelAt (x, 0).getAlpha());
        hoverAlpha = std::max (hoverAlpha, (int) hovered.getPixelAt (x, 0).getAlpha());
    }
    EXPECT_NEAR (idleAlpha, 0.8 * 0.5 * 255, 4);
    EXPECT_NEAR (hoverAlpha, 0.8 * 0.9 * 255, 4);
    // A solid line would have the right alpha too, so the fully transparent columns are counted:
    // more than 200 of the 760 must be gaps.
    int gaps = 0;
    for (int x = 20; x < 780; ++x)
        gaps += idle.getPixelAt (x, 0).getAlpha() == 0 ? 1 : 0;
    EXPECT_GT (gaps, 200);

    // Only the title is drawn while measuring: the glyph and the lower lines are gone.
    const float g = 72.0f, top = 1.0f + 249.0f - (g + 92.0f) / 2.0f, title = top + g + 18.0f;
    const auto glyphBand = juce::Rectangle<float> (20.0f, top, 760.0f, g).getSmallestIntegerContainer();
    const auto lowerBand = juce::Rectangle<float> (20.0f, title + 30.0f, 760.0f, 44.0f).getSmallestIntegerContainer();
    const auto titleBand = juce::Rectangle<float> (20.0f, title, 760.0f, 30.0f).getSmallestIntegerContainer();
    const auto lane = theme::kLane;
    EXPECT_TRUE (inkedBand (measuring, glyphBand, lane).isEmpty());
    EXPECT_TRUE (inkedBand (measuring, lowerBand, lane).isEmpty());
    EXPECT_FALSE (inkedBand (measuring, titleBand, lane).isEmpty());
    // The same band does have ink when idle, which shows that the empty result above comes from
    // measuring and not from a misplaced band.
    EXPECT_FALSE (inkedBand (idle, lowerBand, lane).isEmpty());

    // "or click to choose one" turns white under the pointer.
    const auto subtitle = juce::Rectangle<float> (20.0f, title + 30.0f, 760.0f, 24.0f).getSmallestIntegerContainer();
    EXPECT_GE (brightestIn (hovered, subtitle), 250);
    EXPECT_LE (brightestIn (idle, subtitle), theme::kMuted.getBlue() + 2);
}

TEST (DropZone, GlyphGrowsWithTheHeightUpTo72)
{
    struct Case
    {
        int height;
        float side;
    };
    // The sides agree with 0.22 of the inner height, capped at 72: a height of 200 leaves 198 and
    // gives 43.56, while 500 leaves 498, which would give 109.56.
    for (const auto c : {Case {500, 72.0f}, Case {200, 43.56f}})
    {
        TrackModel model (catalogue());
        DropZone zone (model);
        zone.setSize (800, c.height);
        const auto image = zoneImage (zone, false);
        const float rh = (float) c.height - 2.0f;
        const float top = 1.0f + rh / 2.0f - (c.side + 92.0f) / 2.0f;
        const auto band = juce::Rectangle<float> (20.0f, top, 760.0f, c.side).getSmallestIntegerContainer();
        const auto ink = inkedBand (image, band, theme::kLane);
        // Scale of the drawing, which is laid out in a square of 64 units. For a side of 72 it is
        // 1.125, so the ink should be about 70.7 wide and 66.2 high.
        const float u = c.side / 64.0f;
        // The tray is 60 units wide and the drawing 56 high, with a 3.2-px stroke around.
        EXPECT_NEAR (ink.getWidth(), 60.0f * u + 3.2f, 2.0f) << c.height;
        EXPECT_NEAR (ink.getHeight(), 56.0f * u + 3.2f, 2.0f) << c.height;
    }
}

TEST (DropZone, ZeroOrNegativeBoundsDrawNothing)
{
    TrackModel model (catalogue());
    DropZone zone (model);
    // A width of 2 is in the list because 1 pixel goes on each side, which leaves no inner area
    // even though the zone itself is not empty.
    for (const auto size : {juce::Point<int> (0, 0), juce::Point<int> (2, 300), juce::Point<int> (-4, -4)})
    {
        zone.setSize (size.x, size.y);
        // The image has its own fixed size, so that there are real pixels to catch any stray
        // drawing while the zone has none.
        juce::Image image (juce::Image::ARGB, 8, 8, true);
        juce::Graphics g (image);
        zone.paintAs (g, true);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ (image.getPixelAt (x, y).getAlpha(), 0);
    }
}

TEST (DropZone, OnlyAClickWhileIdleAsksToChoose)
{
    TrackModel model (catalogue());
    DropZone zone (model);
    zone.setBounds (30, 30, 800, 500);
    gui::OnScreen screen (zone);
    gui::pump();
    int chosen = 0;
    zone.onChoose = [&] { ++chosen; };

    click (screen, {400.0f, 250.0f});
    EXPECT_EQ (chosen, 1);

    // Pressed and released inside the zone, but moved a long way between: this is a drag and must
    // not count as a click.
    screen.press ({100.0f, 100.0f});
    screen.drag ({160.0f, 140.0f});
    screen.drag ({260.0f, 240.0f});
    screen.release ({260.0f, 240.0f});
    gui::pump();
    EXPECT_EQ (chosen, 1);

    // While a name is being measured the same click is ignored. Setting the empty name ends that
    // state, and clicks count again without the zone being rebuilt.
    model.setMeasuring ("x.wav");
    click (screen, {400.0f, 250.0f});
    EXPECT_EQ (chosen, 1);
    model.setMeasuring ("");
    click (screen, {400.0f, 250.0f});
    EXPECT_EQ (chosen, 2);
}

} // namespace
} // namespace orvello::meter

namespace orvello::meter
{
namespace
{

TEST (DropZone, TheFormatsLineListsOnlyWhatTheReadersTake)
{
    const juce::String offered (JuceSourceFactory().formats());
    const auto& line = DropZone::formatsLine();
    // Compares both ways: a name in the line without a reader fails, and so does a reader left out
    // of the line. A format missing from both passes. Adding a reader therefore means adding its
    // short name to the line and to this list.
    for (const char* name : { "WAV", "AIFF", "FLAC", "MP3", "Ogg Vorbis", "Opus", "M4A", "CAF", "WMA" })
        EXPECT_EQ (line.contains (name), offered.contains (name)) << name << " in " << line;
    EXPECT_TRUE (line.startsWith ("WAV"));
    EXPECT_FALSE (line.contains ("M4A")) << "no reader of this build takes it";
    EXPECT_FALSE (line.contains ("(")) << "short names only";
}

} // namespace
} // namespace orvello::meter
