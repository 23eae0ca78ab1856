/*
 * Tests the meter's face record and the view it builds by changing a TrackModel and reading back
 * bounds, visibility, words and painted pixels. The view, results panel and waveform take the
 * model by reference, so in each test the model is declared first and destroyed last. Most tests
 * push made-up tracks into the model, while one uses a generated file that is really measured.
 * Pictures are painted into images off screen, and the click and drag tests put the component on
 * screen and send it pointer events. The phrasebook is shared by the whole process, so a test that
 * switches its language has to switch it back.
 */
#include "meter/view/MeterFace.h"

#include "ShellFixture.h"
#include "measure/TrackMeasurer.h"
#include "measure/files/MasterFiles.h"
#include "measure/picture/TileWords.h"
#include "measure/reports/VerdictWords.h"
#include "measure/sources/JuceSourceFactory.h"
#include "meter/i18n/Phrasebook.h"
#include "meter/view/Sharing.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvello::meter
{
namespace
{

using namespace shelltest;

/** A generated 30 s stereo 44.1 kHz track at -20 LUFS, measured by the real measurer once. */
const Measured& measuredTrack()
{
    // The static runs the lambda on the first call only, so later callers get the same result
    // without generating the audio again. The expectations inside it report in the test that
    // happens to call first.
    static const Measured measured = [] {
        // The random suffix keeps test processes that run at the same time out of each other's
        // folder.
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("sh7-meter-face-" + juce::String (juce::Random::getSystemRandom().nextInt64()));
        folder.createDirectory();
        const auto file = folder.getChildFile ("mix.wav");
        JuceSourceFactory factory;
        TrackMeasurer measurer (factory, catalogue());

        const int rate = 44100, frames = 30 * rate;
        // Writes the whole signal anew with the given gain. Only the gain differs between two
        // calls, so the change in level between the two files is known exactly.
        const auto write = [&] (double gain) {
            vantrel::files::Channels channels (2, std::vector<float> (static_cast<size_t> (frames)));
            for (int i = 0; i < frames; ++i)
            {
                const double t = i / static_cast<double> (rate);
                // The swell moves between 0.2 and 1.0 every 7 s, so the loudness varies along the
                // track instead of drawing a flat curve.
                const double swell = 0.6 + 0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * t / 7.0);
                const double tone = std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)
                                    + 0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * 1760.0 * t);
                channels[0][static_cast<size_t> (i)] = static_cast<float> (gain * swell * tone);
                // The right channel is 0.9 of the left, about 0.9 dB lower, so the two channels
                // are not identical.
                channels[1][static_cast<size_t> (i)] = static_cast<float> (gain * swell * tone * 0.9);
            }
            EXPECT_EQ (vantrel::files::write (file, channels, rate, { vantrel::files::Format::wav, 32 }), "");
        };
        // The level is reached in two passes: measure at a trial gain, then write again with the
        // gain corrected by the error. This avoids having to work out the loudness of the signal
        // by hand.
        write (0.1);
        auto first = measurer.measure (file.getFullPathName().toStdString(), nullptr);
        EXPECT_TRUE (first.measured.has_value()) << first.error;
        // The second pass uses the same path, so the first file is removed to leave nothing of it
        // behind.
        file.deleteFile();
        // Loudness follows gain dB for dB. Had the first pass read -23 LUFS, the factor would be
        // 10^(3/20), about 1.413, and the new gain about 0.141. A missing reading gives an
        // exponent of 0 and leaves the gain at 0.1.
        write (0.1 * std::pow (10.0, (-20.0 - first.measured->report.integrated.value_or (-20.0)) / 20.0));
        auto outcome = measurer.measure (file.getFullPathName().toStdString(), nullptr);
        // The audio is gone before a test sees the result, so tests may use the measured data but
        // not open the file it came from.
        folder.deleteRecursively();
        return *outcome.measured;
    }();
    return measured;
}

// Paints the component with its children onto a filled ground, without needing a window. The
// opaque ground makes translucent fills blend to colours that can be computed and compared.
juce::Image paintedOver (juce::Component& c, juce::Colour ground)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (ground);
    c.paintEntireComponent (g, false);
    return image;
}

// Compares red, green and blue separately and ignores alpha. The limit is inclusive: with the
// default, 100 matches 102 but not 103.
bool near (juce::Colour a, juce::Colour b, int by = 2)
{
    return std::abs (a.getRed() - b.getRed()) <= by && std::abs (a.getGreen() - b.getGreen()) <= by
           && std::abs (a.getBlue() - b.getBlue()) <= by;
}

TEST (MeterFace, Record)
{
    auto& book = i18n::Phrasebook::shared();
    // The word is read before and after the face is built, to show that building it does not
    // change this entry of the shared phrasebook.
    const auto deskWord = book.text ("recentProjects");
    const auto face = meterFace();
    EXPECT_EQ (book.text ("recentProjects"), deskWord);

    EXPECT_EQ (face.card.makerName, "Mirrowen");
    EXPECT_EQ (face.card.productName, "Orvello");
    EXPECT_EQ (face.card.productKey, "orvello");
    EXPECT_EQ (face.card.productPage, kMeterProductPage);
    EXPECT_EQ (face.card.updateKey, "orvello");
    EXPECT_EQ (face.card.runTogetherName, "Orvello");
    EXPECT_EQ (face.accent, 0xff9778ffu);
    EXPECT_EQ (face.width, 1280);
    EXPECT_EQ (face.height, 720);
    // The least width equals the opening width, while the height may shrink from 720 to 640.
    EXPECT_EQ (face.minWidth, 1280);
    EXPECT_EQ (face.minHeight, 640);
    EXPECT_FALSE (face.playerShowsFile);
    EXPECT_TRUE (face.showsWaveViewBar);
    EXPECT_TRUE (face.showsPlayer);
    EXPECT_FALSE (face.toolbarInHeader);
    EXPECT_FALSE (face.titleNamesTrack);
    EXPECT_FALSE (face.web);
    EXPECT_TRUE (face.offersOtherProducts);
    EXPECT_FALSE (face.asksUsageData);
    EXPECT_EQ (face.nameOf(), "Mirrowen Orvello");
    EXPECT_FALSE (face.onStart);
    EXPECT_FALSE (face.paintLogo);
    EXPECT_EQ (face.credits, (std::vector<std::string> { "korvane-mastering-core", "korvane-core", "korvane-appkit", "JUCE" }));

    TrackModel model (catalogue());
    auto screen = face.makeScreen (model);
    // An assertion rather than an expectation, because the checks below dereference the screen.
    ASSERT_NE (dynamic_cast<MeterView*> (screen.get()), nullptr);
    EXPECT_FALSE (screen->keepsProjects());
    EXPECT_EQ (screen->takeToolbar(), nullptr);
}

TEST (MeterFace, LayoutAndTheDropZoneWithoutATrack)
{
    TrackModel model (catalogue());
    MeterView view (model);
    view.setSize (1280, 720);

    // Margins of 16 px leave 1280 - 32 = 1248 px. Downwards, the strip ends at 102, the wave runs
    // from 114 to 564, and the results run from 572 to 704, 16 px above the bottom edge.
    EXPECT_EQ (view.strip.getBounds(), juce::Rectangle<int> (16, 10, 1248, 92));
    EXPECT_EQ (view.wave.getBounds(), juce::Rectangle<int> (16, 114, 1248, 450));
    EXPECT_EQ (view.results.getBounds(), juce::Rectangle<int> (16, 572, 1248, 132));
    EXPECT_EQ (view.card.getBounds(), juce::Rectangle<int> (840, 432, 420, 104));
    // The drop zone takes the place of both the wave and the results, gap included: 450 + 8 + 132
    // = 590.
    EXPECT_EQ (view.drop.getBounds(), juce::Rectangle<int> (16, 114, 1248, 590));
    EXPECT_TRUE (view.drop.isVisible());
    EXPECT_FALSE (view.wave.isVisible());
    EXPECT_FALSE (view.results.isVisible());
    EXPECT_FALSE (view.card.isVisible());

    const int n = static_cast<int> (view.strip.tiles.size());
    ASSERT_EQ (n, static_cast<int> (catalogue().services().size()));
    // The n tiles share what is left after n - 1 gaps of 8 px. Five tiles would be (1248 - 32) / 5
    // = 243.2 px wide.
    const double w = (1248.0 - 8.0 * (n - 1)) / n;
    for (int i = 0; i < n; ++i)
    {
        const auto& tile = *view.strip.tiles[static_cast<size_t> (i)];
        // Compares addresses, not contents: a tile points at the entry in the model's own
        // catalogue.
        EXPECT_EQ (tile.service, &model.catalogue().services()[static_cast<size_t> (i)]);
        // Each edge is rounded from its exact position, so rounding errors do not add up along the
        // strip. At a width of 243.2, tile 2 runs from 502.4 to 745.6 and lands on 502 and 746,
        // making it 244 px wide where tile 0 has 243.
        EXPECT_EQ (tile.getX(), juce::roundToInt (i * (w + 8.0)));
        EXPECT_EQ (tile.getRight(), juce::roundToInt (i * (w + 8.0) + w));
        EXPECT_EQ (tile.getHeight(), 92);
        EXPECT_EQ (tile.verdict, nullptr);
        // A new model starts with the first service chosen, without any call to choose one.
        EXPECT_EQ (tile.chosen, i == 0);
    }

    const auto image = paintedOver (view, theme::kGround);
    gui::writeArtefact (image, "sh7-meter-face-empty.png");
    // The chosen tile is outlined in the accent, the others in the edge colour.
    const auto& first = *view.strip.tiles[0];
    const auto& second = *view.strip.tiles[1];
    // Tile positions are relative to the strip, so its origin (16, 10) is added. Half of the 92 px
    // height, 46, hits the straight part of the left edge, away from the corners.
    EXPECT_TRUE (near (image.getPixelAt (first.getX() + 16, 10 + 46), theme::kAccent, 6));
    EXPECT_TRUE (near (image.getPixelAt (second.getX() + 16, 10 + 46), theme::kEdge, 12));
    // A point inside the tile's body near its bottom. Without a verdict there is no tone over it,
    // so the plain panel colour must match exactly.
    EXPECT_EQ (image.getPixelAt (second.getX() + 16 + 60, 10 + 84), theme::kPanel);

    // Zero-size bounds and a narrow window lay out without negative sizes.
    view.setSize (0, 0);
    EXPECT_TRUE (view.wave.getBounds().isEmpty());
    // At a width of 20 the two 16 px margins alone need 32, so an unclamped width would come out
    // as -12.
    view.setSize (20, 100);
    EXPECT_GE (view.results.getWidth(), 0);
    // Nothing is read from this image; the narrow view only has to get through painting.
    paintedOver (view, theme::kGround);
}

TEST (MeterFace, MeasuredTrackPicture)
{
    const auto& measured = measuredTrack();
    ASSERT_TRUE (measured.report.integrated.has_value());
    EXPECT_NEAR (*measured.report.integrated, -20.0, 0.05);

    TrackModel model (catalogue());
    // Chosen before the screen exists, so the view has to take the choice from the model when it
    // is built.
    ASSERT_TRUE (model.chooseService ("spotify"));
    auto screen = meterFace().makeScreen (model);
    auto& view = dynamic_cast<MeterView&> (*screen);
    view.setSize (1280, 720);
    // No messages are pumped before the checks, so the view must have changed over by the time
    // this call returns.
    model.setTrack (measured);
    EXPECT_FALSE (view.drop.isVisible());
    EXPECT_TRUE (view.wave.isVisible());
    EXPECT_TRUE (view.results.isVisible());
    EXPECT_TRUE (view.card.isVisible());

    const auto image = paintedOver (view, theme::kGround);
    gui::writeArtefact (image, "sh7-meter-face.png");

    for (const auto& tile : view.strip.tiles)
    {
        ASSERT_NE (tile->verdict, nullptr);
        EXPECT_EQ (tile->verdict->key, tile->service->key);
        EXPECT_EQ (tile->chosen, tile->service->key == "spotify");
        const auto tone = toneColours (toneOf (tile->verdict->verdict));
        // The body, below the words: the tone's fill over the panel.
        const auto at = tile->getBounds().translated (16, 10).getBottomLeft().translated (tile->getWidth() - 12, -4);
        // The sampled point lies 12 px in from the tile's right edge and 4 px above its bottom.
        // The fill is translucent, so the expected colour is its blend over the panel.
        EXPECT_TRUE (near (image.getPixelAt (at.x, at.y), theme::kPanel.overlaidWith (tone.fill))) << tile->service->key;
    }
    const auto& chosen = *view.strip.tiles[0];
    ASSERT_EQ (chosen.service->key, "spotify");
    EXPECT_TRUE (near (image.getPixelAt (16 + chosen.getX(), 10 + 46), theme::kAccent, 6));

    // Readings have one decimal and a true minus sign, not a hyphen. -20.04 rounds to 20.0 behind
    // the sign, 3.26 rounds up to 3.3, and an absent reading becomes an en dash.
    EXPECT_EQ (ResultsPanel::valueText (-20.04), juce::String::fromUTF8 ("\u221220.0"));
    EXPECT_EQ (ResultsPanel::valueText (std::nullopt), juce::String::fromUTF8 ("\u2013"));
    EXPECT_EQ (ResultsPanel::valueText (3.26), "3.3");
}

TEST (MeterFace, PartialTrackNoServiceAndEmptyCatalogueDrawWithoutVerdicts)
{
    TrackModel model (catalogue());
    MeterView view (model);
    view.setSize (1280, 720);

    // A partial measurement comes without verdicts: the tiles and the service area show none.
    model.setPartial (trackOf ("/music/partial.wav"));
    for (const auto& tile : view.strip.tiles)
        EXPECT_EQ (tile->verdict, nullptr);
    // A service is chosen here by default, so the missing verdict comes from the partial track and
    // not from a missing choice.
    EXPECT_EQ (model.chosenVerdict(), nullptr);
    EXPECT_TRUE (view.results.isVisible());
    paintedOver (view, theme::kGround);

    // Absent readings read as a dash; a short track's reason is named.
    auto shortOne = trackOf ("/music/short.wav", 0.3);
    // Clears the integrated loudness, so the panel has to paint with a reading absent.
    shortOne.report.integrated.reset();
    model.setTrack (shortOne);
    EXPECT_EQ (ResultsPanel::valueText (model.track()->report.integrated), juce::String::fromUTF8 ("\u2013"));
    gui::writeArtefact (paintedOver (view, theme::kGround), "sh7-meter-face-short.png");

    // No service to choose from.
    const ServiceCatalog none { {} };
    TrackModel empty (none);
    MeterView bare (empty);
    bare.setSize (1280, 720);
    EXPECT_TRUE (bare.strip.tiles.empty());
    EXPECT_EQ (empty.chosenService(), nullptr);
    empty.setTrack (trackOf ("/music/mix.wav"));
    // Without a chosen service there is no ceiling to compare with, and the answer must be false
    // even though a track is set.
    EXPECT_FALSE (bare.results.truePeakHot());
    paintedOver (bare, theme::kGround);
    // A count of zero must give an empty range instead of dividing the width by it.
    EXPECT_EQ (ServiceStrip::tileSpan (0, 0, 1248), juce::Range<int>());
}

TEST (MeterFace, TruePeakIsHotOnlyMoreThanFiveHundredthsOverTheCeiling)
{
    // The limit itself is not over. In doubles, -0.95 minus -1.0 comes out slightly above 0.05, so
    // comparing the bare difference with 0.05 would fail this line. -0.94 is 0.06 over and counts.
    EXPECT_FALSE (overCeiling (-0.95, -1.0));
    EXPECT_TRUE (overCeiling (-0.94, -1.0));
    EXPECT_FALSE (overCeiling (-1.5, -1.0));

    TrackModel model (catalogue());
    ResultsPanel panel (model);
    panel.setSize (1248, 132);
    auto track = trackOf ("/music/hot.wav");
    track.report.truePeak = -0.95;
    model.setTrack (track);
    EXPECT_FALSE (panel.truePeakHot());
    track.report.truePeak = -0.94;
    model.setTrack (track);
    EXPECT_TRUE (panel.truePeakHot());
    const auto image = paintedOver (panel, theme::kGround);
    // Only the cell at index 1 is searched, so hot colour elsewhere in the panel cannot satisfy
    // the test.
    const auto cell = ResultsPanel::cellOf (ResultsPanel::cellsArea (panel.getLocalBounds().toFloat()), 1).toNearestInt();
    // Counts pixels close to the hot colour instead of probing one point, because the exact place
    // of the digits' strokes depends on the font. More than 50 rules out a few stray matches.
    int hot = 0;
    for (int y = cell.getY(); y < cell.getBottom(); ++y)
        for (int x = cell.getX(); x < cell.getRight(); ++x)
            hot += near (image.getPixelAt (x, y), theme::kHot, 8) ? 1 : 0;
    EXPECT_GT (hot, 50);
    // A key the catalogue does not know must not cost the panel its ceiling: the same track has to
    // stay hot.
    model.chooseService ("nothing");
    EXPECT_TRUE (panel.truePeakHot());
}

TEST (MeterFace, Words)
{
    struct Tile
    {
        Verdict verdict;
        const char* said;
    };
    // Where the third number cancels the second, as with 3.0 and -3.0, the words give no amount. A
    // change that falls short is named: 3.0 with -2.0 says 2.0 dB, and -3.0 with 2.5 says 2.5 dB.
    // A change of 0.02 counts as none, so the words then depend on the second number and on the
    // Upward value.
    const Tile tiles[] = {
        { { -14, 3.0, -3.0, -14, Upward::notNeeded }, "turned down" },
        { { -14, 3.0, -2.0, -15, Upward::notNeeded }, "turned down 2.0 dB" },
        { { -14, -3.0, 0.0, -17, Upward::unknown }, "may play quieter" },
        { { -14, -3.0, 0.02, -16.98, Upward::never }, "plays quieter" },
        { { -14, -3.0, 2.0, -15, Upward::partlyByPeaks }, "turned up only 2.0 dB" },
        { { -14, 0.0, 0.02, -14, Upward::notNeeded }, "plays as it is" },
        { { -14, -3.0, 3.0, -14, Upward::full }, "turned up" },
        { { -14, -3.0, 2.5, -14, Upward::full }, "turned up 2.5 dB" },
    };
    for (const auto& t : tiles)
        EXPECT_EQ (tileWordsSaid (t.verdict), t.said) << t.said;

    // The first two rules put their ceiling into the sentence, so changing the number changes the
    // words. The last row casts a value that is none of the four kinds above it.
    const std::pair<RaiseRule, const char*> rules[] = {
        { { RaiseRule::Kind::withinHeadroom, -1.0 }, "raised only until its true peak reaches -1.0 dBTP, no limiter" },
        { { RaiseRule::Kind::withLimiter, -1.0 }, "raised all the way; a limiter at about -1.0 dB takes the peaks" },
        { { RaiseRule::Kind::never, 0.0 }, "never raised: it plays quieter" },
        { { RaiseRule::Kind::unknown, 0.0 }, "not measured whether it is raised" },
        { { static_cast<RaiseRule::Kind> (7), 0.0 }, "" },
    };
    for (const auto& [rule, said] : rules)
        EXPECT_EQ (ruleSaid (rule), said) << said;

    LoudnessReport shortOne;
    shortOne.seconds = 0.3;
    EXPECT_EQ (noVerdictSaid (shortOne), "Nothing to judge: the file is shorter than 0.4 s.");
    // Neither report is given a loudness, so the length decides which reason is named: 0.3 s is
    // under the 0.4 s limit, 10 s is not.
    LoudnessReport silent;
    silent.seconds = 10.0;
    EXPECT_EQ (noVerdictSaid (silent), "Nothing to judge: the file is silent or quieter than -70 LUFS.");

    EXPECT_EQ (ResultsPanel::nameFont (1248.0f).getHeight(), 15.0f);
    // Between the extremes the height may only take steps of a tenth, so ten times the height must
    // be a whole number within float error.
    for (const float width : { 900.0f, 700.0f, 600.0f, 400.0f })
    {
        const float height = ResultsPanel::nameFont (width).getHeight();
        EXPECT_GE (height, 13.5f) << width;
        EXPECT_LE (height, 15.0f) << width;
        EXPECT_NEAR (height * 10.0f, std::round (height * 10.0f), 1e-3) << width;
    }
    EXPECT_EQ (ResultsPanel::nameFont (400.0f).getHeight(), 13.5f);
    // Worked out, this is (1248 - 399 - 48) / 6 - 24 = 109.5.
    EXPECT_FLOAT_EQ (ResultsPanel::nameRoom (1248.0f), (1248.0f - 399.0f - 48.0f) / 6.0f - 24.0f);
}

TEST (MeterFace, TileClicksChooseAndListenAndTheCardCloses)
{
    TrackModel model (catalogue());
    MeterView view (model);
    view.setSize (1280, 720);
    auto quiet = trackOf ("/music/quiet.wav");
    quiet.report.integrated = -20.0;
    quiet.report.truePeak = -6.0;
    // The verdicts are judged again after the report is edited; otherwise they would still
    // describe the old numbers.
    quiet.verdicts = catalogue().judge (quiet.report);
    model.setTrack (quiet);

    gui::OnScreen shown (view);
    gui::pump();
    // Bounds are relative to a component's parent, so the parent is the source of the conversion
    // into the view's coordinates.
    const auto centreOf = [&] (juce::Component& c) { return view.getLocalArea (c.getParentComponent(), c.getBounds()).getCentre().toFloat(); };

    // Not the first tile, which is chosen from the start, so the click has a visible effect.
    auto& third = *view.strip.tiles[2];
    click (shown, centreOf (third));
    EXPECT_EQ (model.chosenKey(), third.service->key);
    EXPECT_EQ (model.listening(), TrackModel::Listening::asService);
    EXPECT_TRUE (third.chosen);

    // A click on the tile that is already chosen must still switch listening back to the service.
    model.setListening (TrackModel::Listening::original);
    click (shown, centreOf (third));
    EXPECT_EQ (model.chosenKey(), third.service->key);
    EXPECT_EQ (model.listening(), TrackModel::Listening::asService);

    // The card: its button opens the mastering page once, its cross puts it away for the file.
    ASSERT_TRUE (view.card.isVisible());
    std::vector<juce::String> opened;
    // Replacing the hook records the address instead of opening a browser.
    view.card.openPage = [&] (const juce::URL& url) { opened.push_back (url.toString (false)); };
    const auto inCard = [&] (juce::Rectangle<float> r) { return view.getLocalArea (&view.card, r).getCentre(); };
    click (shown, inCard (view.card.buttonArea()));
    ASSERT_EQ (opened.size(), 1u);
    EXPECT_EQ (opened[0], juce::String (orvello::kMasteringProductPage.data(), orvello::kMasteringProductPage.size()));

    shown.move (inCard (view.card.crossArea()));
    gui::pump();
    EXPECT_TRUE (view.card.overCross);
    click (shown, inCard (view.card.crossArea()));
    EXPECT_FALSE (view.card.isVisible());
    // Still one, so pressing the cross did not also press the button beneath or beside it.
    EXPECT_EQ (opened.size(), 1u);
    // Setting the same file again must not bring the card back: closing it holds for that path,
    // and a different path shows it again.
    model.setTrack (quiet);
    EXPECT_FALSE (view.card.isVisible());
    auto other = quiet;
    other.file = "/music/other.wav";
    model.setTrack (other);
    EXPECT_TRUE (view.card.isVisible());
    // The path stays that of the track just shown and the cross was not pressed since, so only the
    // new loudness and peak can hide the card.
    auto mastered = other;
    mastered.report.integrated = -9.0;
    mastered.report.truePeak = -1.0;
    model.setTrack (mastered);
    EXPECT_FALSE (view.card.isVisible());

    // The drop zone's click asks the screen's hook.
    int chosen = 0;
    view.onChoose = [&] { ++chosen; };
    // The drop zone is hidden while a track is set, so the model is emptied before clicking it.
    model.clear();
    click (shown, centreOf (view.drop));
    EXPECT_EQ (chosen, 1);
}

TEST (WaveformView, PressesAndDragsSeekAlongTheBand)
{
    TrackModel model (catalogue());
    WaveformView wave (model);
    wave.setSize (1000, 400);
    std::vector<double> seeks;
    wave.onSeek = [&] (double s) { seeks.push_back (s); };
    gui::OnScreen shown (wave);
    gui::pump();

    // Without a track, also while one is being measured, a press seeks nothing.
    shown.move ({ 500.0f, 200.0f });
    gui::pump();
    shown.press ({ 500.0f, 200.0f });
    shown.release ({ 500.0f, 200.0f });
    model.setMeasuring ("x.wav");
    shown.press ({ 500.0f, 200.0f });
    shown.release ({ 500.0f, 200.0f });
    EXPECT_TRUE (seeks.empty());

    model.setMeasuring ("");
    model.setTrack (trackOf ("/music/mix.wav", 200.0));
    // The band starts 1 px in from either edge.
    const auto band = PlotPainter::bandOf (wave.getLocalBounds().toFloat());
    // Makes sure the press at 0.5 px really falls left of the band; otherwise the clamping to 0
    // would go untested.
    ASSERT_GT (band.getX(), 0.5f);
    shown.move ({ 0.5f, 200.0f });
    gui::pump();
    shown.press ({ 0.5f, 200.0f });
    shown.drag ({ band.getCentreX(), 200.0f });
    shown.drag ({ 999.5f, 200.0f });
    shown.release ({ 999.5f, 200.0f });
    // One seek for the press and one for each drag; the release adds none. Points outside the band
    // are clamped, giving exactly 0 and 200 s.
    ASSERT_EQ (seeks.size(), 3u);
    EXPECT_EQ (seeks[0], 0.0);
    // The band is about 998 px wide for 200 s, or 0.2 s per pixel, so the tolerance is about two
    // and a half pixels.
    EXPECT_NEAR (seeks[1], 100.0, 0.5);
    EXPECT_EQ (seeks[2], 200.0);

    // With no hook set, the press moves the model's own playhead: a quarter of 200 s is 50 s.
    wave.onSeek = nullptr;
    shown.press ({ band.getX() + band.getWidth() / 4.0f, 200.0f });
    shown.release ({ band.getX() + band.getWidth() / 4.0f, 200.0f });
    EXPECT_NEAR (model.playhead(), 50.0, 0.5);
}

TEST (WaveformView, MessageCardAndCurveWords)
{
    TrackModel model (catalogue());
    WaveformView wave (model);
    wave.setSize (1248, 450);
    const auto lane = PlotPainter::laneOf (wave.getLocalBounds().toFloat());

    EXPECT_EQ (wave.message(), "Drop an audio file here, or open one with the folder above");
    const auto card = wave.messageCard (lane);
    // The card is the measured text plus 36 px, so the expectation holds with whatever font is
    // installed.
    EXPECT_FLOAT_EQ (card.getWidth(), theme::textBounds (theme::font (16.0f, juce::Font::plain), wave.message()).getWidth() + 36.0f);
    EXPECT_FLOAT_EQ (card.getHeight(), 40.0f);
    EXPECT_EQ (card.getCentre(), lane.getCentre());
    gui::writeArtefact (paintedOver (wave, theme::kGround), "sh7-waveform.png");

    model.setMeasuring ("x.wav");
    EXPECT_EQ (wave.message(), juce::String::fromUTF8 ("Measuring x.wav\u2026"));
    model.setMeasuring (std::string (400, 'n') + ".wav");
    // The card's width follows the text even past the lane; a long file name does not make it stop
    // at the lane's width.
    EXPECT_GT (wave.messageCard (lane).getWidth(), lane.getWidth());
    model.setMeasuring ("");

    model.setTrack (trackOf ("/music/mix.wav"));
    EXPECT_TRUE (wave.message().isEmpty());

    auto& book = i18n::Phrasebook::shared();
    book.setLanguage (i18n::Lang::de);
    // Painting is what brings the painter's words into the current language, so they are read only
    // afterwards.
    paintedOver (wave, theme::kGround);
    const auto german = wave.plotPainter().shortTermText;
    const auto germanMax = wave.plotPainter().maxText;
    // English is restored before the expectations, so a failure among them cannot leave German
    // behind for other tests.
    book.setLanguage (i18n::Lang::en);
    EXPECT_EQ (german, book.textIn (i18n::Lang::de, "curveShortTerm"));
    EXPECT_EQ (germanMax, book.textIn (i18n::Lang::de, "curveMax"));
    EXPECT_EQ (WaveformView::curveWords()[1], "momentary");
}

} // namespace
} // namespace orvello::meter
