// Every tool that reads an audio file says what is wrong with it in the command line's words: a
// folder is called a folder, and a WAV whose header claims more than the file holds is cut short.
#include "ToolFixtures.h"

#include "measure/json/JsonWriter.h"

#include "measure/tests/CutShortWav.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace orvello::mcp::testing {
namespace {

using orvello::vantrel::testing::writeCutShortWav;
using orvello::vantrel::testing::writeHeaderWav;

// Gives each bad source to every tool that takes it, and requires both the right reason and the
// absence of wording that belongs to other problems.
THREADED_TEST(SourceReasonsTools, AFolderIsAFolderAndAFileCutShortIsSaidSoInEveryTool)
{
    ToolServer tools;
    ScratchFolder folder;
    auto const songs = folder.file("songs.wav");
    // The folder has a .wav name, so the ending alone cannot give it away.
    juce::File(songs).createDirectory();
    auto const cut = folder.file("ten hours.wav");
    // The header claims ten hours, which is printed as 600:00, while the 1500000 frames present
    // last 1500000 / 44100 = 34.0 s. These numbers and the text in cutShort belong together.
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
            // Replaces the first capital P only. The argument names are in lower case and the
            // output folder comes after the placeholder, so a P in that path is not touched.
            // json::quoted adds the quotes, which is why the patterns have none around P.
            arguments.replace(arguments.find('P'), 1, json::quoted(path));
            auto const result = tools.call(c.tool, arguments);
            auto const text = textOf(result);
            SCOPED_TRACE(c.tool + " " + path);
            EXPECT_EQ(result["isError"], juce::var(true)) << text;
            EXPECT_NE(text.find(said), std::string::npos) << text;
            // A text that gives the right reason and then adds one of these still fails.
            for (auto const* other : { "no such file", "cannot decode", "read to its end", "needs about", "--workers" })
                EXPECT_EQ(text.find(other), std::string::npos) << other << ": " << text;
        }
    // Looked at after all the calls, so a single master_audio run that created the folder would
    // show.
    EXPECT_FALSE(juce::File(folder.file("out")).exists()) << "nothing is written";
}

THREADED_TEST(SourceReasonsTools, CraftedHeadersAndAShortFileAreSaidSoByTheMixCheckAndTheMasters)
{
    ToolServer tools;
    ScratchFolder folder;
    // The largest value a 32-bit field can hold, so the rate itself is out of range while the rest
    // of the header is ordinary.
    writeHeaderWav(folder.file("rate max.wav"), 4294967295u, 4800);
    writeHeaderWav(folder.file("rate zero.wav"), 0, 4800);
    // The claim needs 64 bits, and the braced uint64_t makes the shift happen in that width;
    // shifting a plain int by 62 is undefined. Only 4800 frames are present, 0.1 s, which is also
    // too short for a master, so the cut has to be reported ahead of the length.
    writeHeaderWav(folder.file("claims.wav"), 48000, 4800, true, std::uint64_t { 1 } << 62);
    // 14400 frames at 48000 Hz are 0.3 s, just under the 0.4 s a master needs. The header is
    // truthful here, so the length is the only thing wrong.
    writeHeaderWav(folder.file("short.wav"), 48000, 14400);
    auto const out = json::quoted(folder.file("out"));
    std::string const rate = "4294967295 Hz, 2 channel(s): the meters take 8000 to 768000 Hz and 1 to 16 channels";
    for (auto const& [file, said] : std::vector<std::pair<std::string, std::string>> {
             { "rate max.wav", rate },
             { "rate zero.wav", "the header gives no valid sample rate" },
             { "claims.wav", "the file is cut short: its header claims " },
         })
        for (auto const* tool : { "check_mix", "master_audio" })
        {
            auto const path = json::quoted(folder.file(file));
            // tool is a char pointer, so it is made a std::string first; comparing it directly
            // would compare addresses instead of text.
            auto const result = tools.call(tool, std::string(tool) == "check_mix"
                                                     ? R"({"path":)" + path + "}"
                                                     : R"({"path":)" + path + R"(,"targets":["cd"],"out_dir":)" + out + "}");
            auto const text = textOf(result);
            SCOPED_TRACE(std::string(tool) + " " + file);
            EXPECT_EQ(result["isError"], juce::var(true)) << text;
            EXPECT_NE(text.find(said), std::string::npos) << text;
            for (auto const* other : { "too long", "unsupported audio parameters", "could not be measured" })
                EXPECT_EQ(text.find(other), std::string::npos) << other << ": " << text;
        }
    auto const result = tools.call("master_audio", R"({"path":)" + json::quoted(folder.file("short.wav"))
                                                       + R"(,"targets":["cd"],"out_dir":)" + out + "}");
    std::string const tooShort = "The source could not be measured. There is not enough audio for this measurement: a "
                                 "master takes at least 0.4\u00a0s and the source has 0.3\u00a0s";
    EXPECT_NE(textOf(result).find(tooShort), std::string::npos) << textOf(result);
    // The text only has to contain the sentence, but the problem of the first master has to be
    // exactly that sentence.
    EXPECT_EQ(result["structuredContent"]["masters"][0]["problem"].toString().toStdString(), tooShort);
    EXPECT_FALSE(juce::File(folder.file("out")).exists()) << "nothing is written";
}

} // namespace
} // namespace orvello::mcp::testing
