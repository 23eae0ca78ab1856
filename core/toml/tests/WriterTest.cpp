/*
 * Checks the writer against exact expected texts, against tables it must refuse, at the length
 * limit, and by parsing its output again. The helpers build tables directly, so a test can hold
 * values the parser would never produce. A Writer gathers text and a failure flag, while
 * writeDocument returns just the text, empty on failure, and measureCanonical must agree with
 * both.
 */
#include "core/toml/Parser.h"
#include "core/toml/Writer.h"

#include <gtest/gtest.h>

#include <string>

using namespace korvane::toml;

namespace {

Table inlineTable()
{
    Table t;
    t.inlineFlag = true;
    return t;
}

// Entries keep the order given, which is the order they are written in. A repeated key would be
// dropped silently, since the result of insert is not looked at.
Table with(std::initializer_list<std::pair<const char*, Value>> entries, bool isInline = false)
{
    Table t;
    t.inlineFlag = isInline;
    for (const auto& [key, value] : entries)
        t.insert(key, value);
    return t;
}

// Starts at the root, with an empty path and depth 0, and also fails the test if the writer
// refuses the table.
std::string written(const Table& t)
{
    Writer w;
    writeTable(w, t, {}, 0);
    EXPECT_FALSE(w.failed);
    return w.text;
}

} // namespace

TEST(Writer, Goldens)
{
    std::vector<Table> p;
    p.push_back(with({{"n", Value::ofInteger(1)}}));
    p.push_back(with({{"n", Value::ofInteger(2)}}));
    const Table root = with({{"b", Value::ofInteger(1)},
                             {"t", Value::ofTable(with({{"x", Value::ofString("a")}}))},
                             {"p", Value::ofTableArray(p)}});
    // A blank line separates each header from what comes before it.
    EXPECT_EQ(written(root), "b = 1\n\n[t]\nx = \"a\"\n\n[[p]]\nn = 1\n\n[[p]]\nn = 2\n");

    const Table nested = with({{"a", Value::ofTable(with({{"b", Value::ofTable(with({{"c", Value::ofInteger(1)}}))}}))}});
    // The outer table gets its own header although it holds nothing but another table.
    EXPECT_EQ(written(nested), "[a]\n\n[a.b]\nc = 1\n");

    const Table keys = with({{"a b", Value::ofInteger(1)}, {"", Value::ofInteger(2)},
                             {"a.b", Value::ofTable(with({{"q\"", Value::ofInteger(3)}}))}});
    // A key that is empty or contains a space, dot or quote must be quoted; unquoted, "a.b" would
    // read as two nested keys.
    EXPECT_EQ(written(keys), "\"a b\" = 1\n\"\" = 2\n\n[\"a.b\"]\n\"q\\\"\" = 3\n");

    const Table strings = with({{"m", Value::ofString("x\ny")},
                                {"arr", Value::ofArray({Value::ofString("x\ny")})},
                                {"in", Value::ofTable(with({{"s", Value::ofString("x\ny")}}, true))},
                                {"c", Value::ofString("\x01\x1B\x7F\t")},
                                {"q", Value::ofString("a\"b\"")}});
    // A string with a line end uses the triple-quoted form only as a direct entry of a table with
    // a header or of the root. In an array or inline table it is escaped to stay on one line. Tab
    // is written as it is, other control characters as escapes.
    EXPECT_EQ(written(strings), "m = \"\"\"\nx\ny\"\"\"\narr = [\"x\\ny\"]\nin = { s = \"x\\ny\" }\n"
                                "c = \"\\u0001\\u001B\\u007F\t\"\nq = \"a\\\"b\\\"\"\n");

    const Table values = with({{"t", Value::ofTable(with({{"a", Value::ofInteger(1)}, {"b", Value::ofInteger(2)}}, true))},
                               {"e", Value::ofTable(inlineTable())},
                               {"a", Value::ofArray({Value::ofInteger(1), Value::ofInteger(2), Value::ofInteger(3)})},
                               {"d", Value::ofDecimal({-5, 2, false})},
                               {"f", Value::ofDecimal({150, 2, false})},
                               {"g", Value::ofDecimal({5, 3, false})},
                               {"z", Value::ofDecimal({0, 1, true})},
                               {"i", Value::ofInteger(INT64_MIN)},
                               {"b", Value::ofBool(true)}});
    // Decimals are printed from their digits and scale: -5 with scale 2 needs a leading zero and
    // gives -0.05, and 150 with scale 2 keeps its last zero.
    EXPECT_EQ(written(values), "t = { a = 1, b = 2 }\ne = {}\na = [1, 2, 3]\nd = -0.05\nf = 1.50\ng = 0.005\n"
                               "z = -0.0\ni = -9223372036854775808\nb = true\n");

    const Table tables = with({{"x", Value::ofTableArray({with({{"a", Value::ofInteger(1)}}, true),
                                                          with({{"a", Value::ofInteger(2)}}, true)})}});
    // An array of inline tables is spread over lines instead of using [[x]] headers, so the inline
    // form survives a round trip.
    EXPECT_EQ(written(tables), "x = [\n    { a = 1 },\n    { a = 2 },\n]\n");
    const Table inArray = with({{"o", Value::ofTable(with({{"x", tables.entries()[0].value}}, true))}});
    // Inside braces the same array must fit on one line and has no trailing comma.
    EXPECT_EQ(written(inArray), "o = { x = [{ a = 1 }, { a = 2 }] }\n");
}

TEST(Writer, RefusesWhatItCannotWrite)
{
    // Each call uses a new Writer, so one failure cannot carry over into the next check.
    auto fails = [](const Table& t) {
        Writer w;
        writeTable(w, t, {}, 0);
        return w.failed;
    };
    // Would have to be written as [], which reads back as a plain array.
    EXPECT_TRUE(fails(with({{"e", Value::ofTableArray({})}})));
    EXPECT_TRUE(fails(with({{"m", Value::ofArray({Value::ofInteger(1), Value::ofBool(true)})}})));
    EXPECT_TRUE(fails(with({{"d", Value::ofDecimal({1, 10, false})}})));
    // The negative-zero flag is only valid with mantissa 0.
    EXPECT_TRUE(fails(with({{"d", Value::ofDecimal({3, 1, true})}})));
    EXPECT_TRUE(fails(with({{"s", Value::ofString("\xFF")}})));
    EXPECT_TRUE(fails(with({{"\xC3", Value::ofInteger(1)}})));
    EXPECT_TRUE(fails(with({{std::string(257, 'k').c_str(), Value::ofInteger(1)}})));
    EXPECT_TRUE(fails(with({{"s", Value::ofString(std::string(65537, 's'))}})));
    EXPECT_FALSE(fails(with({{"s", Value::ofString(std::string(65536, 's'))}})));

    // Seventeen levels of tables cannot be written; sixteen can if the deepest is empty.
    auto deep = [](int levels, bool leaf) {
        Table t;
        if (leaf)
            t.insert("v", Value::ofInteger(1));
        for (int i = 0; i < levels; ++i)
            t = with({{"k", Value::ofTable(t)}});
        return t;
    };
    EXPECT_FALSE(fails(deep(16, false)));
    // The path counts the value's own key too: sixteen k and one v make 17 parts, over the limit
    // of 16. With 15 levels the same leaf fits.
    EXPECT_TRUE(fails(deep(16, true)));
    EXPECT_FALSE(fails(deep(15, true)));
    EXPECT_EQ(writeDocument(deep(16, true)), "");
}

TEST(Writer, TextLengthAtTheBoundaryAndMeasureAgrees)
{
    // Each line is key, " = ", a quoted string and LF: key + 6 + n bytes.
    Table exact;
    std::size_t length = 0;
    for (int i = 0; length < kMaxTextBytes; ++i) {
        // Starting at 100 keeps each key at four characters, so the overhead is 10 for each entry.
        const std::string key = "k" + std::to_string(100 + i);
        const std::size_t overhead = key.size() + 6;
        // 60,000 stays below the string limit of 65,536. Seventeen full entries take 1,020,170
        // bytes, so the last gets the remaining 28,406 minus 10. The unsigned subtraction relies
        // on at least the overhead being left.
        const std::size_t n = std::min<std::size_t>(kMaxTextBytes - length - overhead, 60000);
        exact.insert(key, Value::ofString(std::string(n, 'x')));
        length += overhead + n;
    }
    ASSERT_EQ(length, kMaxTextBytes);
    Writer w;
    writeTable(w, exact, {}, 0);
    EXPECT_FALSE(w.failed);
    EXPECT_EQ(w.text.size(), kMaxTextBytes);
    const CanonicalSize m = measureCanonical(exact);
    EXPECT_FALSE(m.failed);
    EXPECT_EQ(m.bytes, kMaxTextBytes);
    EXPECT_EQ(m.count, exact.size());

    // One more short line is enough to go over, and writing and measuring must both refuse it.
    exact.insert("z", Value::ofBool(true));
    Writer over;
    writeTable(over, exact, {}, 0);
    EXPECT_TRUE(over.failed);
    EXPECT_TRUE(measureCanonical(exact).failed);
}

TEST(Writer, ReadBackEqualsWritten)
{
    const char* fixtures[] = {
        "b = 1\na = 2.50\n[t]\nx = \"a\\u0001\"\nm = \"\"\"\nline\n\"quoted\" end\"\"\"\n[[p]]\nn = 1\n[[p]]\nn = -0.0\n",
        "[a.b.c]\nd = [1, 2]\ne = []\n[a]\nf = { g = { h = true }, i = [\"x\", \"y\"] }\n",
        "x = [ {a = 1}, {b = { c = 2 }}, ]\n\"key with space\" = \"v\"\n\"\" = 0\n",
        "s = \"\"\"\n\"\"\"\nt = \"\"\"a\"\"\"\"\"\nu = \"tab\\t and \\\\ and \\r\"\n",
        "[p]\nq.r.s = 1\nq.t = 2\n[[p.list]]\nv = 1\n[[p.list]]\n[p.list.sub]\nw = 9007199254740992\n",
    };
    for (const char* text : fixtures) {
        SCOPED_TRACE(text);
        const auto first = parse(text);
        ASSERT_TRUE(first.ok) << errorKindName(first.error.kind) << " " << first.error.line << ":"
                              << first.error.column;
        const std::string out = writeDocument(first.table);
        ASSERT_FALSE(out.empty());
        const auto second = parse(out);
        ASSERT_TRUE(second.ok) << out;
        // The rewritten text can place values on other lines, so this equality must not depend on
        // positions.
        EXPECT_TRUE(second.table == first.table) << out;
        // Writing is stable: text that is already in the writer's form comes out byte for byte the
        // same.
        EXPECT_EQ(writeDocument(second.table), out);
        const CanonicalSize m = measureCanonical(first.table);
        EXPECT_EQ(m.bytes, out.size());
    }
}
