/*
 * Checks the ruler above the desk's blocks: its tick steps, labels and texts, the cue and seek
 * handling, and its painted pixels. The fixture joins a desk, a track model and a ruler, loads
 * made-up reports into the track and collects the seeks that the ruler asks for. Mouse handlers
 * are called directly with built events, so no window is needed. Expected positions follow from a
 * body 700 px wide starting at x 127, except in the painting test, which widens it.
 */
#include "vantrel/app/desk/TimeRuler.h"

#include "appkit/chrome/tests/GuiTestSupport.h"
#include "measure/picture/Theme.h"
#include "vantrel/app/blocks/BlockView.h"
#include "vantrel/app/tests/fixtures/DeskWordsTest.h"
#include "vantrel/app/tests/fixtures/TestFolders.h"
#include "vantrel/app/tests/fixtures/TestImages.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace orvello;
using namespace orvello::vantrel;
using orvello::vantrel::test_words::utf8;
namespace gui = korvane::appkit::testing;
namespace theme = orvello::meter::theme;

namespace
{
auto* const environment = ::testing::AddGlobalTestEnvironment(new gui::GuiEnvironment);

// Built on the first call and kept until the program ends, so a reference to it outlives every
// fixture's track model.
ServiceCatalog const& services()
{
    static ServiceCatalog const catalogue = ServiceCatalog::standard();
    return catalogue;
}

/** A report of a quiet track with loud single columns at the given times. */
LoudnessReport reportOf(double seconds, std::vector<double> const& peaks = {})
{
    LoudnessReport r;
    r.sampleRate = 44100;
    r.channels = 2;
    r.seconds = seconds;
    // A column lasts 0.01 s, so there are 100 per second: a 30 s report has 3000 columns and a
    // length of 0 has none.
    r.waveColumnSeconds = 0.01;
    r.columns.resize(static_cast<size_t>(std::llround(seconds * 100)));
    // The quiet columns stay between 0.05 and 0.15, far below the 0.9 of the loud ones, so the
    // given times stand out as peaks.
    for (size_t i = 0; i < r.columns.size(); ++i)
        r.columns[i].peak = 0.1f + 0.05f * std::sin(static_cast<float>(i) * 0.37f);
    // The time must lie inside the report, because the index is not checked. Rounding matters as a
    // product such as 20.1 × 100 need not come out as exactly 2010, and truncating could pick the
    // column before.
    for (double const t : peaks)
        r.columns[static_cast<size_t>(std::llround(t * 100))].peak = 0.9f;
    r.integrated = -16.0;
    r.truePeak = -0.5;
    return r;
}

/** Writes a second of a quiet sine as a WAV file of that rate, channels and bits. */
void writeWav(juce::File const& file, double rate, int channels, int bits)
{
    juce::WavAudioFormat wav;
    // The stream stays owned here until a writer exists. Once created, the writer deletes the
    // stream itself, so ownership is released after the check; releasing earlier would leak it on
    // failure, and not releasing would delete it twice.
    std::unique_ptr<juce::OutputStream> out = std::make_unique<juce::FileOutputStream>(file);
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(out.get(), rate, static_cast<unsigned>(channels), bits, {}, 0));
    ASSERT_NE(writer, nullptr);
    out.release();
    // As many samples as the rate, which makes one second. The file is complete when the function
    // returns, since the writer's destructor finishes the header.
    juce::AudioBuffer<float> buffer(channels, static_cast<int>(rate));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample(c, i, 0.1f * std::sin(static_cast<float>(i) * 0.05f));
    ASSERT_TRUE(writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples()));
}

// Compares red, green and blue but ignores alpha, so an unpainted pixel could still match a dark
// colour. Where that matters, the callers test alpha separately.
bool near(juce::Colour a, juce::Colour b, int tolerance = 12)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

/** A ruler whose blocks are 829 px wide, so the body is 700 px wide from x 127. */
struct Ruler : test_words::DeskWordsTest
{
    static constexpr float kBodyX = 127.0f;
    static constexpr float kBodyWidth = 700.0f;

    // The order of these members matters: the ruler is built from the desk and the track, so they
    // must be constructed before it and destroyed after it.
    Desk desk;
    meter::TrackModel track{services()};
    TimeRuler ruler{desk, track};
    std::vector<double> seeks;

    Ruler()
    {
        ruler.setSize(829, 40);
        // The ruler takes the blocks' width from this function, apart from its own size. Tests
        // replace it to change the body.
        ruler.blockWidth = [] { return 829; };
        ruler.onSeek = [this](double s) { seeks.push_back(s); };
    }

    // The default path names no existing file, so the format shown comes from the report: 44.1
    // kHz, two channels and no bit depth.
    void load(double seconds, std::vector<double> const& peaks = {}, std::string file = "/nowhere/Song.wav")
    {
        Measured m;
        m.file = std::move(file);
        m.report = reportOf(seconds, peaks);
        track.setTrack(std::move(m));
    }

    // Uses the blocks' own mapping from time to x, so the tests and the picture agree on
    // positions. It reads the track's length and therefore needs a loaded track.
    float xOf(double seconds) const { return BlockView::xAt(seconds, ruler.body(), desk, track.track()->report.seconds); }

    // Builds a left-button event at the given x and y 20. The press position equals the current
    // one even when the event is passed as a drag, so the event itself carries no distance moved.
    // The casts are needed because the event wants non-const components while this helper is
    // const.
    juce::MouseEvent at(float x) const
    {
        juce::Point<float> const p{x, 20.0f};
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p,
                                juce::ModifierKeys::leftButtonModifier, 0, 0, 0, 0, 0, const_cast<TimeRuler*>(&ruler),
                                const_cast<TimeRuler*>(&ruler), juce::Time::getCurrentTime(), p,
                                juce::Time::getCurrentTime(), 1, false);
    }

    // The background stays transparent, so alpha 0 means that the ruler drew nothing at that
    // pixel.
    juce::Image picture()
    {
        juce::Image image(juce::Image::ARGB, ruler.getWidth(), ruler.getHeight(), true);
        juce::Graphics g(image);
        ruler.paintEntireComponent(g, false);
        return image;
    }
};
} // namespace

// Several cases sit exactly on the limit: half of 100 s leaves 14 px per second, so 5 s is just 70
// px and is accepted. An hour needs 600 s, as 300 s would leave 58 px. For 40000 s even 3600 s
// covers only 63 px, yet it is the answer, being the largest step.
TEST_F(Ruler, TheStepIsTheFirstRoundStepLeavingSeventyPixels)
{
    struct Case
    {
        double length, from, to;
        double step;
    };
    // 30 s over 700 px: 1 s and 2 s would leave 23 and 47 px, 5 s leaves 117.
    Case const cases[] = {
        {30.0, 0.0, 1.0, 5.0},      {0.5, 0.0, 1.0, 0.05},  {100.0, 0.25, 0.75, 5.0}, {10.0, 0.0, 1.0, 1.0},
        {0.04, 0.0, 1.0, 0.005},    {3600.0, 0.0, 1.0, 600.0}, {1.0, 0.0, 1.0, 0.1},  {0.8, 0.0, 1.0, 0.1},
        {40000.0, 0.0, 1.0, 3600.0},
    };
    for (auto const& c : cases)
    {
        load(c.length);
        desk.setSpan(c.from, c.to);
        EXPECT_DOUBLE_EQ(ruler.step(), c.step) << c.length << " s, " << c.from << ".." << c.to;
    }
    EXPECT_EQ(ruler.body(), (juce::Rectangle<float>{kBodyX, 0, kBodyWidth, 40}));
}

TEST_F(Ruler, LabelsCarryTheStepsDecimalsAndStayInsideTheRuler)
{
    load(30.0);
    auto labels = ruler.labels();
    // 30 s in 5 s steps gives six intervals and seven ticks, because both ends are labelled.
    ASSERT_EQ(labels.size(), 7u);
    juce::StringArray texts;
    for (auto const& l : labels)
        texts.add(l.text);
    EXPECT_EQ(texts.joinIntoString(" "), "0:00 0:05 0:10 0:15 0:20 0:25 0:30");
    auto const font = TimeRuler::labelFont();
    auto const& middle = labels[3];
    EXPECT_NEAR(middle.area.getCentreX(), kBodyX + kBodyWidth / 2, 0.01f) << "centred on its tick";
    EXPECT_NEAR(middle.area.getWidth(), font.getStringWidthFloat("0:15"), 0.01f);
    EXPECT_EQ(middle.area.getY(), 0.0f);
    EXPECT_EQ(middle.area.getHeight(), 15.0f);
    // The tick at the right end sits at x 827: its box is kept at 829 − 70.
    EXPECT_NEAR(labels.back().area.getCentreX(), 829.0f - 35.0f, 0.01f);

    // 0.5 s in view from 1 s: 0.05 s steps with two decimals, ticks at 1.00 … 1.50.
    load(2.0);
    desk.setSpan(0.5, 0.75);
    ASSERT_DOUBLE_EQ(ruler.step(), 0.05);
    labels = ruler.labels();
    // 0.5 s in 0.05 s steps makes ten intervals and eleven ticks. The last one at 1.50 must not be
    // lost to rounding.
    ASSERT_EQ(labels.size(), 11u);
    EXPECT_EQ(labels.front().text, "0:01.00");
    EXPECT_EQ(labels[5].text, "0:01.25");
    EXPECT_EQ(labels.back().text, "0:01.50");
    EXPECT_NEAR(labels[5].area.getCentreX(), kBodyX + kBodyWidth / 2, 0.01f);

    // Ticks begin at the first step inside the span, not before it.
    load(10.0);
    // The view runs from 1.3 to 2.7 s at 500 px per second. A step of 0.1 s would leave 50 px, so
    // it is 0.2 s, and the first multiple inside the view is 1.4 s.
    desk.setSpan(0.13, 0.27);
    auto const ticks = ruler.ticks();
    ASSERT_FALSE(ticks.empty());
    EXPECT_NEAR(ticks.front(), 1.4, 1e-9);
    EXPECT_LE(ticks.back(), 2.7 + 1e-9);

    track.clear();
    EXPECT_TRUE(ruler.labels().empty()) << "no track, no ticks";
}

TEST_F(Ruler, LengthAndTimeTexts)
{
    load(3725.0);
    auto const length = ruler.length();
    // 3725 s is one hour, two minutes and five seconds; the hour appears once the length reaches
    // it.
    EXPECT_EQ(length.text, "1:02:05");
    EXPECT_EQ(length.area, (juce::Rectangle<float>{10, 24, TimeRuler::labelFont().getStringWidthFloat("1:02:05"), 16}));
    EXPECT_EQ(ruler.timeText(), "0:00 / 1:02:05");

    struct Case
    {
        double length, from, to, playhead;
        char const* text;
    };
    // The number of decimals follows the seconds in view: none at 100 s, one at 6 s, two at 2 s.
    // The playhead is cut, not rounded, so 65.257 reads 1:05.2 and 1:05.25. The length is rounded
    // instead, which turns 59.6 s into 1:00.
    Case const cases[] = {
        {200.0, 0.0, 1.0, 65.257, "1:05 / 3:20"},   // whole track in view
        {200.0, 0.0, 0.5, 65.257, "1:05 / 3:20"},   // 100 s in view
        {200.0, 0.3, 0.33, 65.257, "1:05.2 / 3:20"}, // 6 s
        {200.0, 0.3, 0.31, 65.257, "1:05.25 / 3:20"}, // 2 s
        {59.6, 0.0, 1.0, 1.0, "0:01 / 1:00"},
    };
    for (auto const& c : cases)
    {
        load(c.length);
        desk.setSpan(c.from, c.to);
        track.setPlayhead(c.playhead);
        EXPECT_EQ(ruler.timeText(), c.text) << c.length << " " << c.from << ".." << c.to;
    }

    load(0.0);
    EXPECT_TRUE(ruler.length().text.isEmpty()) << "a track without length shows none";
}

TEST_F(Ruler, FormatTexts)
{
    struct Case
    {
        files::Form form;
        char const* shortText;
        char const* longText;
    };
    // The form's values are rate, channels, bits and whether the samples are float. A bit depth of
    // 0 means unknown and is left out of the text, whereas a rate or channel count of 0 empties
    // both texts.
    Case const cases[] = {
        {{44100, 2, 24, false}, "44.1/24 2ch", "44.1 kHz · 24-bit · stereo"},
        {{48000, 2, 32, true}, "48/32f 2ch", "48 kHz · 32-bit float · stereo"},
        {{44100, 1, 0, false}, "44.1 1ch", "44.1 kHz · mono"},
        {{96000, 6, 16, false}, "96/16 6ch", "96 kHz · 16-bit · 6 channels"},
        {{0, 2, 24, false}, "", ""},
        {{44100, 0, 24, false}, "", ""},
    };
    for (auto const& c : cases)
    {
        EXPECT_EQ(TimeRuler::shortForm(c.form), utf8(c.shortText));
        EXPECT_EQ(TimeRuler::longForm(c.form), utf8(c.longText));
    }
}

TEST_F(Ruler, TheShortFormSaysItsChannelsInTheDesksLanguageAndStaysShown)
{
    struct Case
    {
        i18n::Lang lang;
        char const* text;
    };
    Case const cases[] = {{i18n::Lang::en, "44.1/24 9ch"}, {i18n::Lang::de, "44.1/24 9 Kan."},
                          {i18n::Lang::uk, "44.1/24 9 кан."}, {i18n::Lang::fr, "44.1/24 9 can."}};
    for (auto const& c : cases)
    {
        // The phrasebook is shared by the whole process, so the language set here outlasts the
        // loop and has to be put back at the end of the test. The checks in these loops are of the
        // kind that continue after a failure, so that reset is still reached.
        i18n::Phrasebook::shared().setLanguage(c.lang);
        EXPECT_EQ(TimeRuler::shortForm({44100, 9, 24, false}), utf8(c.text));
    }
    // The widest form fits the column beside the body in every language.
    vantrel::testing::TempFolder folder;
    auto const path = folder / "wide.wav";
    writeWav(juce::File(juce::String(path.string())), 192000, 2, 32);
    load(1.0, {}, path.string());
    for (auto const lang : i18n::Languages::all())
    {
        i18n::Phrasebook::shared().setLanguage(lang);
        EXPECT_TRUE(ruler.form().text.endsWith(i18n::Phrasebook::shared().textWith("channelsShort", 2)))
            << i18n::Languages::code(lang) << " " << ruler.form().text;
        // The limit is x 109.5, which keeps a gap of 17.5 px before the body.
        EXPECT_LE(ruler.form().area.getRight(), kBodyX - 17.5f) << i18n::Languages::code(lang);
    }
    i18n::Phrasebook::shared().setLanguage(i18n::Lang::en);
}

TEST_F(Ruler, TheFormIsReadFromTheFileOrElseTakenFromTheReport)
{
    vantrel::testing::TempFolder folder;
    struct Case
    {
        double rate;
        int bits;
        char const* text;
    };
    Case const cases[] = {{44100, 24, "44.1/24 2ch"}, {48000, 32, "48/32f 2ch"}};
    for (auto const& c : cases)
    {
        auto const path = folder / ("form" + std::to_string(c.bits) + ".wav");
        juce::File const file(juce::String(path.string()));
        writeWav(file, c.rate, 2, c.bits);
        load(1.0, {}, path.string());
        // Read straight after loading, before the form is asked for: the ruler reads the file when
        // the track changes.
        EXPECT_EQ(ruler.fileFormPath, path.string());
        EXPECT_EQ(ruler.fileForm.sampleRate, c.rate);
        EXPECT_EQ(ruler.fileForm.channels, 2);
        EXPECT_EQ(ruler.fileForm.bits, c.bits);
        EXPECT_EQ(ruler.fileForm.isFloat, c.bits == 32);
        // The report says 44.1 kHz in both cases, so 48/32f can only have come from the file.
        EXPECT_EQ(ruler.form().text, c.text);
        EXPECT_EQ(ruler.form().area.getPosition(), (juce::Point<float>{10, 0}));
        EXPECT_EQ(ruler.form().area.getHeight(), 15.0f);
    }

    // A file that cannot be read: the report's rate and channels, no bits.
    load(1.0, {}, (folder / "gone.wav").string());
    EXPECT_EQ(ruler.form().text, "44.1 2ch");
    EXPECT_EQ(ruler.fileForm.bits, 0);
}

TEST_F(Ruler, TheTooltipNamesFormAndLengthOverTheirLabelsOnly)
{
    load(3725.0);
    auto const form = ruler.form().area;
    auto const length = ruler.length().area;
    juce::String const whole = utf8("44.1 kHz · stereo · length 1:02:05");
    EXPECT_EQ(ruler.tipAt(form.getCentre()), whole);
    EXPECT_EQ(ruler.tipAt(length.getCentre()), whole);
    // The tip's zone reaches a little past the label: 3.5 px is inside and 4.5 px outside. The
    // point at x 400 lies over the body, where there is no tip.
    EXPECT_EQ(ruler.tipAt({form.getRight() + 3.5f, form.getCentreY()}), whole) << "4 px around the label";
    EXPECT_EQ(ruler.tipAt({form.getRight() + 4.5f, form.getCentreY()}), juce::String());
    EXPECT_EQ(ruler.tipAt({400, 10}), juce::String());

    // Blocks so narrow that the left column has no room: neither label nor tip.
    ruler.blockWidth = [] { return 60; };
    EXPECT_TRUE(ruler.form().text.isEmpty());
    EXPECT_TRUE(ruler.length().text.isEmpty());
    EXPECT_EQ(ruler.tipAt({12, 7}), juce::String());
    EXPECT_EQ(ruler.tipAt({12, 30}), juce::String());
}

TEST_F(Ruler, APressNearTheCueGrabsItOnlyWhenSwitchingGoesToTheCue)
{
    load(30.0);
    desk.setCue(9.0, false);
    float const cue = ruler.cueX();
    // 9 s of 30 s over 700 px is 210 px into the body, so the cue stands at x 337.
    ASSERT_EQ(cue, kBodyX + 210.0f);
    struct Case
    {
        Desk::OnSwitch onSwitch;
        float offset;
        bool grabs;
    };
    // The cue can be grabbed 9 px away on either side but not at 10 px. When switching follows
    // playback, even a press right on the cue seeks instead.
    Case const cases[] = {
        {Desk::OnSwitch::cue, 9.0f, true},     {Desk::OnSwitch::cue, -9.0f, true},
        {Desk::OnSwitch::cue, 10.0f, false},   {Desk::OnSwitch::follow, 9.0f, false},
        {Desk::OnSwitch::follow, 0.0f, false},
    };
    for (auto const& c : cases)
    {
        desk.setOnSwitch(c.onSwitch);
        seeks.clear();
        ruler.mouseDown(at(cue + c.offset));
        EXPECT_EQ(ruler.draggingCue, c.grabs) << c.offset;
        if (c.grabs)
            EXPECT_TRUE(seeks.empty());
        else
            ASSERT_EQ(seeks.size(), 1u) << "the press seeks";
        // A press that misses seeks to the time under it: 10 px to the right is 10 × 30 / 700,
        // about 0.43 s, so the seek goes to 9.43 s.
        if (!c.grabs)
            EXPECT_NEAR(seeks.front(), 9.0 + c.offset * 30.0 / kBodyWidth, 1e-4);
        ruler.mouseUp(at(cue + c.offset));
        EXPECT_FALSE(ruler.draggingCue);
    }

    // Without a track nothing is grabbed or sought, and the cue has no place.
    track.clear();
    // The last case left the desk on follow, where no press grabs. Switching back to the cue makes
    // the missing track the reason that nothing happens.
    desk.setOnSwitch(Desk::OnSwitch::cue);
    seeks.clear();
    ruler.mouseDown(at(cue));
    ruler.mouseDrag(at(cue + 40));
    EXPECT_FALSE(ruler.draggingCue);
    EXPECT_TRUE(seeks.empty());
    // With no track the cue gets a position far left of any ruler, so no press comes near it.
    EXPECT_EQ(ruler.cueX(), -1000000.0f);
}

TEST_F(Ruler, DraggingTheCueSnapsToANearPeakAndTheReleaseStoresIt)
{
    // Loud columns at 5 s and 20 s; 20.1 s is too close to 20 s to count apart (30 columns).
    load(30.0, {5.0, 20.0, 20.1});
    desk.setOnSwitch(Desk::OnSwitch::cue);
    desk.setCue(10.0, false);
    ruler.mouseDown(at(ruler.cueX()));
    ASSERT_TRUE(ruler.draggingCue);

    // 19.7 s is 0.3 s from the peak at 20 s, inside the reach, so the cue lands on the peak itself
    // rather than near it.
    ruler.mouseDrag(at(xOf(19.7)));
    EXPECT_DOUBLE_EQ(desk.cue, 20.0) << "within 1.5 % of 30 s (0.45 s): exactly on the peak";
    EXPECT_TRUE(desk.cueMoving);
    ASSERT_EQ(ruler.snapPoints.size(), 2u);
    EXPECT_DOUBLE_EQ(ruler.snapPoints[0], 5.0);
    EXPECT_DOUBLE_EQ(ruler.snapPoints[1], 20.0);

    ruler.mouseDrag(at(xOf(19.5)));
    EXPECT_NEAR(desk.cue, 19.5, 1e-3) << "0.5 s away: no snap";
    EXPECT_TRUE(seeks.empty()) << "moving the cue does not seek";

    ruler.mouseDrag(at(xOf(5.3)));
    EXPECT_DOUBLE_EQ(desk.cue, 5.0);
    ruler.mouseUp(at(xOf(5.3)));
    EXPECT_FALSE(ruler.draggingCue);
    // The release ends the moving state and leaves the cue on the peak it had snapped to.
    EXPECT_FALSE(desk.cueMoving);
    EXPECT_DOUBLE_EQ(desk.cue, 5.0);

    // Zoomed in, the reach shrinks with the view: 0.3 s is too far in a 6 s view.
    desk.setSpan(0.5, 0.7);
    EXPECT_DOUBLE_EQ(ruler.snapped(19.7), 19.7);
    EXPECT_DOUBLE_EQ(ruler.snapped(19.95), 20.0);

    // A drag that did not start on the cue scrubs.
    ruler.mouseDown(at(xOf(12.0)));
    ruler.mouseDrag(at(xOf(13.0)));
    ASSERT_EQ(seeks.size(), 2u);
    EXPECT_NEAR(seeks.back(), 13.0, 1e-3);

    // A new track forgets the peaks.
    load(30.0, {12.0});
    // Loading empties the list, and the next call to snapped finds the new track's peak at 12 s by
    // itself.
    EXPECT_TRUE(ruler.snapPoints.empty());
    EXPECT_DOUBLE_EQ(ruler.snapped(12.05), 12.0);
}

TEST_F(Ruler, PaintsBaselineTicksPlayheadCueAndTimeOnlyWithATrack)
{
    ruler.setSize(1000, 40);
    ruler.blockWidth = [] { return 1000; };
    auto const empty = picture();
    int drawn = 0;
    // Counts every pixel that is not fully transparent, so a stray mark anywhere on the ruler
    // would fail the check.
    for (int y = 0; y < empty.getHeight(); ++y)
        for (int x = 0; x < empty.getWidth(); ++x)
            drawn += empty.getPixelAt(x, y).getAlpha() != 0 ? 1 : 0;
    EXPECT_EQ(drawn, 0) << "nothing without a track";

    load(3725.0, {600.0});
    desk.setOnSwitch(Desk::OnSwitch::cue);
    desk.setCue(1800.0, false);
    track.setPlayhead(900.0);
    auto const image = picture();
    test_images::saveArtefact(image, "desk-ruler.png");

    auto const body = ruler.body();
    ASSERT_EQ(body, (juce::Rectangle<float>{127, 0, 871, 40}));
    auto const baseline = theme::kAccent.withAlpha(0.7f);
    // Alpha is tested first because the colour comparison ignores it.
    EXPECT_GT(image.getPixelAt(300, 22).getAlpha(), 150);
    EXPECT_TRUE(near(image.getPixelAt(300, 22), baseline)) << "baseline at y 22";
    EXPECT_EQ(image.getPixelAt(120, 22).getAlpha(), 0) << "the baseline starts at the body";
    EXPECT_EQ(image.getPixelAt(300, 24).getAlpha(), 0);

    // Rounding down picks the pixel column that contains the position: 900 of 3725 s over 871 px
    // lies at about x 337.4, so column 337 is read.
    int const playhead = static_cast<int>(std::floor(xOf(900.0)));
    EXPECT_TRUE(near(image.getPixelAt(playhead, 25), theme::kAccent)) << "the playhead's triangle";
    int const cue = static_cast<int>(std::floor(ruler.cueX()));
    EXPECT_TRUE(near(image.getPixelAt(cue, 35), juce::Colour(0xfff0aa32), 30)) << "the cue line";
    EXPECT_TRUE(near(image.getPixelAt(cue + 3, 7), juce::Colour(0xfff0aa32), 30)) << "the cue flag";

    // The first tick (0 s) under the baseline's left end, 6 px high from y 16.
    EXPECT_GT(image.getPixelAt(127, 18).getAlpha(), 150);
    EXPECT_EQ(image.getPixelAt(127, 14).getAlpha(), 0);

    // The time text in the text colour right of the body's start.
    int lit = 0;
    // Counts pixels near the text colour, since the exact shape of the glyphs depends on the font.
    // This shows that text is drawn there, while the wording is checked through timeText above.
    for (int y = 26; y < 40; ++y)
        for (int x = 139; x < 240; ++x)
            lit += near(image.getPixelAt(x, y), theme::kText, 40) && image.getPixelAt(x, y).getAlpha() > 200 ? 1 : 0;
    EXPECT_GT(lit, 20);

    // Following playback: without the cue switch the cue is not drawn.
    desk.setOnSwitch(Desk::OnSwitch::follow);
    // Nothing but the switch setting has changed, so the pixel that held the cue line must now be
    // empty.
    auto const followed = picture();
    EXPECT_EQ(followed.getPixelAt(cue, 35).getAlpha(), 0);
}
