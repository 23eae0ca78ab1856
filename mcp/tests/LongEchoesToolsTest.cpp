// However long a value the user gave, or however many files fail, a tool's answer stays small:
// every echoed value is cut after 200 characters with "…", and the failures of many files are
// said for the first few and counted for the rest.
#include "ToolFixtures.h"

#include "cli/Echoed.h"
#include "measure/json/JsonWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvello::mcp::testing {
namespace {

TEST(LongEchoesTools, AVeryLongPathTargetOrFolderComesBackCutInEveryTool)
{
    ToolServer tools;
    ScratchFolder folder;
    auto const song = folder.file("song.wav");
    writeSine(song, 44100, 2, 1.0);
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
        SCOPED_TRACE(c.tool + " " + c.value.substr(0, 3));
        auto const result = tools.call(c.tool, c.arguments);
        auto const answer = json::serialise(result);
        EXPECT_EQ(result["isError"], juce::var(true));
        EXPECT_LT(answer.size(), 3000u);
        EXPECT_EQ(answer.find(c.value.substr(0, 201)), std::string::npos) << "said whole";
        EXPECT_NE(textOf(result).find(cli::echoed(c.value)), std::string::npos) << textOf(result).substr(0, 400);
    }
    EXPECT_FALSE(juce::File(folder.file("song (Dense).wav")).exists()) << "nothing is written";
}

TEST(LongEchoesTools, TenThousandMissingFilesAreSaidForTheFirstFiveAndCounted)
{
    ToolServer tools;
    ScratchFolder folder;
    std::string files;
    for (int i = 0; i < 10000; ++i)
        files += (i > 0 ? "," : "") + json::quoted(folder.file("gone " + std::to_string(i) + ".wav"));
    auto const result = tools.call("master_audio", R"({"files":[)" + files + R"(],"targets":["dense"]})");
    auto const answer = json::serialise(result);
    auto const text = textOf(result);

    EXPECT_EQ(result["isError"], juce::var(true));
    EXPECT_LT(answer.size(), 4000u) << "the answer stays small however many files fail";
    for (int i = 0; i < 5; ++i)
        EXPECT_NE(text.find(folder.file("gone " + std::to_string(i) + ".wav") + " -> Dense"), std::string::npos) << i;
    EXPECT_EQ(text.find("gone 5.wav"), std::string::npos) << text;
    EXPECT_NE(text.find("and 9995 more masters were not made: cannot read the source: no such file"), std::string::npos)
        << text;

    auto const& structured = result["structuredContent"];
    ASSERT_NE(structured["masters"].getArray(), nullptr);
    EXPECT_EQ(structured["masters"].getArray()->size(), 5);
    ASSERT_NE(structured["more_failed"].getArray(), nullptr);
    ASSERT_EQ(structured["more_failed"].getArray()->size(), 1);
    EXPECT_EQ(static_cast<int>(structured["more_failed"][0]["count"]), 9995);
    EXPECT_EQ(structured["more_failed"][0]["problem"].toString().toStdString(), "cannot read the source: no such file");
}

} // namespace
} // namespace orvello::mcp::testing
