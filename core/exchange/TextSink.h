#pragma once

#include <cstdint>
#include <span>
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

/** The length of the text `write` puts into a sink: `write` is called once on a counting sink. */
template <class Write>
std::uint64_t countedBytes(Write&& write)
{
    TextSink counter;
    write(counter);
    return counter.position;
}

/** Counts the text `write` puts and, when it fits, writes it from the first byte of `out`: true
    when written; false, with nothing written, when `out` is too short. */
template <class Write>
bool writeInto(std::span<char> out, Write&& write)
{
    if (countedBytes(write) > out.size())
        return false;
    TextSink writer{out.data(), 0};
    write(writer);
    return true;
}

} // namespace korvane::session::detail
