#include "aiclients/Places.h"

#include <cstdlib>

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

Places Places::ofThisComputer()
{
    Places places;
    places.home = environmentPath("HOME");
    places.applicationSupport = places.home / "Library" / "Application Support";
    const std::filesystem::path claude = environmentPath("CLAUDE_CONFIG_DIR");
    places.claudeConfig = claude.empty() ? places.home : claude;
    const std::filesystem::path codex = environmentPath("CODEX_HOME");
    places.codexHome = codex.empty() ? places.home / ".codex" : codex;
    return places;
}

} // namespace orvello::mcpclients
