/*
 * Checks the compiled-in catalogue and band texts against the tables of the code, in both
 * directions: each row must find its text, and no surplus entry may remain. Helpers return sorted
 * key lists or sets of placeholder names, so the tests compare contents whatever the order in the
 * document. Adding a sentence, word or language therefore means changing the table, the documents
 * and the fixed counts here together.
 */
#include "core/text/Catalog.h"
#include "core/text/Facts.h"
#include "core/text/NumberDigits.h"
#include "core/text/Terms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace text = korvane::session::text;
using korvane::toml::embedded::View;

namespace {

// These two values are compared with View::kind() to tell a plain text from a table of variants.
constexpr std::uint8_t kString = 0;
constexpr std::uint8_t kTable = 5;

std::vector<std::string_view> childKeys(const View& table)
{
    std::vector<std::string_view> keys;
    for (std::uint32_t j = 0; j < table.childCount(); ++j)
        keys.push_back(table.child(j).key());
    std::sort(keys.begin(), keys.end());
    return keys;
}

// The lists are written in alphabetical order because they are compared with the sorted result of
// childKeys. A language not named here is expected to have just "one" and "other".
std::vector<std::string_view> categoriesOf(std::string_view code)
{
    if (code == "cs" || code == "pl" || code == "ru" || code == "uk")
        return {"few", "many", "one", "other"};
    if (code == "es" || code == "fr" || code == "it" || code == "pt")
        return {"many", "one", "other"};
    if (code == "ro")
        return {"few", "one", "other"};
    return {"one", "other"};
}

// Gathers the keys of one term group, sorted like childKeys, to serve as the expected variants of
// a sentence that selects by a term.
std::vector<std::string_view> groupKeys(std::string_view group)
{
    std::vector<std::string_view> keys;
    for (const auto& row : text::detail::kTerms)
        if (row.group == group)
            keys.push_back(row.key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Every placeholder names an argument of the row and no other brace appears.
void expectPlaceholders(std::string_view s, const text::detail::FactRow& row, const std::string& where)
{
    EXPECT_FALSE(s.empty()) << where;
    std::size_t pos = 0;
    // Searching for either brace lets a stray closing one be found before any opening one, which
    // fails the next check. In "{a} {b}" the search resumes after each closing brace and so visits
    // a, then b. The ASSERT lines leave this helper only, and the calling test goes on.
    while ((pos = s.find_first_of("{}", pos)) != std::string_view::npos) {
        ASSERT_EQ(s[pos], '{') << where;
        const std::size_t end = s.find('}', pos);
        ASSERT_NE(end, std::string_view::npos) << where;
        const std::string_view name = s.substr(pos + 1, end - pos - 1);
        EXPECT_GE(text::detail::argIndex(row, name), 0) << where << " {" << name << "}";
        pos = end + 1;
    }
}

// The placeholders of a text, as a set.
std::set<std::string_view> placeholders(std::string_view s)
{
    std::set<std::string_view> names;
    std::size_t pos = 0;
    while ((pos = s.find('{', pos)) != std::string_view::npos) {
        const std::size_t end = s.find('}', pos);
        // An unclosed brace just ends the collection here, since expectPlaceholders is the helper
        // that reports it.
        if (end == std::string_view::npos)
            break;
        names.insert(s.substr(pos + 1, end - pos - 1));
        pos = end + 1;
    }
    return names;
}

std::set<std::string_view> placeholdersOfEntry(const View& text)
{
    if (text.kind() == kString)
        return placeholders(text.text());
    // The names of all variants are merged, so one plural form may leave out a placeholder that
    // another form has, and the languages still compare equal.
    std::set<std::string_view> all;
    for (std::uint32_t j = 0; j < text.childCount(); ++j)
        for (auto name : placeholders(text.child(j).text()))
            all.insert(name);
    return all;
}

TEST(Catalog, DocumentShapeAndSize)
{
    // The exact node count makes any added or removed entry show up here, even one that the other
    // tests would not look at.
    EXPECT_EQ(text::embedded::catalog.nodeCount, 6002u);
    const View root = text::detail::catalogRoot();
    EXPECT_EQ(childKeys(root), (std::vector<std::string_view>{"languages", "messages", "terms"}));
    const View languages = root.find("languages");
    ASSERT_EQ(languages.childCount(), 12u);
    // Position counts here, unlike in the key comparisons: the languages must appear in exactly
    // this sequence.
    const char* order[] = {"ru", "en", "uk", "de", "cs", "es", "fr", "it", "pl", "pt", "ro", "tr"};
    for (std::uint32_t j = 0; j < 12; ++j)
        EXPECT_EQ(languages.child(j).text(), order[j]);
}

// Comparing sorted vectors rather than sets also catches a key that occurs twice on one side.
TEST(Catalog, EverySentenceHasOneMessageAndViceVersa)
{
    const View messages = text::detail::catalogRoot().find("messages");
    std::vector<std::string_view> keys;
    for (const auto& row : text::detail::kFacts)
        keys.push_back(row.key);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(childKeys(messages), keys);
}

TEST(Catalog, EveryLanguageHasEveryMessageVariantAndPlaceholder)
{
    const View messages = text::detail::catalogRoot().find("messages");
    for (const auto& row : text::detail::kFacts) {
        const View entry = messages.find(row.key);
        // The entries "plural" and "select" sit beside the languages and name the argument that
        // chooses the variant, so a message has 12 children plus one for each of the two it uses.
        const View plural = entry.find("plural");
        const View select = entry.find("select");
        // English is the reference: each language must use the same set of placeholders, in
        // whatever order its grammar wants.
        const std::set<std::string_view> english = placeholdersOfEntry(entry.find("en"));
        std::size_t expectedChildren = 12 + (plural.valid ? 1 : 0) + (select.valid ? 1 : 0);
        EXPECT_EQ(entry.childCount(), expectedChildren) << row.key;
        for (std::string_view code : text::detail::kLangCodes) {
            const std::string where = std::string(row.key) + "." + std::string(code);
            const View t = entry.find(code);
            ASSERT_TRUE(t.valid) << where;
            EXPECT_EQ(placeholdersOfEntry(t), english) << where;
            if (plural.valid) {
                ASSERT_EQ(t.kind(), kTable) << where;
                EXPECT_GE(text::detail::argIndex(row, plural.text()), 0) << where;
                // The match is exact, so a missing category fails, and so does a superfluous one,
                // such as "few" in an English text.
                EXPECT_EQ(childKeys(t), categoriesOf(code)) << where;
            } else if (select.valid) {
                ASSERT_EQ(t.kind(), kTable) << where;
                const int arg = text::detail::argIndex(row, select.text());
                ASSERT_GE(arg, 0) << where;
                // The variants must be exactly the keys of the term group that the selecting
                // argument belongs to. A word added to that group needs a variant in every such
                // sentence.
                EXPECT_EQ(childKeys(t), groupKeys(row.args[static_cast<std::size_t>(arg)].group)) << where;
            } else {
                ASSERT_EQ(t.kind(), kString) << where;
            }
            if (t.kind() == kString)
                expectPlaceholders(t.text(), row, where);
            // The kind is tested in the loop condition, so a plain text runs the loop zero times.
            for (std::uint32_t j = 0; t.kind() == kTable && j < t.childCount(); ++j)
                expectPlaceholders(t.child(j).text(), row, where + "." + std::string(t.child(j).key()));
        }
    }
}

TEST(Catalog, EveryWordInEveryLanguageAndBandWordsOnlyInBandTexts)
{
    const View terms = text::detail::catalogRoot().find("terms");
    EXPECT_EQ(terms.childCount(), 15u);
    for (const auto& row : text::detail::kTerms) {
        const View word = terms.find(row.group).find(row.key);
        const std::string where = std::string(row.group) + "." + std::string(row.key);
        // A row with a band key must have no word in this document. Its group may exist, but the
        // entry itself has to be absent.
        if (!row.bandKey.empty()) {
            EXPECT_FALSE(word.valid) << where;
            continue;
        }
        ASSERT_EQ(word.childCount(), 12u) << where;
        for (std::string_view code : text::detail::kLangCodes)
            EXPECT_FALSE(word.find(code).text().empty()) << where << "." << code;
    }
}

TEST(Catalog, EveryBandTextHasTheSevenBands)
{
    for (std::string_view code : text::detail::kLangCodes) {
        const View root = text::detail::bandTextRoot(code);
        ASSERT_TRUE(root.valid) << code;
        // The count agrees with one root, seven bands and two texts for each band: 1 + 7 + 14 =
        // 22.
        EXPECT_EQ(root.document->nodeCount, 22u) << code;
        EXPECT_EQ(childKeys(root), (std::vector<std::string_view>{"air", "body", "brightness", "forward", "low", "mud",
                                                                  "tilt"}))
            << code;
        for (std::uint32_t j = 0; j < root.childCount(); ++j) {
            EXPECT_EQ(childKeys(root.child(j)), (std::vector<std::string_view>{"name", "short"})) << code;
            EXPECT_FALSE(root.child(j).find("name").text().empty()) << code;
            EXPECT_FALSE(root.child(j).find("short").text().empty()) << code;
        }
    }
}

} // namespace
