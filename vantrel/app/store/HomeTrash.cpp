#include "vantrel/app/store/HomeTrash.h"

#include "vantrel/app/store/MoveWithoutReplacing.h"
#include "vantrel/app/store/WriteAll.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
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

// The record's path is written as a URL path: every byte outside the unreserved set escaped.
std::string escapedPath(const std::string& path)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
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

bool makeFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    if (std::filesystem::is_directory(folder, error))
        return true;
    if (!makeFolder(folder.parent_path()))
        return false;
    return ::mkdir(folder.c_str(), 0700) == 0 || (errno == EEXIST && std::filesystem::is_directory(folder, error));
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

bool HomeTrash::take(const std::filesystem::path& given)
{
    const auto item = given.lexically_normal();
    struct stat itemState{};
    if (!item.is_absolute() || !item.has_filename() || ::lstat(item.c_str(), &itemState) != 0)
        return false;

    const auto trash = folder();
    if (trash.empty() || !makeFolder(trash / "files") || !makeFolder(trash / "info"))
        return false;
    struct stat trashState{};
    if (::stat((trash / "files").c_str(), &trashState) != 0 || trashState.st_dev != itemState.st_dev)
        return false;

    const std::string name = item.filename().string();
    const std::string record = "[Trash Info]\nPath=" + escapedPath(item.string()) + "\nDeletionDate=" + localTimeNow() + "\n";
    for (int attempt = 1; attempt <= 10000; ++attempt)
    {
        const std::string candidate = attempt == 1 ? name : name + "." + std::to_string(attempt);
        const auto info = trash / "info" / (candidate + ".trashinfo");
        const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;
            return false;
        }
        const bool recorded = writeAll(fd, record.data(), record.size());
        if (::close(fd) != 0 || !recorded)
        {
            ::unlink(info.c_str());
            return false;
        }
        const auto target = trash / "files" / candidate;
        if (moveWithoutReplacing(item, target))
            return true;
        ::unlink(info.c_str());
        struct stat taken{};
        // Only a name already taken in "files" (without its record) is worth another try.
        if (::lstat(target.c_str(), &taken) != 0)
            return false;
    }
    return false;
}

} // namespace orvello::vantrel
