/*
 * Sets up project folders for tests in a fixed order: the source file is written, ProjectStore
 * opens a project on it, and SQL then replaces the stored times.
 */
#include "vantrel/app/tests/RecentFixtures.h"

#include "vantrel/app/ProjectStore.h"
#include "vantrel/app/Sqlite.h"

#include <gtest/gtest.h>

namespace orvello::vantrel::testing
{

juce::File RecentFixture::sourceOf (const std::string& sourceName) const
{
    return juce::File (juce::String ((sources / sourceName).string()));
}

juce::File RecentFixture::add (const std::string& sourceName, std::int64_t openedMs, std::int64_t createdMs, bool keepCopy)
{
    const auto source = sourceOf (sourceName);
    source.replaceWithText ("source bytes");

    places.push_back (std::make_unique<ProjectPlace> ("p-" + sourceName));
    const auto folder = places.back()->folder;

    juce::String error;
    EXPECT_NE (ProjectStore::open (folder, source, error), nullptr) << error;

    sqlite::Db db (folder.getChildFile ("project.db").getFullPathName().toStdString());
    // An UPDATE adds no rows, so the project row must already exist; without a WHERE it changes
    // every row of the table.
    db.exec ("UPDATE project SET opened_ms = " + std::to_string (openedMs) + ", created_ms = " + std::to_string (createdMs));

    if (keepCopy)
        folder.getChildFile (source.getFileName()).replaceWithText ("kept bytes");
    return folder;
}

} // namespace orvello::vantrel::testing
