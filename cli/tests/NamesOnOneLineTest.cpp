// A file name that holds a line break is printed on one line, the break written as \n, by every
// command that prints names: no line of its output starts with the name's second half.
#include "cli/tests/CliRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace orvello::cli::testing;

TEST(NamesOnOneLine, ANameWithALineBreakStaysOnOneLine)
{
    TempFolder folder;
    writeSine(folder / "first\nsecond.wav", 44100, 2, 4.0, 0.2);
    auto const name = folder.file("first\nsecond.wav");
    auto const out = folder / "out";
    struct Case
    {
        std::vector<std::string> words;
    };
    for (Case const& c : std::vector<Case>{
             {{"check", name}},
             {{"tempo", name}},
             {{"master", "--target", "spotify", "--out", out.string(), name}},
             {{"master", "--target", "spotify,cd", "--out", out.string(), name, folder.file("missing\nfile.wav")}},
         })
    {
        auto const result = runCli(c.words, folder.path());
        SCOPED_TRACE(c.words.front());
        EXPECT_NE(result.out.find("first\\nsecond.wav"), std::string::npos) << result.out;
        for (auto const& text : {result.out, result.err})
            for (auto const& line : linesOf(text))
            {
                EXPECT_NE(line.rfind("second.wav", 0), 0u) << line;
                EXPECT_NE(line.rfind("file.wav", 0), 0u) << line;
            }
    }
}

} // namespace
