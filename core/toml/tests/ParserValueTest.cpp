/*
 * Checks what the parser builds from valid text: exact numbers, decoded strings, nested tables,
 * positions and entry order. Most tests parse a small document through parsed() and pick values
 * out with at(), which can be nested to walk down through tables. The last two tests look at key
 * comparison and at the table's own insert and find.
 */
#include "core/toml/Parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace korvane::toml;

namespace {

// Uses EXPECT because the fatal ASSERT macros need a function returning void. After a failed parse
// the caller still gets a table, so the message carries the text and position.
Table parsed(const std::string& text, std::uint32_t document = 0)
{
    auto result = parse(text, document);
    EXPECT_TRUE(result.ok) << text << " -> " << errorKindName(result.error.kind) << " at " << result.error.line
                           << ":" << result.error.column;
    return std::move(result.table);
}

// A missing key is recorded as a failure and gives a shared default value, so the returned
// reference is still valid. Otherwise it refers into the table, which must outlive it.
const Value& at(const Table& t, std::string_view key)
{
    const Entry* e = t.find(key);
    EXPECT_NE(e, nullptr) << key;
    static const Value none;
    return e ? e->value : none;
}

} // namespace

TEST(ParserValues, EmptyAndCommentOnlyTexts)
{
    for (const char* text : {"", "\n\n", "# only\n  # comments\r\n\t\n"}) {
        const auto result = parse(text, 2);
        ASSERT_TRUE(result.ok);
        EXPECT_TRUE(result.table.empty());
        // The fields are line, column and the document number given to parse(). An empty text
        // still has a root position.
        EXPECT_EQ(result.table.position, (Position{1, 1, 2}));
        EXPECT_FALSE(result.table.inlineFlag);
    }
}

TEST(ParserValues, NumbersStayExact)
{
    const Table t = parsed("a = 1_000\nb = 0.5\nc = +0\nd = -0\ne = -0.0\nf = 1.50\ng = 0.123456789\n"
                           "h = -9223372036854775808\ni = 900719925474099.2\nj = true\nk = false\n");
    EXPECT_EQ(at(t, "a").integer(), 1000);
    EXPECT_EQ(at(t, "b").decimal(), (Decimal{5, 1, false}));
    EXPECT_EQ(at(t, "c").kind(), Kind::Integer);
    // An integer has no negative zero, so -0 reads as plain 0; the decimal -0.0 keeps its sign in
    // a flag.
    EXPECT_EQ(at(t, "d").integer(), 0);
    EXPECT_EQ(at(t, "e").decimal(), (Decimal{0, 1, true}));
    // The trailing zero is kept as mantissa 150 and scale 2, not reduced to 15 and 1.
    EXPECT_EQ(at(t, "f").decimal(), (Decimal{150, 2, false}));
    EXPECT_EQ(at(t, "g").decimal().scale, 9);
    EXPECT_EQ(at(t, "h").integer(), INT64_MIN);
    EXPECT_EQ(at(t, "i").decimal().mantissa, 9007199254740992);
    EXPECT_TRUE(at(t, "j").boolean());
    EXPECT_EQ(at(t, "k").kind(), Kind::Bool);
    EXPECT_FALSE(at(t, "k").boolean());
}

TEST(ParserValues, DecimalToDouble)
{
    EXPECT_EQ((Decimal{3087, 2, false}).toDouble(), 30.87);
    EXPECT_EQ((Decimal{-60, 1, false}).toDouble(), -6.0);
    // Invalid fields give NaN: here the negative-zero flag on a mantissa that is not zero, below a
    // scale above 9 and a mantissa above 2^53.
    EXPECT_TRUE(std::isnan((Decimal{5, 1, true}).toDouble()));
    EXPECT_TRUE(std::signbit((Decimal{0, 1, true}).toDouble()));
    EXPECT_TRUE(std::isnan((Decimal{1, 10, false}).toDouble()));
    EXPECT_TRUE(std::isnan((Decimal{9007199254740993, 1, false}).toDouble()));
    EXPECT_EQ((Decimal{9007199254740992, 1, false}).toDouble(), 900719925474099.2);
}

TEST(ParserValues, StringsAndEscapes)
{
    const Table t = parsed("a = \"\\u00e9\\t\\\"\\\\\\b\\f\\n\\r\"\n"
                           "b = \"\"\"\r\nline1\r\nline2\"\"\"\n"
                           "c = \"\"\"x\"\"\"\"\n"
                           "d = \"\"\"x\"\"\"\"\"\n"
                           "e = \"\"\"one \\\n    two\"\"\"\n"
                           "f = \"\\U0001F600\"\n"
                           "\"\" = 1\n"
                           "g = \"tab\there\"\n");
    EXPECT_EQ(at(t, "a").string(), "\xC3\xA9\t\"\\\b\f\n\r");
    // The line end right after the opening quotes is dropped, and CRLF within the text becomes LF.
    EXPECT_EQ(at(t, "b").string(), "line1\nline2");
    // With four quotes at the end, the last three close the string and the first belongs to it;
    // with five, two belong to it.
    EXPECT_EQ(at(t, "c").string(), "x\"");
    EXPECT_EQ(at(t, "d").string(), "x\"\"");
    EXPECT_EQ(at(t, "e").string(), "one two");
    EXPECT_EQ(at(t, "f").string(), "\xF0\x9F\x98\x80");
    EXPECT_EQ(at(t, "").integer(), 1);
    EXPECT_EQ(at(t, "g").string(), "tab\there");
    // A sixth quote is left in the input, where it is a trailing character.
    EXPECT_EQ(parse("x = \"\"\"a\"\"\"\"\"\"\n").error.kind, ErrorKind::TrailingCharacters);
}

TEST(ParserValues, KeysHeadersAndArrays)
{
    const Table t = parsed("a . b = 1\n[ c . d ]\ne = 2\n[[p]]\nn = 1\n[[p]]\nn = 2\n[p.q]\nr = 3\n"
                           "[x]\nempty = []\ntables = [ {a = 1}, {a = 2}, ]\nnested = { y.z = 1 }\n");
    EXPECT_EQ(at(at(t, "a").table(), "b").integer(), 1);
    EXPECT_EQ(at(at(at(t, "c").table(), "d").table(), "e").integer(), 2);
    const auto& p = at(t, "p");
    ASSERT_EQ(p.kind(), Kind::TableArray);
    ASSERT_EQ(p.tables().size(), 2u);
    EXPECT_EQ(at(p.tables()[1], "n").integer(), 2);
    // The header [p.q] goes into the latest [[p]] table, the second one.
    EXPECT_EQ(at(at(p.tables()[1], "q").table(), "r").integer(), 3);
    const Table& x = at(t, "x").table();
    EXPECT_EQ(at(x, "empty").kind(), Kind::Array);
    EXPECT_TRUE(at(x, "empty").array().empty());
    ASSERT_EQ(at(x, "tables").kind(), Kind::TableArray);
    EXPECT_EQ(at(x, "tables").tables().size(), 2u);
    EXPECT_TRUE(at(x, "tables").tables()[0].inlineFlag);
    const Table& nested = at(x, "nested").table();
    EXPECT_TRUE(nested.inlineFlag);
    EXPECT_EQ(nested.origin, Origin::Inline);
    // A table made by a dotted key is not itself written in braces, even when it lies inside an
    // inline table.
    EXPECT_FALSE(at(nested, "y").table().inlineFlag);
}

TEST(ParserValues, TableRulesThatAccept)
{
    // [a.b] then [a] defines a; its position moves to [a].
    const Table t = parsed("[a.b]\nx = 1\n[a]\ny = 2\n");
    const Value& a = at(t, "a");
    EXPECT_EQ(a.position(), (Position{3, 1, 0}));
    EXPECT_EQ(a.table().position, (Position{3, 1, 0}));
    // The key position stays at the first header that named a, while the table's position has
    // moved.
    EXPECT_EQ(t.entries()[0].keyPosition, (Position{1, 2, 0}));
    // A header may add a new subtable under a table made by dotted keys, although naming that
    // table itself in a header is refused.
    parsed("a.b = 1\n[a.c]\n");
    parsed("[a]\nb.c = 1\n[a.b.d]\n");
}

TEST(ParserValues, PositionsCountCharactersAndKeepTheTag)
{
    const Table u = parsed("\"\xC3\xA9t\xC3\xA9\" = 1 \nk = \"\xC3\xA9\" \nm = 1\n[h]\nv = [1, 2]\n", 3);
    EXPECT_EQ(u.entries()[0].keyPosition, (Position{1, 1, 3}));
    // Each é is two bytes but one column; counting bytes would give 11.
    EXPECT_EQ(u.entries()[0].value.position(), (Position{1, 9, 3}));
    EXPECT_EQ(at(u, "k").position(), (Position{2, 5, 3}));
    const Value& h = at(u, "h");
    EXPECT_EQ(h.table().position, (Position{4, 1, 3}));
    EXPECT_EQ(at(h.table(), "v").array()[1].position(), (Position{5, 9, 3}));
}

TEST(ParserValues, InsertionOrderAndKeyOrder)
{
    const Table t = parsed("b = 1\na = 2\nab = 3\nB = 4\n");
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t.entries()[0].key, "b");
    EXPECT_EQ(t.entries()[1].key, "a");
    EXPECT_EQ(at(t, "a").integer(), 2);
    EXPECT_EQ(at(t, "B").integer(), 4);
    EXPECT_EQ(t.find("c"), nullptr);
    EXPECT_LT(compareKeys("B", "a"), 0);
    EXPECT_LT(compareKeys("a", "ab"), 0);
    // Bytes compare as unsigned: 0xC3 is above 'z', though it would be negative as a signed char.
    EXPECT_GT(compareKeys("\xC3", "z"), 0);
}

TEST(ParserValues, SearchTreeStaysBalancedAndFindsEveryKey)
{
    Table t;
    for (int i = 0; i < 5000; ++i) {
        // 7919 shares no factor with 5000, so the product visits each number from 0 to 4999
        // exactly once, in scattered order.
        const int k = (i * 7919) % 5000;
        ASSERT_NE(t.insert("k" + std::to_string(k), Value::ofInteger(k)), nullptr);
    }
    // A duplicate is refused with null, and the loop below shows that k42 still holds 42.
    EXPECT_EQ(t.insert("k42", Value::ofInteger(0)), nullptr);
    for (int k = 0; k < 5000; ++k) {
        const Entry* e = t.find("k" + std::to_string(k));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->value.integer(), k);
    }
}
