/*
 * Pins the exact strings made for version labels, build details, build times and the tip page
 * link. Each test passes literal input to a free function and compares the result, mixing ordinary
 * input with malformed input. Only the build time test changes process state: it sets TZ through a
 * scoped guard, so nothing else may read the environment on another thread meanwhile.
 */
#include "appkit/about/AboutTexts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace korvane::appkit::about
{
namespace
{

/** Sets the process's time zone for one test and restores it after. */
struct ZoneGuard
{
    explicit ZoneGuard (const char* zone)
    {
        // setenv may overwrite the text getenv points to, so the old value is copied before the
        // zone changes.
        if (const auto* old = std::getenv ("TZ"))
            previous = old;

        setenv ("TZ", zone, 1);
        tzset();
    }

    ~ZoneGuard()
    {
        if (previous.empty())
            unsetenv ("TZ");
        else
            setenv ("TZ", previous.c_str(), 1);

        // Without this the C library could keep using the test's zone after TZ has been put back.
        tzset();
    }

    std::string previous;
};

TEST (AboutTexts, VersionFormsForDisplayAndPlainReleases)
{
    struct Case
    {
        const char* version;
        const char* display;
        const char* plain;
    };

    // Display form trims spaces and turns a leading V into v; plain form also cuts from the first
    // - or +. Text with no digit at its start or after the v stays as it is.
    const Case cases[] = { { "1.0.0", "v1.0.0", "v1.0.0" },         { "1.0.0-beta", "v1.0.0-beta", "v1.0.0" },
                           { "2.1", "v2.1", "v2.1" },               { " V3.0.1+7 ", "v3.0.1+7", "v3.0.1" },
                           { "", "", "" },                          { "nightly", "nightly", "nightly" },
                           { "v", "v", "v" },                       { "1.2.0-beta.1", "v1.2.0-beta.1", "v1.2.0" } };

    for (const auto& c : cases)
    {
        EXPECT_EQ (displayVersion (c.version), c.display) << c.version;
        EXPECT_EQ (plainVersion (c.version), c.plain) << c.version;
    }
}

TEST (AboutTexts, CellsOfDescribeStyleVersions)
{
    const auto local = cellsOf ("v1.2.0-3-g1a2b3c4-dirty (local)");
    EXPECT_EQ (local.version, "v1.2.0");
    EXPECT_EQ (local.state, "local+dirty");
    EXPECT_EQ (local.commit, "g1a2b3c4");
    EXPECT_EQ (local.time, "");

    const auto plain = cellsOf ("9.0.5");
    EXPECT_EQ (plain.version, "9.0.5");
    EXPECT_EQ (plain.state, "");
    EXPECT_EQ (plain.commit, "");

    EXPECT_EQ (cellsOf ("v1.0-dirty").state, "dirty");
    EXPECT_EQ (cellsOf ("v1.0.0-2-gabc", {}, "pin").state, "pin");
    // A commit passed in wins over the one in the version text, here gabc.
    EXPECT_EQ (cellsOf ("v1.0.0-2-gabc", "0123456").commit, "0123456");
    EXPECT_EQ (cellsOf ("unknown").version, "unknown");
}

TEST (AboutTexts, BuildTimeInLocalTimeWithItsZone)
{
    {
        // POSIX zone strings count westwards, so CET-1 lies one hour ahead of UTC and 12:48
        // becomes 13:48.
        ZoneGuard zone ("CET-1");
        EXPECT_EQ (buildTimeText (20261214124854), "2026-12-14 13:48 (UTC+1)");
    }
    {
        ZoneGuard zone ("ABC+5:30");
        EXPECT_TRUE (buildTimeText (20261214124854).endsWith ("(UTC-5:30)")) << buildTimeText (20261214124854);
        EXPECT_TRUE (buildTimeText (20261214124854).startsWith ("2026-12-14 07:18"));
    }
    {
        ZoneGuard zone ("UTC0");
        EXPECT_EQ (buildTimeText (20240229235959), "2024-02-29 23:59 (UTC)");
        // Impossible dates and times come back as their bare digits: 2100 is no leap year, and
        // month 13, hour 24 and minute 60 do not exist.
        EXPECT_EQ (buildTimeText (21000229120000), "21000229120000");
        EXPECT_EQ (buildTimeText (20260230120000), "20260230120000");
        EXPECT_EQ (buildTimeText (20261314120000), "20261314120000");
        EXPECT_EQ (buildTimeText (20261214246000), "20261214246000");
        EXPECT_EQ (buildTimeText (0), "0");
        EXPECT_EQ (buildTimeText (-5), "-5");
        EXPECT_EQ (buildTimeText (9999999999999), "9999999999999");
    }
}

TEST (AboutTexts, TipPageCarriesSourcePlatformAndFormat)
{
    EXPECT_EQ (tipPageUrl ("https://mirrowen.com/tip", "Vantrel", "Standalone").toString (true),
               "https://mirrowen.com/tip?from=vantrel&platform=linux&format=standalone");
    EXPECT_EQ (tipPageUrl ("https://mirrowen.com/tip", "***", "-").toString (true),
               "https://mirrowen.com/tip?platform=linux");
}

} // namespace
} // namespace korvane::appkit::about
