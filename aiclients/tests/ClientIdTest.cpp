/*
 * Checks the fixed words for each client, the order in which a `Status` chooses its registration
 * word, and the directories `Places` gives. The enum's values double as indexes into the expected
 * arrays, so a new or reordered client needs the same change in both.
 */
#include "aiclients/ClientId.h"
#include "aiclients/Places.h"
#include "aiclients/Status.h"
#include "TempHome.h"

#include <gtest/gtest.h>

namespace orvello::mcpclients
{
namespace
{

TEST(ClientId, KeysAndNamesInOrder)
{
    const char* keys[] = {"claude-code", "claude-desktop", "codex", "cursor"};
    const char* names[] = {"Claude Code", "Claude Desktop", "Codex", "Cursor"};
    for (int i = 0; i < clientCount; ++i)
    {
        EXPECT_EQ(keyOf(static_cast<ClientId>(i)), keys[i]);
        EXPECT_EQ(nameOf(static_cast<ClientId>(i)), names[i]);
        EXPECT_EQ(clientOf(keys[i]), static_cast<ClientId>(i));
    }
    EXPECT_EQ(keyOf(static_cast<ClientId>(4)), "");
    EXPECT_EQ(nameOf(static_cast<ClientId>(-1)), "");
    // Keys match whole and exactly: another case, a space at either end, or just the start of a
    // key finds nothing.
    for (const char* other : {"Codex", " codex", "codex ", "", "claude"})
        EXPECT_FALSE(clientOf(other).has_value()) << other;
}

TEST(ClientId, RegistrationWordsByPrecedence)
{
    // Each step keeps what the earlier ones set, so its word has to win over theirs; a problem
    // outranks even a working entry.
    Status s;
    EXPECT_EQ(s.registration(), "no");
    s.registered = true;
    EXPECT_EQ(s.registration(), "stale");
    s.programExists = true;
    EXPECT_EQ(s.registration(), "yes");
    s.problem = "x";
    EXPECT_EQ(s.registration(), "error");
}

TEST(Places, Under)
{
    const Places p = Places::under("/h", "/a");
    EXPECT_EQ(p.home, "/h");
    EXPECT_EQ(p.applicationSupport, "/a");
    EXPECT_EQ(p.claudeConfig, "/h");
    EXPECT_EQ(p.codexHome, "/h/.codex");
}

TEST(Places, OfThisComputer)
{
    testing::TempHome home;
    home.set("HOME", "/u/me");
    Places p = Places::ofThisComputer();
    EXPECT_EQ(p.home, "/u/me");
    EXPECT_EQ(p.applicationSupport, "/u/me/.config");
    EXPECT_EQ(p.claudeConfig, "/u/me"); // set but empty counts as not set
    EXPECT_EQ(p.codexHome, "/u/me/.codex");
    // Values from the environment are kept as written, neither normalised nor made absolute.
    home.set("CLAUDE_CONFIG_DIR", "/c/../c");
    home.set("CODEX_HOME", "rel/codex");
    p = Places::ofThisComputer();
    EXPECT_EQ(p.claudeConfig.string(), "/c/../c");
    EXPECT_EQ(p.codexHome.string(), "rel/codex");
    ::unsetenv("HOME");
    EXPECT_EQ(Places::ofThisComputer().home, Places::accountHome());
    EXPECT_FALSE(Places::accountHome().empty());
}

} // namespace
} // namespace orvello::mcpclients
