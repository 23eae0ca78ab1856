#pragma once

#include "vantrel/app/ProjectStore.h"

#include <juce_core/juce_core.h>

#include <string>

namespace orvello::vantrel
{

/** Reaches a store's connection, for the tests' checks of its settings. */
class ProjectStoreProbe
{
public:
    static sqlite::Db& connection(ProjectStore& store) { return store.db; }
};

namespace testing
{

/** A fresh project folder under the projects root (so that it counts as a project once it holds
    "project.db"), removed when the value dies. */
class ProjectPlace
{
public:
    explicit ProjectPlace(const std::string& name);
    ~ProjectPlace();
    ProjectPlace(const ProjectPlace&) = delete;
    ProjectPlace& operator=(const ProjectPlace&) = delete;

    juce::File folder;
    juce::File database() const { return folder.getChildFile("project.db"); }
    /** A file of some bytes in the folder. */
    juce::File file(const std::string& name, int bytes = 1000) const;
};

/** A master with every field the store keeps, its file written into the folder. Its traces and
    takes stand in the order of their device words, the order the store reads them back in. */
Master fullMaster(int number, const juce::File& folder);

/** A measurement with columns wave columns and hops curve values, every value a different one. */
Measured measurement(const std::string& path, int columns, int hops);

/** Expects every kept field of two masters to be equal. */
void expectSameMaster(const Master& expected, const Master& actual);

/** Expects two measurements' reports and verdicts to be equal. */
void expectSameMeasurement(const Measured& expected, const Measured& actual);

/** Sets a file's modification time to the millisecond. */
void setModified(const juce::File& file, std::int64_t ms);

/** The first column of a query's first row. */
std::int64_t number(sqlite::Db& db, const std::string& sql);
std::string text(sqlite::Db& db, const std::string& sql);

/** The store's answer to a query on a connection of the test's own. */
std::int64_t numberIn(const juce::File& database, const std::string& sql);

} // namespace testing
} // namespace orvello::vantrel
