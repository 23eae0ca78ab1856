/*
 * Runs the measure command through a CommandSet inside the test process, on sine files whose
 * loudness can be worked out by hand, and compares exit code, output and errors with exact text.
 * The fixture moves the process into a temporary folder, so the tests can name files without a
 * path, and moves it back at the end. The tests go from the table for several files, through a
 * file too short to judge and the key=value form, to refused words and the help. Exit code 0 means
 * that all files were measured, 1 that a file failed and 2 that the words were wrong.
 */
#include "cli/CommandSet.h"
#include "cli/MeasureCommand.h"
#include "measure/ServiceCatalog.h"
#include "cli/tests/CliRun.h"
#include "measure/sources/JuceSourceFactory.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace orvello::cli {
namespace {

using testing::CliResult;
using testing::linesOf;
using testing::TempFolder;
using testing::writeSine;

/** Runs the measure command in this process, inside a fresh folder, as the program would. */
class Measure : public ::testing::Test
{
protected:
    Measure()
    {
        // The working directory belongs to the whole process, so fixtures of this kind cannot
        // overlap within one process.
        std::filesystem::current_path(folder.path());
        commands.add(std::make_unique<MeasureCommand>(factory, catalog));
    }

    // This runs before the members are destroyed, so the process has left the temporary folder by
    // the time folder ends.
    ~Measure() override { std::filesystem::current_path(before); }

    CliResult run(std::vector<std::string> const& words)
    {
        // The streams are new for each run, while the CommandSet is shared by all runs of a test;
        // a run must not depend on what an earlier one was given.
        std::ostringstream out, err;
        CliResult result;
        result.code = commands.run(words, out, err);
        result.out = out.str();
        result.err = err.str();
        return result;
    }

    // Initialised before the constructor's body changes the directory, so it holds the place to go
    // back to.
    std::filesystem::path const before = std::filesystem::current_path();
    TempFolder folder;
    // The factory and the catalog are declared before commands, so they exist before the command
    // made from them and outlive it.
    JuceSourceFactory const factory;
    ServiceCatalog const catalog = ServiceCatalog::standard();
    CommandSet commands { "vantrel-cli", "1.0.0" };
};

// Track is the loudness less the target: for Spotify -20.0 - -14.0 = -6.0, so a service that turns
// up adds 6.0 dB. PLR is true peak less integrated loudness, here -20.0 - -20.0 = 0.0. The line
// that follows the hint is not part of this text and is checked apart.
std::string const kQuietSineTable =
    "quiet.wav  (0:10, 48 kHz, stereo)\n"
    "  Integrated       -20.0 LUFS\n"
    "  True peak        -20.0 dBTP\n"
    "  LRA                0.0 LU\n"
    "  Short-term max   -20.0 LUFS\n"
    "  Momentary max    -20.0 LUFS\n"
    "  PLR                0.0 dB\n"
    "\n"
    "  Service         Target   Track   What the service does\n"
    "  Spotify          -14.0    -6.0   turns it up 6.0 dB\n"
    "  Spotify Loud     -11.0    -9.0   turns it up 9.0 dB\n"
    "  YouTube          -14.0    -6.0   never turns it up: plays 6.0 dB quieter\n"
    "  YouTube Music     -7.0   -13.0   never turns it up: plays 13.0 dB quieter\n"
    "  Apple Music      -16.0    -4.0   turns it up 4.0 dB\n"
    "  Tidal            -14.0    -6.0   never turns it up: plays 6.0 dB quieter\n"
    "  Amazon Music     -14.0    -6.0   never turns it up: plays 6.0 dB quieter\n"
    "  Deezer           -15.0    -5.0   turning up not measured: may play up to 5.0 dB quieter\n"
    "  SoundCloud       -14.0    -6.0   turning up not measured: may play up to 6.0 dB quieter\n"
    "\n"
    "  Looks like an unmastered mix: it is at -20.0 LUFS.\n";

THREADED_TEST_F(Measure, MeasuresFilesAsTablesAndGoesOnPastAMissingOne)
{
    // A sine at -20 dBFS in both channels reads -20 LUFS; -10 dBFS reads -10 LUFS.
    writeSine(folder / "quiet.wav", 48000, 2, 10.0, 0.1);
    // The amplitude is 10^(-7/20), about 0.447 or -7 dBFS. A single channel carries half the power
    // of two equal ones, about 3 dB less, which brings the reading to -10 LUFS.
    writeSine(folder / "loud.wav", 44100, 1, 10.0, std::pow(10.0, -7.0 / 20.0));

    // The first word is a file and not a command, and measure is run all the same; the run at the
    // end of this test names it and must print the same.
    auto const result = run({ "quiet.wav", "gone.wav", "loud.wav" });
    EXPECT_EQ(result.code, 1);
    // The missing file is reported on the error stream only, and the file after it is still
    // measured; it shows in the exit code.
    EXPECT_EQ(result.err, "vantrel-cli measure: gone.wav: no such file\n");

    // The match begins at the line break that ends the first table. split + 1 therefore keeps that
    // break in quiet, and split + 2 skips the empty line and starts loud at its file name.
    auto const split = result.out.find("\n\nloud.wav  (0:10, 44.1 kHz, mono)\n");
    ASSERT_NE(split, std::string::npos) << result.out;
    auto const quiet = result.out.substr(0, split + 1);
    ASSERT_EQ(quiet.substr(0, kQuietSineTable.size()), kQuietSineTable);
    // What is left must be this one line up to its address, and the address is taken from the
    // output itself, so it is not pinned here. Without ": http" the sum wraps round to 1 and the
    // comparison fails.
    EXPECT_EQ(quiet.substr(kQuietSineTable.size()), "  Mirrowen Vantrel finishes it: " + quiet.substr(quiet.find(": http") + 2));

    auto const loud = result.out.substr(split + 2);
    EXPECT_NE(loud.find("\n  Integrated       -10.0 LUFS\n"), std::string::npos) << loud;
    // -10.0 - -14.0 = +4.0, so the service turns the track down, while -10.0 - -7.0 = -3.0 in the
    // next check leaves it below that target.
    EXPECT_NE(loud.find("\n  Spotify          -14.0    +4.0   turns it down 4.0 dB\n"), std::string::npos) << loud;
    EXPECT_NE(loud.find("\n  YouTube Music     -7.0    -3.0   never turns it up: plays 3.0 dB quieter\n"),
              std::string::npos)
        << loud;
    EXPECT_EQ(loud.find("Mirrowen"), std::string::npos) << "a mastered-looking track earns no product line";

    // One file, all good: exit code 0 and no stray blank line.
    auto const one = run({ "measure", "quiet.wav" });
    EXPECT_EQ(one.code, 0);
    EXPECT_EQ(one.err, "");
    EXPECT_EQ(one.out, quiet);
}

THREADED_TEST_F(Measure, ShortFileHasNothingToJudgeInBothForms)
{
    // 0.3 s is less than the 0.4 s that one loudness block takes, so no loudness can be given, but
    // the true peak can: 20 log10(0.5) = -6.02 dB.
    writeSine(folder / "short.wav", 48000, 2, 0.3, 0.5);

    auto const table = run({ "short.wav" });
    // Having nothing to judge is a result and not a failure, so the code stays 0.
    EXPECT_EQ(table.code, 0);
    EXPECT_EQ(table.out, "short.wav  (0:00, 48 kHz, stereo)\n"
                         "  Integrated         n/a\n"
                         "  True peak         -6.0 dBTP\n"
                         "  LRA                n/a\n"
                         "  Short-term max     n/a\n"
                         "  Momentary max      n/a\n"
                         "  PLR                n/a\n"
                         "\n"
                         "  Nothing to judge: the file is shorter than 0.4 s.\n");

    // The last --format counts.
    auto const kv = run({ "--format", "table", "--format=kv", "short.wav" });
    EXPECT_EQ(kv.code, 0);
    EXPECT_EQ(kv.err, "");
    // Without a verdict the form ends after its 15 file lines, with no service lines. Missing
    // values are written as n/a, and the keys stay in place for a reader that looks them up.
    EXPECT_EQ(kv.out, "file=short.wav\n"
                      "seconds=0.30\n"
                      "sample_rate=48000\n"
                      "channels=2\n"
                      "integrated_lufs=n/a\n"
                      "true_peak_dbtp=-6.02\n"
                      "lra_lu=n/a\n"
                      "short_term_max_lufs=n/a\n"
                      "momentary_max_lufs=n/a\n"
                      "plr_db=n/a\n"
                      "damaged=0\n"
                      "clip_runs=0\n"
                      "unmastered=none\n"
                      "unmastered_hint=\n"
                      "no_verdict_because=the file is shorter than 0.4 s\n");

    // The same two formats the other way round, so the check above cannot pass merely because kv
    // wins over table.
    auto const both = run({ "--format", "kv", "--format", "table", "short.wav" });
    EXPECT_EQ(both.out, table.out);
}

THREADED_TEST_F(Measure, KeyValueFormHasSixLinesAService)
{
    writeSine(folder / "quiet.wav", 48000, 2, 10.0, 0.1);
    // The options may also stand after the file.
    auto const result = run({ "measure", "quiet.wav", "--format", "kv" });
    EXPECT_EQ(result.code, 0);
    auto const lines = linesOf(result.out);
    // 15 lines about the file, then 6 for each of 9 services, 69 in all. This has to be an ASSERT,
    // as the indexes below rely on it.
    ASSERT_EQ(lines.size(), 15u + 9u * 6u);
    EXPECT_EQ(lines[4], "integrated_lufs=-20.00");
    EXPECT_EQ(lines[12], "unmastered=quiet");
    // The first 59 characters end at the decimal point of the loudness, so its digits are left
    // open.
    EXPECT_EQ(lines[13].substr(0, 59), "unmastered_hint=Looks like an unmastered mix: it is at -20.");
    EXPECT_EQ(lines[14], "no_verdict_because=");
    std::vector<std::string> const spotify(lines.begin() + 15, lines.begin() + 21);
    EXPECT_EQ(spotify, (std::vector<std::string> { "service.spotify.target_lufs=-14.00", "service.spotify.delta_db=-6.00",
                                                   "service.spotify.gain_db=6.00", "service.spotify.played_lufs=-14.00",
                                                   "service.spotify.upward=full",
                                                   "service.spotify.what_it_does=turns it up 6.0 dB" }));
    EXPECT_EQ(lines.back(), "service.soundcloud.what_it_does=turning up not measured: may play up to 6.0 dB quieter");
}

TEST_F(Measure, RefusesAWrongFormatAndNoFile)
{
    struct Case
    {
        std::vector<std::string> words;
        std::string first;
    };
    // a.wav is never written, so these also show that the format is refused before a file is
    // opened. Format names are matched by case, and an empty value after the equals sign is
    // refused like an unknown one.
    for (auto const& c : { Case { { "measure" }, "vantrel-cli measure: no file to measure" },
                           Case { { "measure", "--format", "kv" }, "vantrel-cli measure: no file to measure" },
                           Case { { "measure", "--format", "TABLE", "a.wav" },
                                  "vantrel-cli measure: unknown format 'TABLE': table or kv" },
                           Case { { "--format=", "a.wav" }, "vantrel-cli measure: unknown format '': table or kv" } })
    {
        auto const result = run(c.words);
        EXPECT_EQ(result.code, 2);
        // Usage mistakes leave the output empty, so a caller who reads it never takes the usage
        // text for results.
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.first + "\nusage: vantrel-cli measure [--format table|kv] <file>...\n"
                                        "vantrel-cli measure --help for details\n");
    }
}

TEST_F(Measure, HelpEndsItsDescriptionWithTheReadableFormats)
{
    auto const help = run({ "measure", "--help" });
    EXPECT_EQ(help.code, 0);
    // Only the first 20 characters of the list are compared, because the rest may be broken over
    // lines in the help.
    EXPECT_NE(help.out.find("\n\nReads " + factory.formatsBySystem().substr(0, 20)), std::string::npos) << help.out;
    EXPECT_NE(help.out.find(".\n\nExamples:\n"), std::string::npos);
}

} // namespace
} // namespace orvello::cli
