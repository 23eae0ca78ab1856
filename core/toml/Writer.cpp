#include "core/toml/Writer.h"

#include "core/toml/CanonicalEmitter.h"

namespace korvane::toml {

using detail::CanonicalEmitter;
using detail::TextOutput;
using detail::TextPath;

void writeTable(Writer& writer, const Table& table, std::string_view path, std::size_t depth)
{
    TextOutput out{writer.text};
    CanonicalEmitter<TextOutput> emitter(out, writer.count, writer.failed);
    emitter.table(table, TextPath{std::string(path)}, depth);
}

void writeValue(Writer& writer, const Value& value, std::size_t depth, bool multiLine)
{
    TextOutput out{writer.text};
    CanonicalEmitter<TextOutput>(out, writer.count, writer.failed).value(value, depth, multiLine);
}

void writeHeader(Writer& writer, std::string_view path, bool isArray)
{
    TextOutput out{writer.text};
    CanonicalEmitter<TextOutput>(out, writer.count, writer.failed).header(TextPath{std::string(path)}, isArray);
}

void writeScalar(Writer& writer, const Value& value, bool multiLine)
{
    TextOutput out{writer.text};
    CanonicalEmitter<TextOutput>(out, writer.count, writer.failed).scalar(value, multiLine);
}

void writeInlineTable(Writer& writer, const Table& table, std::size_t depth)
{
    TextOutput out{writer.text};
    CanonicalEmitter<TextOutput>(out, writer.count, writer.failed).inlineTable(table, depth);
}

CanonicalSize measureCanonical(const Table& table)
{
    detail::CountingOutput out;
    CanonicalSize size;
    CanonicalEmitter<detail::CountingOutput>(out, size.count, size.failed).table(table, detail::CountedPath{}, 0);
    size.bytes = out.length;
    return size;
}

std::string writeDocument(const Table& table)
{
    Writer writer;
    writeTable(writer, table, {}, 0);
    if (writer.failed)
        return {};
    return std::move(writer.text);
}

} // namespace korvane::toml
