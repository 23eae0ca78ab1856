// The card the program starts with, placed in its window at a few window sizes, measured in the
// window's own coordinates, with pictures under build/artefacts/.
#include "meter/view/FileLine.h"
#include "vantrel/app/panels/RecentPanel.h"
#include "vantrel/app/store/ProjectFolder.h"
#include "vantrel/app/tests/fixtures/ProgramFixtures.h"
#include "vantrel/app/tests/fixtures/RecentFixtures.h"

#include "appkit/chrome/tests/GuiTestSupport.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace orvello::vantrel
{
namespace
{
namespace gui = korvane::appkit::testing;
using program_test::deskOf;
using program_test::DesktopProgram;

const auto* const environment = ::testing::AddGlobalTestEnvironment (new gui::GuiEnvironment);

struct Placed
{
    juce::Rectangle<int> window; // the window's content, from (0, 0)
    juce::Rectangle<int> card;
    juce::Rectangle<int> invitation;
};

/** Starts the program without a file, sizes its window and says where the start card stands. */
Placed placedAt (VantrelApplication& app, juce::Point<int> size, std::string const& picture)
{
    auto& screen = deskOf (app);
    screen.dialog.cancel(); // the usage question of a first start stands over everything
    app.window->setSize (size.x, size.y);
    testing::pumpPosted();
    auto* content = app.window->getContentComponent();
    EXPECT_TRUE (screen.recent.isVisible());
    EXPECT_EQ (content->getLocalBounds().getWidth(), size.x);
    gui::writeArtefact (content->createComponentSnapshot (content->getLocalBounds()), picture.c_str());
    return { content->getLocalBounds(), content->getLocalArea (&screen.recent, screen.recent.card()),
             content->getLocalArea (&screen, meter::DropZone::invitation (screen.dropZone.getBounds())) };
}

std::string pictureName (char const* stem, juce::Point<int> size)
{
    return std::string (stem) + "-" + std::to_string (size.x) + "x" + std::to_string (size.y) + ".png";
}

/** Moves the projects other tests left in the projects root aside while it lives. */
class ProjectsAside
{
public:
    ProjectsAside()
    {
        if (std::filesystem::exists (root))
            std::filesystem::rename (root, aside);
    }
    ~ProjectsAside()
    {
        std::error_code ignored;
        std::filesystem::remove_all (root, ignored);
        if (std::filesystem::exists (aside))
            std::filesystem::rename (aside, root, ignored);
    }

private:
    std::filesystem::path root { ProjectFolder::root().getFullPathName().toStdString() };
    std::filesystem::path aside { root.string() + ".aside" };
};

THREADED_TEST_F (DesktopProgram, TheStartCardWithProjectsStandsInTheMiddleOfTheWindow)
{
    // Twelve projects opened last, so the card lists twelve rows where they fit.
    testing::RecentFixture projects;
    auto const now = juce::Time::currentTimeMillis();
    for (int i = 0; i < 12; ++i)
        projects.add ("song " + std::to_string (i) + ".wav", now + 3'600'000 + i * 60'000, now);
    VantrelApplication app (nullptr);
    app.initialise ("");
    for (auto const size : { juce::Point<int> (1440, 900), juce::Point<int> (1100, 760), juce::Point<int> (820, 640) })
    {
        SCOPED_TRACE (size.toString());
        auto const placed = placedAt (app, size, pictureName ("vantrel-start-card", size));
        ASSERT_EQ (deskOf (app).recent.rows.size(), 12u);
        EXPECT_LE (std::abs (placed.card.getCentreX() - placed.window.getCentreX()), 1) << placed.card.toString();
        EXPECT_LE (std::abs (placed.card.getCentreY() - placed.window.getCentreY()), 1) << placed.card.toString();
        EXPECT_TRUE (placed.window.contains (placed.card)) << placed.card.toString();
    }
    app.shutdown();
}

THREADED_TEST_F (DesktopProgram, TheEmptyStartCardStandsCentredUnderTheInvitationToDropAFile)
{
    ProjectsAside aside;
    VantrelApplication app (nullptr);
    app.initialise ("");
    for (auto const size : { juce::Point<int> (1440, 900), juce::Point<int> (1920, 1080), juce::Point<int> (1280, 760) })
    {
        SCOPED_TRACE (size.toString());
        auto const placed = placedAt (app, size, pictureName ("vantrel-start-empty", size));
        ASSERT_TRUE (deskOf (app).recent.rows.empty());
        EXPECT_LE (std::abs (placed.card.getCentreX() - placed.invitation.getCentreX()), 1)
            << placed.card.toString() << " under " << placed.invitation.toString();
        EXPECT_EQ (placed.card.getY(), placed.invitation.getBottom() + 16);
        EXPECT_TRUE (placed.window.contains (placed.card)) << placed.card.toString();
    }
    // Where the zone is narrower than the card, the card keeps clear of the window's edges.
    auto const narrow = placedAt (app, { 820, 640 }, "vantrel-start-empty-820x640.png");
    EXPECT_GE (narrow.card.getX(), 24) << narrow.card.toString();
    EXPECT_LE (narrow.card.getRight(), narrow.window.getRight() - 24) << narrow.card.toString();
    app.shutdown();
}

} // namespace
} // namespace orvello::vantrel
