#pragma once

#include <cstddef>
#include <filesystem>

namespace orvello::cli {

/**
    Replaces the whole content of the file at `target` with `size` bytes at `data`, or
    creates it.

    The bytes go to a new temporary file beside the target; every write, the flush to disk
    and the close are checked, and only then is the temporary file renamed over the target.
    On any failure the temporary file is removed and an earlier file at the target stays as
    it was. A target that exists but is no regular file (a folder, a pipe, a device) is never
    replaced; a link to a regular file has its target replaced. True on success.
*/
bool replaceFileContent(const std::filesystem::path& target, const void* data, std::size_t size);

} // namespace orvello::cli
