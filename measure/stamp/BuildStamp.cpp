#include "measure/stamp/BuildStamp.h"

#include "BuildStampValues.h"

#include <array>

namespace orvello
{
namespace
{

// The in-house libraries are built from this repository, at its commit.
constexpr std::string_view kCommit = VANTREL_STAMP_COMMIT;
constexpr std::string_view kVersion = std::string_view (VANTREL_STAMP_VERSION).substr (1);
constexpr std::string_view kInHouseCommit = kCommit.empty() ? std::string_view() : std::string_view ("g" VANTREL_STAMP_COMMIT);

// The two cores carry versions of their own, which their sessions answer and a master's readings
// name ("korvane-mastering-core 0.25.0"); the about panel shows the same ones (a test holds them
// to the sessions' answers).
constexpr std::string_view kMasteringCoreVersion = "0.25.0";
constexpr std::string_view kCoreVersion = "0.72.0";

constexpr std::array<BuildStamp::Component, 5> kComponents { {
    { "korvane-mastering-core", kMasteringCoreVersion, kInHouseCommit, "pin" },
    { "korvane-core", kCoreVersion, kInHouseCommit, "pin" },
    { "korvane-appkit", kVersion, kInHouseCommit, "pin" },
    { "JUCE", VANTREL_STAMP_JUCE_VERSION, "", "pin" },
    { "SQLite", VANTREL_STAMP_SQLITE_VERSION, "", "pin" },
} };

} // namespace

const BuildStamp::Component* BuildStamp::find (std::string_view name) const
{
    for (const auto& component : components)
        if (component.name == name)
            return &component;
    return nullptr;
}

const BuildStamp& buildStamp()
{
    static const BuildStamp stamp { VANTREL_STAMP_VERSION, kCommit, VANTREL_STAMP_DIRTY, VANTREL_STAMP_BUILT_AT,
                                    "release", kComponents };
    return stamp;
}

} // namespace orvello
