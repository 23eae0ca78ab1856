#include "aiclients/Places.h"

#include <cstdlib>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace orvello::mcpclients
{

namespace
{
/** The variable's value, or empty when it is not set. */
std::filesystem::path environmentPath(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::filesystem::path(value) : std::filesystem::path();
}
} // namespace

Places Places::under(const std::filesystem::path& home, const std::filesystem::path& applicationSupport)
{
    return Places{home, applicationSupport, home, home / ".codex"};
}

std::filesystem::path Places::accountHome()
{
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(static_cast<std::size_t>(size > 0 ? size : 16384), '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr
        && found->pw_dir != nullptr)
        return std::filesystem::path(found->pw_dir);
    return {};
}

Places Places::ofThisComputer()
{
    Places places;
    places.home = environmentPath("HOME");
    if (places.home.empty())
        places.home = accountHome();
    // The per-user application settings folder: ~/.config on this system, where the desktop
    // clients keep their configuration (Claude Desktop's is ~/.config/Claude).
    places.applicationSupport = places.home / ".config";
    const std::filesystem::path claude = environmentPath("CLAUDE_CONFIG_DIR");
    places.claudeConfig = claude.empty() ? places.home : claude;
    const std::filesystem::path codex = environmentPath("CODEX_HOME");
    places.codexHome = codex.empty() ? places.home / ".codex" : codex;
    return places;
}

} // namespace orvello::mcpclients
