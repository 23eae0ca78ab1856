#include "aiclients/FileClient.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace orvello::mcpclients
{

namespace fs = std::filesystem;

namespace
{

/** The path exists (links followed; a link to nothing counts as missing). */
bool present(const fs::path& p)
{
    std::error_code ec;
    const fs::file_status s = fs::status(p, ec);
    return !ec && s.type() != fs::file_type::not_found && s.type() != fs::file_type::none;
}

/** Writes the text whole into the file, created or emptied. A file made for an
    existing configuration gets that file's permission bits before any byte is
    written, so a private configuration is never readable by others in its copies. */
bool writeWhole(const fs::path& path, const std::string& text, std::optional<fs::perms> mode)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode.has_value() ? 0600 : 0666);
    if (fd < 0)
        return false;
    if (mode.has_value())
        (void) ::fchmod(fd, static_cast<mode_t>(*mode) & 07777);
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < text.size())
    {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0 && ok;
}

/** An exclusive advisory lock held for the lifetime of the value; holds nothing
    when the lock file cannot be opened, leaving the failure to the write. */
class FileLock
{
public:
    explicit FileLock(const fs::path& path) : fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (fd >= 0)
            while (::flock(fd, LOCK_EX) != 0 && errno == EINTR)
            {
            }
    }
    ~FileLock()
    {
        if (fd >= 0)
            ::close(fd);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd;
};

} // namespace

/** What an add or a remove would do: give a text, or write a new one. */
struct FileClient::Change
{
    std::string result;
    bool writes = false;
    std::string previous;
    std::string next;
};

FileClient::FileClient(ClientId c, fs::path configFile, fs::path presencePath, std::unique_ptr<ConfigFormat> f)
    : client(c), config(std::move(configFile)), presence(std::move(presencePath)), format(std::move(f))
{
}

ConfigText FileClient::readConfig() const
{
    ConfigText out;
    if (!present(config))
        return out;
    out.exists = true;
    // Opened without waiting, so that a pipe or a device standing at the path is seen for what
    // it is instead of blocking the caller until someone writes to it.
    const int fd = ::open(config.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
    {
        out.problem = "it cannot be read";
        return out;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || (!S_ISREG(opened.st_mode) && !S_ISDIR(opened.st_mode)))
    {
        ::close(fd);
        out.problem = "it is not a regular file";
        return out;
    }
    char buffer[65536];
    for (;;)
    {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            // A folder, or a failing disk: never taken for an empty file.
            out.text.clear();
            out.problem = "it cannot be read";
            break;
        }
        if (n == 0)
            break;
        out.text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

Status FileClient::status() const
{
    Status s;
    s.client = client;
    s.config = config;
    s.found = present(presence);
    const ConfigText file = readConfig();
    ConfigFormat::Entry entry;
    if (!file.problem.empty())
        entry.problem = file.problem;
    else
        entry = format->read(file.text);
    if (!entry.problem.empty())
    {
        s.problem = config.string() + ": " + entry.problem;
        return s;
    }
    s.registered = entry.registered;
    s.program = entry.program;
    if (entry.registered && !entry.program.empty())
    {
        std::error_code ec;
        s.programExists = fs::is_regular_file(fs::status(s.program, ec)) && !ec;
    }
    return s;
}

FileClient::Change FileClient::planAdd(const fs::path& program) const
{
    Change change;
    const ConfigText file = readConfig();
    if (!file.problem.empty())
    {
        change.result = config.string() + ": " + file.problem;
        return change;
    }
    if (!file.exists)
    {
        std::error_code ec;
        if (!fs::is_directory(config.parent_path(), ec))
        {
            change.result = config.parent_path().string() + " is not there";
            return change;
        }
    }
    const ConfigFormat::Entry entry = format->read(file.text);
    if (!entry.problem.empty())
    {
        change.result = config.string() + ": " + entry.problem;
        return change;
    }
    std::string next = format->with(file.text, program.string());
    if (file.exists && next == file.text)
        return change;
    change.writes = true;
    change.previous = file.exists ? file.text : std::string();
    change.next = std::move(next);
    return change;
}

FileClient::Change FileClient::planRemove(const fs::path&) const
{
    Change change;
    const ConfigText file = readConfig();
    if (!file.problem.empty())
    {
        change.result = config.string() + ": " + file.problem;
        return change;
    }
    if (!file.exists)
        return change;
    const ConfigFormat::Entry entry = format->read(file.text);
    if (!entry.problem.empty())
    {
        change.result = config.string() + ": " + entry.problem;
        return change;
    }
    if (!entry.registered)
        return change;
    change.writes = true;
    change.previous = file.text;
    change.next = format->without(file.text);
    return change;
}

std::string FileClient::change(Change (FileClient::*plan)(const fs::path&) const, const fs::path& program) const
{
    // Planned once without the lock, so that a file needing no change leaves no
    // lock file behind; planned again under the lock before anything is written,
    // since another writer may have replaced the file in between.
    if (const Change first = (this->*plan)(program); !first.writes)
        return first.result;
    const FileLock lock(fs::path(target().string() + ".vantrel.lock"));
    const Change locked = (this->*plan)(program);
    if (!locked.writes)
        return locked.result;
    return write(locked.previous, locked.next);
}

std::string FileClient::add(const fs::path& program) const
{
    if (!present(presence))
        return presence.string() + " is not there: the client is not installed";
    return change(&FileClient::planAdd, program);
}

std::string FileClient::remove() const
{
    return change(&FileClient::planRemove, {});
}

fs::path FileClient::target() const
{
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(config, ec)) && !ec)
    {
        fs::path resolved = fs::canonical(config, ec);
        if (!ec)
            return resolved;
    }
    return config;
}

std::string FileClient::write(const std::string& previous, const std::string& next) const
{
    const fs::path file = target();
    std::error_code ec;
    // A link is edited only through to a regular file: renaming over whatever it names (a
    // device, a pipe) or over a dangling link's own path would replace the wrong thing.
    if (fs::is_symlink(fs::symlink_status(config, ec)) && !ec && !fs::is_regular_file(fs::status(file, ec)))
        return config.string() + ": it links to no regular file";
    const fs::file_status targetStatus = fs::status(file, ec);
    const bool exists = !ec && targetStatus.type() != fs::file_type::not_found && targetStatus.type() != fs::file_type::none;
    const fs::path backup = file.string() + ".vantrel.bak";
    const fs::path temporary = file.string() + ".vantrel.tmp";
    const std::optional<fs::perms> mode = exists ? std::optional<fs::perms>(targetStatus.permissions()) : std::nullopt;

    // The backup keeps the configuration's privacy but stays writable for the
    // next change, even when the user made the configuration read-only.
    const std::optional<fs::perms> backupMode =
        mode.has_value() ? std::optional<fs::perms>(*mode | fs::perms::owner_read | fs::perms::owner_write) : std::nullopt;
    if (exists && !writeWhole(backup, previous, backupMode))
        return backup.string() + " cannot be written";
    // A temporary file left by an interrupted change is replaced, not written through.
    fs::remove(temporary, ec);
    if (!writeWhole(temporary, next, mode))
    {
        fs::remove(temporary, ec);
        return temporary.string() + " cannot be written";
    }
    fs::rename(temporary, file, ec);
    if (ec)
    {
        const std::string reason = ec.message();
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return file.string() + " cannot be replaced: " + reason;
    }
    return {};
}

} // namespace orvello::mcpclients
