// Every tool that reads an audio file says what is wrong with it in the command line's words: a
// folder is called a folder, and a WAV whose header claims more than the file holds is cut short.
#include "ToolFixtures.h"

#include "measure/json/JsonWriter.h"

#include "measure/tests/CutShortWav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace orvello::mcp::testing {
namespace {

using orvello::vantrel::testing::writeCutShortWav;

TEST(SourceReasonsTools, AFolderIsAFolderAndAFileCutShortIsSaidSoInEveryTool)
{
    ToolServer tools;
    ScratchFolder folder;
    auto const songs = folder.file("songs.wav");
    juce::File(songs).createDirectory();
    auto const cut = folder.file("ten hours.wav");
    writeCutShortWav(cut, 10u * 3600u * 44100u, 1500000u);
    auto const out = json::quoted(folder.file("out"));
    std::string const cutShort = "the file is cut short: its header claims 600:00 of audio, it holds 34.0 s";

    struct Case
    {
        std::string tool;
        std::string arguments; ///< "P" stands for the path
    };
    for (auto const& [path, said] : std::vector<std::pair<std::string, std::string>>{ { songs, "a folder, not a file" },
                                                                                      { cut, cutShort } })
        for (Case const& c : std::vector<Case>{
                 { "measure_loudness", R"({"paths":[P]})" },
                 { "loudness_curve", R"({"path":P})" },
                 { "check_mix", R"({"path":P})" },
                 { "detect_tempo", R"({"path":P})" },
                 { "master_audio", R"({"path":P,"targets":["dense","cd"],"out_dir":)" + out + "}" },
             })
        {
            if (path == cut && (c.tool == "measure_loudness" || c.tool == "loudness_curve"))
                continue; // the measurement says where its read stopped, in its own words
            auto arguments = c.arguments;
            arguments.replace(arguments.find('P'), 1, json::quoted(path));
            auto const result = tools.call(c.tool, arguments);
            auto const text = textOf(result);
            SCOPED_TRACE(c.tool + " " + path);
            EXPECT_EQ(result["isError"], juce::var(true)) << text;
            EXPECT_NE(text.find(said), std::string::npos) << text;
            for (auto const* other : { "no such file", "cannot decode", "read to its end", "needs about", "--workers" })
                EXPECT_EQ(text.find(other), std::string::npos) << other << ": " << text;
        }
    EXPECT_FALSE(juce::File(folder.file("out")).exists()) << "nothing is written";
}

} // namespace
} // namespace orvello::mcp::testing
