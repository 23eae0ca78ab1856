#pragma once

#include <cstdint>

namespace korvane::toml {

/** Why the strict reader refused a text. The enumerator's name is also its
    display text (see errorKindName). */
enum class ErrorKind : std::uint32_t {
    DocumentLimit,
    CanonicalLimit,
    Bom,
    InvalidUtf8,
    InvalidControl,
    BareCarriageReturn,
    ExpectedKey,
    KeyLimit,
    DepthLimit,
    ExpectedEquals,
    ExpectedValue,
    UnsupportedValue,
    UnterminatedString,
    StringLimit,
    InvalidEscape,
    InvalidUnicodeEscape,
    InvalidNumber,
    IntegerRange,
    DecimalScale,
    DecimalRange,
    ExpectedArraySeparator,
    UnterminatedArray,
    MixedArray,
    ArrayLimit,
    ExpectedHeaderEnd,
    TrailingCharacters,
    DuplicateKey,
    RedefinedTable,
    TableValueConflict,
    EntryLimit,
    UnterminatedInlineTable,
    ExpectedInlineTableSeparator,
};

/** Number of error kinds. */
inline constexpr std::uint32_t kErrorKindCount = 32;

/** The display name of an error kind ("DocumentLimit" ...), or "Unknown" for a
    value outside the table. */
const char* errorKindName(ErrorKind kind);

/** A refused text: the kind and the 1-based line and column (in characters)
    where it was found. */
struct Error {
    ErrorKind kind = ErrorKind::DocumentLimit;
    std::uint32_t line = 0;
    std::uint32_t column = 0;

    friend bool operator==(const Error&, const Error&) = default;
};

} // namespace korvane::toml
