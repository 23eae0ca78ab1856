/*
 * Turns a Problem's codes into fixed text, with a fallback word for values outside the enums. The
 * results are string literals, so nobody frees them.
 */
#include "core/config/Problem.h"

namespace korvane::session::config {

const char* Problem::name(Document document)
{
    switch (document) {
    case Document::targets: return "targets";
    case Document::engine: return "engine";
    case Document::bands: return "bands";
    }
    return "unknown";
}

const char* Problem::name(Fault fault)
{
    static constexpr const char* names[] = {"Syntax", "Missing", "WrongType", "OutOfRange", "UnknownKey", "Refused"};
    const auto i = static_cast<unsigned>(fault);
    return i < 6 ? names[i] : "Unknown";
}

const char* Problem::name(Refusal refusal)
{
    // Indexed by the enum's numeric value, so a new Refusal needs its name at the same position
    // and the limit below raised. Code 0 (None) reads "Refused", as does 15 or more.
    static constexpr const char* names[] = {
        "Refused",       "NotOneOf",       "NotATarget",    "NotAPair",   "OutOfOrder",
        "Duplicate",     "Fixed",          "NotOnStep",     "Mismatch",   "WrittenDefault",
        "NotApplicable", "OutsideLaw",     "AboveNyquist",  "AnalyzerRefuses", "EmptyKey",
    };
    const auto i = static_cast<unsigned>(refusal);
    return i < 15 ? names[i] : "Refused";
}

} // namespace korvane::session::config
