#include "core/toml/Parser.h"

#include "core/toml/Grammar.h"
#include "core/toml/Limits.h"
#include "core/toml/PositionCounter.h"
#include "core/toml/TableBuilder.h"
#include "core/toml/TextCheck.h"
#include "core/toml/Writer.h"

namespace korvane::toml {

namespace {

ParseResult failure(ErrorKind kind, Position at)
{
    ParseResult result;
    result.error = Error{kind, at.line, at.column};
    return result;
}

} // namespace

ParseResult parse(const char* text, std::size_t length, std::uint32_t document)
{
    if (text == nullptr)
        length = 0;
    if (length > kMaxTextBytes) {
        detail::PositionCounter positions(text, kMaxTextBytes, document);
        return failure(ErrorKind::DocumentLimit, positions.at(kMaxTextBytes));
    }
    detail::PositionCounter positions(text, length, document);
    const TextFault fault = checkText(text, length);
    const std::size_t end = fault.found ? fault.offset : length;

    detail::TableBuilder builder(document);
    detail::Grammar<detail::TableBuilder> grammar(text, end, fault.found, positions, builder);
    const detail::Failure parsed = grammar.run();

    // The fault nearest the start wins; a tie goes to the text fault.
    if (fault.found && (!parsed.failed || parsed.offset >= fault.offset))
        return failure(fault.kind, positions.at(fault.offset));
    if (parsed.failed)
        return failure(parsed.kind, positions.at(parsed.offset));

    const CanonicalSize size = measureCanonical(builder.root());
    if (size.failed || size.bytes > kMaxTextBytes)
        return failure(ErrorKind::CanonicalLimit, positions.at(length));

    ParseResult result;
    result.ok = true;
    result.table = std::move(builder.root());
    return result;
}

ParseResult parse(std::string_view text, std::uint32_t document)
{
    return parse(text.data(), text.size(), document);
}

} // namespace korvane::toml
