/*
 * Fills a temporary file in the target's own folder and renames it over the target last, so that a
 * reader sees the old content or the new, not a mix. Once that file is open, a failed step skips
 * the later ones except the close and the removal.
 */
#include "cli/FileReplacement.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvello::cli {

namespace fs = std::filesystem;

namespace {

bool writeAll(int fd, const unsigned char* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size)
    {
        // write may take fewer bytes than asked: if it takes 4 of 10, the next turn offers the 6
        // from data + 4.
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool replaceFileContent(const fs::path& target, const void* data, std::size_t size)
{
    std::error_code ec;
    fs::path file = target;
    const fs::file_status status = fs::status(target, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        return false;
    const bool exists = fs::exists(status);
    if (exists && !fs::is_regular_file(status))
        return false;
    if (exists && fs::is_symlink(fs::symlink_status(target, ec)))
    {
        file = fs::canonical(target, ec);
        if (ec)
            return false;
    }

    // A new file gets what the user's umask allows; an earlier one keeps its permission bits.
    const mode_t mode = exists ? static_cast<mode_t>(status.permissions()) & 07777 : 0666;
    fs::path temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt)
    {
        temporary = file.parent_path()
                  / ("." + file.filename().string() + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp");
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;

    // open applies the umask to the mode: 0664 under umask 022 becomes 0644, so fchmod sets the
    // earlier bits again.
    bool ok = !exists || ::fchmod(fd, mode) == 0;
    ok = ok && writeAll(fd, static_cast<const unsigned char*>(data), size);
    ok = ok && ::fsync(fd) == 0;
    // close stands first so that the descriptor is closed after a failed step too.
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::rename(temporary.c_str(), file.c_str()) == 0;
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}

} // namespace orvello::cli
