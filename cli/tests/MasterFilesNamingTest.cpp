/*
 * Tests writeMasterFile directly with small made-up results, without mastering anything. It
 * derives the file's name from the source path and the target, picks a free one, chooses form and
 * word length from the ask and the master, and hands back the path, the format's wording or the
 * problem. The master is passed as a changeable object, because a dithered write also updates its
 * device count and readings.
 */
#include "cli/master/MasterFiles.h"
#include "cli/tests/CliRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace orvello;
using cli::master::MasterAsk;
using cli::master::writeMasterFile;
using cli::testing::TempFolder;

// 441 frames at 44100 Hz are 10 ms. The level 0.25 is exactly 8192/32768, so this audio already
// fits 16 bits. A bits value of 0 leaves the master's word length unset.
vantrel::MasterResult masterOf(const std::string& name, int bits = 0, double rate = 44100)
{
    vantrel::MasterResult r;
    r.targetName = name;
    r.sampleRate = rate;
    r.bitDepth = bits;
    r.audio.assign(2, std::vector<float>(441, 0.25f));
    return r;
}

std::vector<char> bytesOf(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Only the last extension is dropped, so Song.final.wav keeps "Song.final". The source holds plain
// text, as only its path matters here, and its bytes must survive the writes.
TEST(MasterFileNames, BesideTheSourceUnderFreeNames)
{
    TempFolder folder;
    const std::string source = folder.file("Song.final.wav");
    std::ofstream(source) << "source bytes";
    MasterAsk ask;
    std::vector<std::string> written;
    for (int i = 0; i < 3; ++i) {
        auto master = masterOf("Spotify");
        std::string file, format, problem;
        ASSERT_TRUE(writeMasterFile(ask, master, source, false, file, format, problem)) << problem;
        written.push_back(std::filesystem::path(file).filename().string());
        EXPECT_EQ(format, "WAV 24-bit, 44100 Hz");
    }
    EXPECT_EQ(written, (std::vector<std::string>{"Song.final (Spotify).wav", "Song.final (Spotify) 2.wav",
                                                 "Song.final (Spotify) 3.wav"}));
    const auto first = bytesOf(folder / "Song.final (Spotify).wav");
    auto again = masterOf("Spotify");
    // Makes this master differ from the first, so overwriting the first file would show in its
    // bytes.
    again.audio[0][0] = 0.5f;
    std::string file, format, problem;
    ASSERT_TRUE(writeMasterFile(ask, again, source, false, file, format, problem));
    EXPECT_EQ(bytesOf(folder / "Song.final (Spotify).wav"), first);
    EXPECT_EQ(bytesOf(source), (std::vector<char>{'s', 'o', 'u', 'r', 'c', 'e', ' ', 'b', 'y', 't', 'e', 's'}));
}

TEST(MasterFileNames, NamesFormsAndFolders)
{
    TempFolder folder;
    const std::string source = folder.file("Song.wav");
    struct Case { std::string target; bool precise; int format; int askBits; int masterBits; std::string name; std::string words; };
    // A slash can't stand in a file name, so "Club / DJ" becomes "Club - DJ", while brackets are
    // kept. The ask's bits come first, then the master's, then 24. FLAC gets 24 even when the
    // master says 32. Formats 0, 1 and 2 are WAV, AIFF and FLAC.
    for (const Case& c : {Case{"Club / DJ", false, 2, 0, 0, "Song (Club - DJ).flac", "FLAC 24-bit, 44100 Hz"},
                          Case{"Vinyl (LP)", false, 0, 0, 16, "Song (Vinyl (LP)).wav", "WAV 16-bit, 44100 Hz"},
                          Case{"Dense", true, 0, 32, 0, "Song (Dense, precise).wav", "WAV 32-bit float, 44100 Hz"},
                          Case{"CD", false, 1, 16, 0, "Song (CD).aiff", "AIFF 16-bit, 44100 Hz"},
                          Case{"Own", false, 2, 0, 32, "Song (Own).flac", "FLAC 24-bit, 44100 Hz"}}) {
        MasterAsk ask;
        ask.format = c.format;
        ask.bits = c.askBits;
        auto master = masterOf(c.target, c.masterBits);
        std::string file, format, problem;
        ASSERT_TRUE(writeMasterFile(ask, master, source, c.precise, file, format, problem)) << problem;
        EXPECT_EQ(std::filesystem::path(file).filename().string(), c.name);
        EXPECT_EQ(format, c.words);
    }

    const auto previous = std::filesystem::current_path();
    // The relative out folder is resolved against the current one, so the test has to move there
    // for the write.
    std::filesystem::current_path(folder.path());
    MasterAsk into;
    into.out = "masters/deep";
    auto master = masterOf("Spotify", 16, 48000);
    std::string file, format, problem;
    const bool ok = writeMasterFile(into, master, source, false, file, format, problem);
    // Restored before the first assertion, because a failed ASSERT returns at once and would leave
    // later tests in this folder.
    std::filesystem::current_path(previous);
    ASSERT_TRUE(ok) << problem;
    EXPECT_TRUE(std::filesystem::exists(folder / "masters" / "deep" / "Song (Spotify).wav"));

    // A plain file where a parent folder is needed, so making the folder beneath it has to fail.
    std::ofstream(folder / "plain") << "x";
    MasterAsk blocked;
    blocked.out = folder.file("plain") + "/inside";
    std::string untouched = "kept";
    EXPECT_FALSE(writeMasterFile(blocked, master, source, false, untouched, format, problem));
    // Only the start is compared; what follows the colon is the system's own reason. On failure
    // the file argument must keep its old value.
    EXPECT_EQ(problem.rfind("cannot make the folder " + folder.file("plain") + "/inside: ", 0), 0u) << problem;
    EXPECT_EQ(untouched, "kept");
}

} // namespace

namespace {

TEST(MasterFileNames, ADitheredWriteSaysItsDitherInTheDevicesReading)
{
    using orvello::vantrel::Reading;
    using orvello::vantrel::ReadingId;
    TempFolder folder;
    auto master = masterOf("Spotify", 16);
    // 0.123456 times 32768 is about 4045.4, between two 16-bit steps, so this one sample is enough
    // to call for dither. That counts as one more device, 5 becoming 6, and the note names it.
    master.audio[0][10] = 0.123456f; // off the 16-bit grid
    master.devicesUsed = 5;
    master.devicesOffered = 7;
    master.readings.push_back({"Devices", "5/7", "HPF: off\nDither: off\nLimiter: on\n", ReadingId::devices});
    std::string file, format, problem;
    ASSERT_TRUE(writeMasterFile(MasterAsk{}, master, folder.file("Song.wav"), false, file, format, problem)) << problem;
    EXPECT_EQ(master.devicesUsed, 6u);
    EXPECT_NE(master.readings.back().note.find("Dither: 16-bit TPDF, as the file is written"), std::string::npos)
        << master.readings.back().note;

    // Every sample here is on the grid, so the write needs no dither and the count stays at 5.
    auto onGrid = masterOf("Spotify", 16);
    onGrid.devicesUsed = 5;
    onGrid.readings.push_back({"Devices", "5/7", "Dither: off\n", ReadingId::devices});
    ASSERT_TRUE(writeMasterFile(MasterAsk{}, onGrid, folder.file("Song.wav"), false, file, format, problem));
    EXPECT_EQ(onGrid.devicesUsed, 5u);
}

} // namespace
