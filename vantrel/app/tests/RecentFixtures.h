#pragma once

#include "vantrel/app/tests/StoreFixtures.h"
#include "vantrel/app/tests/TestFolders.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvello::vantrel::testing
{

/** Project folders under the projects root with chosen times, their sources in a temporary
    folder of their own; all removed when the value dies. */
class RecentFixture
{
public:
    /** A project of the source name, opened and created at the given times (ms since 1970),
        with its kept copy unless keepCopy is false. Returns the project folder. */
    juce::File add (const std::string& sourceName, std::int64_t openedMs, std::int64_t createdMs, bool keepCopy = true);

    /** The source file of a source name. */
    juce::File sourceOf (const std::string& sourceName) const;

    TempFolder sources;
    std::vector<std::unique_ptr<ProjectPlace>> places;
};

} // namespace orvello::vantrel::testing
