#pragma once

#include <cstdint>
#include <string_view>

namespace korvane::session::detail {

/**
    The two-pass text sink of the exports. With a null buffer it only counts; with a buffer it
    stores each byte at buffer[position]. Nothing is bounded here: the writing pass relies on a
    counting pass over the same state having sized the buffer.
*/
struct TextSink
{
    char* buffer = nullptr;
    std::uint64_t position = 0;

    void put(char c)
    {
        if (buffer != nullptr)
            buffer[position] = c;
        ++position;
    }

    void put(std::string_view text)
    {
        for (char c : text)
            put(c);
    }
};

} // namespace korvane::session::detail
