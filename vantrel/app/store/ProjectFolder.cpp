/*
 * Works out which folder belongs to a source and handles the files in it by name and state on
 * disk. folderFor() and isProject() choose the folder, and comparisons between places are made on
 * canonical paths, so a folder reached through a link counts as the one it leads to. keepCopy()
 * writes under a ".part" name first and lets ProjectFiles::place() give the final name, so a
 * half-written copy never carries it. The listings, masters() and removeUnplacedParts(), judge
 * files by name and stat alone. No state is kept beyond the folder path and the root, which is
 * worked out once.
 */
#include "vantrel/app/store/ProjectFolder.h"

#include "vantrel/app/store/ProjectFiles.h"
#include "vantrel/app/store/WriteAll.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace orvello::vantrel
{

namespace
{

// weakly_canonical resolves links in the part of the path that exists and tidies the rest as text,
// so a file that is not there yet can be compared too.
std::filesystem::path canonical(const juce::File& file)
{
    std::error_code error;
    auto path = std::filesystem::weakly_canonical(file.getFullPathName().toStdString(), error);
    // When the disk cannot be asked, "." and ".." are still removed as text, but links stay
    // unresolved.
    return error ? std::filesystem::path(file.getFullPathName().toStdString()).lexically_normal() : path;
}

// Whether inner lies strictly inside outer; both canonical.
bool strictlyInside(const std::filesystem::path& inner, const std::filesystem::path& outer)
{
    // Compares whole path elements, not characters: "/m/Vantrel2" is not inside "/m/Vantrel". For
    // outer "/m/Vantrel" and inner "/m/Vantrel/a", outer runs out while "a" is left, so the answer
    // is true; equal paths leave nothing and give false.
    const auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return o == outer.end() && i != inner.end();
}

// folderFor() builds folder names with this and mayTrash() compares against it, so both must keep
// using the same rule.
juce::String legal(const juce::String& name)
{
    return juce::File::createLegalFileName(name);
}

// The leading decimal integer of a text (an optional minus sign, then digits); none when it
// does not fit an int.
std::optional<int> leadingInteger(const juce::String& text)
{
    auto p = text.getCharPointer();
    const bool negative = *p == '-';
    if (negative)
        ++p;
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        value = value * 10 + (*p - '0');
        // Checked after each digit, so value never grows far enough to overflow a long long. A
        // text without digits passes with 0, which masters() drops.
        if (value > INT_MAX)
            return std::nullopt;
    }
    return static_cast<int>(negative ? -value : value);
}

bool isRegular(const std::filesystem::path& path, off_t* size = nullptr)
{
    // stat follows links, so a link to a regular file counts as regular. Nothing is opened, and
    // size is written only when the answer is true.
    struct stat state{};
    if (::stat(path.c_str(), &state) != 0 || !S_ISREG(state.st_mode))
        return false;
    if (size != nullptr)
        *size = state.st_size;
    return true;
}

// Copies a regular file into a new file (made exclusively), every write, the flush and the close
// checked; true only when the new file holds the whole source.
bool copyInto(const std::filesystem::path& source, const std::filesystem::path& target)
{
    // Without O_NONBLOCK, opening a pipe that has no writer would wait here; with it the open
    // returns and the fstat below turns the pipe away.
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0)
        return false;
    struct stat state{};
    if (::fstat(in, &state) != 0 || !S_ISREG(state.st_mode))
    {
        ::close(in);
        return false;
    }
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0)
    {
        ::close(in);
        return false;
    }
    std::vector<char> buffer(1 << 20);
    off_t copied = 0;
    bool good = true;
    while (good)
    {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
        {
            // Zero is the end of the file; a negative result other than EINTR is a read error.
            good = got == 0;
            break;
        }
        good = writeAll(out, buffer.data(), static_cast<std::size_t>(got));
        copied += got;
    }
    // The count must match the size taken at the start, so a source that grew or shrank meanwhile
    // fails. The flush comes before the caller gives the file its final name.
    good = good && copied == state.st_size && ::fsync(out) == 0;
    // close stands first so that it runs even when good is already false.
    good = ::close(out) == 0 && good;
    ::close(in);
    if (!good)
        ::unlink(target.c_str());
    return good;
}

} // namespace

juce::File ProjectFolder::root()
{
    static const juce::File made = [] {
        const char* music = std::getenv("XDG_MUSIC_DIR");
        // Only an absolute path is taken from the variable; unset, empty or relative falls back to
        // JUCE's music folder.
        const juce::File base = music != nullptr && music[0] == '/'
                                    ? juce::File(juce::String::fromUTF8(music))
                                    : juce::File::getSpecialLocation(juce::File::userMusicDirectory);
        return base.getChildFile("Mirrowen").getChildFile("Vantrel");
    }();
    return made;
}

bool ProjectFolder::isProject(const juce::File& folder)
{
    if (folder == juce::File())
        return false;
    // The root itself is never a project, even with a "project.db" in it, because the test is
    // strict.
    return strictlyInside(canonical(folder), canonical(root())) && folder.getChildFile("project.db").existsAsFile();
}

juce::File ProjectFolder::folderFor(const juce::File& source)
{
    const auto parent = source.getParentDirectory();
    if (isProject(parent))
        return parent;
    char hash[17];
    // Padding to 16 digits guarantees six to cut: a hash of 1 gives "000000". The array holds 16
    // digits and the terminator.
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(source.getFullPathName().hashCode64()));
    return root().getChildFile(legal(source.getFileNameWithoutExtension()) + " " + juce::String(hash).substring(0, 6));
}

bool ProjectFolder::mayTrash(const juce::File& folder, const juce::File& file)
{
    if (folder == juce::File() || !isProject(folder))
        return false;
    const auto home = canonical(folder);
    const auto open = canonical(file);
    if (open != home && !strictlyInside(open, home))
        return true;
    // For the folder "My Song 1a2b3c", cutting at the last blank leaves "My Song", which matches
    // "My Song.wav"; a master "#1 Loud.wav" does not match.
    if (open.parent_path() == home)
        return folder.getFileName().upToLastOccurrenceOf(" ", false, false) == legal(file.getFileNameWithoutExtension());
    return false;
}

ProjectFolder::ProjectFolder(const juce::File& source) : folder(folderFor(source))
{
    folder.createDirectory();
}

juce::File ProjectFolder::masterFile(int n, const std::string& targetName) const
{
    return folder.getChildFile("#" + juce::String(n) + " " + legal(juce::String::fromUTF8(targetName.c_str())) + ".wav");
}

juce::File ProjectFolder::copyOf(const juce::File& file) const
{
    return folder.getChildFile(file.getFileName());
}

bool ProjectFolder::keepCopy(const juce::File& source) const
{
    const juce::File kept = copyOf(source);
    if (canonical(kept) == canonical(source))
        return true;
    off_t sourceSize = 0;
    const std::filesystem::path sourcePath = source.getFullPathName().toStdString();
    const std::filesystem::path keptPath = kept.getFullPathName().toStdString();
    if (!isRegular(sourcePath, &sourceSize))
        return false;
    off_t keptSize = 0;
    if (isRegular(keptPath, &keptSize) && keptSize == sourceSize)
        return true;
    const juce::File part = folder.getChildFile("." + source.getFileName() + ".part");
    const std::filesystem::path partPath = part.getFullPathName().toStdString();
    // A ".part" is this program's own leftover of an earlier attempt.
    if (::unlink(partPath.c_str()) != 0 && errno != ENOENT)
        return false;
    // Something else under the kept copy's name stays: the copy would never be placed.
    struct stat existing{};
    // lstat looks at the link itself, so even one that leads nowhere counts as occupying the name.
    if (::lstat(keptPath.c_str(), &existing) == 0)
        return false;
    if (!copyInto(sourcePath, partPath))
        return false;
    if (ProjectFiles::place(part, kept))
        return true;
    ::unlink(partPath.c_str());
    return false;
}

std::vector<ProjectFolder::Found> ProjectFolder::masters() const
{
    std::vector<Found> found;
    const std::string path = folder.getFullPathName().toStdString();
    DIR* listing = ::opendir(path.c_str());
    if (listing == nullptr)
        return found;
    while (const dirent* entry = ::readdir(listing))
    {
        const juce::String name = juce::String::fromUTF8(entry->d_name);
        const int blank = name.indexOfChar(' ');
        if (!name.startsWithChar('#') || !name.endsWithIgnoreCase(".wav") || blank < 1 || blank > name.length() - 5)
            continue;
        if (!isRegular(std::filesystem::path(path) / entry->d_name))
            continue;
        const juce::String stem = name.dropLastCharacters(4);
        // "#12 Loud.wav" has the stem "#12 Loud", giving 12 here and "Loud" as the name.
        const auto number = leadingInteger(stem.substring(1, stem.indexOfChar(' ')));
        if (!number || *number <= 0)
            continue;
        found.push_back({*number, stem.fromFirstOccurrenceOf(" ", false, false).toStdString(), folder.getChildFile(name)});
    }
    ::closedir(listing);
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.number < b.number; });
    return found;
}

std::vector<std::string> ProjectFolder::removeUnplacedParts() const
{
    std::vector<std::string> removed;
    const std::string path = folder.getFullPathName().toStdString();
    DIR* listing = ::opendir(path.c_str());
    if (listing == nullptr)
        return removed;
    while (const dirent* entry = ::readdir(listing))
    {
        const juce::String name = juce::String::fromUTF8(entry->d_name);
        // keepCopy()'s own ".part" begins with a dot, so it is not matched here.
        if (!name.startsWithChar('#') || !name.endsWithIgnoreCase(".wav.part") || name.indexOfChar(' ') < 1)
            continue;
        const auto file = std::filesystem::path(path) / entry->d_name;
        if (isRegular(file) && ::unlink(file.c_str()) == 0)
            removed.push_back(entry->d_name);
    }
    ::closedir(listing);
    std::sort(removed.begin(), removed.end());
    return removed;
}

} // namespace orvello::vantrel
