#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

namespace orvello::mcp {

/** One JSON-RPC message read from the client, sorted by what it asks of the server. */
struct Incoming
{
    /** What the message is; the numbers are fixed. */
    enum class Kind
    {
        request = 0,      ///< a method call with an identifier: it gets an answer
        notification = 1, ///< a method call without an "id" member: it gets no answer
        response = 2,     ///< an answer to a request of ours (the server sends none): ignored
        invalid = 3       ///< anything else: answered with "Invalid Request"
    };

    /** The kind of the message. */
    Kind kind = Kind::invalid;

    /** The "id" member when it is an identifier (see isIdentifier), else void; kept for invalid
        messages too, so that their error can carry the id. */
    juce::var id;

    /** The text of a string "method" member; empty otherwise. */
    juce::String method;

    /** The "params" member exactly as sent, when the message has a string "method"; void otherwise. */
    juce::var params;
};

/** The deepest nesting of arrays and objects that a line may hold; a deeper line does not parse. */
inline constexpr int maxNesting = 256;

/** Parses one input line (UTF-8) as JSON. Only a JSON object or array at the top level parses; what
    follows the first complete value is not looked at. Gives nothing when the text does not parse or
    nests deeper than maxNesting, and a void value when it holds only white space.

    The values are JUCE's: null is void; an integer is an int, or an int64 beyond 32 bits, exactly;
    an integer beyond 64 signed bits and any number with a fraction or an exponent is a double;
    escaped surrogate pairs are decoded, and a lone surrogate does not parse. A text holding a NUL
    is kept whole as binary data (its UTF-8 bytes), since a juce::String would end at the NUL. An
    object member whose name is empty or holds a NUL cannot be kept under its name: the line still
    parses (so that its id can be answered), the member is kept under a stand-in name, and
    `unnamed`, when given, is set. Of a name given twice, the last value stands, at the place of
    the first. */
std::optional<juce::var> parseLine(std::string const& line, bool* unnamed = nullptr);

/** True when v can be a request identifier: a string (also one holding a NUL, kept as binary
    data), or a 32- or 64-bit integer. A number written
    with a decimal point or an exponent, null, booleans, arrays and objects are not. */
bool isIdentifier(juce::var const& v);

/** True when two identifiers name the same request: two strings of the same text, or two integers
    of the same value in any mix of widths. A string never matches a number; void or null never
    matches anything. */
bool sameId(juce::var const& a, juce::var const& b);

/** Sorts one parsed message into request, notification, response or invalid. Never throws and
    never looks at the method's name. */
Incoming classify(juce::var const& message);

} // namespace orvello::mcp
