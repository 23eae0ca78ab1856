#pragma once

#include <cstdint>
#include <string>

namespace korvane::session::config {

/** The three configuration documents. */
enum class Document : std::uint8_t { targets = 0, engine = 1, bands = 2 };

/** What went wrong with a key of a configuration document. */
enum class Fault : std::uint8_t {
    Syntax = 0,     ///< the text could not be read
    Missing = 1,    ///< a required key is absent
    WrongType = 2,  ///< a value of another kind than the key takes
    OutOfRange = 3, ///< a number outside its limits
    UnknownKey = 4, ///< a key no binder reads
    Refused = 5,    ///< well formed but breaks a rule; see Refusal
};

/** Why a well-formed value was refused; 0 when the problem is no refusal. */
enum class Refusal : std::uint8_t {
    None = 0,
    NotOneOf = 1,
    NotATarget = 2,
    NotAPair = 3,
    OutOfOrder = 4,
    Duplicate = 5,
    Fixed = 6,
    NotOnStep = 7,
    Mismatch = 8,
    WrittenDefault = 9,
    NotApplicable = 10,
    OutsideLaw = 11,
    AboveNyquist = 12,
    AnalyzerRefuses = 13,
    EmptyKey = 14,
};

/** One problem found while binding a configuration document. */
struct Problem {
    Document document = Document::targets;
    Fault fault = Fault::Syntax;
    Refusal refusal = Refusal::None;
    std::uint32_t line = 0;   ///< 1-based, in the document's text (or source)
    std::uint32_t column = 0; ///< 1-based, in characters
    std::string key;          ///< dotted key path; empty for Syntax
    const char* what = "";    ///< display name: error kind, refusal or fault name

    /** "targets", "engine", "bands"; "unknown" otherwise. */
    static const char* name(Document document);
    /** "Syntax" ... "Refused"; "Unknown" otherwise. */
    static const char* name(Fault fault);
    /** The refusal's name for codes 1 to 14; "Refused" otherwise. */
    static const char* name(Refusal refusal);
};

} // namespace korvane::session::config
