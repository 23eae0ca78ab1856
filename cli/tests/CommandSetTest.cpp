/*
 * Checks how a CommandSet picks a command from the first words, answers help and version requests
 * itself, prefixes error lines and lays out its pages. Most tests build a ProgramSet, which fills
 * a set with fake commands and keeps pointers to them, then compare exit code, both streams and
 * what the fake received. The streams are cleared on each ProgramSet::run, while the fakes keep
 * their state from run to run. Layout tests build small sets of their own and call help or usage
 * directly, with lengths chosen to sit right at a column limit.
 */
#include "cli/CommandSet.h"
#include "cli/tests/FakeCommand.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace orvello::cli {
namespace {

using testing::FakeCommand;
using Words = std::vector<std::string>;

// The option text and the description are longer than a line on purpose, so that kMeasureHelp can
// show where each one wraps.
CommandHelp measureLikeHelp()
{
    CommandHelp page;
    page.usage = { "[--format table|kv] <file>..." };
    page.options = { { "--format", "table|kv",
                       "table: a table for people. kv: one key=value line a reading, for scripts. Default: table." } };
    page.description = {
        "For each file: its integrated loudness (LUFS), true peak (dBTP), loudness range (LRA, LU), short-term and "
        "momentary maximum (LUFS) and PLR (dB). Then each streaming service's target, and what the service does "
        "with the file: turns it down, turns it up, or plays it quieter."
    };
    page.examples = { "measure song.wav", "song.wav  (the same as measure song.wav)" };
    page.output = "The readings go to stdout, a blank line between files. Errors go to stderr.";
    page.exitOne = "a file could not be read or measured; the other files were measured";
    return page;
}

/** A set of fake commands with the program's names and summaries, measure first. */
struct ProgramSet
{
    ProgramSet()
    {
        // The page defaults to an empty one, so a command added without it has no options and
        // refuses any option word.
        auto add = [this](std::string name, std::string summary, CommandHelp page = {}) {
            auto command = std::make_unique<FakeCommand>(std::move(name), std::move(summary), std::move(page));
            // The plain pointer is taken before the move, since the unique_ptr gives up the
            // command in the next line. It stays good as long as the set keeps the command,
            // because moving a unique_ptr does not move the object.
            fakes.push_back(command.get());
            set.add(std::move(command));
        };
        add("measure", "Show how loud each file is and what each streaming service does with it.", measureLikeHelp());
        add("curve", "Print a file's short-term and momentary loudness over time.");
        add("picture", "Draw a file's loudness as a PNG or SVG picture.");
        // A list holding one empty usage line stands for the command without arguments; the
        // targets help test expects it to print as "vantrel-cli targets".
        add("targets", "List each streaming service's loudness target.", [] {
            CommandHelp page;
            page.usage = { "" };
            return page;
        }());
        add("master", "Master files for loudness targets, or as loud as a reference track.");
        add("check", "Check mixes for clipping, DC offset, hum and other problems.");
        add("tempo", "Detect each file's tempo.");
        add("mcp", "Let an AI assistant use these tools through MCP.");
        add("mcp-clients", "List the AI clients and whether these tools are registered with them.");
        add("mcp-register", "Register these tools with AI clients.");
        add("mcp-unregister", "Remove these tools from AI clients.");
    }

    // Clearing both streams first lets a test call this repeatedly and compare the whole text each
    // time. The fakes are not reset, so a call count of 0 at the end of a test covers all its
    // runs.
    int run(Words const& words)
    {
        out.str("");
        err.str("");
        return set.run(words, out, err);
    }

    // Relies on measure being the first command the constructor adds.
    FakeCommand& measure() { return *fakes[0]; }

    CommandSet set { "vantrel-cli", "1.0.0" };
    std::vector<FakeCommand*> fakes;
    std::ostringstream out, err;
};

// Summaries start at column 18, counted from 0: two blanks, the longest name mcp-unregister with
// 14 characters, and two more blanks. A longer command name would shift every row.
std::string const kOverview =
    "vantrel-cli 1.0.0: measure, check and master audio files on this computer.\n"
    "\n"
    "Usage: vantrel-cli <command> [options] <file>...\n"
    "\n"
    "Commands:\n"
    "  measure         Show how loud each file is and what each streaming service does with it.\n"
    "  curve           Print a file's short-term and momentary loudness over time.\n"
    "  picture         Draw a file's loudness as a PNG or SVG picture.\n"
    "  targets         List each streaming service's loudness target.\n"
    "  master          Master files for loudness targets, or as loud as a reference track.\n"
    "  check           Check mixes for clipping, DC offset, hum and other problems.\n"
    "  tempo           Detect each file's tempo.\n"
    "  mcp             Let an AI assistant use these tools through MCP.\n"
    "  mcp-clients     List the AI clients and whether these tools are registered with them.\n"
    "  mcp-register    Register these tools with AI clients.\n"
    "  mcp-unregister  Remove these tools from AI clients.\n"
    "\n"
    "vantrel-cli <file>... is the same as vantrel-cli measure <file>...\n"
    "vantrel-cli <command> --help for details.\n"
    "vantrel-cli --version prints the version.\n";

// Lines break before a word that would pass column 100. The first description line is 90 wide, and
// a blank plus "short-term" would make it 101. Option texts start after 26 columns, and their
// later lines are indented by as much.
std::string const kMeasureHelp =
    "vantrel-cli 1.0.0, measure: Show how loud each file is and what each streaming service does with it.\n"
    "\n"
    "Usage:\n"
    "  vantrel-cli measure [--format table|kv] <file>...\n"
    "\n"
    "Options:\n"
    "  --format table|kv       table: a table for people. kv: one key=value line a reading, for scripts.\n"
    "                          Default: table.\n"
    "\n"
    "For each file: its integrated loudness (LUFS), true peak (dBTP), loudness range (LRA, LU),\n"
    "short-term and momentary maximum (LUFS) and PLR (dB). Then each streaming service's target, and what\n"
    "the service does with the file: turns it down, turns it up, or plays it quieter.\n"
    "\n"
    "Examples:\n"
    "  vantrel-cli measure song.wav\n"
    "  vantrel-cli song.wav  (the same as measure song.wav)\n"
    "\n"
    "Output:\n"
    "  The readings go to stdout, a blank line between files. Errors go to stderr.\n"
    "\n"
    "Exit codes:\n"
    "  0  done\n"
    "  1  a file could not be read or measured; the other files were measured\n"
    "  2  the command line is wrong; nothing was done\n";

TEST(CommandSet, OverviewListsTheCommandsInTheOrderAdded)
{
    ProgramSet program;
    // No words at all counts as a wrong command line, so the overview goes to stderr with code 2;
    // when asked for, the same text goes to stdout with code 0.
    EXPECT_EQ(program.run({}), 2);
    EXPECT_EQ(program.err.str(), kOverview);
    EXPECT_EQ(program.out.str(), "");

    for (auto const* word : { "help", "-h", "--help" })
    {
        EXPECT_EQ(program.run({ word }), 0) << word;
        EXPECT_EQ(program.out.str(), kOverview) << word;
        EXPECT_EQ(program.err.str(), "") << word;
    }
}

TEST(CommandSet, HelpPageIsLaidOutAt100Columns)
{
    ProgramSet program;
    // Words after the command name are ignored by help, and a help word counts anywhere in the
    // line. The last case differs from Command::run, which would take --help as the value of
    // --format: the set has to look for help words before the command parses anything.
    for (Words const& words : { Words { "help", "measure", "extra" }, Words { "--help", "measure" },
                                Words { "measure", "a.wav", "--help" }, Words { "a.wav", "-h" },
                                Words { "measure", "--format", "--help" } })
    {
        EXPECT_EQ(program.run(words), 0);
        EXPECT_EQ(program.out.str(), kMeasureHelp);
        EXPECT_EQ(program.err.str(), "");
    }
    EXPECT_EQ(program.measure().calls, 0);
}

TEST(CommandSet, HelpWithoutExitOneLeavesOutItsLineAndEmptyUsageIsTheBareCommand)
{
    ProgramSet program;
    EXPECT_EQ(program.run({ "targets", "--help" }), 0);
    // Sections without content (options, description, examples, output) vanish together with their
    // headings, and without exitOne the list of exit codes goes from 0 straight to 2.
    EXPECT_EQ(program.out.str(),
              "vantrel-cli 1.0.0, targets: List each streaming service's loudness target.\n"
              "\n"
              "Usage:\n"
              "  vantrel-cli targets\n"
              "\n"
              "Exit codes:\n"
              "  0  done\n"
              "  2  the command line is wrong; nothing was done\n");
}

TEST(CommandSet, VersionIgnoresLaterWords)
{
    ProgramSet program;
    for (auto const* word : { "--version", "-v" })
    {
        // The streams are cleared between the two spellings, so each must print the version by
        // itself.
        EXPECT_EQ(program.run({ word, "anything" }), 0);
        EXPECT_EQ(program.out.str(), "vantrel-cli 1.0.0\n");
    }
}

TEST(CommandSet, UnknownCommandsAreNamedWithTheNearestSuggestion)
{
    ProgramSet program;
    struct Case
    {
        Words words;
        std::string first;
    };
    // Each suggestion here is one edit away: "mesure" lacks one letter, and "Measure" differs in
    // one, so case counts as an edit. Names given after help go through the same check and also
    // end with code 2.
    for (auto const& c : {
             Case { { "mesure" }, "vantrel-cli: unknown command mesure. Did you mean measure?" },
             Case { { "mcp-clientz" }, "vantrel-cli: unknown command mcp-clientz. Did you mean mcp-clients?" },
             Case { { "xyz" }, "vantrel-cli: unknown command xyz" },
             Case { { "Measure" }, "vantrel-cli: unknown command Measure. Did you mean measure?" },
             Case { { "help", "nosuch" }, "vantrel-cli: unknown command nosuch" },
             Case { { "help", "targts" }, "vantrel-cli: unknown command targts. Did you mean targets?" },
         })
    {
        EXPECT_EQ(program.run(c.words), 2);
        EXPECT_EQ(program.err.str(), c.first + "\nvantrel-cli --help lists the commands\n");
        EXPECT_EQ(program.out.str(), "");
    }
    EXPECT_EQ(program.measure().calls, 0);
}

TEST(CommandSet, NearestTakesDistancesUnderThreeAndTheFirstAddedOnATie)
{
    ProgramSet program;
    // An exact name is at distance 0 and so returns itself, even where a longer name such as
    // mcp-clients starts with it.
    EXPECT_EQ(program.set.nearest("mcp"), "mcp");
    EXPECT_EQ(program.set.nearest("mcp-register"), "mcp-register");
    EXPECT_EQ(program.set.nearest("tempi"), "tempo");
    // Dropping "-xyz" to reach mcp takes four edits, over the limit, so the answer is empty.
    EXPECT_EQ(program.set.nearest("mcp-xyz"), "");
    // "mcpx" is one edit from mcp and three or more from everything else.
    EXPECT_EQ(program.set.nearest("mcpx"), "mcp");
    CommandSet tie("p", "1");
    tie.add(std::make_unique<FakeCommand>("abc"));
    tie.add(std::make_unique<FakeCommand>("abd"));
    // "abx" is one edit from both names, so the order of adding decides.
    EXPECT_EQ(tie.nearest("abx"), "abc");
    EXPECT_EQ(tie.nearest("xyzw"), "");
}

TEST(CommandSet, BareWordsAndOptionsGoToTheDefaultCommand)
{
    ProgramSet program;
    // A first word that is a file name or an option goes to measure with nothing removed, so the
    // option is not lost when the command's name is left out.
    EXPECT_EQ(program.run({ "song.wav" }), 0);
    EXPECT_EQ(program.measure().received, (Words { "song.wav" }));
    EXPECT_EQ(program.run({ "--format", "kv", "song.wav" }), 0);
    EXPECT_EQ(program.measure().received, (Words { "--format", "kv", "song.wav" }));
    EXPECT_EQ(program.run({ "measure", "--format=kv", "song.wav" }), 0);
    // The set hands the words to the command's own run, which splits --format=kv in two before the
    // fake records them.
    EXPECT_EQ(program.measure().received, (Words { "--format", "kv", "song.wav" }));
    // A slash, a backslash or a dot marks a word as a file name, so none of these is reported as
    // an unknown command.
    for (auto const* word : { "dir/notes", "a\\b", "x.y" })
    {
        EXPECT_EQ(program.run({ word }), 0) << word;
        EXPECT_EQ(program.measure().received, (Words { word }));
    }
}

TEST(CommandSet, AnExistingFileWithACommandLikeNameIsMeasured)
{
    // The process id keeps test processes running at the same time out of each other's folder.
    auto const folder = std::filesystem::temp_directory_path() / ("cli-set-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "folder");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // set looks for it.
    std::ofstream(folder / "notes") << "x";
    auto const before = std::filesystem::current_path();
    // The words below are bare names, so the lookup depends on the working directory. That belongs
    // to the whole process and has to be put back before other tests run.
    std::filesystem::current_path(folder);

    ProgramSet program;
    EXPECT_EQ(program.run({ "notes" }), 0);
    EXPECT_EQ(program.measure().received, (Words { "notes" }));
    // A directory counts as well as a file: whatever exists under the name wins over the unknown
    // command message.
    EXPECT_EQ(program.run({ "folder" }), 0);
    EXPECT_EQ(program.measure().received, (Words { "folder" }));
    EXPECT_EQ(program.run({ "nonesuch" }), 2);
    EXPECT_EQ(program.err.str(), "vantrel-cli: unknown command nonesuch\nvantrel-cli --help lists the commands\n");

    // The old directory is restored before the removal, so that the process is not left standing
    // in a deleted folder.
    std::filesystem::current_path(before);
    std::filesystem::remove_all(folder);
}

TEST(CommandSet, RefusalIsPrefixedAndFollowedByUsage)
{
    ProgramSet program;
    EXPECT_EQ(program.run({ "measure", "--format" }), 2);
    EXPECT_EQ(program.err.str(),
              "vantrel-cli measure: --format needs a value: table|kv\n"
              "usage: vantrel-cli measure [--format table|kv] <file>...\n"
              "vantrel-cli measure --help for details\n");

    // Without a command name the refusal still names measure, since the option was handed to it.
    EXPECT_EQ(program.run({ "-x" }), 2);
    EXPECT_EQ(program.err.str(),
              "vantrel-cli measure: unknown option -x\n"
              "usage: vantrel-cli measure [--format table|kv] <file>...\n"
              "vantrel-cli measure --help for details\n");

    EXPECT_EQ(program.run({ "measure", "--version" }), 2);
    // The 47 characters are the 45 of the message, its newline and the "u" that begins the usage
    // line. --version is special as the first word; after a command name it is an option like any
    // other.
    EXPECT_EQ(program.err.str().substr(0, 47), "vantrel-cli measure: unknown option --version\nu");
    EXPECT_EQ(program.measure().calls, 0);
}

TEST(CommandSet, EveryErrorLineOfACommandIsPrefixedAndOutputIsNot)
{
    ProgramSet program;
    auto& measure = program.measure();
    // These fields stay set on the fake until changed, so outText is written again in the later
    // runs of this test.
    measure.outText = "report\nmore\n";
    measure.errText = "a.wav: no such file\nb.wav: not audio\n";
    measure.code = 1;
    EXPECT_EQ(program.run({ "a.wav", "b.wav" }), 1);
    EXPECT_EQ(program.out.str(), "report\nmore\n");
    // The prefix is repeated for each line, not once for each run, and code 1 brings no usage
    // text, unlike code 2.
    EXPECT_EQ(program.err.str(), "vantrel-cli measure: a.wav: no such file\nvantrel-cli measure: b.wav: not audio\n");

    measure.errText = "";
    measure.code = 0;
    EXPECT_EQ(program.run({ "a.wav" }), 0);
    // A command that writes no error must leave stderr empty, so the prefix may not be written
    // before there is text to follow it.
    EXPECT_EQ(program.err.str(), "");

    // A command's own exit code 2 also earns the usage, after its unfinished line.
    measure.errText = "no file";
    measure.code = 2;
    EXPECT_EQ(program.run({ "a.wav" }), 2);
    EXPECT_EQ(program.err.str(), "vantrel-cli measure: no fileusage: vantrel-cli measure [--format table|kv] <file>...\n"
                                 "vantrel-cli measure --help for details\n");
}

TEST(CommandSet, ExceptionsOfACommandPassThrough)
{
    ProgramSet program;
    program.measure().throws = true;
    // The set neither catches the exception nor turns it into an exit code, so the caller of run
    // has to handle it.
    EXPECT_THROW(program.run({ "a.wav" }), std::runtime_error);
}

TEST(CommandSet, EmptySetAnswersNothing)
{
    CommandSet empty("vantrel-cli", "1.0.0");
    std::ostringstream out, err;
    // With no commands even --version gets no answer: both streams stay empty and the code is 2.
    EXPECT_EQ(empty.run({ "--version" }, out, err), 2);
    EXPECT_EQ(out.str() + err.str(), "");
}

TEST(CommandSet, LaterUsageLinesAlignUnderTheFirstAndWrapUnderTheirFirstArgument)
{
    CommandHelp page;
    std::string longLine = "[--target NAMES] [--lufs LUFS] [--dbtp DBTP] [--bits 16|24|32] [--format wav|aiff|flac]";
    longLine += " [--out FOLDER] <file>...";
    page.usage = { longLine, "--list" };
    CommandSet set("vantrel-cli", "1.0.0");
    set.add(std::make_unique<FakeCommand>("master", "Master.", page));
    std::ostringstream stream;
    set.usage(*set.find("master"), "usage: ", stream);
    // "usage: vantrel-cli master " is 26 wide, which sets the indent of the wrapped part; --list
    // aligns after the 7 columns of "usage: ". The first line ends at 88. "[--format" alone would
    // still fit, but a bracketed group is not broken at its inner blank, so the whole group moves
    // down.
    EXPECT_EQ(stream.str(),
              "usage: vantrel-cli master [--target NAMES] [--lufs LUFS] [--dbtp DBTP] [--bits 16|24|32]\n"
              "                          [--format wav|aiff|flac] [--out FOLDER] <file>...\n"
              "       vantrel-cli master --list\n");
}

struct OptionHeadCase
{
    std::string name;
    std::string expected;
};

TEST(CommandSet, OptionHeadOf24StaysOnItsLineAnd25StandsAlone)
{
    std::string const text = "Some help.";
    // "  " + 22 characters is 24 wide; one more is 25.
    std::string const name24 = "--abcdefghijklmnopqrst";
    std::string const name25 = "--abcdefghijklmnopqrstu";
    CommandHelp page;
    // Option texts start after 26 columns, so a head of 24 leaves room for the two blanks between
    // them. At 25 the head gets a line to itself and the text starts on the next one. The third
    // head is 43 bytes long in UTF-8, so a count of bytes would wrongly give it a line of its own.
    page.options = { { name24, "", text }, { name25, "", text }, { "--é", "ÅÄÖÅÄÖÅÄÖÅÄÖÅÄÖÅÄÖ", text } };
    CommandSet set("p", "1");
    set.add(std::make_unique<FakeCommand>("c", "S.", page));
    std::ostringstream stream;
    set.help(*set.find("c"), stream);
    std::string const page24 = "  " + name24 + "  Some help.\n";
    std::string const page25 = "  " + name25 + "\n" + std::string(26, ' ') + "Some help.\n";
    // 2 + 3 + 1 + 18 = 24 characters, though many more bytes.
    std::string const pageUtf8 = "  --é ÅÄÖÅÄÖÅÄÖÅÄÖÅÄÖÅÄÖ  Some help.\n";
    // Searching for the section, rather than comparing the whole page, leaves the title and exit
    // codes to other tests.
    EXPECT_NE(stream.str().find("Options:\n" + page24 + page25 + pageUtf8), std::string::npos) << stream.str();
}

TEST(CommandSet, SummaryEndingAtColumn100StaysOnOneLineCountingCharacters)
{
    // The title "p 1, c:" and a blank take 8 columns; 92 more reach column 100 exactly.
    std::string summary = std::string(45, 'a') + " " + "ü" + std::string(45, 'b');
    CommandSet set("p", "1");
    set.add(std::make_unique<FakeCommand>("c", summary));
    std::ostringstream stream;
    set.help(*set.find("c"), stream);
    EXPECT_EQ(stream.str().substr(0, stream.str().find('\n')), "p 1, c: " + summary);

    CommandSet longer("p", "1");
    // One more "b" makes 101 columns. The summary's single blank is the only place to break, so
    // everything from "ü" on moves to a line indented by two.
    longer.add(std::make_unique<FakeCommand>("c", summary + "b"));
    std::ostringstream wrapped;
    longer.help(*longer.find("c"), wrapped);
    // Cutting at the first empty line keeps both lines of the wrapped title, where cutting at the
    // first newline would lose the second.
    EXPECT_EQ(wrapped.str().substr(0, wrapped.str().find("\n\n")),
              "p 1, c: " + std::string(45, 'a') + "\n  ü" + std::string(46, 'b'));
}

} // namespace
} // namespace orvello::cli
