/*
 * Repeats write from where the last call stopped until all bytes are out: if 4 of 10 bytes go
 * first, the next call offers 6 from offset 4.
 */
#include "vantrel/app/store/WriteAll.h"

#include <cerrno>
#include <unistd.h>

namespace orvello::vantrel
{

bool writeAll(int fd, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    for (std::size_t done = 0; done < size;)
    {
        const ssize_t wrote = ::write(fd, bytes + done, size - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

} // namespace orvello::vantrel
