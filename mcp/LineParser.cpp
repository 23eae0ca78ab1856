#include "mcp/Incoming.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <vector>

// The lines are read with nlohmann-json's event parser, which keeps its own nesting on the heap and
// checks every escape (surrogate pairs decoded, a lone surrogate refused), and its events build the
// juce::var values directly. No tree deeper than maxNesting is ever built, so neither reading nor
// destroying a value recurses further than that.
namespace orvello::mcp {
namespace {

using Json = nlohmann::json;

juce::var integer(std::int64_t value)
{
    if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
        return static_cast<int>(value);
    return static_cast<juce::int64>(value);
}

// Text that holds a NUL cannot be a juce::String (which ends at the first NUL), so it is kept whole
// as its UTF-8 bytes: nothing that asks for text takes it, and nothing reads a shortened one.
juce::var text(std::string const& utf8)
{
    if (utf8.find('\0') != std::string::npos)
        return juce::MemoryBlock(utf8.data(), utf8.size());
    return juce::String::fromUTF8(utf8.data(), static_cast<int>(utf8.size()));
}

class VarBuilder
{
public:
    juce::var root;
    /** Set when a member's name could not be kept. */
    bool unnamed = false;

    bool null() { return add({}); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(Json::number_integer_t value) { return add(integer(value)); }

    bool number_unsigned(Json::number_unsigned_t value)
    {
        // Beyond 64 signed bits the number is kept as what it is, a number, but no longer an
        // integer: it is never taken for another one (an identifier wrapped round to a small one).
        if (value > static_cast<Json::number_unsigned_t>(std::numeric_limits<std::int64_t>::max()))
            return add(static_cast<double>(value));
        return add(integer(static_cast<std::int64_t>(value)));
    }

    bool number_float(Json::number_float_t value, Json::string_t const&) { return add(value); }
    bool string(Json::string_t& value) { return add(text(value)); }
    bool binary(Json::binary_t&) { return false; }

    bool start_object(std::size_t) { return open(juce::var(new juce::DynamicObject())); }

    bool key(Json::string_t& name)
    {
        // A property name is a juce::Identifier, which can be neither empty nor hold a NUL: such a
        // member is kept under a stand-in and the line marked, so that it is refused with its id.
        if (name.empty() || name.find('\0') != std::string::npos) {
            unnamed = true;
            static juce::Identifier const standIn("\x01unnamed");
            names.back() = standIn;
            return true;
        }
        names.back() = juce::Identifier(juce::String::fromUTF8(name.data(), static_cast<int>(name.size())));
        return true;
    }

    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(juce::var(juce::Array<juce::var>())); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, std::string const&, nlohmann::detail::exception const&) { return false; }

private:
    // The containers being filled, outermost first, each with the name its next member takes.
    // A container joins its parent only when it is complete.
    std::vector<juce::var> containers;
    std::vector<juce::Identifier> names;

    bool open(juce::var container)
    {
        if (containers.size() >= static_cast<std::size_t>(maxNesting))
            return false;
        containers.push_back(std::move(container));
        names.emplace_back();
        return true;
    }

    bool close()
    {
        auto done = std::move(containers.back());
        containers.pop_back();
        names.pop_back();
        return add(std::move(done));
    }

    bool add(juce::var value)
    {
        if (containers.empty())
            root = std::move(value);
        else if (auto* array = containers.back().getArray())
            array->add(std::move(value));
        else
            containers.back().getDynamicObject()->setProperty(names.back(), std::move(value));
        return true;
    }
};

bool isLeadingSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

std::optional<juce::var> parseLine(std::string const& line, bool* unnamed)
{
    if (unnamed != nullptr)
        *unnamed = false;
    std::size_t start = 0;
    while (start < line.size() && isLeadingSpace(line[start]))
        ++start;
    if (start == line.size())
        return juce::var();
    if (line[start] != '{' && line[start] != '[')
        return std::nullopt;

    VarBuilder builder;
    // Not strict: what follows the first complete value is not read.
    if (! Json::sax_parse(line.begin() + static_cast<std::ptrdiff_t>(start), line.end(), &builder, Json::input_format_t::json, false))
        return std::nullopt;
    if (unnamed != nullptr)
        *unnamed = builder.unnamed;
    return builder.root;
}

} // namespace orvello::mcp
