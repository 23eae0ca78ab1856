/*
 * Reads the maker's update reply and holds the rules for the texts it carries. FlatReader goes
 * through the body once as strict JSON and fills a map, then readMakerReply checks the members by
 * name and kind and copies them out. The string reader, isWellFormedUtf8 and cleanNotes share
 * decodeUtf8, so they agree on what is malformed. readMakerReply hands on url and notes without
 * applying passesReleasePageRule or cleanNotes; those are separate steps for its caller.
 */
#include "appkit/update/MakerReply.h"

#include "appkit/update/Versions.h"

#include <cctype>
#include <map>

namespace korvane::appkit::update
{

namespace
{

// This is 2^53 - 1: up to here a double holds every whole number exactly. It has 16 digits, which
// sets the length limit in readNumber.
constexpr long long kLargestExactInteger = 9007199254740991LL;

/** Decodes one UTF-8 sequence at i; the code point, or -1 when malformed. Advances i. */
long decodeUtf8 (std::string_view bytes, size_t& i)
{
    const auto byte = [&] (size_t at) { return static_cast<unsigned char> (bytes[at]); };
    // There is no bounds check here, so callers must pass an i below the size.
    const unsigned char lead = byte (i);

    if (lead < 0x80)
    {
        ++i;
        return lead;
    }

    int length = 0;
    long point = 0;
    // The smallest point that needs this many bytes; a lower result is an overlong form.
    long least = 0;

    // 0x80 to 0xbf are continuation bytes, and 0xc0 and 0xc1 could only start overlong forms, so
    // none of them counts as a lead.
    if (lead >= 0xc2 && lead <= 0xdf)
    {
        length = 2;
        point = lead & 0x1f;
        least = 0x80;
    }
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        length = 3;
        point = lead & 0x0f;
        least = 0x800;
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        length = 4;
        point = lead & 0x07;
        least = 0x10000;
    }
    else
    {
        return -1;
    }

    // A sequence cut off by the end is malformed. On this and every other failure i stays at the
    // lead byte.
    if (i + static_cast<size_t> (length) > bytes.size())
        return -1;

    for (int k = 1; k < length; ++k)
    {
        const auto next = byte (i + static_cast<size_t> (k));

        if ((next & 0xc0) != 0x80)
            return -1;

        // Each byte adds six bits: e2 82 ac goes from 0x2 to 0x82 to 0x20ac, the euro sign.
        point = (point << 6) | (next & 0x3f);
    }

    // The lead byte alone does not rule these out: e0 80 80 gives 0, ed a0 80 gives the surrogate
    // 0xd800 and f4 90 80 80 gives 0x110000.
    if (point < least || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff))
        return -1;

    i += static_cast<size_t> (length);
    return point;
}

// The reverse of decodeUtf8, but without checks: the caller must not pass a surrogate or a point
// past 0x10ffff. For example, 0xe9 becomes c3 a9.
void appendUtf8 (std::string& out, long point)
{
    if (point < 0x80)
    {
        out.push_back (static_cast<char> (point));
    }
    else if (point < 0x800)
    {
        out.push_back (static_cast<char> (0xc0 | (point >> 6)));
        out.push_back (static_cast<char> (0x80 | (point & 0x3f)));
    }
    else if (point < 0x10000)
    {
        out.push_back (static_cast<char> (0xe0 | (point >> 12)));
        out.push_back (static_cast<char> (0x80 | ((point >> 6) & 0x3f)));
        out.push_back (static_cast<char> (0x80 | (point & 0x3f)));
    }
    else
    {
        out.push_back (static_cast<char> (0xf0 | (point >> 18)));
        out.push_back (static_cast<char> (0x80 | ((point >> 12) & 0x3f)));
        out.push_back (static_cast<char> (0x80 | ((point >> 6) & 0x3f)));
        out.push_back (static_cast<char> (0x80 | (point & 0x3f)));
    }
}

/** One pass over a flat JSON object; every method gives false to refuse the reply. */
class FlatReader
{
public:
    enum class Kind
    {
        string,
        integer,
        number,
        boolean,
        null
    };

    // Only the field that belongs to the kind has a meaning; the others keep their defaults.
    struct Value
    {
        Kind kind = Kind::null;
        std::string text;
        long long integer = 0;
        bool boolean = false;
    };

    // Keeps a view and no copy, so the body must outlive the reader.
    explicit FlatReader (std::string_view body) : b (body) {}

    // Expects an empty map, because the member limit is counted on it. After false the map may
    // still hold the members read up to that point. A reader is good for one call, as i is not set
    // back.
    bool read (std::map<std::string, Value>& members)
    {
        skipBlanks();

        if (! take ('{'))
            return false;

        skipBlanks();

        if (! take ('}'))
        {
            for (;;)
            {
                skipBlanks();

                // Tested before a member is read, so 32 members pass and the start of a 33rd
                // refuses the reply.
                if (members.size() == 32)
                    return false;

                std::string name;
                Value value;

                if (! readString (name))
                    return false;

                skipBlanks();

                if (! take (':'))
                    return false;

                skipBlanks();

                // emplace reports false when the name is already there, so a repeated member
                // refuses the reply and neither value silently wins.
                if (! readValue (value) || ! members.emplace (std::move (name), std::move (value)).second)
                    return false;

                skipBlanks();

                // A name must follow the comma, so {"a":1,} fails in readString on the next pass.
                if (take (','))
                    continue;

                if (take ('}'))
                    break;

                return false;
            }
        }

        skipBlanks();
        // Anything but blanks after the closing brace refuses the reply.
        return i == b.size();
    }

private:
    bool at (char c) const { return i < b.size() && b[i] == c; }

    bool take (char c)
    {
        if (! at (c))
            return false;

        ++i;
        return true;
    }

    void skipBlanks()
    {
        while (i < b.size() && (b[i] == ' ' || b[i] == '\t' || b[i] == '\n' || b[i] == '\r'))
            ++i;
    }

    // Reads four digits in either case: 20ac gives 8364. After a bad digit i has already moved on,
    // which does no harm because any false ends the whole read.
    bool readHex4 (long& unit)
    {
        if (i + 4 > b.size())
            return false;

        unit = 0;

        for (int k = 0; k < 4; ++k)
        {
            const char c = b[i++];
            const int digit = (c >= '0' && c <= '9')   ? c - '0'
                              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                       : -1;

            if (digit < 0)
                return false;

            unit = unit * 16 + digit;
        }

        return true;
    }

    // Appends the decoded text and leaves i behind the closing quote. Reaching the end of the body
    // without that quote gives false.
    bool readString (std::string& out)
    {
        if (! take ('"'))
            return false;

        while (i < b.size())
        {
            const auto c = static_cast<unsigned char> (b[i]);

            if (c == '"')
            {
                ++i;
                return true;
            }

            // JSON wants control characters escaped, so a raw line feed inside a string is
            // refused.
            if (c < 0x20)
                return false;

            if (c == '\\')
            {
                if (++i >= b.size())
                    return false;

                const char e = b[i++];

                switch (e)
                {
                    case '"': out.push_back ('"'); break;
                    case '\\': out.push_back ('\\'); break;
                    case '/': out.push_back ('/'); break;
                    case 'b': out.push_back ('\b'); break;
                    case 'f': out.push_back ('\f'); break;
                    case 'n': out.push_back ('\n'); break;
                    case 'r': out.push_back ('\r'); break;
                    case 't': out.push_back ('\t'); break;
                    case 'u':
                    {
                        long unit = 0;

                        if (! readHex4 (unit) || unit == 0 || (unit >= 0xdc00 && unit <= 0xdfff))
                            return false;

                        if (unit >= 0xd800 && unit <= 0xdbff)
                        {
                            long low = 0;

                            if (! (take ('\\') && take ('u') && readHex4 (low) && low >= 0xdc00 && low <= 0xdfff))
                                return false;

                            // Each half carries ten bits: d83d de00 gives 0x10000 + (0x3d << 10) +
                            // 0x200 = 0x1f600.
                            unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
                        }

                        appendUtf8 (out, unit);
                        break;
                    }
                    default: return false;
                }

                continue;
            }

            if (c >= 0x80)
            {
                // decodeUtf8 serves only as a check here and moves i; the bytes are then copied as
                // they stand.
                const size_t start = i;

                if (decodeUtf8 (b, i) < 0)
                    return false;

                out.append (b.substr (start, i - start));
                continue;
            }

            out.push_back (static_cast<char> (c));
            ++i;
        }

        return false;
    }

    bool readWord (std::string_view word)
    {
        // Near the end substr gives a shorter piece, which cannot match. "truex" does pass here,
        // but read() then finds neither a comma nor a brace.
        if (b.substr (i, word.size()) != word)
            return false;

        i += word.size();
        return true;
    }

    bool readNumber (Value& value)
    {
        const size_t start = i;
        const bool negative = take ('-');
        const auto digit = [this] { return i < b.size() && b[i] >= '0' && b[i] <= '9'; };

        if (! digit())
            return false;

        // A leading zero must stand alone before any fraction or exponent: 0 and 0.5 pass, 01 does
        // not.
        if (take ('0'))
        {
            if (digit())
                return false;
        }
        else
        {
            while (digit())
                ++i;
        }

        bool integral = true;

        if (take ('.'))
        {
            integral = false;

            if (! digit())
                return false;

            while (digit())
                ++i;
        }

        if (at ('e') || at ('E'))
        {
            integral = false;
            ++i;

            if (! take ('+'))
                take ('-');

            if (! digit())
                return false;

            while (digit())
                ++i;
        }

        // The form decides, not the value: 1.0 and 1e0 are of kind number, so neither passes as
        // the integer 1 for "schema". The value itself is not kept.
        if (! integral)
        {
            value.kind = Kind::number;
            return true;
        }

        const auto digits = b.substr (start + (negative ? 1 : 0), i - start - (negative ? 1 : 0));

        // Sixteen digits fit easily into a long long, so the sum below cannot overflow before it
        // is compared with the limit.
        if (digits.size() > 16)
            return false;

        long long magnitude = 0;

        for (const char d : digits)
            magnitude = magnitude * 10 + (d - '0');

        if (magnitude > kLargestExactInteger)
            return false;

        value.kind = Kind::integer;
        value.integer = negative ? -magnitude : magnitude;
        return true;
    }

    bool readValue (Value& value)
    {
        if (at ('"'))
        {
            value.kind = Kind::string;
            return readString (value.text);
        }

        if (at ('t') || at ('f'))
        {
            value.kind = Kind::boolean;
            value.boolean = at ('t');
            return readWord (value.boolean ? "true" : "false");
        }

        if (at ('n'))
        {
            value.kind = Kind::null;
            return readWord ("null");
        }

        // Nested objects and arrays land here as well and fail at the first digit test, which is
        // how nesting is refused.
        return readNumber (value);
    }

    std::string_view b;
    size_t i = 0;
};

// Blanks, quotes, backslashes, angle brackets and all bytes from 0x80 up lie outside this set.
bool isUrlCharacter (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || std::string_view ("#%&+,-./:=?@_~").find (c) != std::string_view::npos;
}

// Covers delete and the C1 controls, the zero-width space, direction marks, embeddings and
// isolates, the line and paragraph separators, the byte order mark and the tag characters. The
// joiners 0x200c and 0x200d are kept, since some scripts and emoji need them.
bool dropped (juce::juce_wchar c)
{
    return c == 0x7f || (c >= 0x80 && c <= 0x9f) || c == 0x061c || c == 0x200b || c == 0x200e || c == 0x200f
           || (c >= 0x2028 && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || c == 0xfeff
           || (c >= 0xe0000 && c <= 0xe007f);
}

} // namespace

bool isWellFormedUtf8 (std::string_view bytes)
{
    // The loop has no step of its own because decodeUtf8 moves i.
    for (size_t i = 0; i < bytes.size();)
        if (decodeUtf8 (bytes, i) < 0)
            return false;

    return true;
}

std::optional<MakerReply> readMakerReply (std::string_view body)
{
    if (body.find ('\0') != std::string_view::npos)
        return std::nullopt;

    std::map<std::string, FlatReader::Value> members;

    if (! FlatReader (body).read (members))
        return std::nullopt;

    using Kind = FlatReader::Kind;
    // The pointer looks into members and stays valid because the map is not changed any more.
    const auto member = [&] (const char* name) -> const FlatReader::Value* {
        const auto found = members.find (name);
        return found == members.end() ? nullptr : &found->second;
    };

    const auto* schema = member ("schema");
    const auto* latest = member ("latest");
    const auto* outdated = member ("outdated");
    const auto* notes = member ("notes");
    const auto* url = member ("url");

    if (schema == nullptr || schema->kind != Kind::integer || schema->integer != 1)
        return std::nullopt;

    if (latest == nullptr || latest->kind != Kind::string || ! parseStrictVersion (latest->text))
        return std::nullopt;

    // Only presence and kind are checked; the value does not go into the MakerReply.
    if (outdated == nullptr || outdated->kind != Kind::boolean)
        return std::nullopt;

    if (notes != nullptr && notes->kind != Kind::string && notes->kind != Kind::null)
        return std::nullopt;

    MakerReply reply;
    reply.latest = latest->text;

    if (notes != nullptr && notes->kind == Kind::string)
        reply.notes = notes->text;

    // Unlike "notes", a "url" of another kind does not refuse the reply; it is left unset as if it
    // were absent.
    if (url != nullptr && url->kind == Kind::string)
        reply.url = url->text;

    return reply;
}

// Capitals fail, in the scheme as well as in the host. A colon or slash is not a host character,
// so a port, a path or even a closing slash fails too.
bool passesSiteRule (std::string_view site)
{
    constexpr std::string_view scheme = "https://";

    if (site.substr (0, scheme.size()) != scheme)
        return false;

    const auto host = site.substr (scheme.size());

    if (host.empty() || host.size() > 253 || host.front() == '-' || host.front() == '.' || host.back() == '.')
        return false;

    for (const char c : host)
        if (! ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
            return false;

    return true;
}

bool passesReleasePageRule (std::string_view site, std::string_view url)
{
    // The length check has to come first, because the comparison below reads url at every index of
    // site.
    if (! passesSiteRule (site) || url.size() > 2048 || url.size() < site.size() || url.substr (0, 8) != "https://")
        return false;

    for (const char c : url)
        if (! isUrlCharacter (c))
            return false;

    // The page may write its host in capitals. The cast is needed because std::tolower is
    // undefined for negative values.
    for (size_t k = 0; k < site.size(); ++k)
        if (std::tolower (static_cast<unsigned char> (url[k])) != std::tolower (static_cast<unsigned char> (site[k])))
            return false;

    // The host must end where the site ends, or a site on example.com would also accept a page on
    // example.community. A colon is not in the list, so a page with a port is refused.
    return url.size() == site.size() || url[site.size()] == '/' || url[site.size()] == '?' || url[site.size()] == '#';
}

juce::String cleanNotes (std::string_view raw)
{
    juce::String notes;
    int kept = 0;

    // Only kept characters count towards the 1000; dropped ones do not. Trimming comes last, so
    // the result can be shorter.
    for (size_t i = 0; i < raw.size() && kept < 1000;)
    {
        const long point = decodeUtf8 (raw, i);

        // Keeps the text read so far. Going on is not possible, since i stays put on a malformed
        // sequence and the loop would never end.
        if (point < 0)
            break;

        auto c = static_cast<juce::juce_wchar> (point);

        // A carriage return before a line feed turns into a space before it.
        if (c == '\t' || c == '\r')
            c = ' ';
        else if ((c < 0x20 && c != '\n') || dropped (c))
            continue;

        notes += juce::String::charToString (c);
        ++kept;
    }

    return notes.trimCharactersAtStart (" \n").trimCharactersAtEnd (" \n");
}

} // namespace korvane::appkit::update
