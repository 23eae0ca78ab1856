/*
 * Checks the target catalog and the menu built for choosing from it. A key chosen by the user is
 * resolved to a session key and a loudness mode, from which the catalog derives session commands,
 * target numbers, damage limits, notes and the list of choices. The menu then offers a narrower,
 * grouped set of those keys and maps stored wishes and free numbers onto what it offers. Command
 * ids come from a counter that the caller owns and the catalog advances. Expected values are
 * written out as literals, so a change to the tables has to be repeated here.
 */
#include "measure/SpokenLanguage.h"
#include "targets/TargetCatalog.h"
#include "targets/TargetMenu.h"

#include "core/session/records/SaturationType.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace {

using namespace orvello::vantrel;
using korvane::session::LoudnessMode;
namespace command = korvane::session::command;

const TargetCatalog& catalog() { return TargetCatalog::instance(); }

TEST(TargetCatalog, AliasesAndModes)
{
    // "own" is an alias that runs on the maxExtreme session target; other keys pass through
    // unchanged, including "Own", since matching is case-sensitive.
    EXPECT_EQ(catalog().sessionKey("own"), "maxExtreme");
    EXPECT_EQ(catalog().sessionKey("spotify"), "spotify");
    EXPECT_EQ(catalog().sessionKey("Own"), "Own");
    EXPECT_EQ(TargetCatalog::curveMode("curveNuke"), LoudnessMode::curveNuke);
    // Keys that are not curves can still have a mode: "own" and "op59" run on curve4Dense, while
    // maxNuke and curve4Nuke have none.
    EXPECT_EQ(TargetCatalog::curveMode("own"), LoudnessMode::curve4Dense);
    EXPECT_EQ(TargetCatalog::curveMode("op59"), LoudnessMode::curve4Dense);
    EXPECT_EQ(TargetCatalog::curveMode("maxNuke"), std::nullopt);
    EXPECT_EQ(TargetCatalog::curveMode("curve4Nuke"), std::nullopt);
    ASSERT_NE(catalog().row("curve4Clean"), nullptr);
    // Rows are found through the session key, so a curve4 key returns the maxExtreme row and not
    // one bearing its own name.
    EXPECT_EQ(catalog().row("curve4Clean")->name, "maxExtreme");
    EXPECT_EQ(catalog().row("curve4Nuke"), nullptr);
}

TEST(TargetCatalog, RequestsSetTheTargetAndItsModeWithConsecutiveIds)
{
    // The counter is passed by reference and ends on the next free id: two commands take 5 and 6
    // and leave 7. Later steps go on from there, so their order matters.
    unsigned long long id = 5;
    auto commands = catalog().requests("curve4Dense", {}, id);
    ASSERT_EQ(commands.size(), 2u);
    // The target has to be set before it is edited, hence the fixed positions. std::get throws if
    // a command of another kind sits there.
    const auto& set = std::get<command::SetTarget>(commands[0]);
    EXPECT_EQ(set.id, 5u);
    EXPECT_EQ(set.name, "maxExtreme");
    const auto& edit = std::get<command::EditTarget>(commands[1]);
    EXPECT_EQ(edit.id, 6u);
    EXPECT_EQ(edit.loudnessMode, LoudnessMode::curve4Dense);
    // Without an edit by the user, the second command carries the mode alone and neither sets nor
    // clears a number.
    EXPECT_FALSE(edit.lufs || edit.tp || edit.clearLufs || edit.clearTp || edit.clearLoudnessMode);
    EXPECT_EQ(id, 7u);

    // A key with no mode and no edited numbers needs no second command, so only one id is used.
    commands = catalog().requests("maxClean", {}, id);
    EXPECT_EQ(commands.size(), 1u);
    EXPECT_EQ(id, 8u);

    // Here the edit exists for the loudness alone; the mode stays unset instead of being filled
    // with a default.
    commands = catalog().requests("maxClean", {-12.0, std::nullopt}, id);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(std::get<command::EditTarget>(commands[1]).lufs, -12.0);
    EXPECT_EQ(std::get<command::EditTarget>(commands[1]).loudnessMode, std::nullopt);

    // Numbers given for a target that is not editable this way are left out: the edit still holds
    // the mode, but neither -10 nor -2.
    commands = catalog().requests("spotify", {-10.0, -2.0}, id);
    ASSERT_EQ(commands.size(), 2u);
    const auto& spotify = std::get<command::EditTarget>(commands[1]);
    EXPECT_EQ(spotify.loudnessMode, LoudnessMode::curve4Dense);
    EXPECT_FALSE(spotify.lufs || spotify.tp);

    commands = catalog().requests("curve4Nuke", {}, id);
    EXPECT_EQ(commands.size(), 1u);
}

TEST(TargetCatalog, Rule4NumbersAndDamage)
{
    // An edit overrides each number separately: "cd" with only a peak of -1 keeps its loudness of
    // -10, and "own" with only -12 keeps its peak of -1. For maxClean even an edited loudness
    // yields no result.
    struct Case { const char* key; TargetEdit edit; std::optional<double> lufs, dbtp; };
    for (const Case& c : {Case{"cd", {}, -10, -0.5}, Case{"cd", {std::nullopt, -1.0}, -10, -1},
                          Case{"ebu", {}, -23, -1}, Case{"own", {-12.0, std::nullopt}, -12, -1},
                          Case{"maxClean", {-9.0, std::nullopt}, std::nullopt, std::nullopt},
                          Case{"curve4Nuke", {}, std::nullopt, std::nullopt}}) {
        const auto numbers = TargetCatalog::rule4Target(c.key, c.edit);
        // Presence is compared first, so the expected numbers are dereferenced only in cases that
        // have them; a case must give both numbers or neither.
        ASSERT_EQ(numbers.has_value(), c.lufs.has_value()) << c.key;
        if (numbers) {
            EXPECT_EQ(numbers->lufs, *c.lufs) << c.key;
            EXPECT_EQ(numbers->dbtp, *c.dbtp) << c.key;
        }
    }

    struct Damage { const char* key; TargetEdit edit; std::optional<double> max; };
    // The limit grows by 0.125 per LU of target loudness: -11 gives 0.5, -9 gives 0.75 and -7
    // gives 1.0, so "cd" at -10 gets 0.625 and "own" edited to -12 gets 0.375. At -14 that line
    // would reach 0.125, yet spotify is expected at 0.25.
    for (const Damage& d : {Damage{"curve4Dense", {}, 0.75}, Damage{"curve4Clean", {}, 0.5},
                            Damage{"curve4Extreme", {}, 1.0}, Damage{"curveDense", {}, std::nullopt},
                            Damage{"maxNuke", {}, std::nullopt}, Damage{"spotify", {}, 0.25},
                            Damage{"cd", {}, 0.625}, Damage{"club", {}, 0.875}, Damage{"own", {-12.0, {}}, 0.375},
                            Damage{"curve4Nuke", {}, std::nullopt}}) {
        const auto max = catalog().damageMax(d.key, d.edit);
        ASSERT_EQ(max.has_value(), d.max.has_value()) << d.key;
        if (max)
            EXPECT_NEAR(*max, *d.max, 1e-12) << d.key;
    }

    // These ceilings are the loudness values at which the three curve4 damage limits above are
    // reached, and the menu shows them again as its upper values.
    EXPECT_EQ(catalog().modeCeiling("curve4Clean"), -11.0);
    EXPECT_EQ(catalog().modeCeiling("curve4Dense"), -9.0);
    EXPECT_EQ(catalog().modeCeiling("curve4Extreme"), -7.0);
    EXPECT_EQ(catalog().modeCeiling("curve4Nuke"), std::nullopt);
    EXPECT_EQ(catalog().modeCeiling("lp"), std::nullopt);
}

TEST(TargetCatalog, CharacterEdits)
{
    using korvane::session::SaturationType;
    struct Case { const char* key; Character character; std::optional<SaturationType> type; };
    // The same character can mean different saturation types: warm is tape on curve4Clean but
    // cubic on "lp". An empty type stands for keys where the character changes nothing.
    for (const Case& c : {Case{"curve4Clean", Character::warm, SaturationType::tape},
                          Case{"curve4Clean", Character::neutral, SaturationType::cubic},
                          Case{"lp", Character::warm, SaturationType::cubic},
                          Case{"curve4Nuke", Character::warm, SaturationType::tape},
                          Case{"maxClean", Character::warm, std::nullopt},
                          Case{"cdDynamic", Character::warm, std::nullopt}}) {
        unsigned long long id = 3;
        const auto commands = TargetCatalog::characterEdits(c.key, c.character, id);
        if (!c.type) {
            EXPECT_TRUE(commands.empty()) << c.key;
            // With no command issued the counter must stay put, or ids would no longer be
            // consecutive.
            EXPECT_EQ(id, 3u) << c.key;
            continue;
        }
        ASSERT_EQ(commands.size(), 1u) << c.key;
        const auto& edit = std::get<command::EditDevice>(commands[0]);
        EXPECT_EQ(edit.id, 3u);
        EXPECT_EQ(id, 4u);
        EXPECT_EQ(edit.device, korvane::session::Device::saturation);
        const auto& saturation = std::get<command::SaturationEdit>(edit.edit);
        // The edit stores the type as a raw byte, so the enum value is converted before comparing.
        EXPECT_EQ(saturation.type, static_cast<std::uint8_t>(*c.type)) << c.key;
        // Picking a character must leave the user's other saturation settings alone, so every
        // other field stays unset.
        EXPECT_FALSE(saturation.on || saturation.drive || saturation.mix || saturation.share);
    }
}

TEST(TargetCatalog, Choices)
{
    const auto all = catalog().choices();
    // Asserted, not just expected, because the loops below index into the list. Positions 0 to 22
    // and 23 to 32 are checked key by key, and the last of the 40 by itself.
    ASSERT_EQ(all.size(), 40u);
    const char* first[] = {"allStreaming", "lp",         "cdDynamic",   "cd",          "bandcamp",     "club",
                           "own",          "maxClean",   "maxDense",    "maxExtreme",  "maxNuke",      "curveClean",
                           "curveDense",   "curveExtreme", "curveNuke", "curve4Clean", "curve4Dense",  "curve4Extreme",
                           "td1008",       "ebu",        "atsc",        "arib",        "op59"};
    for (std::size_t i = 0; i < std::size(first); ++i)
        EXPECT_EQ(all[i].key, first[i]) << i;
    const char* rest[] = {"spotify", "spotifyLoud", "appleMusic", "youtube", "youtubeMusic", "amazon",
                          "tidal",   "deezer",      "soundcloud", "distrokid"};
    EXPECT_EQ(all[23].key, rest[0]);
    for (std::size_t i = 0; i < std::size(rest); ++i)
        EXPECT_EQ(all[23 + i].key, rest[i]) << i;
    EXPECT_EQ(all.back().key, "dittomusic");

    const auto own = catalog().choice("own");
    ASSERT_TRUE(own);
    const auto* maxExtreme = catalog().row("maxExtreme");
    EXPECT_EQ(own->name, "Own");
    EXPECT_EQ(own->group, "main");
    EXPECT_EQ(own->lufs, -14);
    EXPECT_EQ(own->dbtp, -1);
    // The alias shows here: sample rate and bit depth come from the maxExtreme row, while name,
    // group and both numbers belong to "own".
    EXPECT_EQ(own->sampleRate, maxExtreme->sampleRate);
    EXPECT_EQ(own->bitDepth, maxExtreme->bitDepth);
    EXPECT_FALSE(own->autoLoudness);

    const auto cd = catalog().choice("cd");
    ASSERT_TRUE(cd);
    EXPECT_EQ(cd->lufs, -10);
    EXPECT_EQ(cd->dbtp, -0.5);
    EXPECT_EQ(cd->sampleRate, 44100);
    EXPECT_EQ(cd->bitDepth, 16);

    const auto curveClean = catalog().choice("curveClean");
    ASSERT_TRUE(curveClean);
    EXPECT_EQ(curveClean->name, "Clean 2");
    EXPECT_EQ(curveClean->group, "max");
    // A curve takes its loudness from the matching max row but is flagged as automatic, so that
    // number is not a fixed goal.
    EXPECT_EQ(curveClean->lufs, catalog().row("maxClean")->lufs);
    EXPECT_TRUE(curveClean->autoLoudness);

    EXPECT_EQ(catalog().choice("cdDynamic")->name, "CD Dynamic");
    EXPECT_EQ(catalog().choice("cdDynamic")->group, "main");
    EXPECT_EQ(catalog().choice("td1008")->name, "td1008");
    EXPECT_EQ(catalog().choice("td1008")->group, "standard");
    EXPECT_FALSE(catalog().choice("unknown"));
    // curve4Nuke has a display name and accepts a character, yet it is no choice, just as it has
    // no row.
    EXPECT_FALSE(catalog().choice("curve4Nuke"));
}

TEST(TargetCatalog, PassesAndNotes)
{
    // Twelve passes apply to the loud targets tried here; cdDynamic, curve4Nuke and an unknown key
    // all get four, so a lookup that finds nothing still gives a usable count.
    EXPECT_EQ(catalog().expectedPasses("cdDynamic"), 4);
    EXPECT_EQ(catalog().expectedPasses("club"), 12);
    EXPECT_EQ(catalog().expectedPasses("curve4Clean"), 12);
    EXPECT_EQ(catalog().expectedPasses("maxNuke"), 12);
    EXPECT_EQ(catalog().expectedPasses("curve4Nuke"), 4);
    EXPECT_EQ(catalog().expectedPasses("unknown"), 4);

    for (const char* key : {"curve4Clean", "own", "lp", "cdDynamic", "curve4Nuke", "spotify"})
        EXPECT_EQ(catalog().note(key), "") << key;
    // The loudness in the note is text with a U+2212 minus, inserted into a worded template.
    // Comparing with say() keeps the test independent of the wording.
    EXPECT_EQ(catalog().note("maxNuke"), ShellWords::say("maxModeNote", {"\u22127"}));
    const std::string nuke = catalog().note("curveNuke");
    const std::string ending = "\u2014 about \u22127 LUFS on a wide mix";
    // substr() throws when the start lies beyond the end, and the unsigned subtraction below would
    // wrap for a shorter note; stopping here prevents both.
    ASSERT_GE(nuke.size(), ending.size());
    EXPECT_EQ(nuke.substr(nuke.size() - ending.size()), ending);
}

TEST(TargetMenu, MatchesTheCompiledTable)
{
    const TargetMenu& menu = TargetMenu::of();
    ASSERT_EQ(menu.groups.size(), 3u);
    ASSERT_EQ(menu.more.size(), 2u);

    // A row has either a fixed loudness or, when the mode decides it, an empty loudness and an
    // upper value.
    struct Row { const char* key; const char* name; std::optional<double> lufs; double dbtp; std::optional<double> upTo; bool byMode; };
    const auto expect = [](const TargetGroup& group, const char* title, bool character, bool own,
                           std::vector<Row> rows) {
        EXPECT_EQ(group.title, title);
        EXPECT_EQ(group.character, character);
        EXPECT_EQ(group.own, own);
        // A failed assertion leaves only this lambda, so the loop cannot run past the shorter list
        // while the remaining groups are still compared. ASSERT macros need a function returning
        // void, which this lambda is.
        ASSERT_EQ(group.rows.size(), rows.size()) << title;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const TargetRow& r = group.rows[i];
            EXPECT_EQ(r.key, rows[i].key);
            EXPECT_EQ(r.name, rows[i].name) << r.key;
            EXPECT_EQ(r.lufs, rows[i].lufs) << r.key;
            EXPECT_EQ(r.dbtp, rows[i].dbtp) << r.key;
            EXPECT_EQ(r.upToLufs, rows[i].upTo) << r.key;
            EXPECT_EQ(r.byMode, rows[i].byMode) << r.key;
            EXPECT_EQ(r.note, "") << r.key;
        }
    };
    expect(menu.groups[0], "groupForStreaming", true, false,
           {{"curve4Clean", "Clean", {}, -1, -11, true}, {"curve4Dense", "Dense", {}, -1, -9, true},
            {"curve4Extreme", "Extreme", {}, -1, -7, true}});
    expect(menu.groups[1], "groupRelease", false, false,
           {{"lp", "Vinyl (LP)", -14, -3, {}, false}, {"cd", "CD", -10, -0.5, {}, false},
            {"club", "Club / DJ", -8, -1, {}, false}});
    // The group for the user's own numbers has no title and is recognised by its flag.
    expect(menu.groups[2], "", false, true, {{"own", "Own", -14, -1, {}, false}});
    expect(menu.more[0], "groupStandards", false, false,
           {{"td1008", "td1008", -16, -1, {}, false}, {"ebu", "ebu", -23, -1, {}, false},
            {"atsc", "atsc", -24, -2, {}, false}, {"arib", "arib", -24, -1, {}, false},
            {"op59", "op59", -24, -2, {}, false}});
    expect(menu.more[1], "groupServices", false, false,
           {{"allStreaming", "All streaming", -14, -1, {}, false}, {"spotify", "Spotify", -14, -1, {}, false},
            {"spotifyLoud", "Spotify Loud", -11, -2, {}, false}, {"appleMusic", "Apple Music", -16, -1, {}, false},
            {"youtube", "YouTube", -14, -1, {}, false}, {"amazon", "Amazon Music", -14, -1, {}, false},
            {"tidal", "Tidal", -14, -1, {}, false}, {"deezer", "Deezer", -15, -1, {}, false},
            {"soundcloud", "SoundCloud", -14, -1, {}, false}});
}

TEST(TargetMenu, OffersOfferedAndOrdered)
{
    const TargetMenu& menu = TargetMenu::of();
    for (const char* key : {"own", "op59", "curve4Extreme"})
        EXPECT_TRUE(menu.offers(key)) << key;
    // Being known to the catalog is not enough: cdDynamic, bandcamp and youtubeMusic are valid
    // choices there, but the menu has no row for them.
    for (const char* key : {"maxClean", "curveDense", "curve4Nuke", "cdDynamic", "bandcamp", "youtubeMusic"})
        EXPECT_FALSE(menu.offers(key)) << key;

    using Keys = std::vector<std::string>;
    struct Case { Keys wishes, result; };
    // Wishes are mapped to offered keys, and duplicates collapse at their first position: maxNuke
    // and curve4Nuke both become curve4Extreme, ahead of spotify. A distributor such as distrokid
    // counts only when nothing else is left: alone it gives curve4Dense, beside "lp" it vanishes.
    // bandcamp alone gives an empty list, and an unknown key passes through untouched.
    for (const Case& c : {Case{{"bandcamp"}, {}}, Case{{"distrokid"}, {"curve4Dense"}},
                          Case{{"distrokid", "lp"}, {"lp"}},
                          Case{{"maxClean", "curveClean", "curve4Clean"}, {"curve4Clean"}},
                          Case{{"maxNuke", "spotify", "curve4Nuke"}, {"curve4Extreme", "spotify"}},
                          Case{{"cdDynamic", "cd"}, {"cd"}}, Case{{}, {}}, Case{{"bandcamp", "tunecore"}, {"curve4Dense"}},
                          Case{{"madeUp"}, {"madeUp"}}})
        EXPECT_EQ(TargetMenu::offered(c.wishes), c.result);

    // The result follows the order of the menu, not of the input; keys without a row are dropped
    // and repeats are merged.
    EXPECT_EQ(menu.ordered({"spotify", "curve4Dense", "bandcamp", "spotify"}), (Keys{"curve4Dense", "spotify"}));
}

TEST(TargetMenu, OwnGrid)
{
    // From -20 to -6 in steps of 0.5 makes 14 / 0.5 + 1 = 29 values, both ends included.
    ASSERT_EQ(TargetMenu::ownLufs().size(), 29u);
    EXPECT_EQ(TargetMenu::ownLufs().front(), -20.0);
    EXPECT_EQ(TargetMenu::ownLufs().back(), -6.0);
    EXPECT_EQ(TargetMenu::ownDbtp(), (std::vector<double>{-3, -2, -1.5, -1, -0.5, -0.3, -0.1}));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { TargetNumbers in, out; };
    // Values snap to the nearest grid step, and a tie goes to the lower one: -13.25 lies midway
    // and becomes -13.5, and -2.5 becomes -3. Beyond the grid the end value is taken, so -30 gives
    // -20. A non-finite number is replaced by its default, -14 or -1, without touching the other
    // one.
    for (const Case& c : {Case{{-13.25, -2.5}, {-13.5, -3}}, Case{{-30, 0}, {-20, -0.1}},
                          Case{{-13.3, -0.9}, {-13.5, -1}}, Case{{nan, -0.5}, {-14, -0.5}},
                          Case{{-12, inf}, {-12, -1}}}) {
        const TargetNumbers snapped = TargetMenu::onGrid(c.in);
        EXPECT_EQ(snapped.lufs, c.out.lufs) << c.in.lufs;
        EXPECT_EQ(snapped.dbtp, c.out.dbtp) << c.in.dbtp;
    }
}

THREADED_TEST(TargetMenu, OneMenuForEveryThread)
{
    // Each thread writes only its own slot, and both are joined before the slots are read, so the
    // test itself has no data race. Comparing addresses proves one shared menu, where comparing
    // contents would also accept two equal copies.
    const TargetMenu* seen[2] = {};
    std::thread a([&] { seen[0] = &TargetMenu::of(); });
    std::thread b([&] { seen[1] = &TargetMenu::of(); });
    a.join();
    b.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], &TargetMenu::of());
}

} // namespace
