/*
 * Tests the drawer's number wording, rows, layout, menus, clicks and pictures against a real Desk
 * and TrackModel. Rows come from a master's stored readings when it has results, or else from the
 * report of a measured file, which the drawer words itself. The tests change the desk, the track
 * or the language and then read the drawer's fields, so a drawer has to follow setActive,
 * setTrack, moved and setLanguage without further calls. Row areas are set while painting, which
 * is why the click test waits for a paint before it aims.
 */
#include "vantrel/app/panels/MeasurementsDrawer.h"
#include "vantrel/app/blocks/DamageBar.h"
#include "vantrel/app/runner/MasterRunner.h"
#include "vantrel/app/tests/fixtures/Clicks.h"
#include "vantrel/app/tests/fixtures/DeskWordsTest.h"
#include "vantrel/app/tests/fixtures/PanelPixels.h"
#include "vantrel/app/tests/fixtures/TestImages.h"

#include "appkit/chrome/tests/GuiTestSupport.h"
#include "core/text/Facts.h"
#include "measure/Said.h"
#include "measure/picture/FaceWithSigns.h"
#include "measure/picture/Theme.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvello::vantrel
{
namespace
{
namespace gui = korvane::appkit::testing;
namespace theme = meter::theme;
using test_clicks::clickUntil;
using test_pixels::near;
using test_words::utf8;

// Registered during static initialisation; GoogleTest owns the environment and sets it up before
// the first test runs.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new gui::GuiEnvironment);

ServiceCatalog const& services()
{
    // Built on the first call and kept until the process ends, so the returned reference outlives
    // each fixture that uses it.
    static ServiceCatalog const catalogue = ServiceCatalog::standard();
    return catalogue;
}

// Gives a report whose fixed values exercise the rounding: -0.06 is shown as −0.1, 14.16 as 14.2,
// -10.04 as −10.0, and the absent momentary maximum as n/a.
LoudnessReport report(std::optional<double> integrated, int channels = 2, double rate = 44100)
{
    LoudnessReport r;
    r.sampleRate = rate;
    r.channels = channels;
    r.seconds = 120;
    r.integrated = integrated;
    r.truePeak = -0.06;
    r.lra = 7.5;
    r.plr = 14.16;
    r.shortTermMax = -10.04;
    r.momentaryMax = std::nullopt;
    return r;
}

// Fills in the English name from the id, so that the two cannot disagree.
Reading row(ReadingId id, std::string value, std::string help = "help")
{
    return {englishReadingName(id), std::move(value), std::move(help), id};
}

/** A master's results with nine readings, one of them Pumping with a note. */
MasterResult facts()
{
    MasterResult f;
    f.sampleRate = 48000;
    f.bitDepth = 32;
    f.integratedLufs = -9.0;
    f.truePeakDbtp = -1.0;
    // This order fixes the row indices used in the tests: integrated is 3, impact 7 and pumping 8,
    // and the damage row that the drawer adds comes at 9.
    f.readings = {row(ReadingId::target, "Club / DJ"),       row(ReadingId::ceiling, "-1.0 dBTP"),
                  row(ReadingId::format, "48 kHz"),           row(ReadingId::integrated, "-9.0 LUFS", "Loud enough."),
                  row(ReadingId::truePeak, "-1.0 dBTP"),       row(ReadingId::lra, "5.1 LU"),
                  row(ReadingId::gainApplied, "+5.0 dB"),      row(ReadingId::impact, "-0.4 LU"),
                  row(ReadingId::pumping, "slight · at 1:05")};
    return f;
}

// Members are built in the order they stand here and destroyed in reverse. Downloads comes last
// because it is handed the desk, track, runner and dialog, and a callback that returns host.
struct DrawerTest : test_words::DeskWordsTest
{
    // Adds a master with results and a measured file but leaves settled and the damage fields as
    // they were, so the drawer shows it as still being measured and graded.
    Master& made(int state = 3)
    {
        auto& m = desk.add("club", "Club / DJ", 0);
        m.state = state;
        m.facts = facts();
        m.measured = Measured{"/tmp/#1 Club.wav", report(-9.0, 2, 48000), {}};
        return m;
    }

    std::vector<std::string> names(MeasurementsDrawer const& d)
    {
        std::vector<std::string> out;
        for (auto const& r : d.rows)
            out.push_back(MeasurementsDrawer::rowName(r).toStdString());
        return out;
    }

    std::vector<std::string> values(MeasurementsDrawer const& d)
    {
        std::vector<std::string> out;
        for (auto const& r : d.rows)
            out.push_back(r.value);
        return out;
    }

    Desk desk;
    meter::TrackModel track{services()};
    MasterRunner runner{desk};
    meter::ConfirmDialog dialog;
    juce::Component host;
    Downloads downloads{desk, track, runner, nullptr, dialog, [this]() -> juce::Component& { return host; }};
};

TEST_F(DrawerTest, NumbersFormatsAndLogTimes)
{
    struct Amount
    {
        std::optional<double> v;
        char const* unit;
        char const* text;
    };
    // Values have one decimal, and a half goes away from zero: -0.05 becomes −0.1. A negative
    // value that rounds to zero loses its sign, so -0.04 and -0.0 both read 0.0. The sign shown is
    // the typographic minus, not a hyphen. A missing value and NaN both read n/a.
    Amount const amounts[]{
        {-0.04, "LUFS", "0.0 LUFS"},  {-0.06, "LUFS", "−0.1 LUFS"}, {-0.05, "LUFS", "−0.1 LUFS"},
        {0.04, "dB", "0.0 dB"},        {-14.26, "LUFS", "−14.3 LUFS"}, {7.5, "LU", "7.5 LU"},
        {std::nullopt, "LU", "n/a"},   {NAN, "LU", "n/a"},           {-0.0, "dBTP", "0.0 dBTP"},
    };
    for (auto const& a : amounts)
        EXPECT_EQ(MeasurementsDrawer::amountWithUnit(a.v, a.unit), utf8(a.text)) << a.text;

    // The arguments are bits, float or not, channels and rate. Zero bits leaves the depth out. The
    // rate gets a decimal only when it needs one: 48000 gives 48, while 22050 rounds up to 22.1.
    // One and two channels have names; six are counted.
    EXPECT_EQ(MeasurementsDrawer::formatWords(0, false, 2, 44100), utf8("44.1 kHz · stereo"));
    EXPECT_EQ(MeasurementsDrawer::formatWords(24, false, 2, 48000), utf8("48 kHz · 24-bit · stereo"));
    EXPECT_EQ(MeasurementsDrawer::formatWords(32, true, 6, 96000), utf8("96 kHz · 32-bit float · 6 channels"));
    EXPECT_EQ(MeasurementsDrawer::formatWords(16, false, 1, 22050), utf8("22.1 kHz · 16-bit · mono"));

    // Seconds are rounded to a tenth before minutes are split off, so 59.96 becomes 1:00.0 and not
    // 0:60.0; 65.25 goes up to 1:05.3.
    std::pair<double, char const*> const times[]{{65.25, "1:05.3"}, {3.0, "0:03.0"}, {59.96, "1:00.0"},
                                                 {192.0, "3:12.0"}, {5.3, "0:05.3"}, {0.04, "0:00.0"}};
    for (auto const& [seconds, text] : times)
        EXPECT_EQ(MeasurementsDrawer::logTime(seconds), text) << seconds;
}

TEST_F(DrawerTest, TheOriginalShowsItsSevenRows)
{
    MeasurementsDrawer drawer(desk, track, downloads);
    EXPECT_TRUE(drawer.rows.empty()) << "no measured original";
    EXPECT_EQ(drawer.title, "Original");
    EXPECT_EQ(drawer.rowHeight(), 34.0f);

    // The drawer already exists, so setTrack alone must fill its rows.
    track.setTrack(Measured{"/tmp/a.wav", report(-0.04), {}});
    EXPECT_EQ(names(drawer), (std::vector<std::string>{"Integrated", "True peak", "LRA", "PLR", "Short-term max",
                                                        "Momentary max", "Format"}));
    EXPECT_EQ(values(drawer), (std::vector<std::string>{"0.0 LUFS", "−0.1 dBTP", "7.5 LU", "14.2 dB", "−10.0 LUFS",
                                                         "n/a", "44.1 kHz · stereo"}));
    EXPECT_EQ(drawer.damageRow, -1);
    EXPECT_TRUE(drawer.log.empty());
    // The text to copy has the title on its first line, then one name and value per line, and the
    // last line ends with a newline too.
    EXPECT_EQ(drawer.allRows(), utf8("Original\nIntegrated: 0.0 LUFS\nTrue peak: −0.1 dBTP\nLRA: 7.5 LU\nPLR: 14.2 dB\n"
                                     "Short-term max: −10.0 LUFS\nMomentary max: n/a\nFormat: 44.1 kHz · stereo\n"));
    // Going from -0.04 to -0.06 crosses the rounding limit, so the same row must change its text
    // from 0.0 to −0.1.
    track.setTrack(Measured{"/tmp/a.wav", report(-0.06), {}});
    EXPECT_EQ(drawer.rows[0].value, "−0.1 LUFS");
}

TEST_F(DrawerTest, AMadeMastersRowsChangeAsItSettlesAndIsGraded)
{
    auto& m = made();
    desk.setActive(m.number);
    MeasurementsDrawer drawer(desk, track, downloads);

    EXPECT_EQ(drawer.title, utf8("#1 · Club / DJ"));
    EXPECT_EQ(names(drawer), (std::vector<std::string>{"Target", "Ceiling", "Format", "Integrated", "True peak", "LRA",
                                                        "Gain applied", "Impact", "Pumping", "Damage"}));
    // Stored readings go out as written, with a plain hyphen, apart from three. Format is worded
    // anew with depth and channels, Impact holds back its -0.4 LU until the master has settled,
    // and Pumping is split into the value "slight" and the note "at 1:05". Damage has no grade yet
    // and gets a placeholder.
    EXPECT_EQ(values(drawer), (std::vector<std::string>{"Club / DJ", "-1.0 dBTP", "48 kHz · 32-bit float · stereo",
                                                         "-9.0 LUFS", "-1.0 dBTP", "5.1 LU", "+5.0 dB",
                                                         "being measured", "slight", "being graded"}));
    EXPECT_EQ(drawer.notes[8], "at 1:05");
    EXPECT_EQ(drawer.damageRow, 9);
    EXPECT_EQ(drawer.rows[9].note, "How much the master harms the music, graded window by window after it is made.");
    EXPECT_TRUE(drawer.downloadPill.isEnabled());

    // The fields are written first and desk.moved announces them last, so the drawer works from
    // the complete set.
    m.settled = true;
    m.damage = DamageGrade::perceptible;
    m.damageScore = DamageScore{-0.8, 0.1};
    m.damageRow = row(ReadingId::damage, "perceptible", "Graded by PEAQ.");
    m.facts->log = {{3.0, "started"}, {65.25, "graded"}};
    desk.moved(m.number);
    EXPECT_EQ(drawer.rows[7].value, "-0.4 LU");
    EXPECT_EQ(drawer.rows[9].value, gradeWords(DamageGrade::perceptible).toStdString());
    EXPECT_EQ(drawer.rows[9].note, "Graded by PEAQ.");
    EXPECT_EQ(drawer.grade, DamageGrade::perceptible);
    EXPECT_EQ(drawer.rowCount(), 11) << "the log row comes last";
    EXPECT_EQ(drawer.extraLines(), 2);

    drawer.showLog();
    EXPECT_EQ(drawer.viewer.getText(), "0:03.0 started\n1:05.3 graded\n");
    // The index is set directly, and showText then writes that row's name, a blank line and its
    // help into the viewer.
    drawer.selected = 3;
    drawer.showText();
    EXPECT_EQ(drawer.viewer.getText(), "Integrated\n\nLoud enough.");

    // The heading of the copied text spells out "Master" and so differs from the drawer's title,
    // which is "#1 · Club / DJ".
    EXPECT_EQ(drawer.allRows().upToFirstOccurrenceOf("\n", false, false), "Master #1 Club / DJ");
    // Value and note, kept apart in the drawer, are joined again for copying.
    EXPECT_TRUE(drawer.allRows().contains(utf8("\nPumping: slight · at 1:05\n")));
    EXPECT_TRUE(drawer.allRows().contains("\nTrue peak: -1.0 dBTP\n")) << "values go out as stored";

    // Another master heard: the selection starts again.
    desk.setActive(0);
    // An index kept from the last master would point into a different list of rows, so the
    // selection goes back to -1.
    EXPECT_EQ(drawer.selected, -1);
    EXPECT_EQ(drawer.title, "Original");
}

TEST_F(DrawerTest, MastersKnownByTheirFileOrStillBeingMade)
{
    auto& byFile = desk.add("lp", "Vinyl (LP)", 0);
    byFile.state = code(MasterState::done);
    // With a measured file but no facts, the master gets the same seven rows as an original, and
    // no damage row or log.
    byFile.measured = Measured{"/tmp/#1 Vinyl.wav", report(-14.0), {}};
    auto& making = desk.add("cd", "CD", 0);
    making.state = code(MasterState::running);
    track.setTrack(Measured{"/tmp/a.wav", report(-12.0), {}});

    desk.setActive(1);
    MeasurementsDrawer drawer(desk, track, downloads);
    EXPECT_EQ(drawer.rows.size(), 7u);
    // Worded from the report, hence the typographic minus where stored readings have a hyphen.
    EXPECT_EQ(drawer.rows[0].value, "−14.0 LUFS");
    EXPECT_EQ(drawer.damageRow, -1);
    EXPECT_TRUE(drawer.log.empty());

    desk.setActive(2);
    // This master has neither facts nor a file yet, so there are no rows, the viewer shows its
    // prompt and nothing can be downloaded.
    EXPECT_EQ(drawer.title, utf8("#2 · CD"));
    EXPECT_TRUE(drawer.rows.empty());
    EXPECT_EQ(drawer.viewer.getText(), "Click a row to read it");
    EXPECT_FALSE(drawer.downloadPill.isEnabled());

    auto const enabled = [](juce::PopupMenu const& menu) {
        std::vector<std::pair<int, bool>> items;
        // Entries with id 0 are left out: JUCE gives separators that id, and 0 is also the result
        // of a menu closed without a choice.
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            if (it.getItem().itemID != 0)
                items.emplace_back(it.getItem().itemID, it.getItem().isEnabled);
        return items;
    };
    // Item 100 copies the rows on show and is off because there are none. Items 1 to 4 report on
    // the original, which the track still holds although a master is active.
    EXPECT_EQ(enabled(drawer.copyMenu()), (std::vector<std::pair<int, bool>>{{100, false}, {1, true}, {2, true},
                                                                             {3, true}, {4, true}}));
    track.clear();
    desk.setActive(0);
    // With the track cleared the reports have no subject either, so nothing is left to choose.
    EXPECT_EQ(enabled(drawer.copyMenu()), (std::vector<std::pair<int, bool>>{{100, false}, {1, false}, {2, false},
                                                                             {3, false}, {4, false}}));
}

TEST_F(DrawerTest, RowHeightsFollowTheLines)
{
    auto& m = made();
    desk.setActive(m.number);
    MeasurementsDrawer drawer(desk, track, downloads);
    drawer.setSize(320, 400);
    EXPECT_EQ(drawer.rowCount(), 10);
    // Ten rows and two extra lines make the 12 that the free height is divided by.
    EXPECT_EQ(drawer.extraLines(), 2);
    EXPECT_EQ(drawer.rowHeight(), 20.0f) << "(400 - 192) / 12 is raised to 20";
    drawer.setSize(320, 500);
    // 308 / 12 is about 25.7, which lies between the limits of 20 and 34 and is used unrounded.
    EXPECT_FLOAT_EQ(drawer.rowHeight(), (500.0f - 192.0f) / 12.0f);
    drawer.setSize(320, 2000);
    // 1808 / 12 would be about 150, so the upper limit of 34 applies.
    EXPECT_EQ(drawer.rowHeight(), 34.0f);

    drawer.setSize(320, 618);
    // Counted from the right edge at 320: a 16 px margin and a 36 px pill give 268, an 8 px gap
    // and the next pill give 224, and the title runs from 16 to 216, another 8 px short of that
    // pill.
    EXPECT_EQ(drawer.copyPill.getBounds(), juce::Rectangle<int>(268, 10, 36, 36));
    EXPECT_EQ(drawer.downloadPill.getBounds(), juce::Rectangle<int>(224, 10, 36, 36));
    EXPECT_EQ(drawer.titleArea, juce::Rectangle<int>(16, 10, 200, 36));
    // The list band begins at 56. The viewer starts 4 px below the band and ends 4 px above the
    // bottom edge, at 614, so it takes whatever height the rows leave.
    int const band = juce::roundToInt(drawer.listHeight()) + 16;
    EXPECT_EQ(drawer.viewer.getBounds(), juce::Rectangle<int>(16, 56 + band + 4, 288, 618 - 56 - band - 8));
}

TEST_F(DrawerTest, CopyAndReportItemsGoToTheirHooks)
{
    auto& m = made();
    desk.setActive(m.number);
    std::vector<juce::String> copied;
    std::vector<meter::ReportItem> reports;
    {
        MeasurementsDrawer drawer(desk, track, downloads);
        drawer.chosen(1); // unset hooks are skipped
        // Emptied so that choosing 100 meets an unset hook as well.
        drawer.copyText = nullptr;
        drawer.chosen(100);
        drawer.copyText = [&](juce::String const& text) { copied.push_back(text); };
        drawer.onReport = [&](meter::ReportItem item) { reports.push_back(item); };
        // 100 copies and 1 to 4 report; 0, 5 and -1 match no item and must call neither hook.
        for (int result : {100, 1, 2, 3, 4, 0, 5, -1})
            drawer.chosen(result);
        EXPECT_EQ(copied, (std::vector<juce::String>{drawer.allRows()}));
        EXPECT_EQ(reports, (std::vector<meter::ReportItem>{meter::ReportItem::copyText, meter::ReportItem::toml,
                                                           meter::ReportItem::json, meter::ReportItem::picture}));

        // A menu's result arrives later, when the drawer may already be destroyed, so answerTo
        // gives a callback that can outlive its drawer. The second drawer is destroyed before its
        // callback runs, and the count of copies must stay at 2.
        auto const answer = MeasurementsDrawer::answerTo(drawer);
        answer(100);
        EXPECT_EQ(copied.size(), 2u);
        auto late = std::make_unique<MeasurementsDrawer>(desk, track, downloads);
        late->copyText = [&](juce::String const& text) { copied.push_back(text); };
        auto const lateAnswer = MeasurementsDrawer::answerTo(*late);
        late.reset();
        lateAnswer(100);
        EXPECT_EQ(copied.size(), 2u) << "a result after the drawer is gone is dropped";
    }
}

TEST_F(DrawerTest, ClicksOpenTheTabAndReadARowPictures)
{
    auto& m = made();
    m.settled = true;
    m.damage = DamageGrade::slightlyAnnoying;
    m.damageScore = DamageScore{-2.1, 0.3};
    m.damageRow = row(ReadingId::damage, "slightly annoying", "Graded.");
    m.facts->log = {{1.0, "start"}};
    desk.setActive(m.number);
    // Whether the drawer is open is kept in the desk, so it is closed there before the component
    // is built.
    desk.setDrawer(false);

    MeasurementsDrawer drawer(desk, track, downloads);
    drawer.setSize(36, 618);
    EXPECT_FALSE(drawer.viewer.isVisible());
    auto const closed = drawer.createComponentSnapshot(drawer.getLocalBounds(), true, 1.0f);
    test_images::saveArtefact(closed, "desk-drawer-closed.png");
    EXPECT_TRUE(near(closed.getPixelAt(2, 300), theme::kEdge, 12));
    EXPECT_TRUE(near(closed.getPixelAt(8, 20), theme::kPanel));
    // The words run vertically, so the count covers a strip 20 px wide and 220 px high.
    int muted = 0;
    for (int y = 200; y < 420; ++y)
        for (int x = 8; x < 28; ++x)
            if (near(closed.getPixelAt(x, y), theme::kMuted, 20))
                ++muted;
    EXPECT_GT(muted, 10) << "the tab's words run down its middle";

    {
        gui::OnScreen screen(drawer);
        // The click only has to change the desk's flag; the test then gives the component its open
        // width itself.
        ASSERT_TRUE(clickUntil(screen, juce::Point<float>{18.0f, 300.0f}, [&] { return desk.viewState.drawerOpen; }));
        drawer.setSize(320, 618);
        // The rows are laid out as they are painted, and the open drawer may have been painted
        // at its old width already: wait for rows as wide as the new width.
        auto const rowAt = [&](size_t i) { return drawer.rowAreas[i].getCentre().withX(150.0f); };
        // Rows painted at the old width of 36 px cannot contain x 150, so a hit there shows a
        // paint at the new width. The 11 areas are nine readings, the damage row and the log.
        ASSERT_TRUE(gui::pumpUntil(
            [&] { return drawer.rowAreas.size() == 11u && drawer.rowAreas[3].contains(rowAt(3)); }));
        // Waits for any selection and checks the index afterwards, so a click that lands on the
        // wrong row reports which one it hit.
        ASSERT_TRUE(clickUntil(screen, rowAt(3), [&] { return drawer.selected != -1; }));
        EXPECT_EQ(drawer.selected, 3);
        EXPECT_EQ(drawer.viewer.getText(), "Integrated\n\nLoud enough.");
        // Row 10 is the log, whose lines the viewer shows in place of a help text. Row 3 is then
        // chosen again, because the picture below expects it to be selected.
        ASSERT_TRUE(clickUntil(screen, drawer.rowAreas[10].getCentre(), [&] { return drawer.selected != 3; }));
        EXPECT_EQ(drawer.viewer.getText(), "0:01.0 start\n");
        ASSERT_TRUE(clickUntil(screen, rowAt(3), [&] { return drawer.selected == 3; }));
    }

    auto const image = drawer.createComponentSnapshot(drawer.getLocalBounds(), true, 1.0f);
    test_images::saveArtefact(image, "desk-drawer-master.png");
    EXPECT_EQ(image.getWidth(), 320);
    EXPECT_EQ(image.getHeight(), 618);
    auto const r = drawer.rowAreas[3];
    // The selected row has the accent colour at its left edge and a 22 % accent tint over the
    // panel colour; row 2 is checked to have no accent at its edge.
    EXPECT_TRUE(near(image.getPixelAt(static_cast<int>(r.getX()) + 1, static_cast<int>(r.getCentreY())), theme::kAccent));
    EXPECT_TRUE(near(image.getPixelAt(static_cast<int>(r.getCentreX()), static_cast<int>(r.getY()) + 1),
                     theme::kPanel.overlaidWith(theme::kAccent.withAlpha(0.22f))));
    auto const other = drawer.rowAreas[2];
    EXPECT_TRUE(near(image.getPixelAt(static_cast<int>(other.getX()) + 1, static_cast<int>(other.getCentreY())),
                     theme::kPanel));

    // The damage bar's tooltip, left and top edges in, right and bottom out.
    auto const bar = drawer.damageBarArea;
    ASSERT_FALSE(bar.isEmpty());
    // The damage row is two lines high, which accounts for one of the extra lines in the height
    // sum.
    EXPECT_EQ(drawer.rowAreas[9].getHeight(), 2.0f * drawer.rowHeight());
    EXPECT_EQ(drawer.tipAt(bar.getTopLeft()), DamageBar::tip(m.damage, m.damageScore));
    EXPECT_EQ(drawer.tipAt(bar.getBottomRight()), "");
    // Taken at mid-height, so that only the right edge can make it miss; the corner above lies on
    // two edges at once.
    EXPECT_EQ(drawer.tipAt({bar.getRight(), bar.getCentreY()}), "");
}

TEST_F(DrawerTest, AChangeOfLanguageRetextsRowsHelpAndTips)
{
    track.setTrack(Measured{"/tmp/a.wav", report(-12.0), {}});
    MeasurementsDrawer drawer(desk, track, downloads);
    // Kept as a copy, because the row's own note is replaced when the language changes.
    auto const english = drawer.rows[0].note;
    EXPECT_EQ(drawer.copyPill.getTooltip(), "Copy these measurements, or the original's report");

    i18n::Phrasebook::shared().setLanguage(i18n::Lang::de);
    // rowName follows the language in use, so the row reads in German without a new measurement.
    EXPECT_EQ(MeasurementsDrawer::rowName(drawer.rows[0]), i18n::Phrasebook::shared().text("readingIntegrated"));
    EXPECT_NE(drawer.rows[0].note, english);
    EXPECT_EQ(drawer.rows[0].note, i18n::Phrasebook::shared().text("readingIntegratedHelp").toStdString());
    EXPECT_EQ(drawer.copyPill.getTooltip(), i18n::Phrasebook::shared().text("copyMenuTip"));
    // Pins the German words themselves; the comparisons with the phrasebook would accept whatever
    // text it holds.
    EXPECT_EQ(drawer.downloadPill.getTooltip(), utf8("Diesen Master herunterladen"));
    // The phrasebook is shared, so English is put back for later tests. Only EXPECTs stand above,
    // so a failed check does not skip this line.
    i18n::Phrasebook::shared().setLanguage(i18n::Lang::en);
}

TEST_F(DrawerTest, TheDownloadPillOffersTheMadeMastersDownloads)
{
    auto& m = made();
    desk.setActive(m.number);
    MeasurementsDrawer drawer(desk, track, downloads);
    drawer.setSize(320, 618);
    ASSERT_TRUE(drawer.downloadPill.isEnabled());
    gui::OnScreen screen(drawer);
    auto const p = drawer.downloadPill.getBounds().getCentre().toFloat();
    screen.move(p);
    screen.press(p);
    screen.release(p);

    juce::Component* menu = nullptr;
    // The menu opens as a desktop component of its own, so a visible one other than the drawer is
    // taken to be the menu.
    ASSERT_TRUE(gui::pumpUntil([&] {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* c = desktop.getComponent(i); c != nullptr && c != &drawer && c->isVisible())
                menu = c;
        return menu != nullptr;
    }, 10000));
    // Closes the menu while the drawer still exists, and the pump after it lets the closing
    // finish.
    EXPECT_GT(juce::PopupMenu::dismissAllActiveMenus() ? 1 : 0, 0) << "a menu is showing";
    gui::pump();
}

TEST_F(DrawerTest, ALowEndReadingDrawsItsNoteNameInEnglishGermanAndItalianPictures)
{
    namespace text = korvane::session::text;
    // The concrete type is needed for draws(), which is asked about each shown character further
    // down.
    auto* face = dynamic_cast<theme::FaceWithSigns*>(theme::embeddedTypeface(juce::Font::plain).get());
    ASSERT_NE(face, nullptr) << "the desk's text face draws signs Inter lacks";
    struct Case
    {
        // The desk's phrasebook and the core's sentences have separate language types, so a case
        // names both.
        i18n::Lang lang;
        text::Lang said;
        char const* code;
        char const* note;
    };
    // 37 is 3 × 12 + 1, one semitone above a C; with 60 as C4 that is C sharp in octave 2. German
    // writes it as "Cis" without a sign, while English and Italian use the sharp sign U+266F.
    Case const cases[]{{i18n::Lang::en, text::Lang::en, "en", "C\u266f2"},
                       {i18n::Lang::de, text::Lang::de, "de", "Cis2"},
                       {i18n::Lang::it, text::Lang::it, "it", "Do\u266f2"}};
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.code);
        i18n::Phrasebook::shared().setLanguage(c.lang);
        // The low end's loudest note (MIDI 37), as the core says it in the language.
        auto const sentence = Said::fact(text::Fact::of(text::facts::loudestLowNote, text::Arg::midi(37))).in(c.said);
        // The note is expected as the last word, so what follows the last space is compared with
        // it.
        auto const at = sentence.rfind(' ');
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(sentence.substr(at + 1), c.note);

        // Builds a desk and drawer of its own for each call, so two pictures differ only through
        // the note and help passed in.
        auto const pictureWith = [&](std::string const& note, std::string const& help) {
            Desk d;
            auto& m = d.add("club", "Club / DJ", 0);
            m.state = code(MasterState::done);
            m.facts = facts();
            m.facts->readings.push_back(Reading{"Low end", note, help, ReadingId::none});
            d.setActive(m.number);
            d.setDrawer(true);
            MeasurementsDrawer drawer(d, track, downloads);
            drawer.setSize(320, 618);
            // The added reading follows the nine from facts(), so its index is 9. Selecting it
            // puts the note in the row and the sentence in the viewer of the same picture.
            drawer.selected = static_cast<int>(m.facts->readings.size()) - 1;
            drawer.showText();
            return drawer.createComponentSnapshot(drawer.getLocalBounds(), true, 1.0f);
        };
        auto const picture = pictureWith(c.note, sentence);
        test_images::saveArtefact(picture, std::string("desk-drawer-low-note-") + c.code + ".png");

        // No character of the reading is drawn as the missing-glyph box.
        for (auto const* shown : {c.note, sentence.c_str()})
        {
            // The string outlives the pointer walking it.
            auto const text = juce::String::fromUTF8(shown);
            // The pointer steps by character and not by byte, so the three UTF-8 bytes of the
            // sharp sign are asked about as one.
            for (auto t = text.getCharPointer(); !t.isEmpty(); ++t)
                EXPECT_TRUE(face->draws(*t)) << "U+" << juce::String::toHexString(static_cast<int>(*t));
        }

        // Where the note has a sharp, the picture differs from one with the box in its place.
        juce::String const sharp = juce::String::charToString(0x266f);
        // A private-use code point takes the place of the sharp, to get a picture with the
        // missing-glyph box.
        juce::String const box = juce::String::charToString(0x10fffd);
        auto const boxed = [&](std::string const& t) {
            return juce::String::fromUTF8(t.c_str()).replace(sharp, box).toStdString();
        };
        // "Cis2" has no sharp to replace, so the German case ends with the character check.
        if (juce::String::fromUTF8(c.note).contains(sharp))
        {
            auto const withBoxes = pictureWith(boxed(c.note), boxed(sentence));
            // If the sharp itself were drawn as the box, the two pictures would match; more than
            // 20 differing pixels show that it has a shape of its own.
            int apart = 0;
            for (int y = 0; y < picture.getHeight(); ++y)
                for (int x = 0; x < picture.getWidth(); ++x)
                    if (picture.getPixelAt(x, y) != withBoxes.getPixelAt(x, y))
                        ++apart;
            EXPECT_GT(apart, 20) << "the sharp is drawn, not the box";
        }
    }
}

} // namespace
} // namespace orvello::vantrel
