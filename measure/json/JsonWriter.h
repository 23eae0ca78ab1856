#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

// The project's JSON values are JUCE values (juce::var): an object is a juce::DynamicObject whose
// properties keep the order in which they were first set, an array a juce::Array<juce::var>, text a
// juce::String, numbers double, int or int64, and the void value stands for a missing number.
// JUCE 7's own writer puts blanks after ':' and ',', escapes every non-ASCII character and ignores
// any decimal limit, so the text forms every program writes come from the writer below.
namespace orvello::json
{

/** How a value is laid out as text. */
enum class Spacing
{
    none,      ///< one line, no blank between any two tokens
    multiLine  ///< one member or element per line, indented, a blank after each colon
};

/** The options of write(). */
struct WriteOptions
{
    /** The layout. */
    Spacing spacing = Spacing::none;

    /** The most digits written after the decimal point of a floating-point number (0 to 17). */
    int maxDecimalPlaces = 2;

    /** The indentation, in spaces, of the line that the value starts on (multi-line only). */
    int indentLevel = 0;

    /** What ends each line of a multi-line text. */
    std::string_view newLine = "\r\n";
};

/** Makes a new object value with each pair set as a property, in the list's order. */
juce::var object (std::initializer_list<std::pair<juce::Identifier, juce::var>> pairs);

/** Makes a text value from UTF-8 bytes. */
juce::var text (std::string_view utf8);

/** Makes a number value that write() prints with up to `decimals` digits after the point (0 to
    17) instead of the options' limit: for a figure whose text shows more digits than the limit
    keeps, such as a beat period of 0.375 s or a share of 0.5737. A non-finite value gives the void
    value (written null). Inside the process the value is an object holding the number; read it
    back with numberOf(). */
juce::var number (double value, int decimals);

/** The number of a value: a plain number as it is, one made by number() as its double; NaN for
    anything else. */
double numberOf (const juce::var& value);

/** Writes a value as JSON text.

    Void, undefined, non-finite numbers and anything that is not a JSON value (a method, binary
    data, an object that is not a juce::DynamicObject) are written as null. Integers are written
    without a decimal point; a floating-point number is rounded to the options' decimal places, a
    result of zero is written without a sign, and trailing zeros after the first decimal digit are
    dropped, so -14.234 reads -14.23, 0.5 reads 0.5 and -14 reads -14.0. Text is written as raw
    UTF-8 with the quote, the backslash and the control characters escaped; a byte that does not
    belong to a well-formed UTF-8 sequence is written as U+FFFD so that the text stays valid JSON.
*/
std::string write (const juce::var& value, const WriteOptions& options);

/** Appends the JSON text of a value to out (see the other overload). */
void write (std::string& out, const juce::var& value, const WriteOptions& options);

/** The value as compact JSON on one line: no blank after a colon or a comma, at most two decimal
    places, and no new line at the end. */
std::string serialise (const juce::var& value);

/** The value as indented JSON: every member and element on a line of its own, two spaces of
    indentation per level, a blank after each colon, lines joined by CR LF, at most two decimal
    places, and no new line after the closing bracket. */
std::string pretty (const juce::var& value);

/** The JSON number text of a floating-point value with at most maxDecimalPlaces decimals, as
    write() prints it ("null" when the value is not finite). */
std::string numberText (double value, int maxDecimalPlaces);

/** The JSON string literal of UTF-8 text, quotes included, as write() prints it. */
std::string quoted (std::string_view utf8);

} // namespace orvello::json
