/*
 * Checks how recentProjects gathers rows from project folders on disk, and how RecentSort orders
 * rows, answers clicks and stores its choice. The RecentProjects tests lay out real folders below
 * ProjectFolder::root(), by hand or through RecentFixture, then compare the rows that come back.
 * They share that one root, so they must not run against it at the same time. The RecentSort tests
 * touch no disk: rows are built in memory and settings live in a juce::PropertySet.
 */
#include "vantrel/app/store/ProjectFolder.h"
#include "vantrel/app/store/RecentProjects.h"
#include "vantrel/app/tests/fixtures/RecentFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvello::vantrel
{
namespace
{

std::vector<juce::String> namesOf (const std::vector<RecentProject>& rows)
{
    std::vector<juce::String> names;
    for (const auto& row : rows)
        names.push_back (row.folder.getFileName());
    return names;
}

// Neither path has to exist, since sorting reads just the row. File and folder names are given
// apart so that an expected order of folders can't come about by sorting the wrong name.
RecentProject row (const std::string& name, int masters, std::int64_t openedMs, const std::string& folder)
{
    RecentProject made;
    made.file = juce::File ("/music/" + juce::String (name));
    made.folder = juce::File ("/projects/" + juce::String (folder));
    made.masters = masters;
    made.opened = juce::Time (openedMs);
    return made;
}

TEST (RecentProjects, NoRootOrNoProjectsGivesNothing)
{
    // A root left over from an earlier test would hide the case of a missing directory.
    ProjectFolder::root().deleteRecursively();
    EXPECT_TRUE (recentProjects (12).empty());

    ProjectFolder::root().createDirectory();
    ProjectFolder::root().getChildFile ("not a project").createDirectory();
    EXPECT_TRUE (recentProjects (12).empty());
}

TEST (RecentProjects, NewestOpenedFirstThenCreatedThenFolderPathCutToTheLimit)
{
    testing::RecentFixture projects;
    projects.add ("b.wav", 2000, 1000);
    projects.add ("a.wav", 3000, 1000);
    projects.add ("c.wav", 2000, 1500);
    projects.add ("e.wav", 1000, 500);
    projects.add ("d.wav", 1000, 500);

    // a leads with opened 3000. c and b share 2000, so created 1500 goes before 1000. d and e tie
    // on both times and fall back to the path, though e was added first. The limit cuts after
    // sorting: 2 keeps a and c.
    const std::vector<juce::String> all { "p-a.wav", "p-c.wav", "p-b.wav", "p-d.wav", "p-e.wav" };
    EXPECT_EQ (namesOf (recentProjects (12)), all);
    EXPECT_EQ (namesOf (recentProjects (2)), (std::vector<juce::String> { "p-a.wav", "p-c.wav" }));
    EXPECT_TRUE (recentProjects (0).empty());

    const auto rows = recentProjects (1);
    ASSERT_EQ (rows.size(), 1u);
    EXPECT_EQ (rows[0].opened, juce::Time (3000));
    EXPECT_EQ (rows[0].created, juce::Time (1000));
    EXPECT_EQ (rows[0].source, projects.sourceOf ("a.wav"));
    EXPECT_EQ (rows[0].file, rows[0].folder.getChildFile ("a.wav"));
}

TEST (RecentProjects, CountsOnlyTheFolderOwnHashWavFiles)
{
    testing::RecentFixture projects;
    const auto folder = projects.add ("song.wav", 1000, 1000);
    // The first two count, so the extension may be in capitals and the words after the number may
    // be missing. The directory and the nested file below would fit by name but must not raise the
    // count.
    for (const auto* name : { "#1 Loud.wav", "#12.WAV", "#3 Club.flac", "3 Club.wav" })
        folder.getChildFile (name).replaceWithText ("x");
    folder.getChildFile ("#2 x.wav").createDirectory();
    folder.getChildFile ("sub").getChildFile ("#4 y.wav").create();

    const auto rows = recentProjects (12);
    ASSERT_EQ (rows.size(), 1u);
    EXPECT_EQ (rows[0].masters, 2);
}

TEST (RecentProjects, FallsBackToTheSourceAndLeavesOutWhatCannotBeOpened)
{
    testing::RecentFixture projects;
    const auto noCopy = projects.add ("nocopy.wav", 4000, 1000, false);
    projects.add ("gone.wav", 3000, 1000, false);
    // With no copy in the folder and now no source either, there is no file left to open.
    projects.sourceOf ("gone.wav").deleteFile();
    const auto emptySource = projects.add ("empty.wav", 2000, 1000);
    sqlite::Db (emptySource.getChildFile ("project.db").getFullPathName().toStdString()).exec ("UPDATE project SET source = ''");
    const auto noRow = projects.add ("norow.wav", 1000, 1000);
    sqlite::Db (noRow.getChildFile ("project.db").getFullPathName().toStdString()).exec ("DELETE FROM project");
    // Opened at 5000, this would be the newest row. An unreadable database must drop its own
    // folder without ending the listing.
    const auto broken = projects.add ("broken.wav", 5000, 1000);
    broken.getChildFile ("project.db").replaceWithText ("not a database");

    const auto rows = recentProjects (12);
    ASSERT_EQ (rows.size(), 1u);
    EXPECT_EQ (rows[0].folder, noCopy);
    EXPECT_EQ (rows[0].file, projects.sourceOf ("nocopy.wav"));
}

TEST (RecentSort, ClickingTurnsTheSortColumnRoundAndStartsAnotherUnreversed)
{
    const RecentSort start;
    // A click on the current column flips reversed, so two clicks return to the start, while a
    // click on another column begins with reversed false.
    EXPECT_EQ (start.clicked (RecentSort::Column::opened), (RecentSort { RecentSort::Column::opened, true }));
    EXPECT_EQ (start.clicked (RecentSort::Column::opened).clicked (RecentSort::Column::opened), start);
    EXPECT_EQ ((RecentSort { RecentSort::Column::masters, true }).clicked (RecentSort::Column::name),
               (RecentSort { RecentSort::Column::name, false }));

    // reversed is relative to the column's natural direction: name starts ascending, masters and
    // opened start descending.
    EXPECT_FALSE ((RecentSort { RecentSort::Column::name, false }).descending());
    EXPECT_TRUE ((RecentSort { RecentSort::Column::name, true }).descending());
    EXPECT_TRUE ((RecentSort { RecentSort::Column::masters, false }).descending());
    EXPECT_FALSE ((RecentSort { RecentSort::Column::opened, true }).descending());
}

TEST (RecentSort, PrimaryKeyTurnsRoundButTiesAlwaysGoToTheLaterOpened)
{
    const std::vector<RecentProject> rows { row ("Song 10.wav", 3, 100, "f1"), row ("song 2.wav", 3, 300, "f2"),
                                            row ("Alpha.wav", 1, 200, "f3"), row ("beta.wav", 5, 300, "f0") };

    struct Case
    {
        RecentSort sort;
        std::vector<juce::String> folders;
    };
    // Names ignore case and compare digits as numbers, so song 2 precedes Song 10. Two rows have 3
    // masters, and f2 (opened 300) precedes f1 (opened 100) in both directions, so turning the
    // sort round is not the same as reversing the list.
    const std::vector<Case> cases {
        { { RecentSort::Column::name, false }, { "f3", "f0", "f2", "f1" } },
        { { RecentSort::Column::name, true }, { "f1", "f2", "f0", "f3" } },
        { { RecentSort::Column::masters, false }, { "f0", "f2", "f1", "f3" } },
        { { RecentSort::Column::masters, true }, { "f3", "f2", "f1", "f0" } },
        { { RecentSort::Column::opened, false }, { "f0", "f2", "f3", "f1" } },
        { { RecentSort::Column::opened, true }, { "f1", "f3", "f0", "f2" } },
    };

    for (const auto& c : cases)
    {
        auto sorted = rows;
        c.sort.apply (sorted);
        EXPECT_EQ (namesOf (sorted), c.folders) << static_cast<int> (c.sort.column) << " " << c.sort.reversed;
    }
}

TEST (RecentSort, KeptFormReadsOnlyItsOwnWords)
{
    struct Case
    {
        const char* text;
        RecentSort sort;
    };
    // Words match by exact case, and an unknown column drops the whole text: "size reversed" gives
    // the default sort, not the default column reversed.
    const std::vector<Case> cases {
        { "name", { RecentSort::Column::name, false } },
        { "name reversed", { RecentSort::Column::name, true } },
        { "masters reversed", { RecentSort::Column::masters, true } },
        { "opened reversed", { RecentSort::Column::opened, true } },
        { "masters", { RecentSort::Column::masters, false } },
        { "Opened", {} },
        { "", {} },
        { "size", {} },
        { "size reversed", {} },
        { " reversed", {} },
        { "Masters reversed", {} },
    };

    for (const auto& c : cases)
    {
        juce::PropertySet settings;
        settings.setValue ("recentSort", juce::var (c.text));
        EXPECT_EQ (RecentSort::kept (settings), c.sort) << c.text;
    }

    EXPECT_EQ (RecentSort::kept (juce::PropertySet {}), RecentSort {});

    for (const auto column : { RecentSort::Column::name, RecentSort::Column::masters, RecentSort::Column::opened })
        for (const bool reversed : { false, true })
        {
            juce::PropertySet settings;
            const RecentSort sort { column, reversed };
            sort.keep (settings);
            EXPECT_EQ (RecentSort::kept (settings), sort);
        }

    // A round trip would still pass if keep and kept changed their wording together, so the stored
    // text itself is pinned.
    juce::PropertySet settings;
    RecentSort { RecentSort::Column::masters, true }.keep (settings);
    EXPECT_EQ (settings.getValue ("recentSort"), "masters reversed");
}

} // namespace
} // namespace orvello::vantrel
