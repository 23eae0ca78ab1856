// A master that stays under its target says so, with how far and why; one that lands within the
// landing tolerance says nothing of the kind. Generated programmes, real masters.
#include "cli/tests/CliRun.h"
#include "cli/tests/MasterMusic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace orvello::cli::testing;

/** The LU figure of the report's shortfall sentence, when it has one: the number before " LU under". */
std::optional<double> shortfallOf(std::string const& block)
{
    auto const at = block.find("\u00a0LU under");
    if (at == std::string::npos)
        return std::nullopt;
    auto from = block.rfind(' ', at);
    return std::stod(block.substr(from + 1, at - from - 1));
}

struct Case
{
    const char* what;
    const char* programme; ///< quiet: -20 LUFS, dynamic; loud: -10 LUFS with clipped runs
    std::vector<std::string> words;
    const char* file;     ///< the master's file name
    double targetLufs;    ///< what the target aims at
    const char* reason;   ///< a phrase of the sentence naming why; empty: no shortfall
};

TEST(MasterShortfall, EveryMasterUnderItsTargetSaysHowFarAndWhy)
{
    TempFolder folder;
    writeMusic(folder / "quiet.wav", 12.0, -20.0);
    writeMusic(folder / "loud.wav", 12.0, -10.0, true);
    writeBeat(folder / "beat.wav", 12.0);

    const Case cases[] = {
        // Their peaks reach the ceiling: the ceiling holds them, whatever the limiter took.
        {"the ceiling stops a mode under its loudness", "quiet", {"--target", "extreme"}, "quiet (Extreme).wav", -7.0,
         "The true-peak ceiling of \u22121.0\u00a0dBTP stops the landing"},
        {"the ceiling stops a target under its loudness", "loud", {"--target", "club"}, "loud (Club - DJ).wav", -8.0,
         "The true-peak ceiling of \u22121.0\u00a0dBTP stops the landing"},
        {"the ceiling stops own under its loudness", "loud", {"--target", "own", "--lufs", "-7"}, "loud (Own).wav", -7.0,
         "The true-peak ceiling of \u22121.0\u00a0dBTP stops the landing"},
        {"the saturation's slope and the planned push hold a mode under its loudness", "beat", {"--target", "dense"},
         "beat (Dense).wav", -9.0, "The saturation stops 1.0\u00a0dB over its planned drive, where one dB more "},
        {"the saturation's slope and the planned push hold cd under its loudness", "beat", {"--target", "cd"},
         "beat (CD).wav", -10.0, "The saturation stays at its planned drive, where one dB more "},
        {"a target that lands says nothing", "quiet", {"--target", "lp"}, "quiet (Vinyl (LP)).wav", -14.0, ""},
        {"a service that lands says nothing", "quiet", {"--target", "apple-music"}, "quiet (Apple Music).wav", -16.0, ""},
    };
    for (const Case& c : cases)
    {
        const auto out = folder / (std::string("out-") + c.what);
        std::vector<std::string> words = {"master"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        for (std::string const w : {"--damage", "--force", "--out"})
            words.push_back(w);
        words.push_back(out.string());
        words.push_back(folder.file(std::string(c.programme) + ".wav"));
        const auto run = runCli(words, folder.path());
        ASSERT_EQ(run.code, 0) << c.what << ": " << run.err;
        const auto measured = loudnessOf(out / c.file);
        ASSERT_TRUE(std::isfinite(measured.lufs)) << c.what;
        const double gap = c.targetLufs - measured.lufs;
        const auto said = shortfallOf(run.out);
        if (std::string(c.reason).empty())
        {
            EXPECT_LE(gap, 0.1) << c.what << ": the case must land within the tolerance";
            EXPECT_FALSE(said) << c.what << ":\n" << run.out;
            continue;
        }
        ASSERT_GT(gap, 0.1) << c.what << ": the case must stay under its target\n" << run.out;
        ASSERT_TRUE(said) << c.what << ":\n" << run.out;
        EXPECT_NEAR(*said, gap, 0.1) << c.what << ":\n" << run.out;
        EXPECT_NE(run.out.find(std::string("  Said        ") + c.reason), std::string::npos) << c.what << ":\n"
                                                                                             << run.out;
    }
}

} // namespace
