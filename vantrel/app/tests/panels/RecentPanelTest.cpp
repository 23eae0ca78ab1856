/*
 * Checks the list of recent projects against project folders made on disk: rows, order, keys,
 * clicks, dates and painting. show() reads the folders and takes the file on the desk, from which
 * the ticked row and the first selection follow; input then moves the selection, sorts, or opens a
 * question about trashing. The panel reports choices through onOpen, onSort and onTrash, and the
 * tests collect those calls. The click test alone shows the panel in a window and waits for
 * effects. Row numbers hold for the current order, so rows are followed by file or folder.
 */
#include "vantrel/app/store/ProjectFolder.h"
#include "vantrel/app/panels/RecentPanel.h"
#include "vantrel/app/VantrelWords.h"
#include "vantrel/app/tests/fixtures/Clicks.h"
#include "vantrel/app/tests/fixtures/RecentFixtures.h"
#include "vantrel/app/tests/fixtures/TestImages.h"

#include "appkit/chrome/tests/GuiTestSupport.h"
#include "measure/picture/Theme.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace orvello::vantrel
{
namespace
{

namespace gui = korvane::appkit::testing;
namespace theme = meter::theme;
using test_clicks::clickUntil;

const auto* const environment = ::testing::AddGlobalTestEnvironment (new gui::GuiEnvironment);

// The 64-bit type matters: a product such as 1012 * kHour is about 3.6 billion and does not fit in
// 32 signed bits.
constexpr std::int64_t kHour = 3600 * 1000;

/** Twelve projects "01.wav" … "12.wav", "12.wav" opened last; project "05.wav" is on the desk. */
struct TwelveProjects
{
    // Project i gets the time 1000 + i hours, so a higher number was opened later and 12 heads the
    // list.
    TwelveProjects()
    {
        useDeskWords();
        for (int i = 1; i <= 12; ++i)
            folders.push_back (projects.add (name (i), (1000 + i) * kHour, 1000 * kHour));
    }

    // The leading zero makes order by name equal order by number; in a plain text comparison
    // "10.wav" would otherwise come before "2.wav".
    static std::string name (int i) { return (i < 10 ? "0" : "") + std::to_string (i) + ".wav"; }
    juce::File fileOf (int i) const { return folders[static_cast<size_t> (i - 1)].getChildFile (name (i)); }

    testing::RecentFixture projects;
    std::vector<juce::File> folders;
};

int rowOf (const RecentPanel& panel, const juce::File& file)
{
    for (size_t i = 0; i < panel.rows.size(); ++i)
        if (panel.rows[i].file == file)
            return static_cast<int> (i);
    return -1;
}

TEST (RecentPanel, GeometryFollowsTheHeightAndTheRows)
{
    TwelveProjects twelve;
    RecentPanel panel;
    panel.setSize (1000, 600);
    panel.show ({});

    ASSERT_EQ (panel.rows.size(), 12u);
    // The card keeps 24 above and below: 600 - 48 = 552. Head and foot take 76 each, which leaves
    // 400, or ten rows of 40. Row 0 starts at 24 + 76 = 100 and row 9 ends at 500; row 10 exists
    // but is off the page, so its area is empty.
    EXPECT_EQ (panel.shownRows(), 10);
    EXPECT_EQ (panel.card(), juce::Rectangle<int> (120, 24, 760, 552));
    EXPECT_EQ (panel.rowArea (0).getY(), 100);
    EXPECT_EQ (panel.rowArea (9).getBottom(), 500);
    EXPECT_TRUE (panel.rowArea (10).isEmpty());
    EXPECT_EQ (panel.canArea (0), juce::Rectangle<int> (822, 100, 40, 40));
    EXPECT_EQ (panel.foot(), juce::Rectangle<int> (120, 500, 760, 76));

    panel.setSize (1000, 239);
    // 239 - 48 - 152 leaves 39, less than a row, yet one row is kept: 76 + 40 + 76 = 192.
    EXPECT_EQ (panel.shownRows(), 1);
    EXPECT_EQ (panel.card().getHeight(), 192);

    panel.setSize (500, 300);
    // 300 - 48 - 152 = 100 holds two rows, so the card is 232 high and centred at (300 - 232) / 2
    // = 34. Its width is 500 - 48 = 452, below the usual 760.
    EXPECT_EQ (panel.card(), juce::Rectangle<int> (24, 34, 452, 232));
}

TEST (RecentPanel, WithoutRowsTheCardIsItsFoot)
{
    useDeskWords();
    // Projects left on disk would give rows, so the folder they are listed from is removed first.
    ProjectFolder::root().deleteRecursively();
    RecentPanel panel;
    int chosen = 0;
    panel.onOpen = [&] (juce::File) { ++chosen; };

    for (const int height : { 100, 239, 600, 1200 })
    {
        panel.setSize (1000, height);
        panel.show ({});
        EXPECT_EQ (panel.shownRows(), 0);
        EXPECT_EQ (panel.card().getHeight(), 76) << height;
    }

    for (const auto key : { juce::KeyPress::returnKey, juce::KeyPress::upKey, juce::KeyPress::downKey })
        EXPECT_TRUE (panel.keyTaken (juce::KeyPress (key)));
    // Keys are taken even with nothing to move or open, and Return neither reports a file nor
    // hides the panel.
    EXPECT_EQ (panel.selected, -1);
    EXPECT_EQ (chosen, 0);
    EXPECT_TRUE (panel.isVisible());
    EXPECT_TRUE (panel.openPill.isVisible());
}

TEST (RecentPanel, TheProjectOnTheDeskIsTickedAndTheLatestOtherOfferedFirst)
{
    TwelveProjects twelve;
    RecentPanel panel;
    std::vector<juce::File> opened;
    panel.onOpen = [&] (juce::File file) { opened.push_back (file); };
    panel.setSize (1000, 600);

    // The desk's file is the newest project's kept copy: the next newest is outlined.
    panel.show (twelve.fileOf (12));
    EXPECT_EQ (panel.currentRow, rowOf (panel, twelve.fileOf (12)));
    // Row 0 is the desk's own project and is passed over, so Return at once goes to the project
    // opened before it.
    EXPECT_EQ (panel.selected, rowOf (panel, twelve.fileOf (11)));
    EXPECT_TRUE (panel.keyTaken (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_FALSE (panel.isVisible());
    ASSERT_EQ (opened.size(), 1u);
    EXPECT_EQ (opened[0], twelve.fileOf (11));

    // Choosing the desk's own project only hides the panel.
    panel.show (twelve.projects.sourceOf ("12.wav"));
    // The file from sourceOf() is matched to the project's row too, not just the copy inside its
    // folder.
    EXPECT_EQ (panel.currentRow, 0);
    panel.keyTaken (juce::KeyPress (juce::KeyPress::upKey));
    EXPECT_EQ (panel.selected, 0);
    panel.keyTaken (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_FALSE (panel.isVisible());
    EXPECT_EQ (opened.size(), 1u);
}

TEST (RecentPanel, KeysMoveWithinTheRowsAndTheQuestionHoldsThem)
{
    TwelveProjects twelve;
    RecentPanel panel;
    int chosen = 0;
    panel.onOpen = [&] (juce::File) { ++chosen; };
    panel.setSize (1000, 600);
    panel.show ({});
    ASSERT_EQ (panel.selected, 0);

    EXPECT_TRUE (panel.keyTaken (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_EQ (panel.selected, 0);
    for (int i = 0; i < 20; ++i)
        panel.keyTaken (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_EQ (panel.selected, 11);
    // Twelve rows with ten on a page: row 11 is visible from top 2 on.
    EXPECT_EQ (panel.top, 2) << "the selected row scrolled into view";

    panel.selected = -1;
    panel.keyTaken (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_EQ (panel.selected, 0);
    EXPECT_EQ (panel.top, 0);

    // A shortcut with the command key is left to others, while plain and shifted letters are
    // reported as taken although they do nothing here.
    EXPECT_FALSE (panel.keyTaken (juce::KeyPress ('w', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_TRUE (panel.keyTaken (juce::KeyPress ('w')));
    EXPECT_TRUE (panel.keyTaken (juce::KeyPress ('w', juce::ModifierKeys::shiftModifier, 0)));

    panel.askRow = 3;
    panel.asking = true;
    for (const auto key : { juce::KeyPress::returnKey, juce::KeyPress::upKey, juce::KeyPress::downKey })
        EXPECT_TRUE (panel.keyTaken (juce::KeyPress (key)));
    EXPECT_EQ (panel.selected, 0);
    EXPECT_EQ (chosen, 0);

    // Escape undoes one step at a time: first the question, then the panel.
    panel.keyTaken (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (panel.asking);
    EXPECT_TRUE (panel.isVisible());
    panel.keyTaken (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (panel.isVisible());
}

TEST (RecentPanel, DatesTellTheDayAgainstAFixedNow)
{
    useDeskWords();
    ::setenv ("TZ", "UTC", 1);
    ::tzset();
    const auto saved = RecentPanel::clock;
    // This is 5 May 2025, 14:30, since months count from 0. An entry from another year shows its
    // date without the time, as in 28.12.2024.
    RecentPanel::clock = [] { return juce::Time (2025, 4, 5, 14, 30, 0, 0, true); };

    EXPECT_EQ (RecentPanel::when (juce::Time (2025, 4, 5, 14, 22, 0, 0, true)), "today 14:22");
    EXPECT_EQ (RecentPanel::when (juce::Time (2025, 4, 4, 14, 22, 0, 0, true)), "yesterday 14:22");
    EXPECT_EQ (RecentPanel::when (juce::Time (2025, 2, 5, 14, 22, 0, 0, true)), "05.03 14:22");
    EXPECT_EQ (RecentPanel::when (juce::Time (2024, 11, 28, 9, 5, 0, 0, true)), "28.12.2024");

    // New Year's Day: the last day of the year before is yesterday, by calendar days.
    RecentPanel::clock = [] { return juce::Time (2025, 0, 1, 0, 10, 0, 0, true); };
    EXPECT_EQ (RecentPanel::when (juce::Time (2024, 11, 31, 23, 59, 0, 0, true)), "yesterday 23:59");
    // The clock is static. The checks above don't end the test when they fail, so it is put back
    // either way.
    RecentPanel::clock = saved;
}

TEST (RecentPanel, RealClicksSortAskAndTrash)
{
    TwelveProjects twelve;
    for (int i = 1; i <= 3; ++i)
        twelve.folders[6].getChildFile ("#" + juce::String (i) + " Loud.wav").replaceWithText ("m");

    RecentPanel panel;
    std::vector<RecentSort> sorts;
    std::vector<juce::File> trashed;
    panel.onSort = [&] (RecentSort sort) { sorts.push_back (sort); };
    panel.onTrash = [&] (juce::File folder) { trashed.push_back (folder); };
    panel.setSize (1000, 600);
    panel.show (twelve.fileOf (12));
    gui::OnScreen screen (panel);

    // Remembered by folder, because sorting gives the same project another row number.
    const auto selectedFolder = panel.rows[static_cast<size_t> (panel.selected)].folder;
    const auto currentFolder = panel.rows[static_cast<size_t> (panel.currentRow)].folder;

    // The sort column's head turns the order round; the selection and tick follow their rows.
    ASSERT_TRUE (clickUntil (screen, panel.headArea (RecentSort::Column::opened).getCentre(), [&] { return ! sorts.empty(); }));
    ASSERT_EQ (sorts.size(), 1u);
    // false is a column's first direction and true the reverse. For opened that is newest first,
    // then oldest first; masters start with the largest count, names with the lowest.
    EXPECT_EQ (sorts.back(), (RecentSort { RecentSort::Column::opened, true }));
    EXPECT_EQ (panel.rows.front().file, twelve.fileOf (1));
    EXPECT_EQ (panel.rows[static_cast<size_t> (panel.selected)].folder, selectedFolder);
    EXPECT_EQ (panel.rows[static_cast<size_t> (panel.currentRow)].folder, currentFolder);

    ASSERT_TRUE (clickUntil (screen, panel.headArea (RecentSort::Column::masters).getCentre(), [&] { return sorts.size() > 1; }));
    EXPECT_EQ (sorts.back(), (RecentSort { RecentSort::Column::masters, false }));
    EXPECT_EQ (panel.rows.front().folder, twelve.folders[6]);
    EXPECT_EQ (panel.rows.front().masters, 3);
    ASSERT_TRUE (clickUntil (screen, panel.headArea (RecentSort::Column::name).getCentre(), [&] { return sorts.size() > 2; }));
    EXPECT_EQ (sorts.back(), (RecentSort { RecentSort::Column::name, false }));
    EXPECT_EQ (panel.rows.front().file, twelve.fileOf (1));

    // A trash button asks in the foot; a click in the card withdraws the question.
    const int asked = 2;
    // Row 2 is 03.wav in order of name. The desk's project, 12.wav, sits in the last row, so the
    // question is about another one.
    ASSERT_TRUE (clickUntil (screen, panel.canArea (asked).getCentre(), [&] { return panel.asking; }));
    EXPECT_EQ (panel.askRow, asked);
    EXPECT_TRUE (panel.trashPill.isVisible());
    EXPECT_FALSE (panel.openPill.isVisible());
    EXPECT_EQ (i18n::Phrasebook::shared().textWith ("trashProjectMessage", juce::String ("Song.wav")),
               "The project Song.wav, its copy of the original and its masters go to the Trash.");
    EXPECT_EQ (i18n::Phrasebook::shared().text ("trashProjectTitle"), "Move the project to the Trash?");

    ASSERT_TRUE (clickUntil (screen, panel.card().getTopLeft() + juce::Point<int> (30, 20), [&] { return ! panel.asking; }));
    EXPECT_TRUE (panel.isVisible());

    ASSERT_TRUE (clickUntil (screen, panel.canArea (asked).getCentre(), [&] { return panel.asking; }));
    ASSERT_TRUE (clickUntil (screen, panel.cancelPill.getBounds().getCentre(), [&] { return ! panel.asking; }));
    EXPECT_TRUE (trashed.empty());

    ASSERT_TRUE (clickUntil (screen, panel.canArea (asked).getCentre(), [&] { return panel.asking; }));
    ASSERT_TRUE (clickUntil (screen, panel.trashPill.getBounds().getCentre(), [&] { return ! trashed.empty(); }));
    ASSERT_EQ (trashed.size(), 1u);
    // onTrash here just records, so the row is still listed and can be compared with the folder
    // reported.
    EXPECT_EQ (trashed[0], panel.rows[asked].folder);
    EXPECT_FALSE (panel.asking);

    // The wheel stops at the last full page.
    auto* peer = panel.getPeer();
    ASSERT_NE (peer, nullptr);
    juce::MouseWheelDetails down {};
    down.deltaY = -0.5f;
    for (int i = 0; i < 5; ++i)
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, { 500.0f, 300.0f },
                                juce::Time::currentTimeMillis() + 1000 + i * 50, down);
    ASSERT_TRUE (gui::pumpUntil ([&] { return panel.top > 0; }));
    // However far the five turns would go, top ends at 12 - 10 = 2.
    EXPECT_EQ (panel.top, 2);

    // A click outside the card hides the panel.
    ASSERT_TRUE (clickUntil (screen, juce::Point<int> { 5, 5 }, [&] { return ! panel.isVisible(); }));
}

// An alpha of 0 gives the ground and 1 the ink, which predicts the colour of a translucent stroke
// on an opaque panel.
juce::Colour over (juce::Colour ground, juce::Colour ink, float alpha) { return ground.interpolatedWith (ink, alpha); }

bool near (juce::Colour a, juce::Colour b, int tolerance = 10)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

/** The pixel of the block around p that is nearest to the colour. */
juce::Colour nearestAround (const juce::Image& image, juce::Point<int> p, juce::Colour colour, int radius = 1)
{
    juce::Colour best = image.getPixelAt (p.x, p.y);
    // Larger than the greatest possible distance, 3 * 255 = 765, so the first pixel looked at
    // replaces it.
    int bestDistance = 1 << 30;
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
        {
            const auto c = image.getPixelAt (p.x + dx, p.y + dy);
            const int d = std::abs (c.getRed() - colour.getRed()) + std::abs (c.getGreen() - colour.getGreen())
                          + std::abs (c.getBlue() - colour.getBlue());
            if (d < bestDistance)
            {
                bestDistance = d;
                best = c;
            }
        }
    return best;
}

TEST (RecentPanel, PictureShowsTheOutlineTheTickAndTheQuestion)
{
    TwelveProjects twelve;
    RecentPanel panel;
    panel.setSize (1000, 600);
    panel.show (twelve.fileOf (11));
    // Project 12 is newest and in row 0, so 11 on the desk is ticked in row 1 and the selection
    // goes to row 0.
    ASSERT_EQ (panel.currentRow, 1);
    ASSERT_EQ (panel.selected, 0);
    panel.askRow = 3;
    panel.asking = true;
    // The question was set through the fields, so the layout is redone by hand to bring its pills
    // into the picture.
    panel.resized();

    const auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
    test_images::saveArtefact (image, "recent-projects.png");
    ASSERT_EQ (image.getWidth(), 1000);
    ASSERT_EQ (image.getHeight(), 600);

    const auto selectedRow = panel.rowArea (0);
    // Thin antialiased strokes may fall a pixel to one side, so the closest pixel of a 3 by 3
    // block is compared, with a wide tolerance.
    EXPECT_TRUE (near (nearestAround (image, { selectedRow.getX(), selectedRow.getCentreY() }, theme::kAccent),
                       over (theme::kPanel, theme::kAccent, 0.7f), 24));

    const auto current = panel.rowArea (1);
    EXPECT_TRUE (near (nearestAround (image, { current.getX() + 15, current.getY() + 24 }, theme::kAccent), theme::kAccent, 40));

    const auto askedRow = panel.rowArea (3);
    EXPECT_TRUE (near (image.getPixelAt (askedRow.getX() + 4, askedRow.getY() + 30), over (theme::kPanel, theme::kHot, 0.12f), 6));

    // No trash glyph on the desk's own row: its trash square is bare panel.
    const auto can = panel.canArea (1);
    for (int y = can.getY() + 4; y < can.getBottom() - 4; ++y)
        for (int x = can.getX(); x < can.getRight(); ++x)
            ASSERT_TRUE (near (image.getPixelAt (x, y), theme::kPanel, 3)) << x << "," << y;

    // Other rows have one.
    const auto otherCan = panel.canArea (2);
    bool inked = false;
    // Row 2 is neither selected, ticked nor asked about, so the panel colour is its plain ground
    // and a pixel that differs is ink.
    for (int y = otherCan.getY(); y < otherCan.getBottom(); ++y)
        for (int x = otherCan.getX(); x < otherCan.getRight(); ++x)
            inked = inked || ! near (image.getPixelAt (x, y), theme::kPanel, 3);
    EXPECT_TRUE (inked);
}

} // namespace
} // namespace orvello::vantrel
