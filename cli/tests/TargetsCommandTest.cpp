/*
 * Checks the text of the targets command at two levels: writeTargets called on a stream, and the
 * command run through a CommandSet with its exit code and both output streams. One expected table
 * serves as the shared reference, so a change to the standard catalogue or to the layout shows up
 * in more than one test.
 */
#include "cli/CommandSet.h"
#include "cli/TargetsCommand.h"
#include "measure/ServiceCatalog.h"

#include <gtest/gtest.h>

#include <sstream>

namespace orvello::cli {
namespace {

// The numbers of the Target column end at character 24 of a line, under the heading. The test of
// the empty catalogue cuts this text at its first newline and at its blank line, so it must keep
// one heading line and one blank line.
std::string const kStandardTable =
    "  Service         Target  Master TP   A quieter track\n"
    "  Spotify          -14.0       -1.0   raised only until its true peak reaches -1.0 dBTP, no limiter\n"
    "  Spotify Loud     -11.0       -2.0   raised all the way; a limiter at about -1.0 dB takes the peaks\n"
    "  YouTube          -14.0       -1.0   never raised: it plays quieter\n"
    "  YouTube Music     -7.0       -1.0   never raised: it plays quieter\n"
    "  Apple Music      -16.0       -1.0   raised only until its true peak reaches -1.0 dBTP, no limiter\n"
    "  Tidal            -14.0       -1.0   never raised: it plays quieter\n"
    "  Amazon Music     -14.0       -1.0   never raised: it plays quieter\n"
    "  Deezer           -15.0       -1.0   not measured whether it is raised\n"
    "  SoundCloud       -14.0       -1.0   not measured whether it is raised\n"
    "\n"
    "Every service turns a louder track down to its target (LUFS, integrated).\n"
    "Master TP: the true-peak ceiling (dBTP) to master to for the service.\n";

TEST(TargetsCommand, WritesTheStandardCatalogue)
{
    auto const catalog = ServiceCatalog::standard();
    std::ostringstream out;
    // The caller's own alignment must not leak into the table: names still come out left-aligned
    // on a stream set to right.
    out << std::right;
    // Chaining "end" shows that the stream passed in is handed back, with no field width still
    // pending.
    writeTargets(out, catalog) << "end";
    EXPECT_EQ(out.str(), kStandardTable + "end");
}

TEST(TargetsCommand, EmptyCatalogueAndLongNames)
{
    ServiceCatalog const empty({});
    std::ostringstream none;
    writeTargets(none, empty);
    // What remains is the heading, the blank line and the notes. The +1 after the second find
    // skips the newline that ends the last row, so the text goes on with the blank line itself.
    EXPECT_EQ(none.str(), kStandardTable.substr(0, kStandardTable.find('\n') + 1) + kStandardTable.substr(kStandardTable.find("\n\n") + 1));

    auto const standard = ServiceCatalog::standard();
    auto service = standard.services().front();
    service.name = "A Very Long Service";
    // To one decimal -0.01 would print as -0.0; the row below must show 0.0 without the sign.
    service.row.lufs = -0.01;
    ServiceCatalog const longName({ service });
    std::ostringstream one;
    writeTargets(one, longName);
    // The 19-character name is kept whole, so its target ends at character 28 instead of 24.
    EXPECT_NE(one.str().find("\n  A Very Long Service    0.0       -1.0   raised only"), std::string::npos) << one.str();
}

TEST(TargetsCommand, TakesNoArguments)
{
    auto const catalog = ServiceCatalog::standard();
    CommandSet set("vantrel-cli", "1.0.0");
    set.add(std::make_unique<TargetsCommand>(catalog));

    std::ostringstream out, err;
    EXPECT_EQ(set.run({ "targets" }, out, err), 0);
    EXPECT_EQ(out.str(), kStandardTable);
    EXPECT_EQ(err.str(), "");

    // The first element names its type so that the loop can deduce the list's type; the second is
    // converted to it.
    for (auto const& words : { std::vector<std::string> { "targets", "song.wav" }, { "targets", "-" } })
    {
        std::ostringstream refusedOut, refusedErr;
        EXPECT_EQ(set.run(words, refusedOut, refusedErr), 2);
        EXPECT_EQ(refusedOut.str(), "");
        EXPECT_EQ(refusedErr.str(), "vantrel-cli targets: it takes no arguments\n"
                                    "usage: vantrel-cli targets\n"
                                    "vantrel-cli targets --help for details\n");
    }

    std::ostringstream optionOut, optionErr;
    EXPECT_EQ(set.run({ "targets", "--all" }, optionOut, optionErr), 2);
    // The 42 characters are the first line with its newline; what follows is left open.
    EXPECT_EQ(optionErr.str().substr(0, 42), "vantrel-cli targets: unknown option --all\n");

    std::ostringstream helpOut, helpErr;
    EXPECT_EQ(set.run({ "targets", "--help" }, helpOut, helpErr), 0);
    EXPECT_EQ(helpOut.str(),
              "vantrel-cli 1.0.0, targets: List each streaming service's loudness target.\n"
              "\n"
              "Usage:\n"
              "  vantrel-cli targets\n"
              "\n"
              "For each streaming service: its target (LUFS, integrated), the true-peak ceiling to master to for it\n"
              "(dBTP), and what it does with a quieter track. Every service turns a louder track down to its\n"
              "target. It takes no file and no option. The mastering targets are listed by master --list.\n"
              "\n"
              "Examples:\n"
              "  vantrel-cli targets\n"
              "\n"
              "Output:\n"
              "  The table goes to stdout.\n"
              "\n"
              "Exit codes:\n"
              "  0  done\n"
              "  2  the command line is wrong; nothing was done\n");
}

} // namespace
} // namespace orvello::cli
