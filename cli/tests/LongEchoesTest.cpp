// A value the user gave comes back in a message cut after 200 characters with "…", however long
// it is: a 100,000-character path, target or folder costs a message of a few hundred bytes.
#include "cli/Echoed.h"
#include "cli/tests/CliRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvello::cli {
namespace {

using testing::TempFolder;

TEST(LongEchoes, EveryCommandSaysAVeryLongPathTargetOrFolderCut)
{
    TempFolder folder;
    // A real, readable file, so that the cases with a long target, folder or reference have a
    // sound source beside the value under test.
    testing::writeSine(folder / "song.wav", 44100, 2, 1.0, 0.25);
    std::string const song = folder.file("song.wav");
    std::string const path = "/" + std::string(100000, 'p') + ".wav";
    std::string const name = std::string(100000, 't');
    std::string const out = "/" + std::string(100000, 'o');
    struct Case {
        const char* what;
        std::vector<std::string> words;
        std::string value; ///< the long value, said cut
    };
    // Each case puts one overlong value in a different place on the command line. The value field
    // repeats exactly what the message should mention, so the option case includes its dashes and
    // the picture case its added ending.
    std::vector<Case> const cases = {
        { "measure", { "measure", path }, path },
        { "measure, the command left out", { path }, path },
        { "curve", { "curve", path }, path },
        { "picture of a file", { "picture", path, folder.file("p.png") }, path },
        { "picture to a file", { "picture", song, path + ".png" }, path + ".png" },
        { "check", { "check", path }, path },
        { "tempo", { "tempo", path }, path },
        { "master a file", { "master", "--target", "dense", path }, path },
        { "master beside another", { "master", "--target", "dense,cd", song, path }, path },
        { "master a target", { "master", "--target", name, song }, name },
        { "master into a folder", { "master", "--target", "dense", "--out", out, song }, out },
        { "master to a reference", { "master", "--reference", path, song }, path },
        { "an option", { "measure", "--" + name }, "--" + name },
        { "a command", { name }, name },
    };
    std::string const cut = echoed(std::string(200, 'x')).substr(200);
    for (auto const& c : cases) {
        auto const run = testing::runCli(c.words, folder.path());
        EXPECT_NE(run.code, 0) << c.what;
        for (auto const* stream : { &run.out, &run.err }) {
            // Both streams are limited, so the value can't slip whole into the one that isn't
            // expected to carry the message.
            EXPECT_LT(stream->size(), 3000u) << c.what;
            // The cut keeps 200 characters, so finding the first 201 in a row would mean the value
            // was said uncut.
            EXPECT_EQ(stream->find(c.value.substr(0, 201)), std::string::npos) << c.what << ": said whole";
        }
        // The streams are joined because the test doesn't fix which of them carries the message,
        // only that the cut value is in one.
        EXPECT_NE((run.out + run.err).find(echoed(c.value)), std::string::npos)
            << c.what << ": the first 200 characters and " << cut << "\n" << run.err.substr(0, 400);
    }
}

} // namespace
} // namespace orvello::cli
