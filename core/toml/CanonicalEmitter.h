/*
 * Writes a Table as canonical TOML text, or works out the length of that text without building it,
 * with one traversal for both outputs. table() writes a table's own key/value lines, then recurses
 * into tables under [path] headers and finally into table arrays under [[path]] headers; value(),
 * inlineTable() and scalar() write what stands right of an equals sign. The item count and the
 * failure flag belong to the caller and are shared by the whole recursion. Once the flag is set
 * the traversal methods return at once, and output already produced stays, so the flag has to be
 * read before the result is used.
 */
#pragma once

#include "core/toml/Limits.h"
#include "core/toml/Table.h"
#include "core/toml/TextCheck.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace korvane::toml::detail {

/** Output of the writer: appends the text. */
struct TextOutput {
    // Not owned. size() covers the whole string, so text already in it counts towards the size
    // limit and makes header() begin with a blank line.
    std::string& text;

    std::size_t size() const { return text.size(); }
    void put(std::string_view s) { text.append(s); }
    void put(char c) { text.push_back(c); }
    void putEscapedByte(unsigned char b)
    {
        static constexpr char hex[] = "0123456789ABCDEF";
        switch (b) {
        case 0x08: text.append("\\b"); return;
        case 0x0A: text.append("\\n"); return;
        case 0x0C: text.append("\\f"); return;
        case 0x0D: text.append("\\r"); return;
        case 0x5C: text.append("\\\\"); return;
        case 0x22: text.append("\\\""); return;
        default: break;
        }
        if ((b < 0x20 && b != 0x09) || b == 0x7F) {
            text.append("\\u00");
            text.push_back(hex[b >> 4]);
            text.push_back(hex[b & 0x0F]);
            return;
        }
        text.push_back(static_cast<char>(b));
    }
};

/** Output of the canonical size check: counts what would be appended. */
struct CountingOutput {
    std::uint64_t length = 0;

    std::uint64_t size() const { return length; }
    void put(std::string_view s) { length += s.size(); }
    void put(char) { ++length; }
    void putEscapedByte(unsigned char b)
    {
        if (b == 0x08 || b == 0x0A || b == 0x0C || b == 0x0D || b == 0x5C || b == 0x22)
            length += 2;
        else if ((b < 0x20 && b != 0x09) || b == 0x7F)
            length += 6;
        else
            length += 1;
    }
};

/** A header path for the text writer: the path's text. */
struct TextPath {
    std::string text;
};

/** A header path for the size check: only its length. */
struct CountedPath {
    std::uint64_t length = 0;
};

/** The canonical writer's traversal, written once over an output that either
    appends text or counts it. */
template <class Out>
class CanonicalEmitter {
public:
    // Neither the count nor the flag is reset, so a count carried in uses up part of kMaxEntries
    // and a flag already set stops the traversal from writing.
    CanonicalEmitter(Out& out, std::uint64_t& count, bool& failed) : out_(out), count_(count), failed_(failed) {}

    static bool isBareKey(std::string_view key)
    {
        if (key.empty())
            return false;
        for (const char ch : key) {
            const auto c = static_cast<unsigned char>(ch);
            const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '_';
            if (!ok)
                return false;
        }
        return true;
    }

    template <class Sink>
    static void putKey(Sink& out, std::string_view key)
    {
        if (isBareKey(key)) {
            out.put(key);
            return;
        }
        out.put('"');
        for (const char c : key)
            out.putEscapedByte(static_cast<unsigned char>(c));
        out.put('"');
    }

    template <class Path>
    void table(const Table& t, const Path& path, std::size_t depth)
    {
        if (failed_)
            return;
        if (depth > kMaxDepth)
            return fail();
        // Plain lines have to precede the headers, since TOML assigns a key/value line to the
        // latest header above it. This loop also counts and checks the keys of entries it leaves
        // to a header, so the two loops below need not repeat that.
        for (const Entry& e : t.entries()) {
            // countItem() comes first so that the entry is counted even when the depth test
            // refuses it. A table at kMaxDepth may exist, but only without entries.
            if (!countItem() || depth == kMaxDepth || !keyOk(e.key))
                return fail();
            if (writtenUnderHeader(e.value))
                continue;
            putKey(out_, e.key);
            out_.put(" = ");
            value(e.value, depth + 1, true);
            if (failed_)
                return;
            out_.put('\n');
            if (!sizeOk())
                return fail();
        }
        if (t.empty())
            return;
        for (const Entry& e : t.entries()) {
            if (e.value.kind() != Kind::Table || e.value.table().inlineFlag)
                continue;
            const Path sub = childPath(path, e.key, depth);
            header(sub, false);
            table(e.value.table(), sub, depth + 1);
            if (failed_)
                return;
        }
        for (const Entry& e : t.entries()) {
            if (e.value.kind() != Kind::TableArray || !hasHeaderTable(e.value))
                continue;
            if (e.value.tables().empty() || e.value.tables().size() > kMaxElements)
                return fail();
            const Path sub = childPath(path, e.key, depth);
            for (const Table& element : e.value.tables()) {
                // Each element counts as an item on top of the entry counted for the array's key:
                // an array of three tables adds 1 + 3, plus the entries inside them.
                if (!countItem())
                    return fail();
                header(sub, true);
                table(element, sub, depth + 1);
                if (failed_)
                    return;
            }
        }
    }

    // multiLine is true for a value on its own key/value line and false inside an inline table,
    // where table arrays and strings are kept on one line.
    void value(const Value& v, std::size_t depth, bool multiLine)
    {
        if (failed_)
            return;
        switch (v.kind()) {
        case Kind::TableArray: {
            const auto& tables = v.tables();
            if (tables.empty() || tables.size() > kMaxElements)
                return fail();
            if (multiLine) {
                out_.put("[\n");
                for (const Table& t : tables) {
                    if (!countItem())
                        return fail();
                    out_.put("    ");
                    inlineTable(t, depth);
                    if (failed_)
                        return;
                    out_.put(",\n");
                    if (!sizeOk())
                        return fail();
                }
                out_.put(']');
            } else {
                out_.put('[');
                bool first = true;
                for (const Table& t : tables) {
                    if (!countItem())
                        return fail();
                    if (!first)
                        out_.put(", ");
                    first = false;
                    inlineTable(t, depth);
                    if (failed_)
                        return;
                    if (!sizeOk())
                        return fail();
                }
                out_.put(']');
            }
            return;
        }
        case Kind::Table: inlineTable(v.table(), depth); return;
        case Kind::Array: {
            const auto& elements = v.array();
            if (elements.size() > kMaxElements)
                return fail();
            out_.put('[');
            bool first = true;
            for (const Value& e : elements) {
                // For an empty array the loop does not run, so front() is not touched and the
                // result is []. Nested arrays and tables can pass this test but end in the default
                // case of scalar(), which fails.
                if (e.kind() != elements.front().kind())
                    return fail();
                if (!first)
                    out_.put(", ");
                first = false;
                scalar(e, false);
                if (failed_)
                    return;
            }
            out_.put(']');
            return;
        }
        default: scalar(v, multiLine); return;
        }
    }

    template <class Path>
    void header(const Path& path, bool isArray)
    {
        if (failed_)
            return;
        if (out_.size() != 0)
            out_.put('\n');
        out_.put(isArray ? "[[" : "[");
        putPath(path);
        out_.put(isArray ? "]]\n" : "]\n");
        if (!sizeOk())
            fail();
    }

    void inlineTable(const Table& t, std::size_t depth)
    {
        if (failed_)
            return;
        if (depth > kMaxDepth)
            return fail();
        if (t.empty()) {
            out_.put("{}");
            return;
        }
        out_.put("{ ");
        // An empty table was still accepted at this depth. Here the first entry is counted before
        // failing, just as table() counts an entry before its depth test.
        if (depth == kMaxDepth) {
            countItem();
            return fail();
        }
        bool first = true;
        for (const Entry& e : t.entries()) {
            if (!countItem() || !keyOk(e.key))
                return fail();
            if (!first)
                out_.put(", ");
            first = false;
            putKey(out_, e.key);
            out_.put(" = ");
            value(e.value, depth + 1, false);
            if (failed_)
                return;
            if (!sizeOk())
                return fail();
        }
        out_.put(" }");
    }

    void scalar(const Value& v, bool multiLine)
    {
        if (failed_)
            return;
        switch (v.kind()) {
        case Kind::Bool: out_.put(v.boolean() ? "true" : "false"); break;
        case Kind::Integer: {
            const std::int64_t n = v.integer();
            // Negating in unsigned arithmetic avoids overflow for the smallest int64: -2^63 gives
            // magnitude 2^63, which has no positive int64 counterpart.
            std::uint64_t magnitude = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
            if (n < 0)
                out_.put('-');
            putDigits(magnitude, 0);
            break;
        }
        case Kind::Decimal: {
            const Decimal& d = v.decimal();
            if (!d.valid())
                return fail();
            // The sign is written on its own because the integer part can be zero: mantissa -5
            // with scale 2 has magnitude 5 and power 100, so 5 / 100 gives 0, 5 % 100 gives 5
            // padded to 05, and the text is -0.05.
            if (d.mantissa < 0 || d.negativeZero)
                out_.put('-');
            const std::uint64_t magnitude =
                d.mantissa < 0 ? 0 - static_cast<std::uint64_t>(d.mantissa) : static_cast<std::uint64_t>(d.mantissa);
            std::uint64_t power = 1;
            for (std::uint8_t i = 0; i < d.scale; ++i)
                power *= 10;
            putDigits(magnitude / power, 0);
            out_.put('.');
            putDigits(magnitude % power, d.scale);
            break;
        }
        case Kind::String: {
            const std::string& s = v.string();
            if (s.size() > kMaxStringBytes || !isValidUtf8(s))
                return fail();
            if (multiLine && s.find('\n') != std::string::npos) {
                // A TOML reader drops the newline directly after the opening quotes, so a newline
                // at the start of the string itself survives.
                out_.put("\"\"\"\n");
                for (std::size_t i = 0; i < s.size(); ++i) {
                    const auto b = static_cast<unsigned char>(s[i]);
                    // A quote stays raw only when a character other than a quote follows it. Two
                    // raw quotes are therefore never adjacent, and neither a run inside the string
                    // nor its last quote can be read as part of the closing delimiter: a""b gives
                    // a\""b.
                    if (b == '\n' || (b == '"' && i + 1 < s.size() && s[i + 1] != '"'))
                        out_.put(static_cast<char>(b));
                    else
                        out_.putEscapedByte(b);
                }
                out_.put("\"\"\"");
            } else {
                out_.put('"');
                for (const char c : s)
                    out_.putEscapedByte(static_cast<unsigned char>(c));
                out_.put('"');
            }
            break;
        }
        default: return fail();
        }
        if (!sizeOk())
            fail();
    }

private:
    void fail() { failed_ = true; }
    // Increments before comparing, so item number kMaxEntries passes and the next one fails.
    bool countItem() { return ++count_ <= kMaxEntries; }
    bool sizeOk() const { return out_.size() <= kMaxTextBytes; }
    static bool keyOk(std::string_view key) { return key.size() <= kMaxKeyBytes && isValidUtf8(key); }

    // Tables without the inline flag and arrays holding such tables are
    // written under headers, after the key/value lines.
    static bool hasHeaderTable(const Value& v)
    {
        // An empty array is left to the header pass of table(), which refuses it.
        if (v.tables().empty())
            return true;
        // One element without the inline flag moves the whole array under [[ ]] headers, its
        // inline elements included.
        for (const Table& t : v.tables())
            if (!t.inlineFlag)
                return true;
        return false;
    }
    static bool writtenUnderHeader(const Value& v)
    {
        if (v.kind() == Kind::Table)
            return !v.table().inlineFlag;
        if (v.kind() == Kind::TableArray)
            return hasHeaderTable(v);
        return false;
    }

    // Digits of n, padded with zeros to at least `width` digits.
    void putDigits(std::uint64_t n, std::size_t width)
    {
        // 24 characters hold the 20 digits of the largest uint64, and the widths passed in are at
        // most 9. Digits come lowest first, so padding is appended and the reversal brings it to
        // the front: 5 with width 2 is stored as 5, 0 and written as 05.
        char buffer[24];
        std::size_t length = 0;
        do {
            buffer[length++] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n != 0);
        while (length < width)
            buffer[length++] = '0';
        char ordered[24];
        for (std::size_t i = 0; i < length; ++i)
            ordered[i] = buffer[length - 1 - i];
        out_.put(std::string_view(ordered, length));
    }

    TextPath childPath(const TextPath& parent, std::string_view key, std::size_t depth)
    {
        TextPath p;
        // The root's path contributes nothing, so the dot appears only below it: key b under a at
        // depth 1 gives a.b.
        if (depth > 0) {
            p.text = parent.text;
            p.text.push_back('.');
        }
        std::string keyText;
        TextOutput keyOut{keyText};
        putKey(keyOut, key);
        p.text += keyText;
        return p;
    }
    CountedPath childPath(const CountedPath& parent, std::string_view key, std::size_t depth)
    {
        CountingOutput keyOut;
        putKey(keyOut, key);
        // Must equal the length of the text the other overload builds: under parent a, key b gives
        // 1 + 1 + 1 = 3, the length of a.b.
        return CountedPath{(depth > 0 ? parent.length + 1 : 0) + keyOut.length};
    }
    void putPath(const TextPath& path) { out_.put(path.text); }
    // Only instantiated with the counting output.
    void putPath(const CountedPath& path) { out_.length += path.length; }

    Out& out_;
    std::uint64_t& count_;
    bool& failed_;
};

} // namespace korvane::toml::detail
