#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace korvane::session::text::detail {

/** Where rendered bytes go. Without a buffer only the length is counted, so a rendering can be
    measured first and then written into a buffer of exactly that length. */
struct Sink
{
    /** Null while measuring. */
    char* buffer = nullptr;
    std::size_t capacity = 0;
    /** Bytes produced so far. */
    std::size_t count = 0;

    /** Adds the bytes to the count, copying them when a buffer is present and they fit. */
    void append(std::string_view bytes)
    {
        if (buffer != nullptr && count + bytes.size() <= capacity)
            std::memcpy(buffer + count, bytes.data(), bytes.size());
        count += bytes.size();
    }
};

} // namespace korvane::session::text::detail
