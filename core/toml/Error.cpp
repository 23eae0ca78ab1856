/*
 * Maps an error kind to its display name through a table indexed by the enumerator's value.
 */
#include "core/toml/Error.h"

namespace korvane::toml {

const char* errorKindName(ErrorKind kind)
{
    // The order must follow ErrorKind. A missing name would still compile and leave a null pointer
    // at the end, while an extra one would not compile.
    static constexpr const char* names[kErrorKindCount] = {
        "DocumentLimit",
        "CanonicalLimit",
        "Bom",
        "InvalidUtf8",
        "InvalidControl",
        "BareCarriageReturn",
        "ExpectedKey",
        "KeyLimit",
        "DepthLimit",
        "ExpectedEquals",
        "ExpectedValue",
        "UnsupportedValue",
        "UnterminatedString",
        "StringLimit",
        "InvalidEscape",
        "InvalidUnicodeEscape",
        "InvalidNumber",
        "IntegerRange",
        "DecimalScale",
        "DecimalRange",
        "ExpectedArraySeparator",
        "UnterminatedArray",
        "MixedArray",
        "ArrayLimit",
        "ExpectedHeaderEnd",
        "TrailingCharacters",
        "DuplicateKey",
        "RedefinedTable",
        "TableValueConflict",
        "EntryLimit",
        "UnterminatedInlineTable",
        "ExpectedInlineTableSeparator",
    };
    // The index is unsigned, so one comparison covers every value outside the table: 32 and above
    // give "Unknown".
    const auto index = static_cast<std::uint32_t>(kind);
    return index < kErrorKindCount ? names[index] : "Unknown";
}

} // namespace korvane::toml
