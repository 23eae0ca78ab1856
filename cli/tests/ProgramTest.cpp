/*
 * Runs the built program in a temporary folder and checks its exit code, standard output and
 * standard error against exact text. The fixture passes a list of words to the shared runner, with
 * its own folder as the working directory, so the tests can name files relatively. The tests share
 * a convention: 0 means done, 1 means a file or the output failed, and 2 means the command line
 * was refused. The command table above the fixture supplies the order and the summaries that the
 * overview test compares with.
 */
#include "cli/TargetsCommand.h"
#include "cli/tests/CliRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace orvello::cli {
namespace {

using testing::CliResult;
using testing::linesOf;
using testing::runCli;
using testing::TempFolder;
using testing::writeSine;

/** Every command with its summary, in the program's fixed order. */
std::vector<std::pair<std::string, std::string>> const kCommands = {
    { "measure", "Show how loud each file is and what each streaming service does with it." },
    { "curve", "Print a file's short-term and momentary loudness over time." },
    { "picture", "Draw a file's loudness as a PNG or SVG picture." },
    { "targets", "List each streaming service's loudness target." },
    { "master", "Master files for loudness targets, or as loud as a reference track." },
    { "check", "Check mixes for clipping, DC offset, hum and other problems." },
    { "tempo", "Detect each file's tempo." },
    { "mcp", "Let an AI assistant use these tools through MCP." },
    { "mcp-clients", "List the AI clients and whether these tools are registered with them." },
    { "mcp-register", "Register these tools with AI clients." },
    { "mcp-unregister", "Remove these tools from AI clients." },
};

// GoogleTest builds a new fixture object for each test, so files written by one test are never
// seen by the next.
class Program : public ::testing::Test
{
protected:
    // The words leave out the program's own name; an empty list stands for a bare call.
    CliResult run(std::vector<std::string> const& words) { return runCli(words, folder.path()); }

    TempFolder folder;
};

TEST_F(Program, VersionAndOverview)
{
    auto const version = run({ "--version" });
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "vantrel-cli 1.0.0\n");
    EXPECT_EQ(version.err, "");

    // A call without words counts as a wrong command line: the overview goes to standard error
    // with code 2, and standard output stays empty for whatever reads it.
    auto const bare = run({});
    EXPECT_EQ(bare.code, 2);
    EXPECT_EQ(bare.out, "");
    auto const lines = linesOf(bare.err);
    // Stops the test here if the text is too short, since the fixed indexes below would read past
    // the end.
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[0], "vantrel-cli 1.0.0: measure, check and master audio files on this computer.");
    EXPECT_EQ(lines[2], "Usage: vantrel-cli <command> [options] <file>...");
    EXPECT_EQ(lines[4], "Commands:");

    // The commands that exist stand in the program's fixed order, measure first, each summary
    // starting two columns after the longest name.
    std::size_t row = 5;
    std::vector<std::string> names;
    // Stops at the blank line after the commands and leaves row pointing at it; the tail check
    // further down relies on that.
    while (row < lines.size() && ! lines[row].empty())
    {
        auto const& line = lines[row++];
        // A row is two spaces, the name, padding and the summary. In "  curve    Print" the first
        // space from column 2 on is at 7, so the name has 7 - 2 = 5 letters.
        names.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
    std::size_t longest = 0;
    for (auto const& name : names)
        longest = std::max(longest, name.size());
    // This index only moves forward through the fixed table and is not reset between names. A
    // command the program does not list is skipped, while a name that is unknown or stands too
    // early in the table runs the index to the end and fails the assertion.
    std::size_t next = 0;
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        while (next < kCommands.size() && kCommands[next].first != names[i])
            ++next;
        ASSERT_LT(next, kCommands.size()) << "out of order or unknown: " << names[i];
        auto const& [name, summary] = kCommands[next];
        // Pads to the longest name plus two. With mcp-unregister (14 letters) as the longest,
        // measure (7 letters) is followed by 14 + 2 - 7 = 9 spaces, so its summary starts at
        // column 18 counted from zero.
        EXPECT_EQ(lines[5 + i], "  " + name + std::string(longest + 2 - name.size(), ' ') + summary);
    }
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "measure");
    EXPECT_NE(std::find(names.begin(), names.end(), "targets"), names.end());
    // Starts at the blank line where the loop stopped, which is why the first expected entry is
    // empty. Comparing the whole rest also rules out extra lines at the end.
    std::vector<std::string> const tail(lines.begin() + static_cast<long>(row), lines.end());
    EXPECT_EQ(tail, (std::vector<std::string> { "", "vantrel-cli <file>... is the same as vantrel-cli measure <file>...",
                                                "vantrel-cli <command> --help for details.",
                                                "vantrel-cli --version prints the version." }));

    // Asking for help is no error: the same text as in the bare call now comes on standard output
    // with code 0.
    for (auto const* word : { "help", "-h", "--help" })
    {
        auto const help = run({ word });
        EXPECT_EQ(help.code, 0);
        EXPECT_EQ(help.out, bare.err);
        EXPECT_EQ(help.err, "");
    }
}

// Output as short as a version line can sit in a buffer until it is flushed, so the program has to
// notice a failed flush and not only a failed print.
TEST_F(Program, StandardOutputThatCannotBeWrittenFailsTheRun)
{
    // Writes to /dev/full fail as if the disk were full, and >&- closes standard output before the
    // program starts. Both must lead to the same message and code.
    for (auto const* setup : { "exec >/dev/full", "exec >&-" })
        for (auto const& words : { std::vector<std::string> { "targets" }, std::vector<std::string> { "--version" } })
        {
            auto const result = testing::runCliAfter(setup, words, folder.path());
            EXPECT_EQ(result.code, 1) << setup << " " << words.front();
            EXPECT_EQ(result.err, "vantrel-cli: cannot write to standard output\n") << setup << " " << words.front();
        }
}

TEST_F(Program, RegisterAndUnregisterAreTwoCommandsOfOneKind)
{
    // One command is asked through its --help option and the other through the help word, so both
    // routes are shown to reach the page of the right command and not that of its sibling.
    auto const unregister = run({ "mcp-unregister", "--help" });
    EXPECT_EQ(unregister.code, 0);
    EXPECT_EQ(linesOf(unregister.out).at(0), "vantrel-cli 1.0.0, mcp-unregister: Remove these tools from AI clients.");
    auto const registering = run({ "help", "mcp-register" });
    EXPECT_EQ(linesOf(registering.out).at(0), "vantrel-cli 1.0.0, mcp-register: Register these tools with AI clients.");
}

// One letter is missing from measure, which is close enough for a suggestion. The word is still
// refused and nothing is run in its place.
TEST_F(Program, MistypedCommandGetsASuggestion)
{
    auto const result = run({ "mesure" });
    EXPECT_EQ(result.code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "vantrel-cli: unknown command mesure. Did you mean measure?\n"
                          "vantrel-cli --help lists the commands\n");
}

TEST_F(Program, RefusedCommandLinesPrintTheUsage)
{
    // The option is the last word, so it has no value to take. The reply has three parts: what is
    // wrong, the usage line, and where to find details.
    auto const format = run({ "measure", "--format" });
    EXPECT_EQ(format.code, 2);
    EXPECT_EQ(format.out, "");
    EXPECT_EQ(format.err, "vantrel-cli measure: --format needs a value: table|kv\n"
                          "usage: vantrel-cli measure [--format table|kv] <file>...\n"
                          "vantrel-cli measure --help for details\n");

    // A first word that is an option, other than the help and version ones, is handed to measure,
    // so the message carries that command's name.
    auto const unknown = run({ "-x" });
    EXPECT_EQ(unknown.code, 2);
    EXPECT_EQ(linesOf(unknown.err).at(0), "vantrel-cli measure: unknown option -x");

    // --version is answered when it stands first; after a command name it is an unknown option
    // like others.
    auto const version = run({ "measure", "--version" });
    EXPECT_EQ(version.code, 2);
    EXPECT_EQ(linesOf(version.err).at(0), "vantrel-cli measure: unknown option --version");
}

TEST_F(Program, MeasureHelpIsWrappedAt100Columns)
{
    auto const help = run({ "help", "measure" });
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.err, "");
    auto const lines = linesOf(help.out);
    EXPECT_EQ(lines.at(0),
              "vantrel-cli 1.0.0, measure: Show how loud each file is and what each streaming service does with it.");
    // The passages are searched for in the whole text, not line by line, because they span line
    // breaks. A leading newline in the pattern ties it to the start of a line, and the breaks
    // inside it pin where the text wraps.
    auto const text = help.out;
    EXPECT_NE(text.find("\nUsage:\n  vantrel-cli measure [--format table|kv] <file>...\n"), std::string::npos);
    EXPECT_NE(text.find("  --format table|kv       table: a table for people. kv: one key=value line a reading, "
                        "for scripts.\n                          Default: table.\n"),
              std::string::npos);
    EXPECT_NE(text.find("\nFor each file: its integrated loudness (LUFS), true peak (dBTP), loudness range (LRA, LU),\n"
                        "short-term and momentary maximum (LUFS) and PLR (dB). Then each streaming service's target, "
                        "and what\nthe service does with the file: turns it down, turns it up, or plays it quieter.\n"),
              std::string::npos);
    EXPECT_NE(text.find("\nExamples:\n  vantrel-cli measure song.wav\n  vantrel-cli measure --format kv song.wav "
                        "mix.flac\n  vantrel-cli song.wav  (the same as measure song.wav)\n"),
              std::string::npos);
    EXPECT_NE(text.find("\nExit codes:\n  0  done\n  1  a file could not be read or measured; the other files were "
                        "measured\n  2  the command line is wrong; nothing was done\n"),
              std::string::npos);
    // The size counts bytes, which equals columns for plain ASCII; a character of several bytes
    // would count for more than one.
    for (auto const& line : lines)
        EXPECT_LE(line.size(), 100u) << line;

    // "--help" among a command's words, even where a value belongs, shows the same page.
    EXPECT_EQ(run({ "song.wav", "-h" }).out, help.out);
    // Without --help these words would be refused for the missing value of --format, so the search
    // for help has to win over the reading of options.
    EXPECT_EQ(run({ "measure", "--format", "--help" }).out, help.out);
}

TEST_F(Program, TargetsListsTheNineServices)
{
    auto const result = run({ "targets" });
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.err, "");
    // The expected text comes from calling the writer directly with the standard catalogue, which
    // ties the program to the library. The literal lines below then pin the layout itself, which
    // this comparison alone could not do.
    std::ostringstream standard;
    writeTargets(standard, ServiceCatalog::standard());
    EXPECT_EQ(result.out, standard.str());
    auto const lines = linesOf(result.out);
    // One heading, nine services and three closing lines, the first of them blank: index 1 + 9 =
    // 10 is that blank line.
    ASSERT_EQ(lines.size(), 1u + 9u + 3u);
    EXPECT_EQ(lines[0], "  Service         Target  Master TP   A quieter track");
    EXPECT_EQ(lines[1], "  Spotify          -14.0       -1.0   raised only until its true peak reaches -1.0 dBTP, no limiter");
    EXPECT_EQ(lines[10], "");

    auto const refused = run({ "targets", "song.wav" });
    EXPECT_EQ(refused.code, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "vantrel-cli targets: it takes no arguments\n"
                           "usage: vantrel-cli targets\n"
                           "vantrel-cli targets --help for details\n");

    auto const help = run({ "targets", "--help" });
    EXPECT_EQ(help.code, 0);
    // The pattern goes straight from code 0 to code 2, so a line for code 1 between them would
    // make the search fail.
    EXPECT_NE(help.out.find("\nExit codes:\n  0  done\n  2  the command line is wrong; nothing was done\n"),
              std::string::npos);
    EXPECT_NE(help.out.find("\nUsage:\n  vantrel-cli targets\n"), std::string::npos);
}

TEST_F(Program, Mpeg2Mp3sAreMeasuredWholeLikeTheirWav)
{
    // sox writes MPEG-2 Layer III at these rates; each copy is measured for its whole length.
    for (int const rate : { 24000, 22050, 16000 })
    {
        std::string const wav = "tone" + std::to_string(rate) + ".wav";
        std::string const mp3 = "tone" + std::to_string(rate) + ".mp3";
        writeSine(folder / wav, rate, 2, 6.0, 0.3, 440.0, 16);
        // The shell snippet sees the words as its arguments: $1 is the WAV and $2 the MP3 to make.
        // Exit code 9 tells a failed sox from the program's own codes, and shift 2 drops the two
        // names so that the words from measure on are what the program gets.
        auto const sox = testing::runCliAfter("sox \"$1\" -C -2 \"$2\" || exit 9; shift 2", { wav, mp3, "measure", "--format", "kv", wav, mp3 },
                                              folder.path());
        ASSERT_EQ(sox.code, 0) << sox.err;
        auto const lines = linesOf(sox.out);
        std::vector<std::string> loudness, seconds;
        for (auto const& line : lines)
        {
            // rfind with position 0 matches only at the start of the line. The cuts at 16 and 8
            // are the lengths of "integrated_lufs=" and "seconds=".
            if (line.rfind("integrated_lufs=", 0) == 0)
                loudness.push_back(line.substr(16));
            if (line.rfind("seconds=", 0) == 0)
                seconds.push_back(line.substr(8));
        }
        // Both entries are read by index below, in the order the files were given: WAV first, then
        // MP3.
        ASSERT_EQ(loudness.size(), 2u) << sox.out;
        // MP3 is lossy, so the loudness may differ a little. The length may not: silence added by
        // the encoder or a half-read file would change the 6.00.
        EXPECT_NEAR(std::stod(loudness[1]), std::stod(loudness[0]), 0.3) << rate;
        EXPECT_EQ(seconds, (std::vector<std::string> { "6.00", "6.00" })) << rate;
    }
}

TEST_F(Program, MeasuresEachFileAndGoesOnPastAMissingOne)
{
    writeSine(folder / "a.wav", 48000, 2, 1.0, 0.5);
    writeSine(folder / "c.wav", 44100, 1, 1.0, 0.5);
    // The missing file stands in the middle, so the report for c.wav proves that the run went on
    // after the error. The exit code still becomes 1.
    auto const result = run({ "a.wav", "gone.wav", "c.wav" });
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.err, "vantrel-cli measure: gone.wav: no such file\n");
    auto const lines = linesOf(result.out);
    ASSERT_GT(lines.size(), 10u);
    EXPECT_EQ(lines[0], "a.wav  (0:01, 48 kHz, stereo)");
    // The lines are counted, not looked up by position, so the check doesn't depend on how long
    // the first report is.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "c.wav  (0:01, 44.1 kHz, mono)"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "gone.wav"), 0);
    // One blank line between the two reports, one before each service table (loud enough to
    // earn no unmastered hint).
    EXPECT_EQ(std::count(lines.begin(), lines.end(), ""), 3) << result.out;
}

TEST_F(Program, FilesAndFoldersWithCommandLikeNamesAreMeasured)
{
    // The name has no extension and looks like a command, but something of that name exists, so it
    // goes to measure. The code is then 1, for an input that can't be read, and not 2.
    std::filesystem::create_directory(folder / "notes");
    auto const existing = run({ "notes" });
    EXPECT_EQ(existing.code, 1);
    EXPECT_EQ(existing.err, "vantrel-cli measure: notes: a folder, not a file\n");

    // Nothing of this name exists and no command is close to it, so the message comes without a
    // suggestion, unlike the one for mesure.
    auto const missing = run({ "nonesuch" });
    EXPECT_EQ(missing.code, 2);
    EXPECT_EQ(missing.err, "vantrel-cli: unknown command nonesuch\nvantrel-cli --help lists the commands\n");
}

} // namespace
} // namespace orvello::cli
