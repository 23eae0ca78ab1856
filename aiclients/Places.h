#pragma once

#include <filesystem>

namespace orvello::mcpclients
{

/** The folders in which the AI clients keep their configuration on this
    computer. */
struct Places
{
    /** The user's home folder. */
    std::filesystem::path home;
    /** The user's application settings folder (~/.config on this system). */
    std::filesystem::path applicationSupport;
    /** The folder that holds Claude Code's ".claude.json". */
    std::filesystem::path claudeConfig;
    /** Codex's home folder. */
    std::filesystem::path codexHome;

    /** The places under a home and an Application Support folder, both kept as
        given: Claude Code's folder is the home, Codex's is home/".codex". */
    static Places under(const std::filesystem::path& home, const std::filesystem::path& applicationSupport);

    /** The places of this computer, from HOME, CLAUDE_CONFIG_DIR and CODEX_HOME
        (an empty one counting as not set), taken as paths unchanged. Without
        HOME the home is the one the operating system reports for this user, so
        that no client's file is ever looked for relative to the working folder. */
    static Places ofThisComputer();

    /** The home folder the operating system reports for this user (its account
        entry), whatever HOME says; empty when it has none. */
    static std::filesystem::path accountHome();
};

} // namespace orvello::mcpclients
