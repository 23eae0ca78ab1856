#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace korvane::session {

/** An exported project text, owned by the client. A refused export holds its code, no bytes
    and size 0. The text has no terminating zero byte. */
struct ProjectText
{
    /** 0 when the text was written, else the refusal's Answer code. */
    std::uint8_t code = 0;
    std::unique_ptr<char[]> bytes;
    std::uint64_t size = 0;

    /** The text; empty when the export was refused. */
    std::string_view view() const
    {
        return bytes ? std::string_view(bytes.get(), static_cast<std::size_t>(size)) : std::string_view{};
    }
};

} // namespace korvane::session
