/*
 * Turns a tree of juce::var values into JSON text. The public write functions hand the tree to
 * appendValue, which calls itself for arrays and objects and appends to one string, sending text
 * through appendQuoted and doubles through appendNumber. A double can carry its own count of
 * decimals: number wraps it in a DecimalNumber, which the writer and numberOf both recognise by
 * its type. Infinities and NaN come out as null, and malformed UTF-8 is replaced, so neither stops
 * the writing.
 */
#include "measure/json/JsonWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orvello::json
{
namespace
{

/** A number written with its own count of decimals. */
class DecimalNumber final : public juce::DynamicObject
{
public:
    // The same range as in appendNumber, so the count stored is the count used.
    DecimalNumber (double v, int d) : value (v), decimals (std::clamp (d, 0, 17)) {}

    const double value;
    const int decimals;
};

constexpr int kIndentSize = 2;

// The length of the well-formed UTF-8 sequence that starts at s[i], or 0 when the bytes there are
// not one (overlong forms, surrogates and code points above U+10FFFF included).
size_t utf8SequenceLength (std::string_view s, size_t i)
{
    // char may be signed; without the cast, bytes from 0x80 up would compare as negative numbers.
    const auto byte = [&] (size_t k) { return static_cast<unsigned char> (s[k]); };
    const unsigned char lead = byte (i);
    const size_t left = s.size() - i;

    if (lead < 0x80)
        return 1;

    const auto continuation = [&] (size_t k) { return (byte (k) & 0xC0) == 0x80; };

    // Leads 0xC0 and 0xC1 are left out because they could only spell code points below 0x80, which
    // fit one byte. The test of left comes first so that no byte past the end is read.
    if (lead >= 0xC2 && lead <= 0xDF)
        return left >= 2 && continuation (i + 1) ? 2 : 0;

    if (lead >= 0xE0 && lead <= 0xEF)
    {
        if (left < 3 || ! continuation (i + 1) || ! continuation (i + 2))
            return 0;
        const unsigned char second = byte (i + 1);
        // E0 9F BF would be U+07FF, which fits two bytes.
        if (lead == 0xE0 && second < 0xA0)
            return 0;
        // ED A0 80 would be U+D800, the first surrogate.
        if (lead == 0xED && second >= 0xA0)
            return 0;
        return 3;
    }

    if (lead >= 0xF0 && lead <= 0xF4)
    {
        if (left < 4 || ! continuation (i + 1) || ! continuation (i + 2) || ! continuation (i + 3))
            return 0;
        const unsigned char second = byte (i + 1);
        // F0 8F BF BF would be U+FFFF, which fits three bytes.
        if (lead == 0xF0 && second < 0x90)
            return 0;
        // F4 90 80 80 would be U+110000, one past the last code point.
        if (lead == 0xF4 && second >= 0x90)
            return 0;
        return 4;
    }

    // Reached by a continuation byte with no lead, by 0xC0 and 0xC1, and by 0xF5 and up.
    return 0;
}

void appendQuoted (std::string& out, std::string_view s)
{
    out += '"';

    // The loop header does not advance i; each branch must do so by what it consumed, or the loop
    // would not end.
    for (size_t i = 0; i < s.size();)
    {
        const auto c = static_cast<unsigned char> (s[i]);

        switch (c)
        {
            case '"':  out += "\\\""; ++i; continue;
            case '\\': out += "\\\\"; ++i; continue;
            case '\b': out += "\\b";  ++i; continue;
            case '\f': out += "\\f";  ++i; continue;
            case '\n': out += "\\n";  ++i; continue;
            case '\r': out += "\\r";  ++i; continue;
            case '\t': out += "\\t";  ++i; continue;
            default: break;
        }

        if (c < 0x20 || c == 0x7F)
        {
            char escaped[8];
            std::snprintf (escaped, sizeof (escaped), "\\u%04x", static_cast<unsigned> (c));
            out += escaped;
            ++i;
            continue;
        }

        if (const auto length = utf8SequenceLength (s, i); length > 0)
        {
            out.append (s.substr (i, length));
            i += length;
        }
        else
        {
            // One U+FFFD for each bad byte, then a fresh start at the next: a string that ends in
            // the cut sequence E2 82 gets two.
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }

    out += '"';
}

// Writes at most maxDecimalPlaces decimals and at least one, so a double always keeps its point
// and can be told from an integer.
void appendNumber (std::string& out, double value, int maxDecimalPlaces)
{
    if (! std::isfinite (value))
    {
        out += "null";
        return;
    }

    const int decimals = std::clamp (maxDecimalPlaces, 0, 17);
    // A finite double has at most 309 digits before the point.
    char buffer[336];
    // The longest text is a sign, 309 digits, a point, 17 decimals and the terminator: 329 of the
    // 336 characters.
    std::snprintf (buffer, sizeof (buffer), "%.*f", decimals, value);
    std::string digits (buffer);

    // A value that rounds to zero is written without its sign.
    if (digits.front() == '-' && digits.find_first_not_of ("-0.") == std::string::npos)
        digits.erase (0, 1);

    // With no decimals there is no point yet: 3 becomes 3.0.
    if (decimals == 0)
    {
        digits += ".0";
    }
    else
    {
        // Trailing zeros go, except one right after the point: 1.500 becomes 1.5 and 2.000 becomes
        // 2.0.
        while (digits.size() >= 2 && digits.back() == '0' && digits[digits.size() - 2] != '.')
            digits.pop_back();
    }

    out += digits;
}

void newLineAndIndent (std::string& out, const WriteOptions& options, int indent)
{
    out += options.newLine;
    // A negative indent would turn into a huge size_t, hence the floor at 0.
    out.append (static_cast<size_t> (std::max (indent, 0)), ' ');
}

// The indent is that of the line the value starts on. It is used for the closing bracket, while
// the members go kIndentSize deeper.
void appendValue (std::string& out, const juce::var& value, const WriteOptions& options, int indent)
{
    const bool multiLine = options.spacing == Spacing::multiLine;

    if (value.isString())
    {
        appendQuoted (out, value.toString().toStdString());
    }
    else if (value.isBool())
    {
        out += static_cast<bool> (value) ? "true" : "false";
    }
    else if (value.isInt() || value.isInt64())
    {
        out += std::to_string (static_cast<juce::int64> (value));
    }
    else if (value.isDouble())
    {
        appendNumber (out, static_cast<double> (value), options.maxDecimalPlaces);
    }
    else if (const auto* array = value.getArray())
    {
        out += '[';

        for (int i = 0; i < array->size(); ++i)
        {
            if (i > 0)
                out += ',';
            if (multiLine)
                newLineAndIndent (out, options, indent + kIndentSize);
            appendValue (out, array->getReference (i), options, indent + kIndentSize);
        }

        // An empty array stays [] on one line in the multi-line form too.
        if (multiLine && ! array->isEmpty())
            newLineAndIndent (out, options, indent);
        out += ']';
    }
    else if (const auto* decimal = dynamic_cast<const DecimalNumber*> (value.getDynamicObject()))
    {
        // This test has to come before the one for plain objects: a DecimalNumber is a
        // DynamicObject without properties and would be written as {}. Its own decimals override
        // those of the options.
        appendNumber (out, decimal->value, decimal->decimals);
    }
    else if (auto* object = value.getDynamicObject())
    {
        const auto& properties = object->getProperties();
        out += '{';

        for (int i = 0; i < properties.size(); ++i)
        {
            if (i > 0)
                out += ',';
            if (multiLine)
                newLineAndIndent (out, options, indent + kIndentSize);
            appendQuoted (out, properties.getName (i).toString().toStdString());
            out += multiLine ? ": " : ":";
            appendValue (out, properties.getValueAt (i), options, indent + kIndentSize);
        }

        if (multiLine && ! properties.isEmpty())
            newLineAndIndent (out, options, indent);
        out += '}';
    }
    else if (const auto* bytes = value.getBinaryData())
    {
        // Binary data stands for text that holds a NUL (a juce::String ends at the NUL): its bytes
        // are written as a string, the NUL escaped.
        appendQuoted (out, std::string (static_cast<const char*> (bytes->getData()), bytes->getSize()));
    }
    else
    {
        // Void, undefined, methods and foreign objects have no JSON form of their own.
        out += "null";
    }
}

} // namespace

// Properties are written in the order given. A name given twice appears once, with the later
// value.
juce::var object (std::initializer_list<std::pair<juce::Identifier, juce::var>> pairs)
{
    juce::DynamicObject::Ptr made (new juce::DynamicObject());

    for (const auto& [name, value] : pairs)
        made->setProperty (name, value);

    // The var takes its own reference, so the object outlives made.
    return juce::var (made.get());
}

juce::var number (double value, int decimals)
{
    // The empty var is written as null, and numberOf answers NaN for it.
    if (! std::isfinite (value))
        return {};
    juce::DynamicObject::Ptr made (new DecimalNumber (value, decimals));
    return juce::var (made.get());
}

// Gives back the full value, not the rounded text: number (1.23456, 2) is written as 1.23 but read
// here as 1.23456. Whatever is not a number, booleans and strings included, gives NaN.
double numberOf (const juce::var& value)
{
    if (const auto* decimal = dynamic_cast<const DecimalNumber*> (value.getDynamicObject()))
        return decimal->value;
    if (value.isDouble() || value.isInt() || value.isInt64())
        return static_cast<double> (value);
    return std::nan ("");
}

juce::var text (std::string_view utf8)
{
    return juce::String::fromUTF8 (utf8.data(), static_cast<int> (utf8.size()));
}

// Appends to out without clearing it, so a value can be written into text already begun. The first
// line gets no indent of its own; indentLevel applies to the lines after it.
void write (std::string& out, const juce::var& value, const WriteOptions& options)
{
    appendValue (out, value, options, options.indentLevel);
}

std::string write (const juce::var& value, const WriteOptions& options)
{
    std::string out;
    write (out, value, options);
    return out;
}

std::string serialise (const juce::var& value)
{
    return write (value, WriteOptions {});
}

std::string pretty (const juce::var& value)
{
    WriteOptions options;
    options.spacing = Spacing::multiLine;
    return write (value, options);
}

// Gives the text a double would have inside a tree, null for infinities and NaN included.
std::string numberText (double value, int maxDecimalPlaces)
{
    std::string out;
    appendNumber (out, value, maxDecimalPlaces);
    return out;
}

std::string quoted (std::string_view utf8)
{
    std::string out;
    appendQuoted (out, utf8);
    return out;
}

} // namespace orvello::json
