// master_targets through the server as vantrel-cli mcp builds it.
#include "ToolFixtures.h"

#include "measure/json/JsonWriter.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace orvello;
using namespace orvello::mcp::testing;

// Reads the first column of the text table. The blank line after the last row ends the loop, which
// keeps the explanatory paragraph below the table from being read as keys.
std::vector<std::string> tableKeys(std::string const& text)
{
    std::vector<std::string> keys;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line); // the header
    while (std::getline(lines, line) && ! line.empty())
        keys.push_back(line.substr(0, line.find(' ')));
    return keys;
}

// Finds the row of one key. The space added to the key stops it from matching a longer key that
// begins the same way, and rfind from position 0 looks only at the start of the line. A key
// without a row gives an empty string.
std::string cells(std::string const& text, std::string const& key)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(key + " ", 0) == 0)
            return line;
    return {};
}

THREADED_TEST(MasterTargets, RowsFollowTheTableOfTheCommandLine)
{
    ToolServer tools;
    auto const result = tools.call("master_targets", "{}");
    ASSERT_FALSE(static_cast<bool>(result["isError"])) << json::serialise(result);
    auto const text = textOf(result);
    EXPECT_EQ(text.rfind("KEY", 0), 0u);
    EXPECT_NE(text.find("\n\nA target is named by its key, its kebab-case spelling (all-streaming, apple-music) or its "
                        "name; clean, dense and extreme are the three modes, by-ear all three; own takes lufs and tp. "
                        "saturation warm: the modes' tape saturation (neutral when absent; a target is always neutral)."),
              std::string::npos);
    EXPECT_NE(text.back(), '\n');

    auto const* rows = result["structuredContent"]["targets"].getArray();
    ASSERT_NE(rows, nullptr);
    // Both counts are asserted before the loop, since the loop indexes keys with the positions of
    // rows.
    ASSERT_EQ(rows->size(), 21);
    auto const keys = tableKeys(text);
    ASSERT_EQ(keys.size(), 21u);
    for (int i = 0; i < rows->size(); ++i)
    {
        auto const& row = (*rows)[i];
        auto const key = row["key"].toString().toStdString();
        EXPECT_EQ(key, keys[static_cast<std::size_t>(i)]);
        // Rate and bits are null exactly where the table says "source".
        auto const line = cells(text, key);
        // The four columns before the rate are 14, 18, 12 and 7 characters wide, so the rate
        // starts at 51 and the bits at 59. These widths have to follow the layout of the table. On
        // a line shorter than that, substr throws.
        auto const rateCell = line.substr(14 + 18 + 12 + 7, 8);
        auto const bitsCell = line.substr(14 + 18 + 12 + 7 + 8);
        EXPECT_EQ(row["sampleRate"].isVoid(), rateCell.find("source") != std::string::npos) << line;
        EXPECT_EQ(row["bitDepth"].isVoid(), bitsCell.find("source") != std::string::npos) << line;
        // "auto" has to agree with the loudness in each row: true exactly when "lufs" is null.
        EXPECT_EQ(row["auto"], juce::var(row["lufs"].isVoid())) << key;
    }

    // The rows are sought in the serialised text, so key order and number format count too, such
    // as -9.0 and not -9. The dense row is compared whole, the other four only by key and alias.
    auto const wire = json::serialise(result["structuredContent"]);
    for (auto const* row : {
             R"({"key":"dense","alias":"dense","name":"Dense","group":"max","lufs":null,"auto":true,"upToLufs":-9.0,"tpDbtp":-1.0,"sampleRate":null,"bitDepth":24})",
             R"("key":"cd","alias":"cd",)",
             R"("key":"allStreaming","alias":"all-streaming",)",
             R"("key":"clean","alias":"clean",)",
             R"("key":"extreme","alias":"extreme",)" })
        EXPECT_NE(wire.find(row), std::string::npos) << row << "\n" << wire;
    for (auto const& row : *rows)
    {
        if (row["key"] == juce::var("cd"))
        {
            EXPECT_EQ(static_cast<int>(row["sampleRate"]), 44100);
            EXPECT_EQ(static_cast<int>(row["bitDepth"]), 16);
            EXPECT_FALSE(static_cast<bool>(row["auto"]));
            EXPECT_TRUE(row["upToLufs"].isVoid());
            EXPECT_FALSE(row["lufs"].isVoid());
        }
        // Only the three modes carry an up-to loudness. The check runs both ways: a mode without
        // the number fails, and so does a plain target that has one.
        bool const mode = row["key"] == juce::var("clean") || row["key"] == juce::var("dense")
                       || row["key"] == juce::var("extreme");
        EXPECT_EQ(mode, row["upToLufs"].isDouble() || row["upToLufs"].isInt()) << row["key"].toString();
    }

    // Two calls give the same answer.
    EXPECT_EQ(json::serialise(tools.call("master_targets", "")), json::serialise(result));
}

// The whole answer is compared, so the refusal must name the argument and the tool, and must come
// as a tool result with isError set.
THREADED_TEST(MasterTargets, AnyArgumentIsRefusedByTheServer)
{
    ToolServer tools;
    auto const result = tools.call("master_targets", R"({"group":"max"})");
    EXPECT_EQ(json::serialise(result),
              R"({"content":[{"type":"text","text":"unknown argument group: master_targets takes none"}],"isError":true})");
}

} // namespace
