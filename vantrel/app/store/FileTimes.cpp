/*
 * Gives file times in whole milliseconds since the Unix epoch.
 */
#include "vantrel/app/store/FileTimes.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace orvello::vantrel
{

std::optional<std::int64_t> modifiedMs(const juce::File& file)
{
    struct stat info {};
    if (::stat(file.getFullPathName().toRawUTF8(), &info) != 0)
        return std::nullopt;
    // 12 s and 345678901 ns give 12345.
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
}

std::optional<std::int64_t> createdMs(const juce::File& file)
{
    struct statx info {};
    // statx can succeed without a birth time, so the mask is checked too; otherwise the
    // modification time stands in, or nothing if that fails.
    if (::statx(AT_FDCWD, file.getFullPathName().toRawUTF8(), 0, STATX_BTIME | STATX_MTIME, &info) == 0
        && (info.stx_mask & STATX_BTIME) != 0)
        return static_cast<std::int64_t>(info.stx_btime.tv_sec) * 1000 + info.stx_btime.tv_nsec / 1000000;
    return modifiedMs(file);
}

} // namespace orvello::vantrel
