/*
 * Spells values and whole lines of TOML into a sink. The line functions are built from three small
 * key and tail helpers plus one value writer, and each ends its own line, so calls can follow one
 * another freely. No state is kept beyond the sink's position, so equal arguments put equal bytes
 * when counting and when writing.
 */
#include "core/exchange/TomlText.h"

#include "core/numbers/ShortestChars.h"
#include "core/numbers/StorageOverflow.h"
#include "core/toml/Decimal.h"

#include <charconv>

namespace korvane::session::detail {

void tomlString(TextSink& sink, std::string_view bytes)
{
    static constexpr char kHex[] = "0123456789abcdef";
    sink.put('"');
    for (char c : bytes) {
        // The unsigned view matters where char is signed: bytes from 128 up would otherwise be
        // negative, fall below 32 and be escaped, breaking UTF-8 text.
        const auto b = static_cast<unsigned char>(c);
        if (b == '\\' || b == '"') {
            sink.put('\\');
            sink.put(c);
        } else if (b < 32 || b == 127) {
            sink.put("\\u00");
            sink.put(kHex[b >> 4]);
            sink.put(kHex[b & 15]);
        } else {
            sink.put(c);
        }
    }
    sink.put('"');
}

void tomlNumber(TextSink& sink, double x)
{
    // Tested on x itself, not on the printed value, so a NaN still takes the quoted form although
    // its digits are those of zero. The flag settles both the notation and the quotes.
    const bool exact = toml::Decimal::fromDouble(x).has_value();
    // Both zeros, and a NaN, print as +0.
    const double printed = (x == 0.0 || x != x) ? 0.0 : x;
    char scratch[64];
    const auto result = shortestChars(scratch, scratch + sizeof scratch, printed,
                                      exact ? std::chars_format::fixed : std::chars_format::general);
    if (result.ec != std::errc{})
        storageOverflow();
    const std::string_view digits(scratch, static_cast<std::size_t>(result.ptr - scratch));
    if (exact) {
        sink.put(digits);
    } else {
        sink.put('"');
        sink.put(digits);
        sink.put('"');
    }
}

void tomlInt(TextSink& sink, std::int32_t value)
{
    // Widened before the sign is turned: -2147483648 has no positive 32-bit counterpart, but
    // 2147483648 fits here and in the unsigned argument below.
    std::int64_t v = value;
    if (v < 0) {
        sink.put('-');
        v = -v;
    }
    tomlCount(sink, static_cast<std::uint32_t>(v));
}

void tomlCount(TextSink& sink, std::uint32_t value)
{
    // Ten places hold the largest value, 4294967295.
    char digits[10];
    int n = 0;
    // Digits come out lowest first, so 305 is stored as 5, 0, 3 and put back to front. Testing
    // after the first digit makes 0 print as "0".
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0)
        sink.put(digits[--n]);
}

void tomlSwitch(TextSink& sink, bool value)
{
    sink.put(value ? std::string_view("true") : std::string_view("false"));
}

namespace {

// Key and layer go out without quotes or escapes, so both must be valid bare TOML keys.
void layerKey(TextSink& sink, std::string_view key, std::string_view layer)
{
    sink.put(key);
    sink.put('.');
    sink.put(layer);
    sink.put(" = ");
}

// The word sits in a TOML comment, so a parser ignores it. It is put raw and must not hold a line
// feed.
void workedTail(TextSink& sink, std::string_view word)
{
    sink.put(" # ");
    sink.put(word);
    sink.put('\n');
}

void plainKey(TextSink& sink, std::string_view key)
{
    sink.put(key);
    sink.put(" = ");
}

} // namespace

void layerNumberLine(TextSink& sink, std::string_view key, std::string_view layer, double value)
{
    layerKey(sink, key, layer);
    tomlNumber(sink, value);
    sink.put('\n');
}

void layerSwitchLine(TextSink& sink, std::string_view layer, bool value)
{
    layerKey(sink, "on", layer);
    tomlSwitch(sink, value);
    sink.put('\n');
}

void layerIntLine(TextSink& sink, std::string_view key, std::string_view layer, std::int32_t value)
{
    layerKey(sink, key, layer);
    tomlInt(sink, value);
    sink.put('\n');
}

void layerStringLine(TextSink& sink, std::string_view key, std::string_view layer, std::string_view word)
{
    layerKey(sink, key, layer);
    tomlString(sink, word);
    sink.put('\n');
}

void workedCount(TextSink& sink, std::string_view key, std::uint32_t value, std::string_view word)
{
    plainKey(sink, key);
    tomlCount(sink, value);
    workedTail(sink, word);
}

void workedInt(TextSink& sink, std::string_view key, std::int32_t value, std::string_view word)
{
    plainKey(sink, key);
    tomlInt(sink, value);
    workedTail(sink, word);
}

void workedString(TextSink& sink, std::string_view key, std::string_view text, std::string_view word)
{
    plainKey(sink, key);
    tomlString(sink, text);
    workedTail(sink, word);
}

void workedSwitch(TextSink& sink, std::string_view key, bool value, std::string_view word)
{
    plainKey(sink, key);
    tomlSwitch(sink, value);
    workedTail(sink, word);
}

void workedNumber(TextSink& sink, std::string_view key, double value, std::string_view word)
{
    plainKey(sink, key);
    tomlNumber(sink, value);
    workedTail(sink, word);
}

void tableHeader(TextSink& sink, std::string_view name)
{
    // Lines end with their own line feed, so this one leaves an empty line above the header.
    sink.put("\n[");
    sink.put(name);
    sink.put("]\n");
}

} // namespace korvane::session::detail
