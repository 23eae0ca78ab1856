#include "vantrel/app/store/MoveWithoutReplacing.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvello::vantrel
{

bool moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;

    struct stat state{};
    if (::lstat(from.c_str(), &state) != 0)
        return false;
    if (!S_ISDIR(state.st_mode))
    {
        // link() fails on any existing name, so nothing can be replaced.
        if (::link(from.c_str(), to.c_str()) != 0)
            return false;
        if (::unlink(from.c_str()) != 0)
        {
            ::unlink(to.c_str());
            return false;
        }
        return true;
    }
    // A folder cannot be linked; it is renamed only when nothing lies at the new name.
    if (::lstat(to.c_str(), &state) == 0 || errno != ENOENT)
        return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

} // namespace orvello::vantrel
