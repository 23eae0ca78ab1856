/*
 * Pins down how typed mastering target names become internal keys, which loudness and ceiling
 * numbers may go with them, and how the target table prints. One offered list feeds both the name
 * lookup and the table, so adding, dropping or moving a target changes expectations in several
 * tests here. Expected messages and table rows are compared as exact text, down to spacing. The
 * only state the tests share is a constant lookup object, so they can run in any order.
 */
#include "cli/master/TargetList.h"
#include "cli/master/TargetNames.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using orvello::cli::master::TargetNames;
namespace targetlist = orvello::cli::master::targetlist;
using Keys = std::vector<std::string>;

// Passed to the resolver as the wording for where targets are listed; the expected errors in the
// Resolve test spell out the same text, so both must change together.
const char* const kLister = "`vantrel-cli master --list`";

// Built from the offered list on the first call, then reused; the const reference keeps one case
// from altering what the next one sees.
const TargetNames& names()
{
    static const TargetNames n(TargetNames::offered());
    return n;
}

TEST(TargetNames, OfferedInMenuOrder)
{
    Keys keys;
    for (const auto& c : TargetNames::offered())
        keys.push_back(c.key);
    EXPECT_EQ(keys, (Keys{"curve4Clean", "curve4Dense", "curve4Extreme", "lp", "cd", "club", "own", "td1008", "ebu",
                          "atsc", "arib", "op59", "allStreaming", "spotify", "spotifyLoud", "appleMusic", "youtube",
                          "amazon", "tidal", "deezer", "soundcloud"}));
    // The public form drops the curve4 prefix and lowers the capital. A key that isn't in the
    // offered list, such as curve4Nuke, is still converted, and a key without the prefix stays as
    // it is.
    EXPECT_EQ(TargetNames::publicKey("curve4Clean"), "clean");
    EXPECT_EQ(TargetNames::publicKey("curve4Nuke"), "nuke");
    EXPECT_EQ(TargetNames::publicKey("spotify"), "spotify");
    // A capital starts a new hyphenated word except at the very start, so both spellings give
    // all-streaming; digits add no hyphen.
    EXPECT_EQ(TargetNames::kebab("allStreaming"), "all-streaming");
    EXPECT_EQ(TargetNames::kebab("AllStreaming"), "all-streaming");
    EXPECT_EQ(TargetNames::kebab("td1008"), "td1008");
}

TEST(TargetNames, Resolve)
{
    struct Case { Keys typed; Keys keys; std::string error; };
    for (const Case& c : {
             // Keys come back in typed order without repeats: "dense,by-ear" puts Dense first,
             // then adds only Clean and Extreme from the group. One unknown name refuses the whole
             // list, so "dense,nonsense,cd" yields no keys at all. Commas alone count as naming
             // nothing, while "--" counts as an unknown name.
             Case{{"Dense"}, {"curve4Dense"}, ""}, Case{{"DENSE"}, {"curve4Dense"}, ""},
             Case{{"de-nse"}, {"curve4Dense"}, ""}, Case{{"dense4"}, {"curve4Dense"}, ""},
             Case{{"curve4-dense"}, {"curve4Dense"}, ""}, Case{{"Vinyl (LP)"}, {"lp"}, ""},
             Case{{"Club / DJ"}, {"club"}, ""}, Case{{"all-streaming"}, {"allStreaming"}, ""},
             Case{{"by-ear,dense"}, {"curve4Clean", "curve4Dense", "curve4Extreme"}, ""},
             Case{{"dense,by-ear"}, {"curve4Dense", "curve4Clean", "curve4Extreme"}, ""},
             Case{{"cd", "CD"}, {"cd"}, ""},
             Case{{",,"}, {}, "no target named"},
             Case{{"dense,nonsense,cd"}, {}, "no mastering target is named \"nonsense\"; `vantrel-cli master --list` lists them"},
             Case{{"spotfy"}, {}, "no mastering target is named \"spotfy\"; near: spotify"},
             Case{{"--"}, {}, "no mastering target is named \"--\"; near: lp, cd"},
             Case{{"curve4Nuke"}, {}, "no mastering target is named \"curve4Nuke\"; `vantrel-cli master --list` lists them"},
             Case{{"youtubeMusic"}, {}, "\"youtubeMusic\" is offered no more (a distributor, YouTube Music): master for a streaming service or a standard instead"},
             Case{{"YouTube Music"}, {}, "\"YouTube Music\" is offered no more (a distributor, YouTube Music): master for a streaming service or a standard instead"},
             Case{{"nuke"}, {}, "\"nuke\" is a mode offered no more (the max modes, the curve modes and Nuke are gone): the modes are clean, dense and extreme, by-ear all three"},
             Case{{"Clean 2"}, {}, "\"Clean 2\" is a mode offered no more (the max modes, the curve modes and Nuke are gone): the modes are clean, dense and extreme, by-ear all three"},
             Case{{"CD Dynamic"}, {}, "\"CD Dynamic\" is offered no more: name cd, lp, club, own, a standard or a service (`vantrel-cli master --list` lists them)"},
         }) {
        // Fresh for each case, so a refusal can't carry over into a later case that expects an
        // empty error.
        std::string error;
        EXPECT_EQ(names().resolve(c.typed, error, kLister), c.keys) << c.typed.front();
        EXPECT_EQ(error, c.error) << c.typed.front();
    }
}

TEST(TargetNames, NumbersAndRanges)
{
    using orvello::vantrel::TargetEdit;
    EXPECT_EQ(TargetNames::lufsRange(), "-20 to -6 LUFS in steps of 0.5");
    EXPECT_EQ(TargetNames::tpRange(), "-3, -2, -1.5, -1, -0.5, -0.3 or -0.1 dBTP");
    struct Case { Keys keys; TargetEdit edit; std::string refusal; };
    // An edit is refused if any chosen target isn't own, even when own is among them. Loudness is
    // judged before the ceiling: -25 with -0.7 reports only the loudness. A value within rounding
    // distance of a step, such as -14.0000000001, is accepted.
    for (const Case& c : {
             Case{{"own", "cd"}, {-14.0, std::nullopt}, "--lufs goes with --target own only: CD has its own loudness and ceiling"},
             Case{{"curve4Dense"}, {-14.0, -1.0}, "--lufs and --tp go with --target own only: Dense has its own loudness and ceiling"},
             Case{{"own"}, {-14.3, std::nullopt}, "--lufs -14.3: Own's loudness is -20 to -6 LUFS in steps of 0.5"},
             Case{{"own"}, {-14.0, -0.7}, "--tp -0.7: Own's ceiling is -3, -2, -1.5, -1, -0.5, -0.3 or -0.1 dBTP"},
             Case{{"own"}, {-25.0, -0.7}, "--lufs -25: Own's loudness is -20 to -6 LUFS in steps of 0.5"},
             Case{{"own"}, {-14.0000000001, -1.0}, ""},
             Case{{"own"}, {-14.0, -1.0}, ""},
             Case{{"spotify"}, {}, ""},
         })
        EXPECT_EQ(TargetNames::numbersRefusal(c.keys, c.edit, "--lufs", "--tp", "--target own"), c.refusal);
}

TEST(TargetList, TheMasterListTable)
{
    std::ostringstream out;
    targetlist::write(out, TargetNames::offered(), targetlist::kCommandClosing);
    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 24u);
    EXPECT_EQ(lines[0], "KEY           NAME                      LUFS     TP    RATE    BITS");
    EXPECT_EQ(lines[1], "clean         Clean              up to -11.0   -1.0  source      24");
    EXPECT_EQ(lines[5], "cd            CD                       -10.0   -0.5   44100      16");
    EXPECT_EQ(lines[22], "");
    EXPECT_EQ(lines[23], targetlist::kCommandClosing);

    // With no targets the header, blank line and note are still written.
    std::ostringstream empty;
    targetlist::write(empty, {}, "note");
    EXPECT_EQ(empty.str(), "KEY           NAME                      LUFS     TP    RATE    BITS\n\nnote\n");
}

} // namespace
