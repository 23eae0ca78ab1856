#pragma once

#include <cstddef>

namespace orvello::vantrel
{

/** Writes `size` bytes at `data` through the descriptor, again after an interrupted or short
    write; false when a write fails or writes nothing. */
bool writeAll(int fd, const void* data, std::size_t size);

} // namespace orvello::vantrel
