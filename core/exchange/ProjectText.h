#pragma once

#include "core/exchange/TextSink.h"
#include "core/session/records/Answer.h"

#include <cstdint>
#include <memory>
#include <new>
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

    /** The text `write` puts, in an array of exactly its length: `write` runs counting, then
        writing. Code 30 (Memory), with no bytes, when the array cannot be had. */
    template <class Write>
    static ProjectText written(Write&& write)
    {
        ProjectText text;
        const std::uint64_t size = detail::countedBytes(write);
        std::unique_ptr<char[]> bytes(new (std::nothrow) char[static_cast<std::size_t>(size)]);
        if (!bytes) {
            text.code = codeOf(AnswerCode::Memory);
            return text;
        }
        detail::TextSink writer{bytes.get(), 0};
        write(writer);
        text.bytes = std::move(bytes);
        text.size = writer.position;
        return text;
    }

    /** The text; empty when the export was refused. */
    std::string_view view() const
    {
        return bytes ? std::string_view(bytes.get(), static_cast<std::size_t>(size)) : std::string_view{};
    }
};

} // namespace korvane::session
