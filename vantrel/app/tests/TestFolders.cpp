/*
 * Keeps the test program's files in temporary folders and gives tests small helpers to write and
 * read them. The home folder is made during static initialisation, before main, and the
 * environment points into it from then on; it goes when the program's statics are destroyed.
 */
#include "vantrel/app/tests/TestFolders.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace orvello::vantrel::testing
{

namespace
{

std::filesystem::path makeTemporary(const char* stem)
{
    // mkdtemp replaces the six X in place, so the pattern must be a writable string, and
    // afterwards it holds the real name.
    std::string pattern = (std::filesystem::temp_directory_path() / stem).string() + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder");
    // Links in the path are resolved, so it compares equal to other resolved paths.
    return std::filesystem::canonical(pattern);
}

// Made before main, so that nothing in the program sees the real home.
struct HomeForTheRun
{
    std::filesystem::path home = makeTemporary("vantrel-db-home");

    HomeForTheRun()
    {
        std::filesystem::create_directories(home / "Music");
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_MUSIC_DIR", (home / "Music").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / ".local" / "share").c_str(), 1);
    }
    ~HomeForTheRun()
    {
        // Errors are swallowed, since a throw from a destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
};

HomeForTheRun& homeForTheRun()
{
    // Built on the first call, whichever static initialiser makes it.
    static HomeForTheRun made;
    return made;
}

const bool homeMadeBeforeMain = (homeForTheRun(), true);

} // namespace

std::filesystem::path testHome()
{
    return homeForTheRun().home;
}

TempFolder::TempFolder() : folder(makeTemporary("vantrel-db"))
{
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    // A test may have taken rights away from the folder, and without them it could not be emptied.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(folder, ignored);
}

void writeFile(const std::filesystem::path& file, const std::string& bytes)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Flushed before the check, as a write error may show only when the buffer goes out.
    if (!out.flush())
        throw std::runtime_error("cannot write " + file.string());
}

std::string readFile(const std::filesystem::path& file)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

} // namespace orvello::vantrel::testing
