/*
 * Files an item in a Trash folder and finds the Trash that belongs to the item's volume. topdirOf
 * gives the top folder that ofVolume takes, and ofVolume gives a Trash folder that put can fill.
 * The steps keep no shared state: names are claimed on disk by exclusive creation, and failures
 * come back as an errno or an empty path.
 */
#include "vantrel/app/store/TrashFolder.h"

#include "vantrel/app/store/MoveWithoutReplacing.h"
#include "vantrel/app/store/WriteAll.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvello::vantrel
{

namespace
{

// The record's path is written as a URL path: every byte outside the unreserved set escaped.
std::string escapedPath(const std::string& path)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    // The byte must be unsigned: a negative char would index before digits. A space (0x20) becomes
    // "%20", while "/" stays so that the path keeps its parts.
    for (const unsigned char c : path)
    {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
            || c == '.' || c == '~' || c == '/')
        {
            out += static_cast<char>(c);
        }
        else
        {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::string localTimeNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// Climbs to the nearest existing folder, then makes the missing levels on the way back down. A
// path that is its own parent, such as "/" or an empty one, ends the climb.
bool makeFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    if (std::filesystem::is_directory(folder, error))
        return true;
    if (folder.parent_path() == folder || !makeFolder(folder.parent_path()))
        return false;
    // EEXIST counts as success when a directory is there, as another process may have made it
    // since the check above.
    return ::mkdir(folder.c_str(), 0700) == 0 || (errno == EEXIST && std::filesystem::is_directory(folder, error));
}

// A real directory (not a link to one), made 0700 when missing.
bool realFolder(const std::filesystem::path& folder)
{
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat state{};
    // mkdir also reports EEXIST for a link or a plain file, so lstat, which does not follow links,
    // decides.
    return ::lstat(folder.c_str(), &state) == 0 && S_ISDIR(state.st_mode);
}

} // namespace

int TrashFolder::put(const std::filesystem::path& trash, const std::filesystem::path& item,
                     const std::string& recordedPath)
{
    // EACCES stands in for an errno of 0, because 0 from this method means success.
    if (!makeFolder(trash / "files") || !makeFolder(trash / "info"))
        return errno != 0 ? errno : EACCES;

    const std::string name = item.filename().string();
    const std::string record = "[Trash Info]\nPath=" + escapedPath(recordedPath) + "\nDeletionDate=" + localTimeNow() + "\n";
    for (int attempt = 1; attempt <= 10000; ++attempt)
    {
        // For "a.txt" the names tried are "a.txt", "a.txt.2", "a.txt.3" and so on.
        const std::string candidate = attempt == 1 ? name : name + "." + std::to_string(attempt);
        const auto info = trash / "info" / (candidate + ".trashinfo");
        // O_EXCL makes creating the record the claim on the name: of two processes trying the same
        // one, only one succeeds and the other moves on.
        const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        const bool recorded = writeAll(fd, record.data(), record.size());
        // Saved at once, since close may change errno.
        const int writeError = errno;
        if (::close(fd) != 0 || !recorded)
        {
            const int error = recorded ? errno : writeError;
            ::unlink(info.c_str());
            return error != 0 ? error : EIO;
        }
        const auto target = trash / "files" / candidate;
        // Cleared so that a failed move which sets no errno is reported as EIO and not as some
        // earlier error.
        errno = 0;
        if (moveWithoutReplacing(item, target))
            return 0;
        // Taken before unlink can change it. The record is then withdrawn, so no entry in "info"
        // is left without its item.
        const int moveError = errno != 0 ? errno : EIO;
        ::unlink(info.c_str());
        struct stat taken{};
        // Only a name already taken in "files" (without its record) is worth another try.
        if (::lstat(target.c_str(), &taken) != 0)
            return moveError;
    }
    return EEXIST;
}

std::filesystem::path TrashFolder::topdirOf(const std::filesystem::path& item)
{
    struct stat state{};
    if (!item.is_absolute() || ::lstat(item.c_str(), &state) != 0)
        return {};
    auto top = item.lexically_normal();
    // A trailing slash survives normalizing as an empty file name: "/a/b/" must become "/a/b", or
    // the first step up would only drop the slash.
    if (!top.has_filename())
        top = top.parent_path();
    // Climbs while the parent is on the item's device. With a volume mounted at /mnt/usb,
    // /mnt/usb/a/b stops at /mnt/usb; an item that is itself a mount point is returned as its own
    // top.
    while (top.has_relative_path())
    {
        const auto up = top.parent_path();
        struct stat upState{};
        if (::stat(up.c_str(), &upState) != 0 || upState.st_dev != state.st_dev)
            break;
        top = up;
    }
    return top;
}

std::filesystem::path TrashFolder::ofVolume(const std::filesystem::path& topdir, uid_t uid)
{
    if (topdir.empty())
        return {};
    const std::string user = std::to_string(uid);
    const auto shared = topdir / ".Trash";
    struct stat state{};
    // The sticky bit keeps users from removing or renaming each other's entries in the shared
    // folder. If any of these tests fails, the user's own folder below is tried.
    if (::lstat(shared.c_str(), &state) == 0 && S_ISDIR(state.st_mode) && (state.st_mode & S_ISVTX) != 0
        && realFolder(shared / user))
    {
        return shared / user;
    }
    const auto own = topdir / (".Trash-" + user);
    return realFolder(own) ? own : std::filesystem::path{};
}

} // namespace orvello::vantrel
