/*
 * Measures how much a TOML text would hold by running the shared grammar with a sink that keeps
 * running totals and no content. estimateBytes checks the text, then the grammar calls
 * CountingSink in source order as it reads key parts and values. Key parts lengthen
 * count.pathLength, and the callback that ends a pair, keyValue or insert, puts back the length
 * saved at the pair's first part. A header leaves its path in place, so the pairs below it extend
 * it.
 */
#include "core/toml/EstimateBytes.h"

#include "core/toml/Grammar.h"
#include "core/toml/Limits.h"
#include "core/toml/PositionCounter.h"
#include "core/toml/TextCheck.h"

#include <array>
#include <limits>

namespace korvane::toml {

namespace {

constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();

// Compares with the room left before adding, so the test itself cannot wrap.
void add(std::uint64_t& to, std::uint64_t n) { to = n > kMost - to ? kMost : to + n; }

std::uint64_t sum(std::uint64_t a, std::uint64_t b) { return b > kMost - a ? kMost : a + b; }

std::uint64_t twice(std::uint64_t n) { return sum(n, n); }

/** The bytes a text of n bytes takes once it no longer fits a short string. */
std::uint64_t heapBytes(std::uint64_t n)
{
    // Texts of up to 15 bytes add nothing. At 16 bytes the result is 39: twice 17 is 34, plus 20 /
    // 4 = 5.
    if (n < 16)
        return 0;
    return sum(twice(n + 1), (n + 1 + 3) / 4);
}

/** A key's or string's bytes as the estimate needs them: their count and the length the key
    takes in a dotted path (bare, or quoted with escapes). Keeps no bytes. */
struct CountedText
{
    std::size_t length = 0;
    // Starts at 2 for the surrounding quotes, so a key of two letters with a space between them
    // ends at 5.
    std::uint64_t quoted = 2;
    // Stays true for an empty key, which is why pathLength tests for length 0 first and answers 2.
    bool bare = true;

    void push_back(char ch)
    {
        const auto c = static_cast<unsigned char>(ch);
        ++length;
        bare = bare && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_');
        if (c == 0x08 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x22 || c == 0x5C)
            quoted += 2;
        else if ((c < 0x20 && c != 0x09) || c == 0x7F)
            quoted += 6;
        else
            quoted += 1;
    }
    void append(const char* p, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i)
            push_back(p[i]);
    }
    std::size_t size() const { return length; }
    void clear() { *this = CountedText{}; }
    /** The key's length as a path writes it. */
    std::uint64_t pathLength() const { return length == 0 ? 2 : (bare ? length : quoted); }
};

struct CountedValue
{
    Kind kind = Kind::String;
};

/** The grammar's sink that only counts. */
class CountingSink
{
public:
    using Text = CountedText;
    using Value = CountedValue;
    using Path = detail::KeyPath<CountedText>;

    ByteCount count;

    Kind kindOf(const Value& v) const { return v.kind; }
    Value string(Text&& text, Position)
    {
        const std::uint64_t heap = heapBytes(text.size());
        add(count.nodeBytes, heap);
        add(count.elementBytes, heap);
        return {Kind::String};
    }
    Value integer(std::int64_t, Position, std::size_t digits)
    {
        add(count.nodeBytes, heapBytes(digits));
        return {Kind::Integer};
    }
    Value decimal(Decimal, Position, std::size_t digits)
    {
        add(count.nodeBytes, heapBytes(digits));
        return {Kind::Decimal};
    }
    Value boolean(bool, Position) { return {Kind::Bool}; }
    Value array(Position) { return {Kind::Array}; }
    detail::Failure append(Value&, Value&& element, std::size_t)
    {
        // Tables are skipped because inlineTable has already counted them when it was told
        // inArray.
        if (element.kind != Kind::Table) {
            add(count.nodeBytes, 208);
            add(count.elementBytes, 24);
            add(count.arrayValues, 1);
        }
        return {};
    }
    Value inlineTable(Position, bool inArray)
    {
        add(count.inlineTables, 1);
        if (inArray) {
            sticky_ = true;
            add(count.nodeBytes, 160);
            add(count.tableArrays, 1);
        }
        // Runs before the table's own keys are read, so pathLength still describes the key that
        // holds the table.
        add(count.pathBytes, twice(heapBytes(sum(count.pathLength, sticky_ ? 7 * lastDepth_ : 0))));
        return {Kind::Table};
    }
    detail::Failure insert(Value&, Path&, Value&&)
    {
        restore();
        return {};
    }
    void keyPart(const detail::KeyPart<CountedText>& part, std::size_t index, std::size_t enclosing, bool dot)
    {
        const std::uint64_t depth = enclosing + index + 1;
        const std::uint64_t extra = sticky_ ? 7 * depth : 0;
        // Header parts save nothing, since their path must outlast the header. Each open pair owns
        // at least one of the sixteen allowed parts, so at most sixteen lengths wait here at once.
        if (index == 0 && !inHeader_ && saved_ < savedLengths_.size())
            savedLengths_[saved_++] = count.pathLength;
        const std::uint64_t quoted = part.bytes.pathLength();
        add(count.nodeBytes, sum(336 + (index == 0 ? 48 : 96), twice(heapBytes(part.bytes.size()))));
        add(count.keyParts, 1);
        add(count.pathBytes, heapBytes(sum(sum(count.pathLength, quoted), extra)));
        // The extra 1 is the separating dot. After the header [srv] the length is 4; a key port
        // below it makes 9, and restore() brings back 4.
        count.pathLength = sum(sum(count.pathLength, quoted), 1);
        if (dot || inHeader_)
            add(count.pathBytes, twice(heapBytes(sum(count.pathLength, extra))));
        lastDepth_ = depth;
    }
    void beginHeader(bool isArray)
    {
        inHeader_ = true;
        count.pathLength = 0;
        saved_ = 0;
        if (isArray) {
            sticky_ = true;
            add(count.nodeBytes, 160);
            add(count.inlineTables, 1);
            add(count.tableArrays, 1);
        }
    }
    detail::Failure header(Path&, bool, Position, std::size_t)
    {
        inHeader_ = false;
        return {};
    }
    detail::Failure keyValue(Path&, Value&&)
    {
        restore();
        return {};
    }

private:
    void restore()
    {
        if (saved_ > 0)
            count.pathLength = savedLengths_[--saved_];
    }

    // Once a table array or a table inside an array has been seen, this stays set for the rest of
    // the run.
    bool sticky_ = false;
    bool inHeader_ = false;
    std::uint64_t lastDepth_ = 0;
    std::array<std::uint64_t, 2 * kMaxKeyParts> savedLengths_{};
    std::size_t saved_ = 0;
};

} // namespace

ByteCount estimateBytes(std::string_view text)
{
    const char* data = text.data();
    std::size_t length = data == nullptr ? 0 : text.size();
    if (length > kMaxTextBytes)
        return {};
    detail::PositionCounter positions(data, length, 0);
    const TextFault fault = checkText(data, length);
    // The grammar gets just the bytes before the first text fault, and is told that the region was
    // cut there.
    const std::size_t end = fault.found ? fault.offset : length;
    CountingSink sink;
    detail::Grammar<CountingSink> grammar(data, end, fault.found, positions, sink);
    (void)grammar.run();
    return sink.count;
}

} // namespace korvane::toml
