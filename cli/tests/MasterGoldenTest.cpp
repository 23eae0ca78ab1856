// The bytes the program delivers are fixed: every target that master --list offers, mastered from
// generated programmes, writes the files, damage figures and report text whose hashes are recorded
// here, and the check report of each programme is recorded the same way. A speed change must leave
// every one of them as it is; a change meant to alter a master renews its hash in a commit of its
// own. On a mismatch the test prints the whole table as it now stands.
#include "cli/tests/CliRun.h"
#include "cli/tests/MasterMusic.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace orvello::cli::testing;

/** Every target key of master --list. */
std::string const kAllTargets = "clean,dense,extreme,lp,cd,club,own,td1008,ebu,atsc,arib,op59,allStreaming,"
                                "spotify,spotifyLoud,appleMusic,youtube,amazon,tidal,deezer,soundcloud";

std::uint64_t fnv(std::string const& bytes)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes)
    {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

std::string slurp(std::filesystem::path const& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string hex(std::uint64_t v)
{
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

/** The text with every occurrence of the folder's path replaced by "<dir>". */
std::string withoutFolder(std::string text, std::string const& folder)
{
    for (auto at = text.find(folder); at != std::string::npos; at = text.find(folder, at))
        text.replace(at, folder.size(), "<dir>");
    return text;
}

/** name -> hash of everything one run delivers: each file written to `out`, and stdout. */
void collect(std::map<std::string, std::string>& into, std::string const& run, CliResult const& result,
             std::filesystem::path const& folder, std::filesystem::path const& out)
{
    EXPECT_EQ(result.code, 0) << run << ": " << result.err;
    into[run + " | stdout"] = hex(fnv(withoutFolder(result.out, folder.string())));
    if (!std::filesystem::exists(out))
        return;
    for (auto const& entry : std::filesystem::directory_iterator(out))
        into[run + " | " + entry.path().filename().string()] = hex(fnv(slurp(entry.path())));
}

// clang-format off
std::map<std::string, std::string> const kRecorded = {
    {"check loud | stdout", "2bdf322d7b12b45d"},
    {"check quiet | stdout", "83ac8c4bbe25a438"},
    {"master hits | hits (Extreme).wav", "ebbe00e5d75c4517"},
    {"master hits | stdout", "bef424cfd7bab24d"},
    {"master loud | loud (All streaming).wav", "d65bd86fc4f9ed8d"},
    {"master loud | loud (Amazon Music).wav", "d65bd86fc4f9ed8d"},
    {"master loud | loud (Apple Music).wav", "4156ba7f49dfe49c"},
    {"master loud | loud (CD).wav", "de819a382733fa4c"},
    {"master loud | loud (Clean).wav", "50ab2e91837b8485"},
    {"master loud | loud (Club - DJ).wav", "5497b1dfb241cc39"},
    {"master loud | loud (Dense).wav", "a54396c19d02ccac"},
    {"master loud | loud (Extreme).wav", "eab3a5bbd059ff05"},
    {"master loud | loud (Own).wav", "d65bd86fc4f9ed8d"},
    {"master loud | loud (Spotify Loud).wav", "bb7ed97f7c431c39"},
    {"master loud | loud (Spotify).wav", "d65bd86fc4f9ed8d"},
    {"master loud | loud (Tidal).wav", "d65bd86fc4f9ed8d"},
    {"master loud | loud (Vinyl (LP)).wav", "9ae93ba4b6a2661e"},
    {"master loud | loud (YouTube).wav", "1f6df073c7bb1f38"},
    {"master loud | loud (arib).wav", "5253cdda5dd64f87"},
    {"master loud | loud (atsc).wav", "5253cdda5dd64f87"},
    {"master loud | loud (Deezer).wav", "c48998f568126cb4"},
    {"master loud | loud (ebu).wav", "9e68ce8df4ff909b"},
    {"master loud | loud (op59).wav", "5253cdda5dd64f87"},
    {"master loud | loud (SoundCloud).wav", "d65bd86fc4f9ed8d"},
    {"master loud | loud (td1008).wav", "4156ba7f49dfe49c"},
    {"master loud | stdout", "ee98e66c3d1208fd"},
    {"master quiet | quiet (All streaming).wav", "ec0584bcc23ba9c9"},
    {"master quiet | quiet (Amazon Music).wav", "ec0584bcc23ba9c9"},
    {"master quiet | quiet (Apple Music).wav", "d37aeb1bd7f19a18"},
    {"master quiet | quiet (CD).wav", "b5c881b752e41c90"},
    {"master quiet | quiet (Clean).wav", "d028dbc60f81c419"},
    {"master quiet | quiet (Club - DJ).wav", "3aebcc3fc55f6063"},
    {"master quiet | quiet (Dense).wav", "d50be2be3382e5ac"},
    {"master quiet | quiet (Extreme).wav", "4168b5dc7845ab7b"},
    {"master quiet | quiet (Own).wav", "ec0584bcc23ba9c9"},
    {"master quiet | quiet (Spotify Loud).wav", "daeb15d7a8ce12ec"},
    {"master quiet | quiet (Spotify).wav", "ec0584bcc23ba9c9"},
    {"master quiet | quiet (Tidal).wav", "ec0584bcc23ba9c9"},
    {"master quiet | quiet (Vinyl (LP)).wav", "5b0eb76693524fbc"},
    {"master quiet | quiet (YouTube).wav", "e74f653a3c6a6b27"},
    {"master quiet | quiet (arib).wav", "1cf917806b20ad7c"},
    {"master quiet | quiet (atsc).wav", "1cf917806b20ad7c"},
    {"master quiet | quiet (Deezer).wav", "45a53b6affb1afad"},
    {"master quiet | quiet (ebu).wav", "2d0d831b3dc40876"},
    {"master quiet | quiet (op59).wav", "1cf917806b20ad7c"},
    {"master quiet | quiet (SoundCloud).wav", "ec0584bcc23ba9c9"},
    {"master quiet | quiet (td1008).wav", "d37aeb1bd7f19a18"},
    {"master quiet | stdout", "83cd03e98cd2a8c3"},
    {"own -10/-2 quiet | quiet (Own).wav", "f7f2e4c138195307"},
    {"own -10/-2 quiet | stdout", "ae95474065526f77"},
    {"reference loud quiet | quiet (Own).wav", "282361849697439e"},
    {"reference loud quiet | stdout", "81e49e0b22598b3b"},
};
// clang-format on

/** One run whose deliveries are recorded: its name in the table, and how it is made in a folder. */
struct Run
{
    std::string test;
    std::string name;
    std::function<void(std::map<std::string, std::string>&, TempFolder&)> make;
};

void PrintTo(Run const& r, std::ostream* out)
{
    *out << r.name;
}

/** Masters every offered target of one programme with its damage figures. */
void masterEveryTarget(std::map<std::string, std::string>& into, TempFolder& folder, std::string const& name)
{
    auto const out = folder / ("out-" + name);
    std::vector<std::string> words = {"master", "--target", kAllTargets, "--damage", "--out", out.string()};
    if (name == "loud")
        words.push_back("--force");
    words.push_back(folder.file(name + ".wav"));
    collect(into, "master " + name, runCli(words, folder.path()), folder.path(), out);
}

void writeQuiet(TempFolder& folder)
{
    writeMusic(folder / "quiet.wav", 12.0, -20.0);
}

void writeLoud(TempFolder& folder)
{
    writeMusic(folder / "loud.wav", 12.0, -10.0, true);
}

/** The runs one a test, so that they spread over the test run's processes; each run's
    command line, programme and recorded hashes are as one run after another made them. */
std::vector<Run> const kRuns = {
    {"masterQuiet", "master quiet",
     [](auto& into, auto& folder) {
         writeQuiet(folder);
         masterEveryTarget(into, folder, "quiet");
     }},
    {"checkQuiet", "check quiet",
     [](auto& into, auto& folder) {
         writeQuiet(folder);
         collect(into, "check quiet", runCli({"check", folder.file("quiet.wav")}, folder.path()), folder.path(),
                 folder / "none");
     }},
    {"masterLoud", "master loud",
     [](auto& into, auto& folder) {
         writeLoud(folder);
         masterEveryTarget(into, folder, "loud");
     }},
    {"checkLoud", "check loud",
     [](auto& into, auto& folder) {
         writeLoud(folder);
         collect(into, "check loud", runCli({"check", folder.file("loud.wav")}, folder.path()), folder.path(),
                 folder / "none");
     }},
    {"own", "own -10/-2 quiet",
     [](auto& into, auto& folder) {
         writeQuiet(folder);
         auto const ownOut = folder / "out-own";
         collect(into, "own -10/-2 quiet",
                 runCli({"master", "--target", "own", "--lufs", "-10", "--tp", "-2", "--damage", "--out",
                         ownOut.string(), folder.file("quiet.wav")},
                        folder.path()),
                 folder.path(), ownOut);
     }},
    // A damage stop that keeps a gentler try within its maximum, written ahead of the stop's end.
    {"hits", "master hits",
     [](auto& into, auto& folder) {
         writeHits(folder / "hits.wav", 8.0);
         auto const hitsOut = folder / "out-hits";
         collect(into, "master hits",
                 runCli({"master", "--target", "extreme", "--damage", "--out", hitsOut.string(),
                         folder.file("hits.wav")},
                        folder.path()),
                 folder.path(), hitsOut);
     }},
    {"reference", "reference loud quiet",
     [](auto& into, auto& folder) {
         writeQuiet(folder);
         writeLoud(folder);
         auto const referenceOut = folder / "out-reference";
         collect(into, "reference loud quiet",
                 runCli({"master", "--reference", folder.file("loud.wav"), "--out", referenceOut.string(),
                         folder.file("quiet.wav")},
                        folder.path()),
                 folder.path(), referenceOut);
     }},
};

/** The recorded hashes of one run. */
std::map<std::string, std::string> recordedOf(std::string const& run)
{
    std::map<std::string, std::string> of;
    for (auto const& [key, value] : kRecorded)
        if (key.rfind(run + " | ", 0) == 0)
            of.emplace(key, value);
    return of;
}

TEST(MasterGoldenRuns, EveryRecordedHashBelongsToARun)
{
    std::size_t held = 0;
    for (auto const& run : kRuns)
    {
        EXPECT_FALSE(recordedOf(run.name).empty()) << run.name;
        held += recordedOf(run.name).size();
    }
    EXPECT_EQ(held, kRecorded.size());
}

class MasterGolden : public ::testing::TestWithParam<Run>
{
};

TEST_P(MasterGolden, EveryOfferedTargetDeliversTheRecordedBytes)
{
    TempFolder folder;
    std::map<std::string, std::string> now;
    GetParam().make(now, folder);
    if (now != recordedOf(GetParam().name))
    {
        std::string table;
        for (auto const& [key, value] : now)
            table += "    {\"" + key + "\", \"" + value + "\"},\n";
        ADD_FAILURE() << "the delivered bytes differ from the recorded ones; as they now stand:\n" << table;
    }
}

INSTANTIATE_TEST_SUITE_P(, MasterGolden, ::testing::ValuesIn(kRuns),
                         [](::testing::TestParamInfo<Run> const& info) { return info.param.test; });

} // namespace
