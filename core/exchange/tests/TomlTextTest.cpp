/*
 * Checks the writers that put numbers, strings, lines and device tables into a TextSink as TOML.
 * The tests reach them through written, which runs a writer once to count and once to fill a
 * buffer of that size. Random doubles are also read back, by the TOML parser when bare and by
 * decimalToDouble when quoted, to show that they survive their text bit for bit.
 */
#include "core/exchange/TomlText.h"

#include "core/numbers/NumberScan.h"
#include "core/toml/Decimal.h"
#include "core/toml/Parser.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace korvane::session::detail {
namespace {

/** Runs a writer counting, then writing, and checks that both passes agree. */
template <class F>
std::string written(F&& write)
{
    TextSink counter;
    write(counter);
    // The filler 0xff never occurs in UTF-8, so a position the second pass skipped would show up
    // in the comparison with the expected text.
    std::string text(counter.position, '\xff');
    TextSink writer{text.data(), 0};
    write(writer);
    EXPECT_EQ(writer.position, counter.position);
    return text;
}

std::string numberText(double x)
{
    return written([x](TextSink& s) { tomlNumber(s, x); });
}

TEST(TomlText, NumbersAreBareWhenExactWithNineDecimalsAtMostElseQuotedShortest)
{
    struct Case {
        double value;
        const char* text;
    };
    // The limit lies between 0.123456789, whose nine decimals stay bare, and 0.1234567891, whose
    // tenth makes it quoted. Size matters as well: 2e15 is whole but quoted. Negative zero loses
    // its sign, and NaN becomes a quoted 0.
    const Case cases[] = {
        {0.1, "0.1"},
        {3.0, "3"},
        {-2.5, "-2.5"},
        {-0.0, "0"},
        {0.0, "0"},
        {1e-7, "0.0000001"},
        {123456789.123, "123456789.123"},
        {0.123456789, "0.123456789"},
        {0.1234567891, "\"0.1234567891\""},
        {1.0 / 3.0, "\"0.3333333333333333\""},
        {1e-10, "\"1e-10\""},
        {2e15, "\"2e+15\""},
        {-12.5, "-12.5"},
        {std::nan(""), "\"0\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(numberText(c.value), c.text) << c.value;
}

/** Reads a number text back the way the project reader does: a bare text as a TOML number, a
    quoted one through the exact conversion. */
bool readBack(const std::string& text, double& out)
{
    // Drops the two quotes and converts what is between them, so "1e-10" is read from its five
    // inner characters.
    if (!text.empty() && text.front() == '"') {
        const std::string inner = text.substr(1, text.size() - 2);
        return decimalToDouble(inner.data(), inner.size(), out);
    }
    const toml::ParseResult parsed = toml::parse("x = " + text);
    if (!parsed.ok)
        return false;
    const toml::Value& v = parsed.table.find("x")->value;
    // A bare whole number such as 3 parses as a TOML integer, not a decimal, and has to be widened
    // here.
    if (v.kind() == toml::Kind::Integer) {
        out = static_cast<double>(v.integer());
        return true;
    }
    if (v.kind() != toml::Kind::Decimal)
        return false;
    out = v.decimal().toDouble();
    return true;
}

TEST(TomlText, RandomDoublesTravelThroughTheirTextWithoutLoss)
{
    // The fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937_64 random(20261219);
    std::vector<double> values = {std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                                  9007199254740992.0, 900719925474099.2, 1e21, 1e-5, 0.00001234, 5e-324};
    for (int i = 0; i < 4000; ++i) {
        // Random bits reach all magnitudes, but also infinities and NaN. Those are left out,
        // because NaN is written as 0 and could not come back.
        double x = std::bit_cast<double>(random());
        if (std::isfinite(x))
            values.push_back(x);
        // Short decimals of every size, which take the bare path.
        const auto mantissa = static_cast<std::int64_t>(random() % 2000000001) - 1000000000;
        // The mantissa runs from -1000000000 to 1000000000 and is divided by 10^0 to 10^9, so
        // 123456789 over 10^9 gives 0.123456789, with nine decimals at most.
        values.push_back(static_cast<double>(mantissa) / std::pow(10.0, static_cast<double>(random() % 10)));
    }
    int bare = 0;
    for (double x : values) {
        const std::string text = numberText(x);
        double back = 1.0;
        ASSERT_TRUE(readBack(text, back)) << text;
        // Comparing bits is stricter than ==: adding -0.0 to the values would fail here, since its
        // text is 0.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(x)) << text;
        bare += text.front() != '"';
    }
    // Shows that the bare path is really exercised: a writer that quoted everything would still
    // pass the round trip above.
    EXPECT_GT(bare, 3000);
}

TEST(TomlText, StringsEscapeQuotesBackslashesAndControlBytesAndPassUtf8)
{
    // The literal is split after \x7f because the e would otherwise be read as another hex digit.
    EXPECT_EQ(written([](TextSink& s) { tomlString(s, "a\"b\\c\td\x7f" "e"); }), "\"a\\\"b\\\\c\\u0009d\\u007fe\"");
    // The explicit length keeps the leading NUL, which would end a plain C string at once.
    EXPECT_EQ(written([](TextSink& s) { tomlString(s, std::string_view("\0\x1f", 2)); }), "\"\\u0000\\u001f\"");
    EXPECT_EQ(written([](TextSink& s) { tomlString(s, "Mötley Crüe ♪"); }), "\"Mötley Crüe ♪\"");
    EXPECT_EQ(written([](TextSink& s) { tomlString(s, ""); }), "\"\"");
}

TEST(TomlText, LineShapes)
{
    EXPECT_EQ(written([](TextSink& s) { layerIntLine(s, "slope", "hand", -1); }), "slope.hand = -1\n");
    // The smallest 32-bit integer is spelled as a subtraction because 2147483648 does not fit an
    // int before the minus applies.
    EXPECT_EQ(written([](TextSink& s) { layerIntLine(s, "slope", "machine", -2147483647 - 1); }),
              "slope.machine = -2147483648\n");
    EXPECT_EQ(written([](TextSink& s) { layerSwitchLine(s, "machine", false); }), "on.machine = false\n");
    EXPECT_EQ(written([](TextSink& s) { layerNumberLine(s, "fq", "hand", 31.5); }), "fq.hand = 31.5\n");
    EXPECT_EQ(written([](TextSink& s) { workedCount(s, "passes", 4294967295u, "machine"); }),
              "passes = 4294967295 # machine\n");
    EXPECT_EQ(written([](TextSink& s) { workedInt(s, "bits", 0, "target"); }), "bits = 0 # target\n");
    EXPECT_EQ(written([](TextSink& s) { workedString(s, "type", "tube", "default"); }),
              "type = \"tube\" # default\n");
    EXPECT_EQ(written([](TextSink& s) { workedSwitch(s, "on", true, "hand"); }), "on = true # hand\n");
    EXPECT_EQ(written([](TextSink& s) { workedNumber(s, "mix", 1.0 / 3.0, "hand"); }),
              "mix = \"0.3333333333333333\" # hand\n");
}

TEST(TomlText, ADeviceTableOpensOnceAndOnlyWhenWrittenTo)
{
    EXPECT_EQ(written([](TextSink& s) {
                  bool opened = false;
                  // Both tables share the opened flag. The first is never opened and leaves no
                  // trace, while the second writes its header on the first open() and nothing on
                  // the next.
                  DeviceTable quiet{opened, s, "tilt"};
                  (void)quiet;
                  DeviceTable table{opened, s, "glue"};
                  layerSwitchLine(table.open(), "hand", true);
                  layerNumberLine(table.open(), "mix", "hand", 0.5);
              }),
              "\n[glue]\non.hand = true\nmix.hand = 0.5\n");
}

} // namespace
} // namespace korvane::session::detail
