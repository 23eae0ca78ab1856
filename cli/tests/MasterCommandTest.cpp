/*
 * Tests the master command at three levels: its parse, help and report writer called directly, a
 * command set run in-process through runHere, and whole runs through runCli in a temporary folder.
 * The whole runs first write a source there, then compare the exit code, both output streams and
 * the files left behind. Reports are expected on stdout, with faults and progress on stderr. Exit
 * code 2 stands for a command line that was refused, 1 for a run in which something failed and 0
 * for success.
 */
#include "cli/CommandSet.h"
#include "cli/MasterCommand.h"
#include "cli/master/ReferenceMaster.h"
#include "cli/tests/CliRun.h"
#include "cli/tests/MasterMusic.h"
#include "measure/sources/SourceReader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

namespace orvello::cli::master {
namespace {

using testing::CliResult;
using testing::linesOf;
using testing::runCli;
using testing::TempFolder;

// The start of a fault line: the program's name, then the command's. Sentences returned by parse
// come without it.
std::string const kPrefix = "vantrel-cli master: ";

/** Runs the command through a command set, as the program does, in-process. */
CliResult runHere(std::vector<std::string> words)
{
    // The name must stay the one in kPrefix, because tests compare the stderr of this set with
    // that prefix.
    CommandSet set("vantrel-cli", "1.0.0");
    set.add(std::make_unique<MasterCommand>());
    // words is taken by value, so this leaves the caller's list alone; callers pass only what
    // follows the command's name.
    words.insert(words.begin(), "master");
    std::ostringstream out, err;
    CliResult result;
    result.code = set.run(words, out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
}

// A refusal must come before any work: exit code 2, nothing on stdout, the reason on the first
// line of stderr and no trace on disk. The case with --out newdir checks that the folder isn't
// made ahead of the fault in --bits.
TEST(MasterCommand, RefusedCommandLinesSayWhyAndMakeNothing)
{
    struct Case {
        std::vector<std::string> words;
        std::string sentence;
    };
    // Some cases sit just past a rule's edge. 65 workers is one above the limit, and -10.25 lies
    // inside -20 to -6 but between the half steps -10.5 and -10. With own,cd the --lufs is refused
    // although own is named, since it would have to hold for CD too.
    std::vector<Case> const cases{
        { { "--target", "dense", "--bits", "32", "--format", "flac", "a.wav" }, "32-bit is float, WAV only" },
        { { "--target", "dense", "--bits", "32", "--format", "aiff", "a.wav" }, "32-bit is float, WAV only" },
        { { "--target", "dense", "--workers", "65", "a.wav" }, "--workers is a count from 1 to 64" },
        { { "--target", "dense", "--workers", "0", "a.wav" }, "--workers is a count from 1 to 64" },
        { { "--target", "dense", "--workers", "2.5", "a.wav" }, "--workers is a count from 1 to 64" },
        { { "--target", "own", "--lufs", "-10.25", "a.wav" },
          "--lufs -10.25: Own's loudness is -20 to -6 LUFS in steps of 0.5" },
        { { "--lufs", "-10", "a.wav" }, "name a target: --lufs and --tp go with --target own" },
        { { "a.wav" }, "name a target: --target dense, --target spotify,cd or --target by-ear (--list lists them)" },
        { { "--target", "dense", "-" }, "unknown option -" },
        { { "--out", "newdir", "--bits", "7", "--target", "dense", "a.wav" }, "--bits is 16, 24 or 32" },
        { { "--target", "dense" }, "no file named" },
        { { "--target", "dense", "--lufs", "-10", "a.wav" },
          "--lufs goes with --target own only: Dense has its own loudness and ceiling" },
        { { "--target", "own,cd", "--lufs", "-10", "a.wav" },
          "--lufs goes with --target own only: CD has its own loudness and ceiling" },
        { { "--target", "dense", "--lufs", "loud", "a.wav" }, "--lufs needs a number, e.g. -7" },
        { { "--target", "own", "--tp", "", "a.wav" }, "--tp needs a number, e.g. -0.5" },
        { { "--target", "own", "--tp", "inf", "a.wav" }, "--tp needs a number, e.g. -0.5" },
        { { "--target", "dense", "--saturation", "Warm", "a.wav" }, "--saturation is neutral or warm" },
        { { "--target", "dense", "--format", "WAV", "a.wav" }, "--format is wav, aiff or flac" },
        { { "--reference", "ref.wav", "--target", "cd", "a.wav" },
          "--reference takes its loudness and ceiling from the reference: no --target, --lufs or --tp beside it" },
        { { "--reference", "ref.wav", "--tp", "-1", "a.wav" },
          "--reference takes its loudness and ceiling from the reference: no --target, --lufs or --tp beside it" },
        { { "--bits", "7", "--list" }, "--bits is 16, 24 or 32" },
    };
    for (auto const& c : cases)
    {
        std::string words;
        for (auto const& w : c.words)
            words += w + " ";
        // Adds the case's words to a failure message, as the cases share the checks below.
        SCOPED_TRACE(words);
        // A new folder for each case, so that something made by one can't be counted against the
        // next.
        TempFolder folder;
        auto const result = runCli([&] {
            std::vector<std::string> all{ "master" };
            all.insert(all.end(), c.words.begin(), c.words.end());
            return all;
        }(), folder.path());
        EXPECT_EQ(result.code, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(linesOf(result.err).at(0), kPrefix + c.sentence);
        // The walk is recursive, so a file put inside home fails the comparison just as a new
        // folder beside it would.
        std::vector<std::string> left;
        for (auto const& entry : std::filesystem::recursive_directory_iterator(folder.path()))
            left.push_back(std::filesystem::relative(entry.path(), folder.path()).string());
        EXPECT_EQ(left, std::vector<std::string>{ "home" }) << "a refused command line made a file or folder";
    }
}

// Options take effect from left to right. --list ends the reading where it stands, so the bad
// --bits after it goes unnoticed; with the two swapped, --bits 7 is met first and the line is
// refused.
TEST(MasterCommand, ListComesBeforeAnyLaterFault)
{
    auto const listed = runHere({ "--list", "--bits", "7" });
    EXPECT_EQ(listed.code, 0);
    EXPECT_EQ(listed.err, "");
    auto const lines = linesOf(listed.out);
    // Asserted rather than expected, because the indexed reads below need these lines to exist.
    ASSERT_GT(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(0, 4), "KEY ");
    EXPECT_EQ(lines[2].substr(0, 6), "dense ");
    EXPECT_EQ(lines.back().substr(0, 40), "A target is named by its key, its kebab-");

    auto const refused = runHere({ "--bits", "7", "--list" });
    EXPECT_EQ(refused.code, 2);
    EXPECT_EQ(linesOf(refused.err).at(0), kPrefix + "--bits is 16, 24 or 32");
}

// Covers the spellings that parse folds together. dense and Dense both become curve4Dense and are
// kept once, at the place of the first mention, so dense followed by spotify,Dense gives two
// targets. Numbers are read by value: 24.0 is 24 and 1e1 is 10. Of two --format options the result
// is that of the last, and aif is accepted ahead of it.
TEST(MasterCommand, ParseReadsEveryOptionIntoTheAsk)
{
    bool list = false;
    std::string reference, error;
    auto const ask = MasterCommand::parse({ "--targets", "dense", "a.wav", "--target", "spotify,Dense", "--bits",
                                            "24.0", "--workers", "1e1", "--format", "aif", "--format", "aiff",
                                            "--saturation", "warm", "--out", "out dir", "--force", "--precise", "",
                                            "b.wav" },
                                          list, reference, error);
    ASSERT_TRUE(ask) << error;
    EXPECT_FALSE(list);
    EXPECT_EQ(reference, "");
    // Words that belong to no option are sources, wherever they stand between the options. The
    // empty word is kept as a source too and isn't dropped here.
    EXPECT_EQ(ask->sources, (std::vector<std::string>{ "a.wav", "", "b.wav" }));
    EXPECT_EQ(ask->targets, (std::vector<std::string>{ "curve4Dense", "spotify" }));
    EXPECT_EQ(ask->bits, 24);
    EXPECT_EQ(ask->workers, 10);
    EXPECT_EQ(ask->format, 1);
    // damage is set although --damage isn't among the words.
    EXPECT_TRUE(ask->warm && ask->force && ask->precise && ask->damage);
    EXPECT_EQ(ask->out, "out dir");
    // Both stay unset when not given, which keeps "not asked for" apart from a value of zero.
    EXPECT_FALSE(ask->lufs || ask->tp);

    // 64 is the highest worker count allowed, and 32 bits passes here because no --format moves
    // the file away from WAV.
    auto const own = MasterCommand::parse({ "--target", "own", "--lufs", "-10", "--tp", "-1", "--workers", "64",
                                            "--bits", "32", "a.wav" },
                                          list, reference, error);
    ASSERT_TRUE(own) << error;
    EXPECT_EQ(own->lufs, -10.0);
    EXPECT_EQ(own->tp, -1.0);
    EXPECT_EQ(own->workers, 64);
    EXPECT_EQ(own->bits, 32);

    // A reference stands in for the target, so an empty target list is valid here.
    auto const ref = MasterCommand::parse({ "--reference", "ref.wav", "a.wav" }, list, reference, error);
    ASSERT_TRUE(ref) << error;
    EXPECT_EQ(reference, "ref.wav");
    EXPECT_TRUE(ref->targets.empty());

    // An option at the very end has no word left to take as its value. parse then returns nothing
    // and leaves the bare sentence in error.
    auto const last = MasterCommand::parse({ "--target" }, list, reference, error);
    EXPECT_FALSE(last);
    EXPECT_EQ(error, "--target needs a value");
}

// The order matters as well as the names: the text check below finds --lufs by its position, the
// third.
TEST(MasterCommand, HelpDeclaresItsOptionsInOrder)
{
    auto const page = MasterCommand().help();
    std::vector<std::string> names;
    for (auto const& option : page.options)
        names.push_back(option.name);
    EXPECT_EQ(names, (std::vector<std::string>{ "--target", "--targets", "--lufs", "--tp", "--saturation", "--out",
                                                "--format", "--bits", "--damage", "--precise", "--workers",
                                                "--force", "--reference", "--list" }));
    EXPECT_EQ(page.options[2].text,
              "Own's loudness, from -20 to -6 LUFS in steps of 0.5. Only with --target own. Default: -14.");
    EXPECT_EQ(page.usage.size(), 3u);
}

// A result with one reading and no audio, which is enough for writeReports since it only prints.
vantrel::MasterResult masterOf(std::string const& name)
{
    vantrel::MasterResult result;
    result.targetName = name;
    result.readings = { { "Integrated", "-9.0 LUFS", "" } };
    return result;
}

// A clipped source is told twice: as a Failed line in its own report on stdout, and on stderr with
// the hint about --force, which the report leaves out.
TEST(MasterCommand, ReportsAreSeparatedByABlankLineAndARefusedClippingSourceIsSaidOnTheErrorStream)
{
    MasterMade clipped;
    clipped.source = "/m/a.wav";
    clipped.name = "Dense";
    clipped.clipped = true;
    clipped.problem = kClippedSource;
    MasterMade written;
    written.source = "/m/a.wav";
    written.name = "Spotify";
    written.file = "/m/a (Spotify).wav";
    written.result = masterOf("Spotify");
    std::ostringstream out, err;
    // The labels run parallel to the results, label i naming result i on stderr. No reference plan
    // is passed, so the output opens straight with the first result.
    writeReports(out, err, { "Dense", "Spotify" }, { clipped, written }, nullptr);
    auto const lines = linesOf(out.str());
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "/m/a.wav -> Dense");
    EXPECT_EQ(lines[1], "  Failed      the source clips; louder would make its clipped peaks louder");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "/m/a.wav -> Spotify");
    EXPECT_EQ(err.str(), "Dense: the source clips; louder would make its clipped peaks louder. --force masters it anyway\n");

    // A reference report puts the clipped lines after the whole report.
    ReferencePlan plan;
    plan.path = "ref.wav";
    std::ostringstream refOut, refErr;
    // The clipped result is second here, so its stderr line starts with the second label, "b.wav
    // Own", although its own name field says Dense.
    writeReports(refOut, refErr, { "a.wav Own", "b.wav Own" }, { written, clipped }, &plan);
    EXPECT_EQ(refOut.str().substr(0, 14), "Reference ref.");
    EXPECT_EQ(refErr.str(),
              "b.wav Own: the source clips; louder would make its clipped peaks louder. --force masters it anyway\n");
}

/** The generated programme most tests master: 20 s of stereo music at -20 LUFS. */
class MasterProgram : public ::testing::Test
{
protected:
    // Runs before each test on a fixture of its own, so every test starts with a.wav and no
    // masters, and the unnumbered names are free.
    void SetUp() override { testing::writeMusic(folder / "a.wav", 20, -20); }

    // The folder is where the command runs, so a plain "a.wav" among the words means the file
    // written by SetUp.
    CliResult master(std::vector<std::string> words)
    {
        words.insert(words.begin(), "master");
        return runCli(words, folder.path());
    }

    static std::string bytes(std::filesystem::path const& file)
    {
        std::ifstream in(file, std::ios::binary);
        return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    }

    // Reports print resolved paths. Where the temporary folder is reached through a symbolic link,
    // its plain path would not match them.
    std::string canonical() const { return std::filesystem::canonical(folder.path()).string(); }

    TempFolder folder;
};

/** The labels of the stdout lines of one report block, from its head line to its end. */
std::vector<std::string> labelsOf(std::vector<std::string> const& lines, std::size_t from)
{
    // A label starts in column 2 and ends at the next space: "  File        /x" has that space at
    // 6, so 4 characters are taken and give "File". A label of two words yields only its first.
    // The block ends at an empty line or at the end of the output.
    std::vector<std::string> labels;
    for (std::size_t i = from + 1; i < lines.size() && ! lines[i].empty(); ++i)
    {
        auto const end = lines[i].find_first_of(' ', 2);
        labels.push_back(lines[i].substr(2, end - 2));
    }
    return labels;
}

// One run over two targets must give two files and two reports, and a second run must take the
// next free name and leave the first master as it was.
TEST_F(MasterProgram, MastersEveryTargetBesideItsSourceAndNumbersTheNextRun)
{
    auto const run = master({ "--target", "dense,spotify", "a.wav" });
    ASSERT_EQ(run.code, 0) << run.err;
    auto const dense = folder / "a (Dense).wav";
    auto const spotify = folder / "a (Spotify).wav";
    ASSERT_TRUE(std::filesystem::exists(dense));
    ASSERT_TRUE(std::filesystem::exists(spotify));

    auto const lines = linesOf(run.out);
    std::string const source = canonical() + "/a.wav";
    ASSERT_EQ(lines.at(0), source + " -> Dense");
    // The only blank line is the one between the two reports, so the line after it heads the
    // second. The count of 1 further down confirms that no other blank line could have been
    // mistaken for it.
    auto const gap = std::find(lines.begin(), lines.end(), std::string());
    ASSERT_NE(gap, lines.end());
    auto const second = static_cast<std::size_t>(gap - lines.begin()) + 1;
    EXPECT_EQ(lines.at(second), source + " -> Spotify");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string()), 1);
    EXPECT_EQ(lines.at(1), "  File        " + canonical() + "/a (Dense).wav");
    EXPECT_EQ(lines.at(2), "  Format      WAV 24-bit, 44100 Hz");
    std::vector<std::string> const readings{ "File", "Format", "Target", "LUFS", "TP", "LRA", "PLR", "Gain", "Devices" };
    for (std::size_t head : { std::size_t{ 0 }, second })
    {
        auto labels = labelsOf(lines, head);
        // Only the first nine labels are compared, so a report may go on with further lines. The
        // min keeps resize from padding a short list with empty strings.
        labels.resize(std::min(labels.size(), readings.size()));
        EXPECT_EQ(labels, readings);
    }

    // A progress line would also match the looser event pattern, as "bar" starts with a small
    // letter. It is therefore tested first and counted, and the run must show at least one.
    std::regex const progress(R"(\[ *\d+\.\ds\] (Dense |Spotify)\s* bar +\d+\.\d%  walk +\d+\.\d%  pass -?\d+/-?\d+  .*)");
    std::regex const event(R"(\[ *\d+\.\ds\] (Dense |Spotify)\s* [a-z].*)");
    int moved = 0;
    for (auto const& line : linesOf(run.err))
    {
        bool const isProgress = std::regex_match(line, progress);
        moved += isProgress ? 1 : 0;
        EXPECT_TRUE(isProgress || std::regex_match(line, event)) << line;
        EXPECT_EQ(line.find("vantrel-cli"), std::string::npos) << line;
    }
    EXPECT_GT(moved, 0);
    // With a single source the label is just the target, padded to 10 columns and followed by a
    // space: Dense has 5 letters and so 6 spaces, Spotify has 7 and so 4.
    EXPECT_NE(run.err.find("] Dense      mastered\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("] Spotify    mastered\n"), std::string::npos) << run.err;

    auto const loudness = testing::loudnessOf(spotify);
    EXPECT_NEAR(loudness.lufs, -14.0, 0.1);
    EXPECT_LE(loudness.truePeak, -1.0);

    // Read before the second run, so the comparison at the end shows that the existing master
    // wasn't rewritten.
    auto const first = bytes(dense);
    auto const again = master({ "--target", "dense", "a.wav" });
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_TRUE(std::filesystem::exists(folder / "a (Dense) 2.wav"));
    EXPECT_EQ(linesOf(again.out).at(1), "  File        " + canonical() + "/a (Dense) 2.wav");
    EXPECT_EQ(bytes(dense), first);
}

// The same source and target are run twice, and only --force differs. The refusal is a failed job
// and not a bad command line, hence exit code 1 and a report on stdout.
TEST_F(MasterProgram, AClippingSourceIsMasteredLouderOnlyWithForce)
{
    testing::writeMusic(folder / "c.wav", 10, -20, true);
    auto const refused = master({ "--target", "dense", "c.wav" });
    EXPECT_EQ(refused.code, 1);
    EXPECT_FALSE(std::filesystem::exists(folder / "c (Dense).wav"));
    auto const lines = linesOf(refused.out);
    ASSERT_GE(lines.size(), 2u) << refused.out;
    EXPECT_EQ(lines[0], canonical() + "/c.wav -> Dense");
    EXPECT_EQ(lines[1], "  Failed      the source clips; louder would make its clipped peaks louder");
    // Searched for rather than compared whole, because progress and event lines go to the same
    // stream.
    EXPECT_NE(refused.err.find("vantrel-cli master: Dense: the source clips; louder would make its clipped "
                               "peaks louder. --force masters it anyway\n"),
              std::string::npos)
        << refused.err;

    auto const forced = master({ "--force", "--target", "dense", "c.wav" });
    EXPECT_EQ(forced.code, 0) << forced.err;
    EXPECT_TRUE(std::filesystem::exists(folder / "c (Dense).wav"));
}

// One job failing makes the exit code 1 but doesn't stop the others. With two sources the stderr
// labels carry the file's name as well; these run past 10 columns, so they are printed uncut with
// a single space after them.
TEST_F(MasterProgram, AnUnreadableFileFailsOnlyItsOwnJobs)
{
    auto const run = master({ "--target", "dense", "a.wav", "missing.wav" });
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(std::filesystem::exists(folder / "a (Dense).wav"));
    auto const lines = linesOf(run.out);
    // The head line shows the full path even for a file that doesn't exist, while the reason below
    // it repeats the name as it was typed.
    auto const missing = std::find(lines.begin(), lines.end(), canonical() + "/missing.wav -> Dense");
    ASSERT_NE(missing, lines.end()) << run.out;
    ASSERT_NE(missing + 1, lines.end());
    EXPECT_EQ(*(missing + 1), "  Failed      cannot read missing.wav: no such file");
    EXPECT_NE(run.err.find("] a.wav Dense mastered\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("] missing.wav Dense failed: cannot read missing.wav: no such file\n"), std::string::npos) << run.err;
}

// The master can't fit under the limit: 20 s at 44100 Hz, 2 channels and 3 bytes a sample come to
// about 5.3 MB. After the failed write neither the final name nor a .partial- file may remain.
TEST_F(MasterProgram, AMasterTheSystemRefusesToWriteIsSaidOnTheErrorStreamWithItsReason)
{
    // 32 kB of file at most, and the signal of a larger write ignored: the write fails with EFBIG.
    auto const run = testing::runCliAfter("trap '' XFSZ; ulimit -f 64", { "master", "--target", "spotify", "a.wav" },
                                          folder.path());
    EXPECT_EQ(run.code, 1) << run.err;
    // The reason is taken from strerror, so the expected text follows the wording of the system
    // the test runs on.
    EXPECT_NE(run.err.find("Spotify: the disk refused a (Spotify).wav: " + std::string(std::strerror(EFBIG)) + "\n"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(folder / "a (Spotify).wav"));
    for (auto const& entry : std::filesystem::directory_iterator(folder.path()))
        EXPECT_EQ(entry.path().filename().string().find(".partial-"), std::string::npos) << entry.path();
}

// The file's word length and the master's are separate things. Asking for 24 bits widens the CD
// file but not its data, and the Format line has to say so.
TEST_F(MasterProgram, AWiderFileThanTheMasterSaysItHoldsTheMastersWordLength)
{
    auto const run = master({ "--target", "cd", "--bits", "24", "a.wav" });
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("  Format      WAV 24-bit, 44100 Hz (16-bit master data: CD is mastered at 16 bits)\n"),
              std::string::npos)
        << run.out;
    std::string error;
    auto const cd = vantrel::shell::SourceReader::read((folder / "a (CD).wav").string(), error);
    ASSERT_TRUE(cd) << error;
    // Data of 16 bits lies on steps of 1/32768, so scaling by 32768 gives whole numbers. A single
    // 24-bit step would leave 1/256 and fail.
    for (auto const& channel : cd->channels)
        for (float v : channel)
            ASSERT_EQ(std::fmod(static_cast<double>(v) * 32768.0, 1.0), 0.0) << "16-bit data";

    auto const wide = master({ "--target", "spotify", "--bits", "32", "a.wav" });
    ASSERT_EQ(wide.code, 0) << wide.err;
    EXPECT_NE(wide.out.find("(24-bit master data: Spotify is mastered at 24 bits)"), std::string::npos) << wide.out;
    // Without --bits the file is as wide as the master, so the note must not appear.
    auto const plain = master({ "--target", "spotify", "a.wav" });
    EXPECT_EQ(plain.out.find("master data"), std::string::npos) << plain.out;

    std::string bits;
    // If the option were gone from the help, bits would stay empty and the search below would
    // fail.
    for (auto const& option : MasterCommand().help().options)
        if (option.name == "--bits")
            bits = option.text;
    EXPECT_NE(bits.find("CD is always mastered at 16 bits"), std::string::npos) << bits;
}

// The reference is 4 dB louder than a.wav, so the source has to be raised for the two to match.
// The report opens with the reference's block and closes with the difference that was measured.
TEST_F(MasterProgram, AReferenceRunMatchesTheReferencesLoudness)
{
    testing::writeMusic(folder / "ref.wav", 10, -16);
    auto const run = master({ "--reference", "ref.wav", "a.wav" });
    ASSERT_EQ(run.code, 0) << run.err;
    auto const lines = linesOf(run.out);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Reference ref.wav");
    EXPECT_EQ(lines[1].substr(0, 14), "  Readings    ");
    EXPECT_TRUE(std::regex_match(lines[2], std::regex("  Ceiling     \u2212[0-9]+\\.[0-9] dBTP: the reference's true peak")))
        << lines[2];
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], canonical() + "/a.wav -> Own");
    EXPECT_TRUE(std::filesystem::exists(folder / "a (Own).wav"));
    std::smatch difference;
    std::regex const shape("  Difference  (\\+|\u2212)([0-9]+\\.[0-9]) LU, true peak (\\+|\u2212)[0-9]+\\.[0-9] dB \\(the master less the reference\\)");
    ASSERT_TRUE(std::regex_match(lines.back(), difference, shape)) << lines.back();
    // Group 2 is the size of the difference without its sign, so one limit covers a master that is
    // too loud or too quiet.
    EXPECT_LE(std::stod(difference[2].str()), 0.1);

    // A silent reference leaves no loudness to aim at, so the run stops with that one line on
    // stderr and prints no report.
    testing::writeSine(folder / "silent.wav", 44100, 2, 2.0, 0.0);
    auto const silent = master({ "--reference", "silent.wav", "a.wav" });
    EXPECT_EQ(silent.code, 1);
    EXPECT_EQ(silent.out, "");
    EXPECT_EQ(silent.err,
              kPrefix + "the reference silent.wav has no loudness to match (silent, or shorter than 0.4 s)\n");
    // The first run already took "a (Own).wav", so the numbered name is where another master would
    // have gone.
    EXPECT_FALSE(std::filesystem::exists(folder / "a (Own) 2.wav"));
}

// The fit has a block of its own after the master's report, headed "Dense, precise". Its first
// line is the Fit summary, and each line from there to the end of the output is a step.
TEST_F(MasterProgram, APreciseRunReportsItsKneeFitAfterEachMaster)
{
    auto const run = master({ "--target", "dense", "--precise", "a.wav" });
    ASSERT_EQ(run.code, 0) << run.err;
    auto const lines = linesOf(run.out);
    auto const head = std::find(lines.begin(), lines.end(), canonical() + "/a.wav -> Dense, precise");
    ASSERT_NE(head, lines.end()) << run.out;
    ASSERT_NE(head + 1, lines.end());
    EXPECT_EQ((head + 1)->substr(0, 14), "  Fit         ");
    EXPECT_EQ(*(head - 1), "");
    for (auto line = head + 2; line != lines.end(); ++line)
        EXPECT_EQ(line->substr(0, 20), "  Fit step    drive=") << *line;
    // find_if returns head when nothing before it matches, so this requires a Damage line in the
    // part ahead of the fit block, although --damage wasn't given.
    EXPECT_NE(std::find_if(lines.begin(), head, [](std::string const& l) { return l.starts_with("  Damage      "); }),
              head);
    EXPECT_NE(run.err.find("] Dense      knee fit ended\n"), std::string::npos) << run.err;
}

} // namespace
} // namespace orvello::cli::master
