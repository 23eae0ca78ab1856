/*
 * Checks the project store within one process, mostly by writing through its methods and then
 * looking twice: through the store's own readers and through SQL on the same file, so that
 * matching mistakes in writing and reading cannot cancel out. SQL also plants what the store
 * itself would not write, such as old schemas, odd times and rows that point outside the folder.
 * The put methods are called without a result to check, so a refused value shows only as data that
 * did not change. Each test works in a folder of its own, and master files have to exist on disk,
 * because reading the masters drops those whose file is gone.
 */
#include "vantrel/app/store/ProjectStore.h"

#include "core/text/Facts.h"
#include "measure/ServiceCatalog.h"
#include "vantrel/app/store/FileTimes.h"
#include "vantrel/app/store/ProjectFiles.h"
#include "vantrel/app/store/Schema.h"
#include "vantrel/app/tests/fixtures/StoreFixtures.h"
#include "vantrel/app/tests/fixtures/TestFolders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>

namespace orvello::vantrel
{
namespace
{

using sqlite::Db;
using sqlite::Statement;
using testing::ProjectPlace;

// EXPECT does not end the test, so a failed open returns null and callers assert on it before use.
// A successful open must also leave the error text empty.
std::unique_ptr<ProjectStore> openOrFail(const ProjectPlace& place, const juce::File& source)
{
    juce::String error;
    auto store = ProjectStore::open(place.folder, source, error);
    EXPECT_NE(store, nullptr) << error;
    EXPECT_TRUE(error.isEmpty()) << error;
    return store;
}

using testing::number;
using testing::text;

// Returns the first column of each row in the order the query gives, so a test that compares
// several rows needs an ORDER BY.
std::vector<std::string> texts(Db& db, const std::string& sql)
{
    std::vector<std::string> found;
    Statement query(db, sql);
    while (query.next())
        found.push_back(query.text(0));
    return found;
}

// Goes by the file and not through the store's connection, so it sees only what was committed. The
// default condition 1 holds for every row.
std::int64_t count(const juce::File& database, const std::string& table, const std::string& where = "1")
{
    return testing::numberIn(database, "SELECT count(*) FROM " + table + " WHERE " + where);
}

// Counts commits of one database file as the store reports them to the file gateway.
class CommitCounter : public ProjectFiles::Listener
{
public:
    // Registers itself for as long as it lives; the destructor takes the listener away so that no
    // later write reaches a destroyed object. Keep its scope around just the writes to be counted.
    explicit CommitCounter(const juce::File& database) : watched(database) { ProjectFiles::listen(this); }
    ~CommitCounter() override { ProjectFiles::listen(nullptr); }
    void fileWritten(const juce::File& file) override
    {
        // Writes to other files are reported here as well, so only the watched database is
        // counted.
        if (file == watched)
            ++commits;
    }
    juce::File watched;
    std::atomic<int> commits{0};
};

TEST(ProjectStore, ANewFolderGetsOneProjectRowInWriteAheadMode)
{
    ProjectPlace place("new folder");
    const juce::File source = place.file("song.wav");
    // Taken on both sides of the open, so the stored creation time can be checked against a range
    // and not an exact value.
    const std::int64_t before = juce::Time::currentTimeMillis();
    auto store = openOrFail(place, source);
    const std::int64_t after = juce::Time::currentTimeMillis();
    ASSERT_NE(store, nullptr);

    // foreign_keys and synchronous are settings of one connection and not of the file, so they
    // have to be asked of the store's own connection; another one would answer with its own
    // settings.
    Db& connection = ProjectStoreProbe::connection(*store);
    EXPECT_EQ(text(connection, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(number(connection, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(number(connection, "PRAGMA synchronous"), 1);
    EXPECT_EQ(number(connection, "PRAGMA user_version"), schema::version);
    EXPECT_EQ(number(connection, "SELECT count(*) FROM project"), 1);
    EXPECT_EQ(text(connection, "SELECT source FROM project"), source.getFullPathName().toStdString());
    const std::int64_t created = number(connection, "SELECT created_ms FROM project");
    EXPECT_GE(created, before);
    EXPECT_LE(created, after);
    // On the first open both times are the same stamp, not two readings of the clock.
    EXPECT_EQ(number(connection, "SELECT opened_ms FROM project"), created);

    const auto listing = ProjectStore::listingOf(place.folder);
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->source, source.getFullPathName());
    EXPECT_EQ(listing->created.toMilliseconds(), created);
    EXPECT_EQ(listing->opened.toMilliseconds(), created);
}

TEST(ProjectStore, OpeningAgainRenewsTheSourceAndOpenedTimeAndKeepsTheCreation)
{
    ProjectPlace place("reopened");
    const std::int64_t created = [&] {
        auto store = openOrFail(place, place.file("first.wav"));
        return number(ProjectStoreProbe::connection(*store), "SELECT created_ms FROM project");
    }();
    // The store above is closed by now. The times 5 and 3 are values no clock gives today, so the
    // reopened project shows plainly what it kept (created 3) and what it renewed (opened, at
    // least the real time of the first open).
    Db(place.database().getFullPathName().toStdString()).exec("UPDATE project SET opened_ms = 5, created_ms = 3");

    const juce::File second = place.file("second.wav");
    auto store = openOrFail(place, second);
    ASSERT_NE(store, nullptr);
    Db& connection = ProjectStoreProbe::connection(*store);
    EXPECT_EQ(number(connection, "SELECT count(*) FROM project"), 1);
    EXPECT_EQ(text(connection, "SELECT source FROM project"), second.getFullPathName().toStdString());
    EXPECT_EQ(number(connection, "SELECT created_ms FROM project"), 3);
    EXPECT_GE(number(connection, "SELECT opened_ms FROM project"), created);
}

// Each case builds a file that must not be opened, then checks three things: no store comes back,
// the error says why, and the database file is the same byte for byte. A refusal that had already
// begun an upgrade or a repair would fail the last check.
TEST(ProjectStore, RefusedFilesGiveNoStoreTheirReasonAndKeepTheirBytes)
{
    struct Case
    {
        const char* what;
        std::function<void(const juce::File& database)> make;
        std::string reasonStart; ///< after "cannot open <path>: "; empty for the newer-schema text
        // When false, reasonStart is the complete message, without the "cannot open" prefix and
        // the path.
        bool prefixed = true;
    };
    // The store closes when this lambda returns. Closing the last connection moves the write-ahead
    // log into the main file, so the bytes the cases then load hold all 40 masters.
    const auto realProject = [](const juce::File& database) {
        juce::String error;
        auto store = ProjectStore::open(database.getParentDirectory(), database, error);
        ASSERT_NE(store, nullptr) << error;
        for (int n = 1; n <= 40; ++n)
            store->put(testing::fullMaster(n, database.getParentDirectory()));
    };
    const std::vector<Case> cases = {
        {"a text file", [](const juce::File& d) { d.replaceWithText(juce::String::repeatedString("plain text\n", 500)); },
         "file is not a database"},
        {"a project cut to half",
         [&](const juce::File& d) {
             realProject(d);
             juce::MemoryBlock bytes;
             ASSERT_TRUE(d.loadFileAsData(bytes));
             ASSERT_TRUE(d.replaceWithData(bytes.getData(), bytes.getSize() / 2));
         },
         ""},
        {"a project with a page overwritten",
         [&](const juce::File& d) {
             realProject(d);
             juce::MemoryBlock bytes;
             ASSERT_TRUE(d.loadFileAsData(bytes));
             // The damage below covers bytes 16384 to 20479, the fifth page at 4096 bytes a page.
             // The file must be longer than that, or the memset would run past the block.
             ASSERT_GT(bytes.getSize(), 6u * 4096u);
             // The first page with the header and the schema stays as it was, so the file still
             // opens as a database and the damage has to be found by a check of its pages.
             std::memset(static_cast<char*>(bytes.getData()) + 4 * 4096, 0x5a, 4096);
             ASSERT_TRUE(d.replaceWithData(bytes.getData(), bytes.getSize()));
         },
         "damaged: Page "},
        {"a database of another program",
         [](const juce::File& d) { Db(d.getFullPathName().toStdString()).exec("CREATE TABLE songs (title TEXT)"); },
         "not a Vantrel project"},
        {"a newer project",
         [](const juce::File& d) {
             // Only the first script runs before the version is set to 18, so the refusal has to
             // come from the version number and not from the tables found.
             Db db(d.getFullPathName().toStdString());
             db.exec(std::string(schema::scripts()[0]));
             db.exec("PRAGMA user_version = 18");
         },
         "the project was saved by a newer Vantrel (schema 18, this one reads up to 16)", false},
        {"a version-17 project with its said columns",
         [](const juce::File& d) { Db(d.getFullPathName().toStdString()).exec(testing::versionSeventeenProject()); },
         "the project was saved by a newer Vantrel (schema 17, this one reads up to 16)", false},
        {"a version-17 project with its said columns, in write-ahead mode",
         [](const juce::File& d) {
             Db db(d.getFullPathName().toStdString());
             db.exec(testing::versionSeventeenProject());
             // This mode is recorded in the file, so merely opening it can involve the log. The
             // bytes of the main file must stay as they are even then.
             db.exec("PRAGMA journal_mode = WAL");
         },
         "the project was saved by a newer Vantrel (schema 17, this one reads up to 16)", false},
    };
    for (const auto& c : cases)
    {
        ProjectPlace place(std::string("refused ") + c.what);
        c.make(place.database());
        juce::MemoryBlock before;
        ASSERT_TRUE(place.database().loadFileAsData(before)) << c.what;

        juce::String error;
        auto store = ProjectStore::open(place.folder, place.file("song.wav"), error);
        EXPECT_EQ(store, nullptr) << c.what;
        const std::string prefix = "cannot open " + place.database().getFullPathName().toStdString() + ": ";
        const std::string said = error.toStdString();
        if (c.prefixed)
        {
            EXPECT_EQ(said.rfind(prefix + c.reasonStart, 0), 0u) << c.what << ": " << said;
            // An empty reason, or one that ends in a space, is only a beginning: more text has to
            // follow it, as with "damaged: Page " and its details. Any other reason must match to
            // the last character.
            if (c.reasonStart.empty() || c.reasonStart.back() == ' ')
                EXPECT_GT(said.size(), prefix.size() + c.reasonStart.size()) << c.what;
            else
                EXPECT_EQ(said, prefix + c.reasonStart) << c.what;
        }
        else
        {
            EXPECT_EQ(said, c.reasonStart) << c.what;
        }

        juce::MemoryBlock after;
        ASSERT_TRUE(place.database().loadFileAsData(after)) << c.what;
        EXPECT_TRUE(before == after) << c.what << ": the file changed";
    }
}

// Sets a master with everything filled in beside one with only the needed fields, to show that
// absent values come back absent and not as zeros.
TEST(ProjectStore, AMasterWithEveryFieldReadsBackEqual)
{
    ProjectPlace place("every field");
    // The quote and the SQL in the name would break a statement that had the path pasted into it;
    // bound as a value, it is only text.
    const juce::File source = place.file("x'); DROP TABLE masters; --.wav");
    auto store = openOrFail(place, source);
    ASSERT_NE(store, nullptr);
    Master full = testing::fullMaster(3, place.folder);
    // place.file creates the file. Without it, masters() would treat the master as gone and delete
    // its row.
    full.file = place.file("#3 '); DROP TABLE masters; --.wav");
    store->put(full);

    Master plain;
    plain.number = 5;
    plain.targetKey = "spotify";
    plain.targetName = "Spotify";
    plain.file = place.file("#5 Spotify.wav");
    store->put(plain);

    const auto masters = store->masters(place.folder);
    ASSERT_EQ(masters.size(), 2u);
    testing::expectSameMaster(full, masters[0]);
    testing::expectSameMaster(plain, masters[1]);
    EXPECT_EQ(count(place.database(), "masters"), 2);
    EXPECT_EQ(count(place.database(), "readings", "master = 5"), 0);
    EXPECT_EQ(testing::numberIn(place.database(), "SELECT count(*) FROM masters WHERE number = 5 AND target_lufs IS NULL "
                                                  "AND sample_rate IS NULL AND bit_depth IS NULL AND has_facts = 0"),
              1);

    ASSERT_TRUE(ProjectStore::listingOf(place.folder));
    EXPECT_EQ(ProjectStore::listingOf(place.folder)->source, source.getFullPathName());

    // A reopened store reads the same.
    store.reset();
    // The first store was released just above, so this reading comes from the file and not from
    // anything kept in memory.
    store = openOrFail(place, source);
    const auto again = store->masters(place.folder);
    ASSERT_EQ(again.size(), 2u);
    testing::expectSameMaster(full, again[0]);
}

TEST(ProjectStore, EveryMastersColumnKeepsItsOwnValue)
{
    // Every column of the row a value no other column holds (the flags alternate), so that a
    // column bound or read in another's place shows.
    ProjectPlace place("every column");
    auto store = openOrFail(place, place.file("song.wav"));
    ASSERT_NE(store, nullptr);
    Master master = testing::fullMaster(41, place.folder);
    master.targetKey = "key-41";
    master.targetName = "Name 41";
    master.file = place.file("#41 Own.wav");
    // The file needs to exist for masters() to return this master at the end.
    ASSERT_TRUE(master.file.replaceWithText("not really audio"));
    master.hidden = true;
    master.wave = false;
    master.settled = false;
    master.damage = DamageGrade::perceptible;
    master.damageScore = DamageScore{-1.75, 0.0625};
    master.character = Character::warm;
    master.own = TargetNumbers{-12.5, -1.5};
    master.fitOf = 7;
    MasterResult& facts = *master.facts;
    // The table has a single target_key and a single target_name column, so the key and name in
    // the facts must equal those of the master to read back the same.
    facts.targetKey = master.targetKey;
    facts.targetName = master.targetName;
    facts.targetLufs = -9.5;
    facts.ceilingDbtp = -1.0;
    facts.sampleRate = 44100;
    facts.bitDepth = 24;
    facts.integratedLufs = -9.75;
    facts.truePeakDbtp = -1.125;
    facts.lraLu = 5.5;
    facts.plrDb = 8.625;
    facts.gainAppliedDb = 3.25;
    facts.devicesUsed = 2;
    facts.devicesOffered = 6;
    facts.regrownPeaksDb = 0.375;
    facts.rule4 = Rule4Take{2.75, -11.0, -8.25, false};
    store->put(master);

    // The fractions are exact in binary, such as 0.0625 = 1/16, so the plain = in SQL matches them
    // without rounding. The grade is stored as a number, here 4 for perceptible.
    const std::pair<const char*, const char*> columns[] = {
        {"number", "41"},
        {"target_key", "'key-41'"},
        {"target_name", "'Name 41'"},
        {"file_name", "'#41 Own.wav'"},
        {"hidden", "1"},
        {"wave", "0"},
        {"has_facts", "1"},
        {"target_lufs", "-9.5"},
        {"ceiling_dbtp", "-1.0"},
        {"sample_rate", "44100"},
        {"bit_depth", "24"},
        {"integrated_lufs", "-9.75"},
        {"true_peak_dbtp", "-1.125"},
        {"lra_lu", "5.5"},
        {"plr_db", "8.625"},
        {"gain_applied_db", "3.25"},
        {"devices_used", "2"},
        {"devices_offered", "6"},
        {"settled", "0"},
        {"damage", "4"},
        {"regrown_peaks_db", "0.375"},
        {"damage_odg", "-1.75"},
        {"damage_audible_share", "0.0625"},
        {"warm", "1"},
        {"own_lufs", "-12.5"},
        {"own_dbtp", "-1.5"},
        {"rule4_drive_db", "2.75"},
        {"rule4_start_lufs", "-11.0"},
        {"rule4_ceiling_lufs", "-8.25"},
        {"rule4_fixed_drive", "0"},
        {"fit_of", "7"},
    };
    // Ties the list to the table: with 31 entries, a new column fails here until it gets a value
    // of its own above and a line in the list.
    EXPECT_EQ(testing::numberIn(place.database(), "SELECT count(*) FROM pragma_table_info('masters')"),
              static_cast<std::int64_t>(std::size(columns)));
    for (const auto& [column, value] : columns)
        EXPECT_EQ(count(place.database(), "masters", std::string("number = 41 AND ") + column + " = " + value), 1)
            << column << " does not hold " << value;

    const auto masters = store->masters(place.folder);
    ASSERT_EQ(masters.size(), 1u);
    testing::expectSameMaster(master, masters[0]);
}

// Storing a master again must replace its child rows and not merely add or overwrite some. If old
// rows were left, the shorter second version would read back with the tail of the first.
TEST(ProjectStore, ASecondPutWithFewerRowsLeavesOnlyThose)
{
    ProjectPlace place("fewer rows");
    auto store = openOrFail(place, place.file("song.wav"));
    ASSERT_NE(store, nullptr);
    Master master = testing::fullMaster(1, place.folder);
    store->put(master);
    master.facts->readings.resize(1);
    master.facts->log.clear();
    master.facts->gainTraces.resize(1);
    master.facts->deviceTakes.resize(2);
    master.damageRow.reset();
    store->put(master);

    const auto masters = store->masters(place.folder);
    ASSERT_EQ(masters.size(), 1u);
    testing::expectSameMaster(master, masters[0]);
    EXPECT_EQ(count(place.database(), "readings"), 1);
    EXPECT_EQ(count(place.database(), "log_lines"), 0);
    EXPECT_EQ(count(place.database(), "gain_traces"), 1);
    // The one trace left has four points; the points of the removed traces have to go with them.
    EXPECT_EQ(count(place.database(), "gain_points"), 4);
    EXPECT_EQ(count(place.database(), "master_device_takes"), 2);

    // A master without facts keeps its own row but none in the child tables.
    master.facts.reset();
    store->put(master);
    for (const char* table : {"readings", "log_lines", "gain_traces", "gain_points", "master_device_takes"})
        EXPECT_EQ(count(place.database(), table), 0) << table;
}

TEST(ProjectStore, ValuesOutsideTheirColumnsAreStoredAsNull)
{
    struct Case
    {
        const char* what;
        std::function<void(Master&)> change;
        // Used as the whole condition after WHERE, so it can also name columns that must have kept
        // their value.
        std::string nullColumns; ///< columns expected NULL, joined by " IS NULL AND "
    };
    // Some values stand or fall together. Without a grade both score columns are NULL, and a score
    // that is not a number takes its audible share along, while a share of 1.5 drops out alone and
    // leaves the score. In the same way one bad rule-4 number clears all three, and a bad own
    // ceiling clears the own loudness too.
    const std::vector<Case> cases = {
        {"grade 0 with a score", [](Master& m) { m.damage = DamageGrade::none; },
         "damage IS NULL AND damage_odg IS NULL AND damage_audible_share IS NULL"},
        {"an audible share of 1.5", [](Master& m) { m.damageScore->audibleShare = 1.5; },
         "damage_audible_share IS NULL AND damage_odg IS NOT NULL"},
        {"a score that is not a number", [](Master& m) { m.damageScore->odg = std::nan(""); },
         "damage_odg IS NULL AND damage_audible_share IS NULL AND damage = 3"},
        {"negative regrown peaks", [](Master& m) { m.facts->regrownPeaksDb = -0.5; }, "regrown_peaks_db IS NULL"},
        {"readings that are not finite",
         [](Master& m) {
             m.facts->integratedLufs = std::numeric_limits<double>::infinity();
             m.facts->plrDb = std::nan("");
         },
         "integrated_lufs IS NULL AND plr_db IS NULL AND true_peak_dbtp IS NOT NULL"},
        {"a rule-4 drive that is not finite", [](Master& m) { m.facts->rule4->driveDb = std::nan(""); },
         "rule4_drive_db IS NULL AND rule4_start_lufs IS NULL AND rule4_ceiling_lufs IS NULL AND rule4_fixed_drive = 0"},
        {"no fit", [](Master& m) { m.fitOf = 0; }, "fit_of IS NULL"},
        {"an own ceiling that is not finite", [](Master& m) { m.own->dbtp = std::nan(""); },
         "own_lufs IS NULL AND own_dbtp IS NULL"},
    };
    for (const auto& c : cases)
    {
        ProjectPlace place(std::string("nulls ") + c.what);
        auto store = openOrFail(place, place.file("song.wav"));
        ASSERT_NE(store, nullptr);
        Master master = testing::fullMaster(2, place.folder);
        c.change(master);
        store->put(master);
        // A count of 1 also shows that the row was stored at all: a bad value costs its column and
        // not the master.
        EXPECT_EQ(count(place.database(), "masters", c.nullColumns), 1) << c.what;
    }
}

// Bad values inside lists are handled by what their position means. A point in a trace is
// replaced, since dropping it would shift the points after it in time; a device take stands by
// itself and can be left out.
TEST(ProjectStore, PointsAndTakesOutsideTheirColumnsAreKeptOrSkipped)
{
    ProjectPlace place("points");
    auto store = openOrFail(place, place.file("song.wav"));
    ASSERT_NE(store, nullptr);
    Master master = testing::fullMaster(1, place.folder);
    master.facts->gainTraces[0].reductionDb = {-1.0f, std::nanf(""), -std::numeric_limits<float>::infinity()};
    // Of the three takes only the one of 2.0 comes back; the negative one and the one that is not
    // a number are skipped.
    master.facts->deviceTakes = {DeviceTake{"glue", -1.0}, DeviceTake{"limiter", std::nan("")}, DeviceTake{"saturation", 2.0}};
    // A log line is kept for its text even without a usable time, which then reads as 0.
    master.facts->log = {LogLine{std::nan(""), "a line without a time"}};
    store->put(master);

    const auto masters = store->masters(place.folder);
    ASSERT_EQ(masters.size(), 1u);
    const MasterResult& facts = *masters[0].facts;
    EXPECT_EQ(facts.gainTraces[0].reductionDb, (std::vector<float>{-1.0f, 0.0f, 0.0f}));
    ASSERT_EQ(facts.deviceTakes.size(), 1u);
    EXPECT_EQ(facts.deviceTakes[0].device, "saturation");
    ASSERT_EQ(facts.log.size(), 1u);
    EXPECT_EQ(facts.log[0].seconds, 0.0);
    EXPECT_EQ(facts.log[0].text, "a line without a time");
}

// A " 4" that stands after a target name is gone when the master is read: "Dense 4" becomes
// "Dense". The same goes for names inside running text, so "made Dense 4" reads "made Dense" and
// "Nuke 4 help" reads "Nuke help".
TEST(ProjectStore, StoredNamesLoseTheirOldRuleFourMark)
{
    ProjectPlace place("rule four mark");
    auto store = openOrFail(place, place.file("song.wav"));
    ASSERT_NE(store, nullptr);
    Master master = testing::fullMaster(1, place.folder);
    master.targetName = "Dense 4";
    master.facts->log = {LogLine{1.0, "made Dense 4"}};
    // The second reading has an ordinary text and no id; it must come back with ReadingId::none
    // and not with the id of some other line.
    master.facts->readings = {Reading{"Target", "Dense 4", "Nuke 4 help", ReadingId::target},
                              Reading{"Something new", "x", "", ReadingId::none}};
    store->put(master);

    const auto masters = store->masters(place.folder);
    ASSERT_EQ(masters.size(), 1u);
    EXPECT_EQ(masters[0].targetName, "Dense");
    EXPECT_EQ(masters[0].facts->targetName, "Dense");
    EXPECT_EQ(masters[0].facts->log[0].text, "made Dense");
    EXPECT_EQ(masters[0].facts->readings[0].value, "Dense");
    EXPECT_EQ(masters[0].facts->readings[0].note, "Nuke help");
    EXPECT_EQ(masters[0].facts->readings[0].id, ReadingId::target);
    EXPECT_EQ(masters[0].facts->readings[1].id, ReadingId::none);
}

// Readings and log lines carry both the finished text and the form it can be said from in any
// language. Only the text is stored, so a project made in German stays German, and the said forms
// are empty after reading.
TEST(ProjectStore, AMastersTextsComeBackAsTheyWereMade)
{
    namespace text = korvane::session::text;
    ProjectPlace place("texts as made");
    auto store = openOrFail(place, place.file("song.wav"));
    ASSERT_NE(store, nullptr);
    const auto sentence = text::Fact::of(text::facts::masterDamageOverLimit,
                                         text::Arg::value(0.4, text::Unit::none, 2, text::Sign::plain, text::Bound::exact),
                                         text::Arg::value(0.25, text::Unit::none, 2, text::Sign::plain, text::Bound::exact));
    const Said value = Said::amount(-14.25, text::Unit::lufs, 1, false);
    const std::vector<Said> lines{Said::fact(sentence), Said::literal("PEAQ ODG ") + Said::amount(-1.5, text::Unit::none, 2, false)};
    Master master = testing::fullMaster(1, place.folder);
    const std::string made = value.in(text::Lang::de);
    const std::string help = Said::linesIn(lines, text::Lang::de);
    // The text and its said form are passed in together here, so the empty said forms checked
    // below are the effect of storing and not of the input.
    master.facts->readings = {Reading{"Integrated", made, help, ReadingId::integrated, value, lines}};
    master.damageRow = Reading{"Damage", "annoying", Said::fact(sentence).in(text::Lang::de), ReadingId::damage,
                               Said::literal("annoying"), {Said::fact(sentence)}};
    master.facts->log = {LogLine{1.0, Said::fact(sentence).in(text::Lang::de), Said::fact(sentence)}};
    store->put(master);

    // The project keeps the texts, in the language they were made in, and nothing they could be
    // said again from.
    EXPECT_EQ(testing::numberIn(place.database(), "SELECT count(*) FROM pragma_table_info('readings')"), 6);
    // The column counts pin the tables to the texts alone; a column added for the said form would
    // fail here.
    EXPECT_EQ(testing::numberIn(place.database(), "SELECT count(*) FROM pragma_table_info('log_lines')"), 4);
    const auto masters = store->masters(place.folder);
    ASSERT_EQ(masters.size(), 1u);
    const auto& facts = *masters[0].facts;
    ASSERT_EQ(facts.readings.size(), 1u);
    EXPECT_EQ(facts.readings[0].value, made);
    EXPECT_EQ(facts.readings[0].note, help);
    // Makes sure the German help differs from the English one. If the two were equal, a text said
    // again in English would go unnoticed.
    EXPECT_NE(help, Said::linesIn(lines, text::Lang::en));
    EXPECT_TRUE(facts.readings[0].valueSaid.empty());
    EXPECT_TRUE(facts.readings[0].noteSaid.empty());
    ASSERT_TRUE(masters[0].damageRow.has_value());
    EXPECT_EQ(masters[0].damageRow->note, Said::fact(sentence).in(text::Lang::de));
    EXPECT_TRUE(masters[0].damageRow->valueSaid.empty());
    ASSERT_EQ(facts.log.size(), 1u);
    EXPECT_EQ(facts.log[0].text, Said::fact(sentence).in(text::Lang::de));
    EXPECT_TRUE(facts.log[0].said.empty());
}

TEST(ProjectStore, AVersion15FolderOpensUpgradedWithItsMastersNotesAndTimes)
{
    ProjectPlace place("version 15");
    Db(place.database().getFullPathName().toStdString())
        .exec(testing::dump(15));
    ASSERT_EQ(testing::numberIn(place.database(), "PRAGMA user_version"), 15);
    place.file("#1 Spotify.wav");
    place.file("#3 Club 'Loud'.wav"); // master 2's file is missing: it goes

    auto store = openOrFail(place, place.file("Track 1.wav"));
    ASSERT_NE(store, nullptr);
    Db& connection = ProjectStoreProbe::connection(*store);
    // Written out as 16, as in the refusal messages above, so these places have to be changed by
    // hand when the schema gets a new version.
    EXPECT_EQ(number(connection, "PRAGMA user_version"), 16);
    EXPECT_EQ(number(connection, "SELECT created_ms FROM project"), 1700000000000);
    // All three masters are still in the table here. The row of master 2 goes only with the call
    // to masters() below, so this count has to come first.
    EXPECT_EQ(number(connection, "SELECT count(*) FROM masters WHERE rule4_fixed_drive = 0 AND fit_of IS NULL"), 3);

    const auto masters = store->masters(place.folder);
    ASSERT_EQ(masters.size(), 2u);
    EXPECT_EQ(masters[0].number, 1);
    EXPECT_EQ(masters[1].number, 3);
    EXPECT_EQ(masters[1].targetName, "Club 'Loud'");
    ASSERT_TRUE(masters[0].facts.has_value());
    ASSERT_EQ(masters[0].facts->readings.size(), 1u);
    EXPECT_EQ(masters[0].facts->readings[0].label, "Loudness");
    EXPECT_EQ(masters[0].facts->readings[0].value, "-14.1 LUFS");
    EXPECT_EQ(masters[0].facts->readings[0].note, "Integrated loudness");
    ASSERT_TRUE(masters[0].damageRow.has_value());
    EXPECT_EQ(masters[0].damageRow->value, "annoying");
    ASSERT_EQ(masters[0].facts->log.size(), 1u);
    EXPECT_EQ(masters[0].facts->log[0].text, "limiter engaged");
    EXPECT_EQ(masters[0].damage, DamageGrade::annoying);
    const auto notes = store->notes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].body, "Too bright?");
    EXPECT_EQ(store->view().leastHeight, 120);
    store.reset();

    // Opened again it is current and stays so.
    auto again = openOrFail(place, place.file("Track 1.wav"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(number(ProjectStoreProbe::connection(*again), "PRAGMA user_version"), 16);
    EXPECT_EQ(again->masters(place.folder).size(), 2u);
}

// Reading the masters also tidies the database: a row whose file is missing is deleted together
// with its child rows, measurement, notes and draft. Here only master 1 survives out of three.
TEST(ProjectStore, AMasterWhoseFileIsGoneIsDroppedWithItsRowsNotesAndDrafts)
{
    ProjectPlace place("gone file");
    auto store = openOrFail(place, place.file("song.wav"));
    ASSERT_NE(store, nullptr);
    const Master kept = testing::fullMaster(1, place.folder);
    const Master lost = testing::fullMaster(2, place.folder);
    Master outside = testing::fullMaster(3, place.folder);
    store->put(kept);
    store->put(lost);
    store->put(outside);
    // A crafted row that names a file outside the folder counts as gone.
    testing::ProjectPlace other("gone file outside");
    other.file("escape.wav");
    // Written by SQL, as this puts a path with ".." into the row. The file it names exists, so the
    // row must be dropped for leading out of the folder and not for a missing file.
    Db(place.database().getFullPathName().toStdString())
        .exec("UPDATE masters SET file_name = '../gone file outside/escape.wav' WHERE number = 3");
    // Stored while the file still exists; it is deleted only after everything that belongs to
    // master 2 is in place.
    store->putMeasured(2, lost.file, testing::measurement(lost.file.getFullPathName().toStdString(), 10, 5));
    store->putNote(Note{1, 2, "on two", 10, 0});
    store->putNote(Note{2, std::nullopt, "on the project", 11, 0});
    store->putDraft(Draft{2, 0, "draft on two"});
    ASSERT_TRUE(lost.file.deleteFile());

    const auto masters = store->masters(place.folder);
    ASSERT_EQ(masters.size(), 1u);
    EXPECT_EQ(masters[0].number, 1);
    EXPECT_EQ(count(place.database(), "masters"), 1);
    for (const char* table : {"readings", "log_lines", "gain_traces", "gain_points", "master_device_takes"})
        EXPECT_EQ(count(place.database(), table, "master <> 1"), 0) << table;
    EXPECT_EQ(count(place.database(), "measures"), 0);
    EXPECT_EQ(count(place.database(), "measure_columns"), 0);
    // The note on the project has no master and stays; the one on master 2 is gone.
    EXPECT_EQ(count(place.database(), "notes"), 1);
    EXPECT_EQ(count(place.database(), "note_drafts"), 0);
    // Dropping the row must not delete the file it pointed to.
    EXPECT_TRUE(other.folder.getChildFile("escape.wav").existsAsFile());
}

// A kept measurement is valid only while the file has the same size and the same modification time
// to the millisecond. The test changes one at a time and checks that either change alone is enough
// to reject it.
TEST(ProjectStore, AMeasurementOfSixtyThousandColumnsIsOneCommitAndComesBackWhileTheFileIsUnchanged)
{
    ProjectPlace place("kept measurement");
    const juce::File source = place.file("song.wav", 4000);
    // Sets a known time before the measurement is stored, so that it can be put back exactly later
    // on.
    testing::setModified(source, 1700000000100);
    auto store = openOrFail(place, source);
    ASSERT_NE(store, nullptr);

    Measured measured = testing::measurement(source.getFullPathName().toStdString(), 60000, 6000);
    // Curve points that are not numbers have no stored value of their own and read back as minus
    // infinity, which the expected copy below takes over.
    measured.report.shortTerm[7] = std::nanf("");
    measured.report.momentary[0] = std::nanf("");
    {
        // Alive only around this put, so the count of 1 means that all the rows went in as one
        // transaction. A commit for each row or batch would leave a partial measurement after a
        // crash and be far slower.
        CommitCounter commits(place.database());
        store->putMeasured(0, source, measured);
        EXPECT_EQ(commits.commits.load(), 1);
    }
    EXPECT_EQ(count(place.database(), "measure_columns"), 60000);
    // Two rows for each of the 6000 curve points.
    EXPECT_EQ(count(place.database(), "measure_curves"), 12000);

    Measured expected = measured;
    expected.report.shortTerm[7] = -std::numeric_limits<float>::infinity();
    expected.report.momentary[0] = -std::numeric_limits<float>::infinity();
    // The verdicts are worked out again from the report on reading, so the expected ones come from
    // the catalogue and not from what was passed to putMeasured.
    expected.verdicts = ServiceCatalog::standard().judge(expected.report);
    ASSERT_FALSE(expected.verdicts.empty());

    const auto kept = ProjectStore::keptSource(place.folder, source);
    ASSERT_TRUE(kept);
    testing::expectSameMeasurement(expected, *kept);

    // Verdicts are judged again, not stored.
    const auto again = ProjectStore::measuredIn(ProjectStoreProbe::connection(*store), 0, source);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->verdicts.size(), ServiceCatalog::standard().services().size());

    // The same size, the time moved 300 ms within its second.
    testing::setModified(source, 1700000000400);
    EXPECT_FALSE(ProjectStore::keptSource(place.folder, source));
    // With the old time back the measurement counts again: a mismatch hides it but does not delete
    // it.
    testing::setModified(source, 1700000000100);
    EXPECT_TRUE(ProjectStore::keptSource(place.folder, source));
    // The same time, another size.
    source.appendText("x");
    // Appending also moved the modification time. Setting it back leaves the size as the only
    // difference.
    testing::setModified(source, 1700000000100);
    EXPECT_FALSE(ProjectStore::keptSource(place.folder, source));
    // No measurement of a master, and none in a folder that is no project.
    EXPECT_FALSE(ProjectStore::measuredIn(ProjectStoreProbe::connection(*store), 4, source));
    // Asking a folder that holds no project must answer with nothing and must not create a
    // database there.
    testing::ProjectPlace empty("no project here");
    EXPECT_FALSE(ProjectStore::keptSource(empty.folder, source));
    EXPECT_FALSE(empty.database().exists());
}

// A missing reading has to stay missing rather than come back as 0, which would be a real
// loudness. An infinite true peak counts as missing too, and without these readings no verdicts
// are given.
TEST(ProjectStore, AMeasurementWithoutReadingsKeepsThemAbsent)
{
    ProjectPlace place("absent readings");
    const juce::File source = place.file("song.wav");
    auto store = openOrFail(place, source);
    ASSERT_NE(store, nullptr);
    Measured measured = testing::measurement(source.getFullPathName().toStdString(), 3, 2);
    measured.report.integrated.reset();
    measured.report.lra.reset();
    measured.report.truePeak = std::numeric_limits<double>::infinity();
    store->putMeasured(0, source, measured);
    const auto kept = ProjectStore::keptSource(place.folder, source);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->report.integrated);
    EXPECT_FALSE(kept->report.lra);
    EXPECT_FALSE(kept->report.truePeak);
    EXPECT_EQ(kept->report.plr, measured.report.plr);
    EXPECT_TRUE(kept->verdicts.empty());

    // A second measurement replaces the first whole.
    store->putMeasured(0, source, testing::measurement(source.getFullPathName().toStdString(), 2, 1));
    // Counts of 2 and 2 mean that nothing of the earlier measurement, which had 3 columns, was
    // left behind.
    EXPECT_EQ(count(place.database(), "measure_columns"), 2);
    EXPECT_EQ(count(place.database(), "measure_curves"), 2);
}

// Measurements are kept by master number, so master 2 must come back without one and not borrow
// that of master 1.
TEST(ProjectStore, MastersComeBackWithTheirOwnMeasurements)
{
    ProjectPlace place("master measurements");
    auto store = openOrFail(place, place.file("song.wav"));
    ASSERT_NE(store, nullptr);
    const Master one = testing::fullMaster(1, place.folder);
    const Master two = testing::fullMaster(2, place.folder);
    store->put(one);
    store->put(two);
    const Measured measured = testing::measurement(one.file.getFullPathName().toStdString(), 20, 4);
    store->putMeasured(1, one.file, measured);

    const auto masters = store->masters(place.folder);
    ASSERT_EQ(masters.size(), 2u);
    ASSERT_TRUE(masters[0].measured);
    testing::expectSameMeasurement(measured, *masters[0].measured);
    EXPECT_FALSE(masters[1].measured);
}

// forget removes one master with all that belongs to it. forgetAll empties the desk back to its
// defaults, yet keeps what belongs to the source or the project: the source's measurement, draft
// and note, the project's note and the consent to clipped input.
TEST(ProjectStore, ForgetAndForgetAllClearWhatTheySay)
{
    ProjectPlace place("forget");
    const juce::File source = place.file("song.wav");
    auto store = openOrFail(place, source);
    ASSERT_NE(store, nullptr);
    for (int n = 1; n <= 3; ++n)
    {
        const Master master = testing::fullMaster(n, place.folder);
        store->put(master);
        store->putMeasured(n, master.file, testing::measurement("m", 5, 2));
        store->putNote(Note{n, n, "note " + std::to_string(n), 1, 0});
    }
    store->putMeasured(0, source, testing::measurement("s", 5, 2));
    store->putNote(Note{10, std::nullopt, "project", 1, 0});
    store->putNote(Note{11, 0, "source", 1, 0});
    store->putDraft(Draft{0, 0, "source draft"});
    store->putWishes({"spotify"});
    store->putPlace({2, 12.5, 0.25, 0.5});
    store->putCharacter(Character::warm);
    store->putOwn({-10, -2});
    store->putClippedConsent(true);
    Desk::View view;
    view.leastHeight = 200;
    // Hidden traces are rows in a table of their own, so this gives forgetAll something to delete
    // there as well.
    view.shown[2] = false;
    store->putView(view);

    store->forget(2);
    EXPECT_EQ(count(place.database(), "masters", "number = 2"), 0);
    EXPECT_EQ(count(place.database(), "measures", "master = 2"), 0);
    EXPECT_EQ(count(place.database(), "measure_columns", "master = 2"), 0);
    EXPECT_EQ(count(place.database(), "notes", "master = 2"), 0);
    EXPECT_EQ(count(place.database(), "masters"), 2);

    store->forgetAll();
    EXPECT_EQ(count(place.database(), "masters"), 0);
    EXPECT_EQ(count(place.database(), "measures"), 1);
    EXPECT_TRUE(ProjectStore::keptSource(place.folder, source));
    // Notes 10 and 11 belong to the project and the source, so they outlive the masters.
    EXPECT_EQ(count(place.database(), "notes"), 2);
    EXPECT_EQ(count(place.database(), "note_drafts"), 1);
    EXPECT_FALSE(store->wishes());
    const auto where = store->place();
    EXPECT_EQ(where.active, 0);
    EXPECT_EQ(where.cue, 0);
    EXPECT_EQ(where.from, 0);
    // The default span is the whole length, from 0 to 1, so a reset puts 1 here and not 0.
    EXPECT_EQ(where.to, 1);
    EXPECT_EQ(store->character(), Character::neutral);
    EXPECT_FALSE(store->own());
    EXPECT_TRUE(store->clippedConsent());
    EXPECT_EQ(store->view().leastHeight, 66);
    EXPECT_EQ(count(place.database(), "hidden_traces"), 0);
}

// One store serves all the cases in turn, so each putView must replace the view before it
// completely, including the hidden traces; a field left over from an earlier case would show in
// the next one.
TEST(ProjectStore, TheViewIsKeptInItsStoredWords)
{
    struct Case
    {
        const char* what;
        std::function<void(Desk::View&)> change;
        std::function<void(Desk::View&)> expected; ///< what reads back, from the default
    };
    const auto same = [](std::function<void(Desk::View&)> f) { return f; };
    // Moves each field except listening away from its default. It serves both as the change and as
    // the expectation, so the view has to come back exactly as written.
    const auto everyOtherField = [](Desk::View& v) {
        v.originalHidden = true;
        v.originalWave = false;
        v.places = {Desk::Place::lane, Desk::Place::inBlocks};
        v.onOriginal = Desk::OnOriginal::lastMaster;
        v.chosenMaster = 4;
        v.grScaleDb = 12;
        v.leastHeight = 333;
        v.fixedHeight = true;
        v.drawerOpen = false;
        v.onSwitch = Desk::OnSwitch::cue;
        v.preRollSeconds = 7;
        v.shown = {false, true, false, true, false, false};
    };
    // Numbers outside their range are moved to its nearest end: a least height of 20 is kept as 60
    // and 700 as 600, and a pre-roll of 30 as 15. Negative choices and unknown enum values fall
    // back to their defaults instead.
    const std::vector<Case> cases = {
        {"the default", [](Desk::View&) {}, [](Desk::View&) {}},
        {"a platform listening reads as matched", [](Desk::View& v) { v.listening = static_cast<Listening>(4); },
         [](Desk::View&) {}},
        {"as is", [](Desk::View& v) { v.listening = Listening::asIs; }, same([](Desk::View& v) { v.listening = Listening::asIs; })},
        {"least height 20", [](Desk::View& v) { v.leastHeight = 20; }, [](Desk::View& v) { v.leastHeight = 60; }},
        {"least height 700", [](Desk::View& v) { v.leastHeight = 700; }, [](Desk::View& v) { v.leastHeight = 600; }},
        {"pre-roll 30", [](Desk::View& v) { v.preRollSeconds = 30; }, [](Desk::View& v) { v.preRollSeconds = 15; }},
        {"negative chosen and scale",
         [](Desk::View& v) {
             v.chosenMaster = -3;
             v.grScaleDb = -6;
         },
         [](Desk::View&) {}},
        {"every other field", everyOtherField, everyOtherField},
        {"an unknown place word stores off", [](Desk::View& v) { v.places[0] = static_cast<Desk::Place>(9); },
         [](Desk::View&) {}},
    };
    ProjectPlace place("view");
    auto store = openOrFail(place, place.file("song.wav"));
    ASSERT_NE(store, nullptr);
    for (const auto& c : cases)
    {
        Desk::View written;
        c.change(written);
        store->putView(written);
        // Starts from a default view and not from the written one, so a case states only how the
        // result differs from the defaults.
        Desk::View expected;
        c.expected(expected);
        const Desk::View read = store->view();
        EXPECT_EQ(read.originalHidden, expected.originalHidden) << c.what;
        EXPECT_EQ(read.originalWave, expected.originalWave) << c.what;
        EXPECT_EQ(read.listening, expected.listening) << c.what;
        EXPECT_EQ(read.shown, expected.shown) << c.what;
        EXPECT_EQ(read.places, expected.places) << c.what;
        EXPECT_EQ(read.onOriginal, expected.onOriginal) << c.what;
        EXPECT_EQ(read.chosenMaster, expected.chosenMaster) << c.what;
        EXPECT_EQ(read.grScaleDb, expected.grScaleDb) << c.what;
        EXPECT_EQ(read.leastHeight, expected.leastHeight) << c.what;
        EXPECT_EQ(read.fixedHeight, expected.fixedHeight) << c.what;
        EXPECT_EQ(read.drawerOpen, expected.drawerOpen) << c.what;
        EXPECT_EQ(read.onSwitch, expected.onSwitch) << c.what;
        EXPECT_EQ(read.preRollSeconds, expected.preRollSeconds) << c.what;
    }

    // Only hidden traces get a row, each under its word; a view that shows everything leaves the
    // table empty.
    Desk::View limiterOnly;
    limiterOnly.shown[static_cast<std::size_t>(Trace::limiter)] = false;
    store->putView(limiterOnly);
    Db db(place.database().getFullPathName().toStdString());
    EXPECT_EQ(texts(db, "SELECT trace FROM hidden_traces"), std::vector<std::string>{"limiter"});
    EXPECT_EQ(texts(db, "SELECT gr_place || ' ' || lanes_on_original || ' ' || on_switch FROM project"),
              std::vector<std::string>{"off empty follow"});

    // Stored by other means: read as stored, unknown words as their defaults.
    db.exec("UPDATE project SET least_height = 600, gr_place = 'inBlocks', on_switch = 'cue'");
    // The table's own check refuses 700, so it is switched off for this one connection to get the
    // value in. view() then returns 700: the limits are applied when a view is written and not
    // when it is read.
    db.exec("PRAGMA ignore_check_constraints = ON");
    db.exec("UPDATE project SET least_height = 700");
    EXPECT_EQ(store->view().leastHeight, 700);
    EXPECT_EQ(store->view().places[0], Desk::Place::inBlocks);
    EXPECT_EQ(store->view().onSwitch, Desk::OnSwitch::cue);
}

TEST(ProjectStore, ThePlaceConsentCharacterOwnNumbersAndWishesSurviveAReopen)
{
    ProjectPlace place("settings");
    const juce::File source = place.file("song.wav");
    {
        auto store = openOrFail(place, source);
        ASSERT_NE(store, nullptr);
        EXPECT_FALSE(store->wishes());
        EXPECT_FALSE(store->own());
        EXPECT_FALSE(store->clippedConsent());
        EXPECT_EQ(store->character(), Character::neutral);
        // An empty list is a choice of its own: wishes() gave no value before, and now gives a
        // list with nothing in it.
        store->putWishes({});
        EXPECT_EQ(store->wishes(), std::vector<std::string>{});
        store->putWishes({"curve4Clean", "spotify", "own"});
        // The list is refused as a whole, so "cd" and "lp" are not stored either and the earlier
        // three wishes stay.
        store->putWishes({"cd", "lp", "cd"}); // a key twice changes nothing
        store->putOwn({-11, -0.5});
        store->putOwn({-50, -1}); // outside the check
        // The loudness is acceptable here but the ceiling is not, and one bad number of the pair
        // is enough to keep the earlier -11 and -0.5.
        store->putOwn({-12, -25});
        store->putPlace({3, 42.5, 0.125, 0.75});
        store->putClippedConsent(true);
        store->putCharacter(Character::warm);
    }
    auto store = openOrFail(place, source);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->wishes(), (std::vector<std::string>{"curve4Clean", "spotify", "own"}));
    ASSERT_TRUE(store->own());
    EXPECT_EQ(store->own()->lufs, -11);
    EXPECT_EQ(store->own()->dbtp, -0.5);
    const auto where = store->place();
    EXPECT_EQ(where.active, 3);
    EXPECT_EQ(where.cue, 42.5);
    EXPECT_EQ(where.from, 0.125);
    EXPECT_EQ(where.to, 0.75);
    EXPECT_TRUE(store->clippedConsent());
    EXPECT_EQ(store->character(), Character::warm);
    // Going back to the defaults has to be written like any other value; a store that skipped them
    // would keep the old settings.
    store->putClippedConsent(false);
    store->putCharacter(Character::neutral);
    EXPECT_FALSE(store->clippedConsent());
    EXPECT_EQ(store->character(), Character::neutral);
}

// An owner is absent for the project, 0 for the source and otherwise a master's number. Notes and
// drafts must keep these three apart and vanish with what they hang on.
TEST(ProjectStore, NotesAndDraftsKeepTheirOwnersAndGoWithTheirMastersAndNotes)
{
    ProjectPlace place("notes");
    auto store = openOrFail(place, place.file("song.wav"));
    ASSERT_NE(store, nullptr);
    store->put(testing::fullMaster(3, place.folder));
    const std::string evil = "'); DROP TABLE masters; --";
    store->putNote(Note{1, std::nullopt, "on the project", 100, 0});
    store->putNote(Note{2, 0, "on the source", 101, 150});
    store->putNote(Note{3, 3, evil, 102, 0});
    store->putNote(Note{4, std::nullopt, "", 103, 0});   // an empty body changes nothing
    store->putNote(Note{5, 9, "on no master", 104, 0}); // no such master
    // The same id again edits the note in place: the count stays at three, the creation time stays
    // 101 and the edit time becomes 200.
    store->putNote(Note{2, 0, "on the source, edited", 101, 200});

    Db db(place.database().getFullPathName().toStdString());
    // The source is stored as the track word 'original' with no master number, and an edit time of
    // 0 as NULL, which the query prints as 'none'.
    EXPECT_EQ(texts(db, "SELECT track || ' ' || coalesce(master, 'none') || ' ' || coalesce(edited_ms, 'none') FROM notes ORDER BY id"),
              (std::vector<std::string>{"project none none", "original none 200", "master 3 none"}));
    const auto notes = store->notes();
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].owner, std::nullopt);
    EXPECT_EQ(notes[0].editedMs, 0);
    EXPECT_EQ(notes[1].owner, std::optional<int>(0));
    EXPECT_EQ(notes[1].body, "on the source, edited");
    EXPECT_EQ(notes[1].createdMs, 101);
    EXPECT_EQ(notes[1].editedMs, 200);
    EXPECT_EQ(notes[2].owner, std::optional<int>(3));
    EXPECT_EQ(notes[2].body, evil);

    store->putDraft(Draft{std::nullopt, 0, "a new project note"});
    // The second field names the note being edited; 0 stands for a draft of a new note.
    store->putDraft(Draft{0, 2, "editing the source note"});
    store->putDraft(Draft{3, 3, "editing three"});
    // Each owner has one draft at most, so this takes the place of the project's first one, though
    // it belongs to another note.
    store->putDraft(Draft{std::nullopt, 1, "the project draft replaced"});
    store->putDraft(Draft{0, 0, " \t\r\n "}); // blanks only: the previous draft stays
    auto drafts = store->drafts();
    ASSERT_EQ(drafts.size(), 3u);
    // The drafts come back with the source first, then the masters, then the project.
    EXPECT_EQ(drafts[0].owner, std::optional<int>(0));
    EXPECT_EQ(drafts[0].note, 2);
    EXPECT_EQ(drafts[0].body, "editing the source note");
    EXPECT_EQ(drafts[1].owner, std::optional<int>(3));
    EXPECT_EQ(drafts[2].owner, std::nullopt);
    EXPECT_EQ(drafts[2].note, 1);
    EXPECT_EQ(drafts[2].body, "the project draft replaced");
    // SQLite treats NULLs as distinct in a plain unique index, so one over the master column alone
    // would let a second draft for the source in. The table has to refuse it all the same.
    EXPECT_THROW(db.exec("INSERT INTO note_drafts (track, master, note, body) VALUES ('original', NULL, NULL, 'second')"),
                 sqlite::StoreError);

    store->forgetNote(2); // the draft editing it goes with it
    drafts = store->drafts();
    ASSERT_EQ(drafts.size(), 2u);
    EXPECT_EQ(drafts[0].owner, std::optional<int>(3));
    store->forgetDraft(std::nullopt);
    // What is left is the draft on master 3, until its master is forgotten below.
    EXPECT_EQ(store->drafts().size(), 1u);
    store->forget(3); // its notes and drafts go by cascade
    EXPECT_EQ(store->drafts().size(), 0u);
    ASSERT_EQ(store->notes().size(), 1u);
    EXPECT_EQ(store->notes()[0].id, 1);
}

// If a read fails, the store cannot know what is in the file, and writing from that state could
// replace data it never showed. So after one failed read it stops writing altogether, even once
// the cause is gone.
TEST(ProjectStore, AfterAFailedReadNothingIsWritten)
{
    ProjectPlace place("failed read");
    auto store = openOrFail(place, place.file("song.wav"));
    ASSERT_NE(store, nullptr);
    store->putNote(Note{1, std::nullopt, "unread", 1, 0});
    Db other(place.database().getFullPathName().toStdString());
    // Renaming the table from a second connection makes the next read of the notes fail; it is
    // renamed back before the writes, so those would succeed if they were tried.
    other.exec("ALTER TABLE notes RENAME TO notes_away");
    EXPECT_TRUE(store->notes().empty());
    other.exec("ALTER TABLE notes_away RENAME TO notes");

    // Has the same id as the stored note, so it would overwrite the text if it were written.
    store->putNote(Note{1, std::nullopt, "replacing the unread note", 2, 0});
    Desk::View view;
    view.leastHeight = 300;
    store->putView(view);
    store->put(testing::fullMaster(1, place.folder));
    store->putWishes({"spotify"});
    store->forgetAll();

    EXPECT_EQ(text(other, "SELECT body FROM notes WHERE id = 1"), "unread");
    // Still the default 66 and not the 300 from the view above.
    EXPECT_EQ(number(other, "SELECT least_height FROM project"), 66);
    EXPECT_EQ(number(other, "SELECT count(*) FROM masters"), 0);
    EXPECT_EQ(number(other, "SELECT wishes_kept FROM project"), 0);
}

// A listing is read without opening a store, so looking through folders must neither create a
// database nor fail on a file that is something else.
TEST(ProjectStore, ListingsOfFoldersWithoutAProjectAreEmptyAndMakeNoFile)
{
    testing::ProjectPlace empty("no listing");
    EXPECT_FALSE(ProjectStore::listingOf(empty.folder));
    EXPECT_FALSE(empty.database().exists());
    empty.database().replaceWithText("text");
    EXPECT_FALSE(ProjectStore::listingOf(empty.folder));

    // A project older than version 4 has no times of its own: the folder's creation stands in.
    testing::ProjectPlace old("old listing");
    {
        Db db(old.database().getFullPathName().toStdString());
        // Runs the first three scripts, which is the schema of version 3, and then sets the
        // version to match, since the number is stored apart from the tables.
        for (int v = 0; v < 3; ++v)
            db.exec(std::string(schema::scripts()[static_cast<std::size_t>(v)]));
        db.exec("PRAGMA user_version = 3");
        db.exec("INSERT INTO project (id, source) VALUES (1, '/music/old.wav')");
    }
    const auto listing = ProjectStore::listingOf(old.folder);
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->source, "/music/old.wav");
    // Both times come from the folder; the opened time has no other source in so old a project.
    EXPECT_EQ(listing->created.toMilliseconds(), *createdMs(old.folder));
    EXPECT_EQ(listing->opened.toMilliseconds(), *createdMs(old.folder));
}

TEST(ProjectStore, TimesAreReadToTheMillisecond)
{
    testing::ProjectPlace place("times");
    const juce::File file = place.file("a.wav");
    // The last digits, 123, would read as 000 if times were cut to whole seconds.
    testing::setModified(file, 1600000000123);
    EXPECT_EQ(modifiedMs(file), std::optional<std::int64_t>(1600000000123));
    EXPECT_FALSE(modifiedMs(place.folder.getChildFile("missing")));
    ASSERT_TRUE(createdMs(place.folder));
    // A creation time cannot be set by the test, so it is only checked to lie no later than now.
    EXPECT_LE(*createdMs(place.folder), juce::Time::currentTimeMillis());
}

} // namespace
} // namespace orvello::vantrel
