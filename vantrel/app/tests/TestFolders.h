#pragma once

#include <filesystem>
#include <string>

namespace orvello::vantrel::testing
{

/** The temporary folder that stands in for the user's home for the whole test program: HOME,
    XDG_MUSIC_DIR and XDG_DATA_HOME point into it before any test runs, so the projects root and
    the Trash lie there. */
std::filesystem::path testHome();

/** A fresh, empty temporary folder, removed when the value dies. */
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return folder; }
    std::filesystem::path operator/(const std::string& name) const { return folder / name; }

private:
    std::filesystem::path folder;
};

/** Writes bytes into a file, making its folders. */
void writeFile(const std::filesystem::path& file, const std::string& bytes);

/** A file's bytes. */
std::string readFile(const std::filesystem::path& file);

} // namespace orvello::vantrel::testing
