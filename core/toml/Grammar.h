/*
 * Scans TOML by recursive descent and reports what it finds to a sink, which decides what keys and
 * values become. document() loops over lines and sends each to header() or keyValue(); value()
 * then picks the string, scalar, array or inline table rule. All of them share one cursor, pos_,
 * which moves forward only, and one failure_. A rule that answers false has recorded a failure,
 * and its callers return false in turn until run() hands that failure out. The exception is
 * digitRun(), which may leave the recording to scalar().
 */
#pragma once

#include "core/toml/Decimal.h"
#include "core/toml/Error.h"
#include "core/toml/Limits.h"
#include "core/toml/PositionCounter.h"
#include "core/toml/Value.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace korvane::toml::detail {

/** A failure of the grammar or of a sink's table rules: the kind and the byte
    offset whose position is reported. `failed` false means success. */
struct Failure {
    // While this is false, kind and offset hold defaults that mean nothing.
    bool failed = false;
    ErrorKind kind = ErrorKind::DocumentLimit;
    std::size_t offset = 0;

    /** The failure of a kind at an offset. */
    static Failure at(ErrorKind kind, std::size_t offset) { return {true, kind, offset}; }
    // True means failure, the opposite of the grammar's own bool methods, where true means
    // success. It lets a sink's answer be tested right in an if statement.
    explicit operator bool() const { return failed; }
};

/** One part of a key path: its bytes after unescaping, the offset of its first
    character (a quote for a quoted part) and that character's position. */
template <class Text>
struct KeyPart {
    Text bytes;
    std::size_t offset = 0;
    Position position;
};

/** A key path of one to sixteen parts. */
template <class Text>
struct KeyPath {
    // Storage is fixed, so a path needs no allocation of its own; entries from count onward hold
    // no part of the path.
    std::array<KeyPart<Text>, kMaxKeyParts> parts;
    std::size_t count = 0;
};

/**
    The strict TOML grammar, written once over a sink that decides what a
    construct produces. The reader's sink builds tables; a counting sink can run
    the very same scanner, key, string and number rules to size a text without
    building anything.

    A sink provides:
    - `Text`: a byte accumulator with `push_back(char)`, `append(const char*, n)`,
      `size()` and `clear()` (std::string fits);
    - `Value`: what a value becomes, default-constructible and movable;
    - `Kind kindOf(const Value&)`;
    - `Value string(Text&&, Position)`, `Value integer(std::int64_t, Position, digits)`,
      `Value decimal(Decimal, Position, digits)`, `Value boolean(bool, Position)`;
    - `Value array(Position)` and `Failure append(Value& array, Value&& element, offset)`;
    - `Value inlineTable(Position, bool inArray)` and `Failure insert(Value& table, KeyPath&, Value&&)`;
    - `void keyPart(const KeyPart&, std::size_t indexInPath, std::size_t enclosingParts, bool followedByDot)`,
      called as each key part has been read;
    - `void beginHeader(bool isArray)`, `Failure header(KeyPath&, bool isArray, Position, offset)`;
    - `Failure keyValue(KeyPath&, Value&&)`.
    Errors are reported at byte offsets; the first one recorded stands.
*/
template <class Sink>
class Grammar {
public:
    using Text = typename Sink::Text;
    using SinkValue = typename Sink::Value;
    using Path = KeyPath<Text>;

    /** Parses text[0, end). `cut` says that the region ends at a text fault
        rather than at the end of the text. */
    Grammar(const char* text, std::size_t end, bool cut, PositionCounter& positions, Sink& sink)
        : p_(reinterpret_cast<const unsigned char*>(text)), end_(end), cut_(cut), positions_(positions),
          sink_(sink)
    {
    }

    /** Runs the whole region; the first failure, or none. */
    Failure run()
    {
        document();
        return failure_;
    }

private:
    // Lies outside 0 to 255, so no byte of the text, not even 0xFF, can be mistaken for the end.
    static constexpr int kEnd = -1;

    int peek() const { return pos_ < end_ ? p_[pos_] : kEnd; }
    int peekAt(std::size_t offset) const { return offset < end_ ? p_[offset] : kEnd; }
    bool atEnd() const { return pos_ >= end_; }

    // Keeps the first failure and drops later ones, so a rule can record a precise error and its
    // caller a general one. The constant false lets a rule fail and return in one statement.
    bool fail(ErrorKind kind, std::size_t offset)
    {
        if (!failure_.failed)
            failure_ = Failure::at(kind, offset);
        return false;
    }
    bool fail(const Failure& f) { return fail(f.kind, f.offset); }

    static bool isBareKeyChar(int c)
    {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    }
    static bool isDigit(int c) { return c >= '0' && c <= '9'; }
    // Answers -1 for anything that is not a hex digit, including kEnd, so callers need no separate
    // end check.
    static int hexValue(int c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    void skipWhitespace()
    {
        while (pos_ < end_ && (p_[pos_] == ' ' || p_[pos_] == '\t'))
            ++pos_;
    }
    // Leaves the line end unread, because the callers test for it themselves.
    void skipComment()
    {
        while (pos_ < end_ && p_[pos_] != '\n' && p_[pos_] != '\r')
            ++pos_;
    }
    // A carriage return counts only with a line feed right after it; alone it ends no line.
    bool isLineEndHere() const
    {
        const int c = peek();
        return c == '\n' || (c == '\r' && peekAt(pos_ + 1) == '\n');
    }
    bool consumeLineEnd()
    {
        const int c = peek();
        if (c == '\n') {
            ++pos_;
            return true;
        }
        if (c == '\r' && peekAt(pos_ + 1) == '\n') {
            pos_ += 2;
            return true;
        }
        return false;
    }
    // Whitespace, comments and line ends, as arrays allow between elements.
    void skipBlank()
    {
        // Each round takes at most one comment and one line end. The first round that finds no
        // line end stops, with the cursor on a significant character or at the end.
        for (;;) {
            skipWhitespace();
            if (peek() == '#')
                skipComment();
            if (!consumeLineEnd())
                return;
        }
    }
    // An inline table must stay on one line outside its values, so a comment start or a lone
    // carriage return counts as a break too.
    bool atInlineBreak() const
    {
        const int c = peek();
        return c == kEnd || c == '\n' || c == '\r' || c == '#';
    }

    void document()
    {
        for (;;) {
            skipWhitespace();
            if (peek() == '#')
                skipComment();
            // Tested after the comment is skipped, since a comment may be the last thing in the
            // text and need not end in a line feed.
            if (atEnd())
                return;
            if (consumeLineEnd())
                continue;
            // Both rules finish through lineTail(), so the next round starts at a line end or at
            // the end of input. This is why two pairs on one line are refused.
            const bool ok = peek() == '[' ? header() : keyValue();
            if (!ok)
                return;
        }
    }

    // After a header or a key/value pair: blanks, a comment, then a line end
    // or the end of input (left for the document loop to consume).
    bool lineTail()
    {
        skipWhitespace();
        if (peek() == '#')
            skipComment();
        if (atEnd() || isLineEndHere())
            return true;
        return fail(ErrorKind::TrailingCharacters, pos_);
    }

    bool header()
    {
        const std::size_t start = pos_;
        // Taken before the key parts: the position cache only counts forward.
        const Position at = positions_.at(start);
        ++pos_;
        bool isArray = false;
        // The two brackets must touch. With a space between them the second one is read as the
        // start of a key and fails with ExpectedKey.
        if (peek() == '[') {
            ++pos_;
            isArray = true;
        }
        // Comes before keyPath() so that the sink already knows, when keyPart() calls arrive, that
        // they belong to a header.
        sink_.beginHeader(isArray);
        Path path;
        // Header paths start at the root, so no enclosing parts count against the limit.
        if (!keyPath(path, 0, false))
            return false;
        if (peek() != ']')
            return fail(ErrorKind::ExpectedHeaderEnd, pos_);
        ++pos_;
        if (isArray) {
            if (peek() != ']')
                return fail(ErrorKind::ExpectedHeaderEnd, pos_);
            ++pos_;
        }
        // The rest of the line is checked before the sink sees the header, so a syntax error there
        // is reported ahead of a broken table rule.
        if (!lineTail())
            return false;
        if (const Failure f = sink_.header(path, isArray, at, start))
            return fail(f);
        // Kept for the pairs that follow, whose keys share the sixteen-part limit with this
        // header. It is replaced by the next header.
        headerParts_ = path.count;
        return true;
    }

    bool keyValue()
    {
        Path path;
        if (!keyPath(path, headerParts_, false))
            return false;
        if (peek() != '=')
            return fail(ErrorKind::ExpectedEquals, pos_);
        ++pos_;
        skipWhitespace();
        SinkValue v;
        // The depth is the count of key parts down to this value. Under [a.b], the pair c.d = {e =
        // 1} passes 2 + 2 = 4, so e is the fifth part.
        if (!value(v, headerParts_ + path.count))
            return false;
        if (!lineTail())
            return false;
        if (const Failure f = sink_.keyValue(path, std::move(v)))
            return fail(f);
        return true;
    }

    // Reads parts until one is not followed by a dot, and leaves the cursor on the character after
    // the path, for the caller to judge. With inlineMode set, a line break before a part is
    // reported as an unterminated table and not as a missing key.
    bool keyPath(Path& path, std::size_t enclosing, bool inlineMode)
    {
        path.count = 0;
        for (;;) {
            skipWhitespace();
            if (inlineMode && atInlineBreak())
                return fail(ErrorKind::UnterminatedInlineTable, pos_);
            // Tested before the part is read, so the error points at the start of the seventeenth
            // part. This limit also bounds the recursion: every nested inline table that holds a
            // pair adds at least one part.
            if (enclosing + path.count >= kMaxKeyParts)
                return fail(ErrorKind::DepthLimit, pos_);
            KeyPart<Text>& part = path.parts[path.count];
            part.bytes.clear();
            part.offset = pos_;
            if (peek() == '"') {
                if (!basicString(part.bytes, true))
                    return false;
            } else {
                const std::size_t start = pos_;
                while (pos_ < end_ && isBareKeyChar(p_[pos_])) {
                    // Reached with 256 bytes already taken and another key character waiting, so a
                    // key of exactly 256 bytes passes.
                    if (pos_ - start == kMaxKeyBytes)
                        return fail(ErrorKind::KeyLimit, pos_);
                    part.bytes.push_back(static_cast<char>(p_[pos_]));
                    ++pos_;
                }
                // Also catches a trailing dot, as in a. = 1, where the loop comes back and finds
                // no key character.
                if (pos_ == start)
                    return fail(ErrorKind::ExpectedKey, pos_);
            }
            part.position = positions_.at(part.offset);
            ++path.count;
            // Blanks are skipped before the sink is called because it must be told whether a dot
            // follows, and a . b is a valid path.
            skipWhitespace();
            const bool dot = peek() == '.';
            sink_.keyPart(part, path.count - 1, enclosing, dot);
            if (!dot)
                return true;
            ++pos_;
        }
    }

    // Expects the cursor on the value's first character. Arrays and inline tables get the depth
    // because their keys go on counting from it; a scalar has no keys and needs none.
    bool value(SinkValue& out, std::size_t depth)
    {
        switch (peek()) {
        case '"': {
            const Position at = positions_.at(pos_);
            Text text;
            if (!basicString(text, false))
                return false;
            out = sink_.string(std::move(text), at);
            return true;
        }
        case '[': return array(out, depth);
        case '{': return inlineTable(out, depth, false);
        // Anything else goes to scalar(), which also picks the error for a missing or unsupported
        // value.
        default: return scalar(out);
        }
    }

    // Appends one character (a whole UTF-8 sequence) of the region.
    void copyCharacter(Text& out)
    {
        std::size_t n = 1;
        const unsigned char lead = p_[pos_];
        if (lead >= 0xF0)
            n = 4;
        else if (lead >= 0xE0)
            n = 3;
        else if (lead >= 0xC0)
            n = 2;
        // Clips a sequence that would run past the region, so the copy cannot read beyond end_.
        if (pos_ + n > end_)
            n = end_ - pos_;
        out.append(reinterpret_cast<const char*>(p_ + pos_), n);
        pos_ += n;
    }

    // Writes the code point as one to four UTF-8 bytes. For 0x20AC the third branch gives E2 82
    // AC. The caller has already refused surrogates and values above 0x10FFFF.
    static void appendCodePoint(Text& out, std::uint32_t cp)
    {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    // True means the limit was passed and the failure is recorded, hence the negated fail(). It is
    // called after bytes are added, so a text of exactly the limit passes.
    bool overLimit(const Text& out, bool keyMode, std::size_t at)
    {
        if (keyMode && out.size() > kMaxKeyBytes)
            return !fail(ErrorKind::KeyLimit, at);
        if (!keyMode && out.size() > kMaxStringBytes)
            return !fail(ErrorKind::StringLimit, at);
        return false;
    }

    // An escape at the backslash under pos_; multi-line strings also take the
    // line-ending backslash.
    bool escape(Text& out, bool keyMode, bool multiLine)
    {
        const std::size_t backslash = pos_;
        ++pos_;
        const int c = peek();
        if (c == kEnd)
            return fail(ErrorKind::UnterminatedString, pos_);
        // Zero can stand for no match because none of the one-letter escapes produces a zero byte.
        char simple = 0;
        switch (c) {
        case '"': simple = '"'; break;
        case '\\': simple = '\\'; break;
        case 'b': simple = '\b'; break;
        case 'f': simple = '\f'; break;
        case 'n': simple = '\n'; break;
        case 'r': simple = '\r'; break;
        case 't': simple = '\t'; break;
        default: break;
        }
        if (simple != 0) {
            ++pos_;
            out.push_back(simple);
            return !overLimit(out, keyMode, backslash);
        }
        if (c == 'u' || c == 'U') {
            const int digits = c == 'u' ? 4 : 8;
            ++pos_;
            std::uint32_t cp = 0;
            for (int i = 0; i < digits; ++i) {
                const int h = hexValue(peek());
                if (h < 0)
                    return fail(ErrorKind::InvalidUnicodeEscape, pos_);
                // Eight hex digits fill the 32 bits exactly, so no digit is shifted out before the
                // range test below.
                cp = (cp << 4) | static_cast<std::uint32_t>(h);
                ++pos_;
            }
            // A bad digit is reported where it stands, but a well-formed number that is no valid
            // code point is reported at its backslash.
            if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                return fail(ErrorKind::InvalidUnicodeEscape, backslash);
            appendCodePoint(out, cp);
            return !overLimit(out, keyMode, backslash);
        }
        // The backslash may be followed by blanks, but then the line must end. All blank space up
        // to the next visible character is dropped, empty lines included, and nothing is added to
        // the text.
        if (multiLine && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            skipWhitespace();
            if (!consumeLineEnd())
                return fail(ErrorKind::InvalidEscape, backslash + 1);
            for (;;) {
                skipWhitespace();
                if (!consumeLineEnd())
                    return true;
            }
        }
        return fail(ErrorKind::InvalidEscape, pos_);
    }

    bool basicString(Text& out, bool keyMode)
    {
        // Keys cannot be multi-line, so for a key three quotes read as an empty string followed by
        // a stray quote. The cursor must be on the opening quote.
        const bool multiLine = !keyMode && pos_ + 2 < end_ && p_[pos_ + 1] == '"' && p_[pos_ + 2] == '"';
        if (!multiLine) {
            ++pos_;
            for (;;) {
                const int c = peek();
                if (c == kEnd || c == '\n' || c == '\r')
                    return fail(ErrorKind::UnterminatedString, pos_);
                if (c == '"') {
                    ++pos_;
                    return true;
                }
                if (c == '\\') {
                    if (!escape(out, keyMode, false))
                        return false;
                    continue;
                }
                const std::size_t at = pos_;
                copyCharacter(out);
                if (overLimit(out, keyMode, at))
                    return false;
            }
        }
        pos_ += 3;
        // A line end directly after the opening quotes is not part of the text.
        consumeLineEnd();
        for (;;) {
            const int c = peek();
            if (c == kEnd)
                return fail(ErrorKind::UnterminatedString, pos_);
            if (c == '"') {
                std::size_t run = 0;
                // Five is the longest useful run: two quotes of content and three that close. A
                // sixth quote stays unread and is left to the caller.
                while (run < 5 && peekAt(pos_ + run) == '"')
                    ++run;
                // A run of one or two is all content. Four quotes give one quote of content and
                // then close the string; five give two.
                const std::size_t content = run < 3 ? run : run - 3;
                for (std::size_t i = 0; i < content; ++i) {
                    out.push_back('"');
                    if (overLimit(out, keyMode, pos_ + i))
                        return false;
                }
                pos_ += run;
                if (run >= 3)
                    return true;
                continue;
            }
            // Both line ends are stored as a single line feed, so the value does not depend on the
            // file's line ending style.
            if (c == '\n' || (c == '\r' && peekAt(pos_ + 1) == '\n')) {
                const std::size_t at = pos_;
                consumeLineEnd();
                out.push_back('\n');
                if (overLimit(out, keyMode, at))
                    return false;
                continue;
            }
            if (c == '\\') {
                if (!escape(out, keyMode, true))
                    return false;
                continue;
            }
            const std::size_t at = pos_;
            copyCharacter(out);
            if (overLimit(out, keyMode, at))
                return false;
        }
    }

    // A digit run in which '_' stands only between two digits. Accumulates the
    // digits into `number` (saturating via `overflow`); stops at the first
    // character that is neither. Answers false on a misplaced underscore or an
    // empty run. For a fraction, a tenth digit fails at once with DecimalScale.
    bool digitRun(std::size_t& i, std::size_t tokenEnd, std::uint64_t& number, bool& overflow, std::size_t& digits,
                  bool fraction, std::size_t& scale)
    {
        if (i >= tokenEnd || !isDigit(p_[i]))
            return false;
        for (;;) {
            // Stands before the digit is taken, so the error offset is that of the first digit too
            // many.
            if (fraction && scale == Decimal::kMaxScale) {
                fail(ErrorKind::DecimalScale, i);
                return false;
            }
            const auto d = static_cast<std::uint64_t>(p_[i] - '0');
            // Checks for overflow before multiplying. With d = 5 the bound is 1844674407370955161,
            // so 18446744073709551615 still fits and one more does not. After an overflow the scan
            // goes on, so a malformed token is still reported as such.
            if (number > (UINT64_MAX - d) / 10)
                overflow = true;
            else
                number = number * 10 + d;
            ++digits;
            if (fraction)
                ++scale;
            ++i;
            if (i < tokenEnd && isDigit(p_[i]))
                continue;
            if (i < tokenEnd && p_[i] == '_') {
                // For 1_000 the underscore is stepped over and the result is 1000 with four digits
                // counted; 1__0 fails here, as does a trailing underscore.
                if (i + 1 < tokenEnd && isDigit(p_[i + 1])) {
                    ++i;
                    continue;
                }
                return false;
            }
            return true;
        }
    }

    bool scalar(SinkValue& out)
    {
        const int first = peek();
        // These characters mean that no value is present, while the next test refuses values that
        // are present but start in an unsupported way, such as a single-quoted string.
        if (first == kEnd || first == '\n' || first == '\r' || first == '#' || first == ',' || first == ']' ||
            first == '}')
            return fail(ErrorKind::ExpectedValue, pos_);
        if (!isDigit(first) && first != '+' && first != '-' && first != 't' && first != 'f')
            return fail(ErrorKind::UnsupportedValue, pos_);
        const std::size_t start = pos_;
        std::size_t e = pos_;
        // Finds the whole token first, so that junk attached to a number makes the token invalid
        // instead of being left over as trailing text.
        while (e < end_) {
            const unsigned char c = p_[e];
            if (c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == ',' || c == ']' || c == '}')
                break;
            ++e;
        }
        // A token cut short by a text fault reports that fault (it lies at the
        // region's end, and a tie goes to the text fault).
        if (e == end_ && cut_)
            return fail(ErrorKind::InvalidNumber, end_);
        const Position at = positions_.at(start);
        const std::size_t length = e - start;
        auto tokenIs = [&](const char* word, std::size_t n) {
            if (length != n)
                return false;
            for (std::size_t k = 0; k < n; ++k)
                if (p_[start + k] != static_cast<unsigned char>(word[k]))
                    return false;
            return true;
        };
        if (tokenIs("true", 4) || tokenIs("false", 5)) {
            out = sink_.boolean(first == 't', at);
            pos_ = e;
            return true;
        }
        if (first == 't' || first == 'f')
            return fail(ErrorKind::InvalidNumber, start);

        std::size_t i = start;
        bool negative = false;
        if (p_[i] == '+' || p_[i] == '-') {
            negative = p_[i] == '-';
            ++i;
        }
        std::uint64_t number = 0;
        bool overflow = false;
        std::size_t digits = 0;
        std::size_t scale = 0;
        const std::size_t integerStart = i;
        if (!digitRun(i, e, number, overflow, digits, false, scale))
            return fail(ErrorKind::InvalidNumber, start);
        // A leading zero must stand alone: 0 and 0.5 pass, 007 and 0_1 do not.
        if (p_[integerStart] == '0' && i - integerStart != 1)
            return fail(ErrorKind::InvalidNumber, start);
        bool isDecimal = false;
        if (i < e && p_[i] == '.') {
            isDecimal = true;
            ++i;
            // The fraction goes on filling the same number and digit count, so 1.25 ends as 125
            // with scale 2 and three digits.
            if (!digitRun(i, e, number, overflow, digits, true, scale))
                return fail(ErrorKind::InvalidNumber, start); // no-op after DecimalScale
        }
        if (i != e)
            return fail(ErrorKind::InvalidNumber, start);
        pos_ = e;
        if (!isDecimal) {
            // The negative side reaches one further, so -9223372036854775808 is accepted while the
            // same digits without the sign are out of range.
            const std::uint64_t bound = negative ? (std::uint64_t{1} << 63) : (std::uint64_t{1} << 63) - 1;
            if (overflow || number > bound)
                return fail(ErrorKind::IntegerRange, start);
            // Negates while still unsigned, because 2^63 has no positive signed form to negate.
            const std::int64_t v = negative ? static_cast<std::int64_t>(0 - number) : static_cast<std::int64_t>(number);
            out = sink_.integer(v, at, digits);
            return true;
        }
        if (overflow || number > static_cast<std::uint64_t>(Decimal::kMantissaLimit))
            return fail(ErrorKind::DecimalRange, start);
        Decimal d;
        d.mantissa = negative ? -static_cast<std::int64_t>(number) : static_cast<std::int64_t>(number);
        d.scale = static_cast<std::uint8_t>(scale);
        // A mantissa of zero cannot carry a sign, so -0.0 needs this flag to stay distinct from
        // 0.0.
        d.negativeZero = negative && number == 0;
        out = sink_.decimal(d, at, digits);
        return true;
    }

    bool array(SinkValue& out, std::size_t depth)
    {
        out = sink_.array(positions_.at(pos_));
        ++pos_;
        skipBlank();
        if (peek() == ']') {
            ++pos_;
            return true;
        }
        std::size_t count = 0;
        Kind firstKind = Kind::String;
        for (;;) {
            // Reached only when another element is due, so a full array may still end with a
            // trailing comma.
            if (count == kMaxElements)
                return fail(ErrorKind::ArrayLimit, pos_);
            // Without this test, input ending after a comma would be reported as a missing value
            // instead of an open array.
            if (atEnd())
                return fail(ErrorKind::UnterminatedArray, pos_);
            const std::size_t start = pos_;
            SinkValue element;
            const int c = peek();
            if (c == '{') {
                if (!inlineTable(element, depth, true))
                    return false;
            } else if (c == '[') {
                // Nested arrays are refused, although value() accepts an array after a key. An
                // array inside a table that is itself an element is still allowed.
                return fail(ErrorKind::UnsupportedValue, pos_);
            } else if (c == '"') {
                const Position at = positions_.at(pos_);
                Text text;
                if (!basicString(text, false))
                    return false;
                element = sink_.string(std::move(text), at);
            } else if (!scalar(element)) {
                return false;
            }
            const Kind kind = sink_.kindOf(element);
            if (count == 0)
                firstKind = kind;
            else if (kind != firstKind)
                return fail(ErrorKind::MixedArray, start);
            if (const Failure f = sink_.append(out, std::move(element), start))
                return fail(f);
            ++count;
            skipBlank();
            if (atEnd())
                return fail(ErrorKind::UnterminatedArray, pos_);
            if (peek() == ',') {
                ++pos_;
                skipBlank();
                // A trailing comma is allowed here, unlike in an inline table.
                if (peek() == ']') {
                    ++pos_;
                    return true;
                }
                continue;
            }
            if (peek() == ']') {
                ++pos_;
                return true;
            }
            return fail(ErrorKind::ExpectedArraySeparator, pos_);
        }
    }

    // Reads pairs up to the closing brace. The sink makes the table before the first key is read
    // and then gets each pair once its value is complete, so an inner table's pairs arrive before
    // the pair that holds it.
    bool inlineTable(SinkValue& out, std::size_t depth, bool inArray)
    {
        out = sink_.inlineTable(positions_.at(pos_), inArray);
        ++pos_;
        skipWhitespace();
        if (peek() == '}') {
            ++pos_;
            return true;
        }
        for (;;) {
            Path path;
            if (!keyPath(path, depth, true))
                return false;
            if (atInlineBreak())
                return fail(ErrorKind::UnterminatedInlineTable, pos_);
            if (peek() != '=')
                return fail(ErrorKind::ExpectedEquals, pos_);
            ++pos_;
            skipWhitespace();
            // Checked before value(), which would report the line break as a missing value instead
            // of an open table.
            if (atInlineBreak())
                return fail(ErrorKind::UnterminatedInlineTable, pos_);
            SinkValue v;
            if (!value(v, depth + path.count))
                return false;
            if (const Failure f = sink_.insert(out, path, std::move(v)))
                return fail(f);
            skipWhitespace();
            if (atInlineBreak())
                return fail(ErrorKind::UnterminatedInlineTable, pos_);
            if (peek() == ',') {
                ++pos_;
                skipWhitespace();
                // The loop then demands a key, so a trailing comma as in {a = 1,} fails with
                // ExpectedKey.
                continue;
            }
            if (peek() == '}') {
                ++pos_;
                return true;
            }
            return fail(ErrorKind::ExpectedInlineTableSeparator, pos_);
        }
    }

    // Unsigned, so bytes from 0x80 up compare as positive numbers in peek() and copyCharacter().
    const unsigned char* p_;
    std::size_t end_;
    bool cut_;
    // This and the sink are borrowed, and both must outlive the grammar.
    PositionCounter& positions_;
    Sink& sink_;
    // Carries over between calls and is not reset, so one object serves one run.
    std::size_t pos_ = 0;
    std::size_t headerParts_ = 0;
    Failure failure_;
};

} // namespace korvane::toml::detail
