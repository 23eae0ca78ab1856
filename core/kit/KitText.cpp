// The Kit's fact text: a bounded reader of the fact JSON and the catalogue's renderer.
#include "core/kit/Kit.h"

#include "core/numbers/FloatingPointEnvironment.h"
#include "core/numbers/NumberScan.h"
#include "core/text/Terms.h"
#include "core/text/Text.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

namespace korvane::session {

namespace {

/** A JSON string's bytes after unescaping; longer strings than the room do not read. */
struct ShortString {
    // `append` checks the caller's room, not this array, so no room passed to `readString` may
    // exceed 24; the largest in use is 21.
    std::array<char, 24> bytes{};
    std::size_t size = 0;
    // Points into this object, so it must not outlive it.
    std::string_view view() const { return {bytes.data(), size}; }
};

// Fits every known member name, the longest being "precision" with 9 bytes; a longer name fails
// while it is being read.
constexpr std::size_t kNameBytes = 16;

// A recursive-descent reader with one forward cursor, `at_`. The text is viewed, not copied, so it
// must outlive the reader. After a false result the cursor may stand anywhere and the fact may be
// partly filled, so callers have to drop both.
class FactReader {
public:
    explicit FactReader(std::string_view json) : text_(json) {}

    /** Reads the whole text into `fact`; false for anything but exactly one well-formed fact
        object followed by whitespace. */
    bool read(text::Fact& fact)
    {
        skipBlanks();
        if (!take('{'))
            return false;
        bool haveId = false;
        bool haveArgs = false;
        skipBlanks();
        // The body runs before any comma is looked for, so an empty object fails, and so does a
        // trailing comma: the next round finds no opening quote.
        do {
            skipBlanks();
            ShortString name;
            if (!readString(name, kNameBytes) || !colon())
                return false;
            // The `have` flags send a repeated member to the refusing branch, while the two
            // members may come in either order.
            if (name.view() == "FactId" && !haveId) {
                std::uint64_t id = 0;
                // The cap keeps the id within 16 bits before the cast.
                if (!readDigits(id, 65535))
                    return false;
                fact.id = static_cast<text::FactId>(id);
                haveId = true;
            } else if (name.view() == "args" && !haveArgs) {
                if (!readArgs(fact))
                    return false;
                haveArgs = true;
            } else {
                return false;
            }
            skipBlanks();
        } while (take(','));
        if (!take('}') || !haveId || !haveArgs)
            return false;
        skipBlanks();
        // Only blanks may follow the closing brace; a second object or stray byte leaves the
        // cursor short of the end.
        return at_ == text_.size();
    }

private:
    bool more() const { return at_ < text_.size(); }
    char peek() const { return text_[at_]; }

    // Exactly the four blanks JSON allows, so not std::isspace, which accepts more and depends on
    // the locale.
    void skipBlanks()
    {
        while (more() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++at_;
    }

    // Moves the cursor only on a match and may be called at the end of the text, which lets
    // callers probe for optional characters.
    bool take(char c)
    {
        if (!more() || peek() != c)
            return false;
        ++at_;
        return true;
    }

    bool colon()
    {
        skipBlanks();
        if (!take(':'))
            return false;
        skipBlanks();
        return true;
    }

    bool hex4(std::uint32_t& unit)
    {
        // `at_` never passes the end, so the subtraction cannot wrap. With four bytes known to be
        // there, the loop needs no bounds check.
        if (text_.size() - at_ < 4)
            return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            std::uint32_t d = 0;
            if (c >= '0' && c <= '9')
                d = static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                d = static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                d = static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return false;
            // "00e9" builds up to 14 * 16 + 9 = 233.
            unit = unit * 16 + d;
        }
        return true;
    }

    static bool append(ShortString& s, std::size_t room, char c)
    {
        if (s.size >= room)
            return false;
        s.bytes[s.size++] = c;
        return true;
    }

    // Encodes one code point as one to four UTF-8 bytes. Each byte counts against the room: U+00E9
    // becomes C3 A9 and uses two. If the room runs out halfway, the bytes already added stay, and
    // the caller gives up the whole string.
    static bool appendCodePoint(ShortString& s, std::size_t room, std::uint32_t cp)
    {
        if (cp < 0x80)
            return append(s, room, static_cast<char>(cp));
        if (cp < 0x800)
            return append(s, room, static_cast<char>(0xC0 | (cp >> 6)))
                   && append(s, room, static_cast<char>(0x80 | (cp & 0x3F)));
        if (cp < 0x10000)
            return append(s, room, static_cast<char>(0xE0 | (cp >> 12)))
                   && append(s, room, static_cast<char>(0x80 | ((cp >> 6) & 0x3F)))
                   && append(s, room, static_cast<char>(0x80 | (cp & 0x3F)));
        return append(s, room, static_cast<char>(0xF0 | (cp >> 18)))
               && append(s, room, static_cast<char>(0x80 | ((cp >> 12) & 0x3F)))
               && append(s, room, static_cast<char>(0x80 | ((cp >> 6) & 0x3F)))
               && append(s, room, static_cast<char>(0x80 | (cp & 0x3F)));
    }

    /** Reads a JSON string of at most `room` bytes after unescaping. */
    bool readString(ShortString& s, std::size_t room)
    {
        if (!take('"'))
            return false;
        while (more()) {
            // Unsigned, because where char is signed a UTF-8 byte of 0x80 or more would be
            // negative and fail the control character test below.
            const auto c = static_cast<unsigned char>(text_[at_++]);
            if (c == '"')
                return true;
            // JSON demands that control characters be escaped.
            if (c < 0x20)
                return false;
            if (c != '\\') {
                if (!append(s, room, static_cast<char>(c)))
                    return false;
                continue;
            }
            // A backslash as the last byte has nothing to escape.
            if (!more())
                return false;
            const char e = text_[at_++];
            char plain = 0;
            switch (e) {
            case '"': plain = '"'; break;
            case '\\': plain = '\\'; break;
            case '/': plain = '/'; break;
            case 'b': plain = '\b'; break;
            case 'f': plain = '\f'; break;
            case 'n': plain = '\n'; break;
            case 'r': plain = '\r'; break;
            case 't': plain = '\t'; break;
            case 'u': {
                std::uint32_t unit = 0;
                if (!hex4(unit))
                    return false;
                // A low surrogate is only legal as the second half of a pair.
                if (unit >= 0xDC00 && unit <= 0xDFFF)
                    return false;
                // A high surrogate must be followed at once by an escaped low one. D83D with DE00
                // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    std::uint32_t low = 0;
                    if (!take('\\') || !take('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF)
                        return false;
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                }
                if (!appendCodePoint(s, room, unit))
                    return false;
                // Goes on with the next character of the string; the code point is already stored,
                // so the append after the switch must be skipped.
                continue;
            }
            default:
                return false;
            }
            if (!append(s, room, plain))
                return false;
        }
        // The text ended before the closing quote.
        return false;
    }

    /** A JSON number token at the cursor; empty when malformed. */
    std::string_view numberToken()
    {
        // The scanner gets its own cursor over the rest of the text, so `at_` stays where it was
        // when the scan fails.
        detail::TextCursor cursor;
        cursor.data = text_.data() + at_;
        cursor.size = text_.size() - at_;
        cursor.ok = true;
        const detail::NumberToken token = detail::scanNumber(cursor);
        if (!cursor.ok || token.first == nullptr || token.length == 0)
            return {};
        // The token points into `text_`, so the pointer difference is its offset; the cursor lands
        // just behind its last character.
        at_ = static_cast<std::size_t>(token.first - text_.data()) + token.length;
        return {token.first, token.length};
    }

    /** A number written with decimal digits alone, at most `most`. */
    bool readDigits(std::uint64_t& value, std::uint64_t most)
    {
        // Turns away a minus sign before the general number scan, which is used for signed numbers
        // as well.
        if (!more() || peek() < '0' || peek() > '9')
            return false;
        const std::string_view token = numberToken();
        if (token.empty())
            return false;
        value = 0;
        for (const char c : token) {
            // The token may be any JSON number; this refuses fractions and exponents, such as 1.0
            // or 1e3, even when their value is whole.
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
            // Checked after each digit, so `value` is at most `most` before the next step. With
            // the small caps used here the multiplication cannot overflow.
            if (value > most)
                return false;
        }
        return true;
    }

    // Takes a plain JSON number, or one of three strings for the values JSON has no number for.
    // The spelling must match exactly.
    bool readNumber(double& value)
    {
        if (more() && peek() == '"') {
            ShortString s;
            if (!readString(s, 16))
                return false;
            if (s.view() == "NaN")
                value = std::numeric_limits<double>::quiet_NaN();
            else if (s.view() == "Infinity")
                value = std::numeric_limits<double>::infinity();
            else if (s.view() == "-Infinity")
                value = -std::numeric_limits<double>::infinity();
            else
                return false;
            return true;
        }
        if (!more() || (peek() != '-' && (peek() < '0' || peek() > '9')))
            return false;
        const std::string_view token = numberToken();
        return !token.empty() && detail::decimalToDouble(token.data(), token.size(), value);
    }

    // Takes a whole number written inside a string, so all 64 bits survive; a bare number is
    // refused. The room of 21 covers the longest value, -9223372036854775808, with 20 characters.
    bool readInteger(std::int64_t& value)
    {
        ShortString s;
        if (!more() || peek() != '"' || !readString(s, 21))
            return false;
        const std::string_view t = s.view();
        std::size_t i = 0;
        const bool negative = !t.empty() && t[0] == '-';
        if (negative)
            ++i;
        // Refuses an empty string, a lone minus and leading zeros such as "007", but lets a single
        // zero through.
        if (i == t.size() || (t[i] == '0' && t.size() - i > 1))
            return false;
        std::uint64_t magnitude = 0;
        // Two's complement reaches one further on the negative side, so the limit depends on the
        // sign.
        const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
        for (; i < t.size(); ++i) {
            if (t[i] < '0' || t[i] > '9')
                return false;
            const auto d = static_cast<std::uint64_t>(t[i] - '0');
            // Tests before multiplying. For the positive limit, 922337203685477580 may be followed
            // by 7 but not by 8.
            if (magnitude > (limit - d) / 10)
                return false;
            magnitude = magnitude * 10 + d;
        }
        // Negating in unsigned arithmetic also handles 2^63, which has no positive signed
        // counterpart and becomes the smallest int64 value.
        value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
        return true;
    }

    bool readArg(text::Arg& arg)
    {
        if (!take('{'))
            return false;
        // A name's index here is also its case number in the switch and its bit in `seen`. Adding
        // or moving one means changing the array size, the loop bound, the cases and the final
        // mask together.
        static constexpr std::string_view kNames[9] = {"kind",   "unit",    "precision", "sign",    "bound",
                                                       "termId", "number", "integer",   "userText"};
        std::uint32_t seen = 0;
        do {
            skipBlanks();
            ShortString name;
            if (!readString(name, kNameBytes) || !colon())
                return false;
            int which = -1;
            for (int i = 0; i < 9; ++i)
                if (name.view() == kNames[i])
                    which = i;
            // The sign test must come first, since shifting by -1 is undefined. The bit test
            // refuses a member given twice.
            if (which < 0 || (seen & (1u << which)))
                return false;
            seen |= 1u << which;
            std::uint64_t digits = 0;
            // Each cap below is checked before its cast, so a number above it never reaches the
            // enum or narrow field.
            switch (which) {
            case 0:
                if (!readDigits(digits, 5))
                    return false;
                arg.kind = static_cast<text::ArgKind>(digits);
                break;
            case 1:
                if (!readDigits(digits, 11))
                    return false;
                arg.unit = static_cast<text::Unit>(digits);
                break;
            case 2:
                if (!readDigits(digits, 9))
                    return false;
                arg.digits = static_cast<std::uint8_t>(digits);
                break;
            case 3:
                if (!readDigits(digits, 1))
                    return false;
                arg.sign = static_cast<text::Sign>(digits);
                break;
            case 4:
                if (!readDigits(digits, 2))
                    return false;
                arg.bound = static_cast<text::Bound>(digits);
                break;
            case 5:
                if (!readDigits(digits, 65535))
                    return false;
                arg.termId = static_cast<text::Term>(digits);
                break;
            case 6:
                if (!readNumber(arg.number))
                    return false;
                break;
            case 7:
                if (!readInteger(arg.integer))
                    return false;
                break;
            default: {
                ShortString user;
                // With no room at all, only the empty string reads; any content fails on its first
                // byte, and nothing is stored in `arg`.
                if (!readString(user, 0))
                    return false;
                break;
            }
            }
            skipBlanks();
        } while (take(','));
        // 0x1FF is nine set bits: every member must have been there, even those the kind has no
        // use for.
        if (!take('}') || seen != 0x1FF)
            return false;
        // Checked only now because `kind` may come after `termId`. For the other kinds, the term
        // id need not name a known term.
        return arg.kind != text::ArgKind::term || arg.termId < text::detail::kTermCount;
    }

    bool readArgs(text::Fact& fact)
    {
        if (!take('['))
            return false;
        skipBlanks();
        // An empty list is valid and leaves the count as it was.
        if (take(']'))
            return true;
        do {
            skipBlanks();
            // Checked before the next argument is read, so the slot index stays inside the array;
            // one argument too many fails the whole fact.
            if (fact.count == text::Fact::kSlots)
                return false;
            if (!readArg(fact.args[fact.count]))
                return false;
            // Counts an argument only once it has been read completely.
            ++fact.count;
            skipBlanks();
        } while (take(','));
        return take(']');
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

} // namespace

KitText Kit::text(std::string_view json, text::Lang lang, std::span<char> out)
{
    if (detail::floatingPointEnvironmentUnfit())
        return {KitStatus::environment, 0};
    // The cast to an unsigned type makes a negative language number huge, so one comparison covers
    // both ends.
    if (static_cast<std::size_t>(lang) >= text::kLangCount)
        return {KitStatus::invalid, 0};
    text::Fact fact;
    fact.id = 1;
    FactReader reader(json);
    // The order matters: the id is looked up only after a full read, and completeness is judged
    // only for an id that has a key.
    if (!reader.read(fact) || text::Text::key(fact.id).empty() || !text::Text::complete(fact))
        return {KitStatus::invalid, 0};
    // Measuring first means a short buffer is left unwritten. The size returned with `tooSmall`
    // tells the caller how much room to bring, so an empty span can be used to ask for it.
    const std::size_t size = text::Text::size(fact, lang);
    if (out.size() < size)
        return {KitStatus::tooSmall, size};
    return {KitStatus::ok, text::Text::write(fact, lang, out)};
}

} // namespace korvane::session
