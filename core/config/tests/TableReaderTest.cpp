/*
 * Checks the reader that binds TOML tables to typed values, and the tables compiled into the
 * program. The tests that collect faults parse a short text and point a TableReader at the table
 * and at a FaultList; failed reads add to that shared list, so the order of the calls is the order
 * of the expected faults. The last test compares the compiled-in targets table with a fresh parse
 * of its text.
 */
#include "core/config/Config.h"
#include "core/config/EmbeddedDocuments.h"
#include "core/config/TableReader.h"
#include "core/toml/EmbeddedTables.h"
#include "core/toml/Parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace korvane::session::config;
using namespace korvane::session::config::detail;

namespace {

korvane::toml::Table parsed(const std::string& text)
{
    auto result = korvane::toml::parse(text, 1);
    EXPECT_TRUE(result.ok) << text;
    return std::move(result.table);
}

std::vector<std::string> described(const FaultList& faults)
{
    std::vector<std::string> out;
    for (const BindFault& f : faults)
        out.push_back(std::to_string(f.kind) + " " + f.key + " " + std::to_string(f.position.line) + ":" +
                      std::to_string(f.position.column));
    return out;
}

} // namespace

TEST(TableReader, NumbersAtTheirLimits)
{
    const auto t = parsed("a = 900719925474099\nb = 900719925474100\nc = -0.0\nd = 0.1\ne = 3.0\nf = 3.0000001\n"
                          "g = -900719925474099\nh = \"1\"\n");
    FaultList faults;
    TableReader r(t, faults);
    double v = 0;
    EXPECT_TRUE(r.readNumber("a", &v));
    EXPECT_EQ(v, 900719925474099.0);
    EXPECT_FALSE(r.readNumber("b", &v));
    // Negative zero is not below a lower bound of 0.0, so it passes, and its sign must survive the
    // read.
    EXPECT_TRUE(r.readNumber("c", &v, Bounds{0.0, {}}));
    EXPECT_TRUE(std::signbit(v));
    const Bounds b{0.1, 3.0};
    EXPECT_TRUE(r.readNumber("d", &v, b));
    EXPECT_TRUE(r.readNumber("e", &v, b));
    // A marker value: the failed read below must leave the output as it was.
    v = 42;
    EXPECT_FALSE(r.readNumber("f", &v, b));
    EXPECT_EQ(v, 42.0);
    EXPECT_TRUE(r.readNumber("g", &v));
    EXPECT_FALSE(r.readNumber("h", &v));
    // With true as the last argument an absent key still returns false but adds no fault, so the
    // list below does not name it.
    EXPECT_FALSE(r.readNumber("absent", &v, {}, true));
    EXPECT_EQ(described(faults), (std::vector<std::string>{"2 b 2:5", "2 f 6:5", "1 h 8:5"}));
}

TEST(TableReader, IntegersBoolsStringsAndLists)
{
    const auto t = parsed("a = 24.0\nb = 2147483648\nc = -2147483648\nd = 1\ns = 2\nm = [\"x\", \"y\"]\nn = []\n"
                          "o = [1, 2, 3]\n");
    FaultList faults;
    TableReader r(t, faults);
    std::int32_t i = 0;
    // A whole number written with a decimal point is a wrong type for an integer, while
    // 2147483648, one past INT32_MAX, is out of range.
    EXPECT_FALSE(r.readInt("a", &i));
    EXPECT_FALSE(r.readInt("b", &i));
    EXPECT_TRUE(r.readInt("c", &i));
    EXPECT_EQ(i, INT32_MIN);
    bool flag = false;
    EXPECT_FALSE(r.readBool("d", &flag));
    std::string s;
    EXPECT_FALSE(r.readString("s", &s));
    std::vector<std::string> list{"old"};
    EXPECT_TRUE(r.readStrings("m", &list));
    EXPECT_EQ(list, (std::vector<std::string>{"x", "y"}));
    EXPECT_TRUE(r.readStrings("n", &list));
    EXPECT_TRUE(list.empty());
    list = {"kept"};
    // Only the first wrong element is reported, as o[0], and the list keeps its earlier contents.
    EXPECT_FALSE(r.readStrings("o", &list));
    EXPECT_EQ(list, (std::vector<std::string>{"kept"}));
    EXPECT_EQ(described(faults),
              (std::vector<std::string>{"1 a 1:5", "2 b 2:5", "1 d 4:5", "1 s 5:5", "1 o[0] 8:6"}));
}

TEST(TableReader, MissingKeysStandAtTheirTableAndUnknownKeysAtTheirKey)
{
    const auto t = parsed("top = 1\n\n[sec]\nzeta = 1\nalpha = 2\nknown = 3\n");
    FaultList faults;
    TableReader root(t, faults);
    std::optional<TableReader> sec = openTable(root, "sec");
    ASSERT_TRUE(sec.has_value());
    double v = 0;
    sec->readNumber("known", &v);
    sec->readNumber("needed", &v);
    sec->rejectUnread();
    // A repeated call must not report the same keys again.
    sec->rejectUnread();
    // The root reports top but not sec, which counts as read once openTable has opened it.
    root.rejectUnread();
    EXPECT_EQ(described(faults), (std::vector<std::string>{"0 sec.needed 3:1", "3 sec.zeta 4:1", "3 sec.alpha 5:1",
                                                           "3 top 1:1"}));
}

TEST(TableReader, PathsQuoteKeysThatAreNotBare)
{
    std::string path = "targets";
    const auto add = [](std::string p, std::string_view key) {
        p += ".";
        appendKey(p, key);
        return p;
    };
    EXPECT_EQ(add(path, "a b"), "targets.\"a b\"");
    EXPECT_EQ(add(path, "q\"k"), "targets.\"q\\\"k\"");
    EXPECT_EQ(add(path, ""), "targets.\"\"");
    EXPECT_EQ(add(path, "t\tab\x01\x7F\xC3\xA9"), "targets.\"t\tab\\u0001\\u007F\xC3\xA9\"");
    EXPECT_EQ(add(path, "plain-key_9"), "targets.plain-key_9");
}

TEST(TableReader, RefusalsAndDecimals)
{
    const auto t = parsed("a = 5\nlist = [\"x\", \"y\", \"x\", \"x\"]\nd = 1.50\ni = 24\nbig = 900719925474100\n");
    FaultList faults;
    TableReader r(t, faults);
    r.refuse("a", Refusal::Fixed);
    // An absent key has no value to point at, so the refusal stands at the table's own position,
    // 1:1 for the root.
    r.refuse("gone", Refusal::Fixed);
    std::vector<std::string> list;
    ASSERT_TRUE(r.readStrings("list", &list));
    // The first "x" is accepted and each later one refused at its own element, here indices 2 and
    // 3.
    refuseDuplicates(faults, r, "list", list);
    EXPECT_EQ(described(faults), (std::vector<std::string>{"4 a 1:5", "4 gone 1:1", "4 list[2] 2:19",
                                                           "4 list[3] 2:24"}));
    EXPECT_EQ(decimalAt(t, "d"), (korvane::toml::Decimal{150, 2, false}));
    // An integer gets one decimal place, so 24 becomes 240 with 1 place, while 1.50 above keeps
    // its written zero as 150 with 2 places.
    EXPECT_EQ(decimalAt(t, "i"), (korvane::toml::Decimal{240, 1, false}));
    EXPECT_FALSE(decimalAt(t, "big").has_value());
    EXPECT_FALSE(decimalAt(t, "list").has_value());
    EXPECT_FALSE(decimalAt(t, "none").has_value());

    std::vector<Problem> problems;
    appendProblems(faults, Document::engine, problems);
    ASSERT_EQ(problems.size(), 4u);
    EXPECT_EQ(problems[0].fault, Fault::Refused);
    EXPECT_STREQ(problems[0].what, "Fixed");
    EXPECT_STREQ(problems[2].what, "Duplicate");
    EXPECT_EQ(problems[2].document, Document::engine);
}

TEST(EmbeddedTables, ConvertedDocumentsKeepPositionsAndTags)
{
    using korvane::toml::embedded::View;
    const auto targets = korvane::toml::tableOf(View::of(embedded::targets), 1);
    EXPECT_EQ(targets.position, (korvane::toml::Position{1, 1, 1}));
    const auto* rows = targets.find("targets");
    ASSERT_NE(rows, nullptr);
    EXPECT_FALSE(rows->value.table().inlineFlag);
    const auto* cd = rows->value.table().find("cd");
    ASSERT_NE(cd, nullptr);
    EXPECT_TRUE(cd->value.table().inlineFlag);
    EXPECT_EQ(cd->value.position().document, 1u);
    EXPECT_GT(cd->keyPosition.line, 1u);
    EXPECT_EQ(cd->value.table().entries()[0].key, "group"); // source order, not key order
    // The conversion is the table the reader makes of the source text.
    const auto reread = korvane::toml::parse(Config::text(Document::targets), 0);
    // This table was made with document number 0 and the compiled-in one with 1, so the equality
    // below holds only if comparing tables disregards that number.
    ASSERT_TRUE(reread.ok);
    EXPECT_TRUE(reread.table == targets);
    EXPECT_TRUE(korvane::toml::tableOf(View{}, 3).empty());
    EXPECT_EQ(korvane::toml::tableOf(View{}, 3).position, (korvane::toml::Position{0, 0, 3}));
}
