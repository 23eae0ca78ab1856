/*
 * Moves an item into a Trash on the file system it lies on, since a rename cannot cross devices.
 * take compares the device of the home Trash with the item's and turns to the Trash of the item's
 * volume when they differ. Failures come back as errno values.
 */
#include "vantrel/app/store/HomeTrash.h"

#include "vantrel/app/store/TrashFolder.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace orvello::vantrel
{

namespace
{

std::filesystem::path absoluteFromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/')
        return {};
    return value;
}

// The device of the nearest folder of path that exists.
bool deviceOf(std::filesystem::path path, dev_t& device)
{
    for (;;)
    {
        struct stat state{};
        if (::stat(path.c_str(), &state) == 0)
        {
            device = state.st_dev;
            return true;
        }
        // The Trash may not exist yet, so a missing folder passes the question to its parent:
        // without /home/u/.local, /home/u answers. Any other error ends the search, as does the
        // root, its own parent.
        if (errno != ENOENT || path.parent_path() == path)
            return false;
        path = path.parent_path();
    }
}

} // namespace

std::filesystem::path HomeTrash::folder()
{
    auto data = absoluteFromEnvironment("XDG_DATA_HOME");
    if (data.empty())
    {
        const auto home = absoluteFromEnvironment("HOME");
        if (home.empty())
            return {};
        data = home / ".local" / "share";
    }
    return data / "Trash";
}

int HomeTrash::take(const std::filesystem::path& given)
{
    const auto item = given.lexically_normal();
    struct stat itemState{};
    // Normalising keeps a trailing slash, so "/a/b/" has no filename and is refused.
    if (!item.is_absolute() || !item.has_filename())
        return EINVAL;
    if (::lstat(item.c_str(), &itemState) != 0)
        return errno;

    // Without a home Trash nothing says which Trash is this user's.
    const auto home = folder();
    dev_t homeDevice{};
    if (home.empty() || !deviceOf(home, homeDevice))
        return EXDEV;
    if (homeDevice == itemState.st_dev)
        return TrashFolder::put(home, item, item.string());

    const auto topdir = TrashFolder::topdirOf(item);
    const auto trash = TrashFolder::ofVolume(topdir, ::getuid());
    if (trash.empty())
        return EXDEV;
    // The record names the item relative to the volume's top folder, not by its absolute path as
    // in the home Trash.
    const int error = TrashFolder::put(trash, item, item.lexically_relative(topdir).string());
    return error == EACCES || error == EPERM ? EXDEV : error;
}

} // namespace orvello::vantrel
