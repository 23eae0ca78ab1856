// However long a value the user gave, or however many files fail, a tool's answer stays small:
// every echoed value is cut after 200 characters with "…", and each of many failing files adds
// a bounded size.
#include "ToolFixtures.h"

#include "cli/Echoed.h"
#include "measure/json/JsonWriter.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvello::mcp::testing {
namespace {

// Checks that answers stay small when the input is huge: first single values of 100,000
// characters, then 10,000 missing files in one call. Expected texts are built with cli::echoed,
// the cut itself being checked apart by searching the answer for more of the value than may be
// said. The second test walks the text and the structured records side by side with the list of
// paths, so a lost, repeated or reordered job shows at its index.
THREADED_TEST(LongEchoesTools, AVeryLongPathTargetOrFolderComesBackCutInEveryTool)
{
    ToolServer tools;
    ScratchFolder folder;
    // This source exists, so the calls with a long target, reference or folder fail on that value
    // and not on the song.
    auto const song = folder.file("song.wav");
    writeSine(song, 44100, 2, 1.0);
    // The leading slash matters: detect_tempo refuses a relative path with a message that does not
    // repeat it, and there would be no echo to look for.
    auto const path = "/" + std::string(100000, 'p') + ".wav";
    auto const target = std::string(100000, 't');
    auto const out = "/" + std::string(100000, 'o');
    auto const q = [](std::string const& text) { return json::quoted(text); };
    struct Case
    {
        std::string tool;
        std::string arguments;
        std::string value; ///< the long value, said cut
    };
    std::vector<Case> const cases = {
        { "measure_loudness", R"({"paths":[)" + q(path) + "]}", path },
        { "loudness_curve", R"({"path":)" + q(path) + "}", path },
        { "loudness_picture", R"({"path":)" + q(path) + "}", path },
        { "check_mix", R"({"path":)" + q(path) + "}", path },
        { "detect_tempo", R"({"path":)" + q(path) + "}", path },
        { "master_audio", R"({"path":)" + q(path) + R"(,"targets":["dense"]})", path },
        { "master_audio", R"({"path":)" + q(song) + R"(,"targets":[)" + q(target) + "]}", target },
        { "master_audio", R"({"path":)" + q(song) + R"(,"targets":["dense"],"out_dir":)" + q(out) + "}", out },
        { "match_reference", R"({"path":)" + q(song) + R"(,"reference":)" + q(path) + "}", path },
        { "match_reference", R"({"path":)" + q(path) + R"(,"reference":)" + q(song) + "}", path },
        { "match_reference", R"({"path":)" + q(song) + R"(,"reference":)" + q(song) + R"(,"out_dir":)" + q(out) + "}",
          out },
    };
    for (auto const& c : cases)
    {
        // Three characters are enough to tell the long values apart in a failure: "/pp", "ttt" or
        // "/oo".
        SCOPED_TRACE(c.tool + " " + c.value.substr(0, 3));
        auto const result = tools.call(c.tool, c.arguments);
        auto const answer = json::serialise(result);
        EXPECT_EQ(result["isError"], juce::var(true));
        // The limit covers the whole serialised result, structured part included, not just its
        // text.
        EXPECT_LT(answer.size(), 3000u);
        // One character more than the 200 allowed must not appear anywhere in the answer.
        EXPECT_EQ(answer.find(c.value.substr(0, 201)), std::string::npos) << "said whole";
        EXPECT_NE(textOf(result).find(cli::echoed(c.value)), std::string::npos) << textOf(result).substr(0, 400);
    }
    // Looks beside the source for a Dense master, which a call refused for its target, reference
    // or folder must not leave behind.
    EXPECT_FALSE(juce::File(folder.file("song (Dense).wav")).exists()) << "nothing is written";
}

THREADED_TEST(LongEchoesTools, TenThousandMissingFilesAreEachSaidInOrderAndCut)
{
    ToolServer tools;
    ScratchFolder folder;
    // Every hundredth name has 100,000 characters.
    std::vector<std::string> paths;
    std::string files;
    for (int i = 0; i < 10000; ++i)
    {
        // Indices 7, 107, 207 and so on get the long name, 100 in all; the number at the end keeps
        // the paths distinct.
        paths.push_back(folder.file((i % 100 == 7 ? std::string(100000, 'n') : "gone ") + std::to_string(i) + ".wav"));
        files += (i > 0 ? "," : "") + json::quoted(paths.back());
    }
    auto const result = tools.call("master_audio", R"({"files":[)" + files + R"(],"targets":["dense"]})");
    auto const answer = json::serialise(result);
    auto const text = textOf(result);

    EXPECT_EQ(result["isError"], juce::var(true));
    // The limit is 12,000,000 characters. Each block says its path twice, so the 100 long names
    // uncut would take 20,000,000 in the text alone.
    EXPECT_LT(answer.size(), 10000u * 1200u) << "each job adds a bounded size";
    EXPECT_EQ(answer.find(std::string(201, 'n')), std::string::npos) << "a long name is said cut";
    auto const& masters = result["structuredContent"]["masters"];
    // Asserted before the records are counted and indexed, so an answer without the array ends the
    // test here.
    ASSERT_NE(masters.getArray(), nullptr);
    ASSERT_EQ(masters.size(), 10000);
    // Position in the text where the next block must begin; it moves on by the length of each
    // block that matched.
    std::size_t at = 0;
    for (int i = 0; i < 10000; ++i)
    {
        auto const said = cli::echoed(paths[static_cast<std::size_t>(i)]);
        // Blocks are parted by an empty line; the text's last line feed is trimmed.
        auto const block = said + " -> Dense\n  Failed      cannot read " + said + ": no such file"
                         + (i < 9999 ? "\n\n" : "");
        // Stops at the first mismatch, because every later position depends on the blocks before
        // it.
        ASSERT_EQ(text.compare(at, block.size(), block), 0) << i << ": " << text.substr(at, 300);
        at += block.size();
        EXPECT_EQ(masters[i]["source"].toString().toStdString(), said) << i;
        EXPECT_EQ(masters[i]["problem"].toString().toStdString(), "cannot read " + said + ": no such file") << i;
    }
    // Together with the exact match of each block, this shows that the text holds the 10,000
    // blocks and no summary or trailing line.
    EXPECT_EQ(at, text.size()) << "nothing follows the blocks";
}

} // namespace
} // namespace orvello::mcp::testing
