/*
 * Checks the build record against fixed expectations and against the versions the session code
 * reports, so a version changed in only one of the two places fails here.
 */
#include "measure/stamp/BuildStamp.h"

#include "core/session/Session.h"

#include <gtest/gtest.h>

namespace orvello
{
namespace
{

TEST (BuildStamp, RecordOfThisBuild)
{
    const auto& stamp = buildStamp();
    EXPECT_EQ (&stamp, &buildStamp());
    EXPECT_EQ (stamp.version, "v1.0.0");
    EXPECT_EQ (stamp.kind, "release");
    // The digits YYYYMMDDhhmmss order by date under plain integer comparison; a twelve-digit value
    // without seconds would fall below this bound.
    EXPECT_GE (stamp.builtAt, 20260101000000ull);
    EXPECT_LT (stamp.builtAt, 99991231235959ull);
    EXPECT_LE (stamp.commit.size(), 40u);

    const char* names[] = { "korvane-mastering-core", "korvane-core", "korvane-appkit", "JUCE", "SQLite" };
    // Stops the test on a wrong count, since the loop and the index 4 below would read past a
    // shorter span.
    ASSERT_EQ (stamp.components.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ (stamp.components[i].name, names[i]);
        EXPECT_EQ (stamp.components[i].pin, "pin");
        EXPECT_FALSE (stamp.components[i].version.empty());
    }
    EXPECT_EQ (stamp.components[4].commit, "");
    if (! stamp.commit.empty())
        EXPECT_EQ (stamp.components[0].commit, "g" + std::string (stamp.commit));
}

std::string versionText (korvane::session::Version v)
{
    return std::to_string (v.major) + "." + std::to_string (v.minor) + "." + std::to_string (v.patch);
}

TEST (BuildStamp, TheCoresRowsCarryTheVersionsTheirSessionsAnswer)
{
    const auto& stamp = buildStamp();
    ASSERT_NE (stamp.find ("korvane-mastering-core"), nullptr);
    EXPECT_EQ (stamp.find ("korvane-mastering-core")->version, versionText (korvane::session::Session::version()));
    EXPECT_EQ (stamp.find ("korvane-core")->version, versionText (korvane::session::Session::coreVersion()));
    // The record's version starts with "v" and the component's does not: "v1.0.0" becomes "1.0.0".
    EXPECT_EQ (stamp.find ("korvane-appkit")->version, stamp.version.substr (1));
}

TEST (BuildStamp, FindComparesBytes)
{
    const auto& stamp = buildStamp();
    ASSERT_NE (stamp.find ("JUCE"), nullptr);
    EXPECT_EQ (stamp.find ("JUCE")->version, "7.0.5");
    EXPECT_EQ (stamp.find ("juce"), nullptr);
    EXPECT_EQ (stamp.find (""), nullptr);
    // Comparing addresses shows that find() points into the record itself.
    EXPECT_EQ (stamp.find ("SQLite"), &stamp.components[4]);
}

} // namespace
} // namespace orvello
