#include "vantrel/app/store/Schema.h"
#include "vantrel/app/tests/fixtures/StoreFixtures.h"
#include "vantrel/app/tests/fixtures/TestFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace orvello::vantrel::schema
{
namespace
{

using sqlite::Db;
using sqlite::Statement;
using sqlite::StoreError;
using testing::TempFolder;

// Unlike the times stored in the dumps, so a test can tell a time filled in by migrate from one
// that was kept.
constexpr std::int64_t folderCreated = 1234567890123;

std::vector<std::string> column(Db& db, const std::string& sql, int index = 0)
{
    std::vector<std::string> values;
    Statement query(db, sql);
    while (query.next())
        values.push_back(query.text(index));
    return values;
}

std::int64_t number(Db& db, const std::string& sql)
{
    Statement query(db, sql);
    EXPECT_TRUE(query.next()) << sql;
    return query.integer(0);
}

// Sorted by name to match the key order of the std::map that holds the expected tables.
std::vector<std::string> tablesOf(Db& db)
{
    return column(db, "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name");
}

// cid is the position in the table, so a column added in the wrong place shows up as well as a
// missing one.
std::vector<std::string> columnsOf(Db& db, const std::string& table)
{
    return column(db, "SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid");
}

// Every schema object with its stored SQL, so that two files compare exactly.
std::set<std::string> schemaOf(Db& db)
{
    // Automatic indexes have no SQL, and joining NULL with || would turn the whole line into NULL,
    // hence the coalesce. The set makes the order of creation irrelevant.
    const auto rows = column(db, "SELECT type || ' ' || name || ' ' || tbl_name || ': ' || coalesce(sql, '') FROM sqlite_schema");
    return {rows.begin(), rows.end()};
}

// The rows of a table over the given columns, each value quoted with its type.
std::vector<std::string> rowsOf(Db& db, const std::string& table, const std::vector<std::string>& columns)
{
    // For id and source this builds quote(id) || '|' || quote(source), giving 1|'/a.wav'. quote
    // keeps NULL, the number 1 and the text '1' apart. At least one column is needed, or the
    // SELECT is malformed.
    std::string select;
    for (const auto& name : columns)
        select += (select.empty() ? "" : " || '|' || ") + std::string("quote(") + name + ")";
    auto rows = column(db, "SELECT " + select + " FROM " + table);
    // SQLite promises no row order without ORDER BY, and a table rebuilt by an upgrade may return
    // its rows differently.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Catches StoreError alone; another exception passes through and fails the test. The text for no
// error matches none of the expected messages.
std::string errorOf(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const StoreError& error)
    {
        return error.what();
    }
    return "(no error)";
}

using testing::dump;

// The script at index v leads from version v to v + 1, so running the first three gives version 3.
void runScriptsUpTo(Db& db, int version)
{
    for (int v = 0; v < version; ++v)
        db.exec(std::string(scripts()[static_cast<std::size_t>(v)]));
}

TEST(Schema, ANewFileGetsEveryTableInItsOrderAndNoProjectRow)
{
    TempFolder folder;
    Db db((folder / "project.db").string());
    migrate(db, folderCreated);

    EXPECT_EQ(number(db, "PRAGMA user_version"), 16);
    const std::map<std::string, std::vector<std::string>> expected = {
        {"project", {"id", "source", "active_master", "cue_seconds", "view_from", "view_to", "wishes_kept", "created_ms",
                     "opened_ms", "original_hidden", "original_wave", "match_loudness", "gr_place", "delta_place",
                     "lanes_on_original", "chosen_master", "gr_scale_db", "least_height", "fixed_height", "drawer_open",
                     "on_switch", "pre_roll_seconds", "clipped_consent", "warm", "own_lufs", "own_dbtp"}},
        {"masters", {"number", "target_key", "target_name", "file_name", "hidden", "wave", "has_facts", "target_lufs",
                     "ceiling_dbtp", "sample_rate", "bit_depth", "integrated_lufs", "true_peak_dbtp", "lra_lu", "plr_db",
                     "gain_applied_db", "devices_used", "devices_offered", "settled", "damage", "regrown_peaks_db",
                     "damage_odg", "damage_audible_share", "warm", "own_lufs", "own_dbtp", "rule4_drive_db",
                     "rule4_start_lufs", "rule4_ceiling_lufs", "rule4_fixed_drive", "fit_of"}},
        {"readings", {"master", "kind", "position", "name", "value", "help"}},
        {"log_lines", {"master", "position", "seconds", "text"}},
        {"gain_traces", {"master", "device", "seconds_per_point"}},
        {"gain_points", {"master", "device", "position", "reduction_db"}},
        {"master_device_takes", {"master", "device", "db"}},
        {"measures", {"master", "file_size", "file_modified", "sample_rate", "channels", "seconds", "integrated_lufs",
                      "true_peak_dbtp", "loudness_range_lu", "short_term_max_lufs", "momentary_max_lufs", "plr_db",
                      "wave_column_seconds", "damaged", "clip_runs"}},
        {"measure_columns", {"master", "position", "peak", "envelope", "rms", "low", "middle", "high"}},
        {"measure_curves", {"master", "curve", "position", "lufs"}},
        {"wishes", {"position", "target_key"}},
        {"hidden_traces", {"trace"}},
        {"notes", {"id", "track", "master", "body", "created_ms", "edited_ms"}},
        {"note_drafts", {"track", "master", "note", "body"}},
    };
    // The map iterates in name order, so names can be compared directly with the sorted lists that
    // SQLite returns.
    std::vector<std::string> names;
    for (const auto& [table, columns] : expected)
    {
        names.push_back(table);
        EXPECT_EQ(columnsOf(db, table), columns) << table;
    }
    EXPECT_EQ(tablesOf(db), names);
    EXPECT_EQ(column(db, "SELECT name FROM pragma_table_list WHERE schema = 'main' AND type = 'table' AND strict = 1 "
                         "AND name NOT LIKE 'sqlite_%' ORDER BY name"),
              names);
    // wr marks tables made WITHOUT ROWID.
    EXPECT_EQ(column(db, "SELECT name FROM pragma_table_list WHERE schema = 'main' AND wr = 1 ORDER BY name"),
              (std::vector<std::string>{"gain_points", "gain_traces", "hidden_traces", "log_lines", "master_device_takes",
                                        "measure_columns", "measure_curves", "readings"}));
    // Indexes that SQLite makes itself for PRIMARY KEY and UNIQUE have no SQL and are left out.
    EXPECT_EQ(column(db, "SELECT name FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL ORDER BY name"),
              (std::vector<std::string>{"note_drafts_of_master", "note_drafts_of_note", "note_drafts_of_owner", "notes_of_master"}));
    // migrate builds the tables and leaves the project row to its caller, so the creation time
    // passed in is not stored for a new file.
    EXPECT_EQ(number(db, "SELECT count(*) FROM project"), 0);

    // Columns added by later versions take their defaults.
    db.exec("INSERT INTO project (id, source) VALUES (1, '/a.wav');"
            "INSERT INTO masters (number, target_key, target_name, file_name) VALUES (1, 'k', 'K', '#1 K.wav')");
    // The text pins storage types along with values: a real default reads 1.0, as for view_to, and
    // an integer one reads 1, as for original_wave.
    EXPECT_EQ(rowsOf(db, "masters", expected.at("masters")),
              std::vector<std::string>{"1|'k'|'K'|'#1 K.wav'|0|1|0|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|0|"
                                       "NULL|NULL|NULL|NULL|0|NULL|NULL|NULL|NULL|NULL|0|NULL"});
    EXPECT_EQ(rowsOf(db, "project", expected.at("project")),
              std::vector<std::string>{"1|'/a.wav'|0|0.0|0.0|1.0|0|0|0|0|1|1|'off'|'off'|'empty'|0|0|66|0|1|'follow'|0|0|0|NULL|NULL"});
}

TEST(Schema, TheChecksOfTheTablesHold)
{
    TempFolder folder;
    Db db((folder / "project.db").string());
    migrate(db, folderCreated);
    // The UPDATE statements below need these rows: on an empty table they would change nothing,
    // check nothing and throw nothing.
    db.exec("INSERT INTO project (id, source) VALUES (1, '/a.wav');"
            "INSERT INTO masters (number, target_key, target_name, file_name) VALUES (1, 'k', 'K', '#1 K.wav')");
    // Several values sit just outside a limit, such as least_height 59, pre_roll_seconds 16 and
    // damage 6. Each statement breaks a rule by itself, and a refused one changes no row, so the
    // order of the list doesn't matter.
    const std::vector<std::string> refused = {
        "INSERT INTO project (id, source) VALUES (2, '/b.wav')",
        "UPDATE project SET least_height = 59",
        "UPDATE project SET pre_roll_seconds = 16",
        "UPDATE project SET gr_place = 'lanes'",
        "UPDATE project SET own_lufs = 0.5",
        "UPDATE masters SET damage = 6",
        "UPDATE masters SET fit_of = 0",
        "UPDATE masters SET warm = 2",
        "INSERT INTO notes (track, master, body, created_ms) VALUES ('master', NULL, 'x', 0)",
        "INSERT INTO notes (track, master, body, created_ms) VALUES ('project', NULL, '', 0)",
        "INSERT INTO note_drafts (track, body) VALUES ('project', ' \t\r\n')",
        "INSERT INTO master_device_takes VALUES (1, 'limiter', -0.5)",
        "INSERT INTO hidden_traces VALUES ('other')",
    };
    for (const auto& sql : refused)
        EXPECT_THROW(db.exec(sql), StoreError) << sql;
    // Spaces around real text are accepted, whereas the draft made up of white space alone was
    // refused above. This row must go in first for the next insert to collide with it.
    db.exec("INSERT INTO note_drafts (track, body) VALUES ('project', ' x ')");
    EXPECT_THROW(db.exec("INSERT INTO note_drafts (track, body) VALUES ('project', 'again')"), StoreError)
        << "one draft per owner";
}

TEST(Schema, TheScriptsMakeTheSchemaOfEveryVersionUpToTheCurrentOne)
{
    EXPECT_EQ(version, 16);
    EXPECT_EQ(scripts().size(), 16u);
    // The stored SQL is compared, so a script has to leave the same text as the dump and not
    // merely equivalent columns. A change to an old script or to a dump fails here at its own
    // version.
    for (int v = 1; v <= version; ++v)
    {
        TempFolder folder;
        Db fromScripts((folder / "scripts.db").string());
        runScriptsUpTo(fromScripts, v);
        Db fromDump((folder / "dump.db").string());
        fromDump.exec(dump(v));
        EXPECT_EQ(schemaOf(fromScripts), schemaOf(fromDump)) << "version " << v;
        EXPECT_EQ(number(fromDump, "PRAGMA user_version"), v);
        // An empty table would make the row comparison of the upgrade test pass without proving
        // anything, so each dump has to fill all its tables.
        for (const auto& table : tablesOf(fromDump))
            EXPECT_GT(number(fromDump, "SELECT count(*) FROM " + table), 0) << "version " << v << ", table " << table;
    }
}

TEST(Schema, EveryOlderVersionUpgradesKeepingItsRows)
{
    TempFolder folder;
    Db current((folder / "current.db").string());
    // The freshly made file is the reference: an upgraded one must end with the same schema, down
    // to the stored SQL.
    migrate(current, folderCreated);
    const auto currentSchema = schemaOf(current);

    for (int v = 1; v < version; ++v)
    {
        SCOPED_TRACE("version " + std::to_string(v));
        Db db((folder / ("v" + std::to_string(v) + ".db")).string());
        db.exec(dump(v));
        std::map<std::string, std::vector<std::string>> columnsBefore;
        for (const auto& table : tablesOf(db))
            columnsBefore[table] = columnsOf(db, table);
        std::map<std::string, std::vector<std::string>> rowsBefore;
        for (const auto& [table, columns] : columnsBefore)
        {
            std::vector<std::string> kept;
            const auto now = columnsOf(current, table);
            // Columns that the current schema no longer has are left out, so that one list can
            // read the table before and after. A table that is gone altogether would leave kept
            // empty and break the SELECT, so the test relies on upgrades keeping all tables.
            std::copy_if(columns.begin(), columns.end(), std::back_inserter(kept),
                         [&](const auto& name) { return std::find(now.begin(), now.end(), name) != now.end(); });
            // columns refers to this same map entry, so it may be replaced only after copy_if has
            // finished reading it.
            columnsBefore[table] = kept;
            rowsBefore[table] = rowsOf(db, table, kept);
        }

        migrate(db, folderCreated);

        EXPECT_EQ(number(db, "PRAGMA user_version"), 16);
        EXPECT_EQ(schemaOf(db), currentSchema);
        // Equal schemas don't prove sound contents, so the pages and indexes are checked here and
        // the references between rows on the next line.
        EXPECT_EQ(column(db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
        EXPECT_EQ(number(db, "SELECT count(*) FROM pragma_foreign_key_check"), 0);
        for (const auto& [table, columns] : columnsBefore)
        {
            // Takes from version 7 and before are not carried over, so the table must be empty
            // instead of equal to its earlier rows.
            if (table == "master_device_takes" && v <= 7)
                EXPECT_EQ(number(db, "SELECT count(*) FROM master_device_takes"), 0) << "old takes are dropped";
            else
                EXPECT_EQ(rowsOf(db, table, columns), rowsBefore[table]) << table;
        }
        // After an upgrade from version 4 or before, the three masters carry damage 2, NULL and 5;
        // coalesce makes the NULL visible as text.
        if (v <= 4)
            EXPECT_EQ(column(db, "SELECT coalesce(damage, 'none') FROM masters ORDER BY number"),
                      (std::vector<std::string>{"2", "none", "5"}));
        // Files before version 4 get the passed time for both created and opened. From version 4
        // on, the dump's own two times have to survive, and they differ so that a mix-up shows.
        const std::int64_t created = v < 4 ? folderCreated : 1700000000000;
        const std::int64_t opened = v < 4 ? folderCreated : 1700000500000;
        EXPECT_EQ(number(db, "SELECT created_ms FROM project"), created);
        EXPECT_EQ(number(db, "SELECT opened_ms FROM project"), opened);
    }
}

TEST(Schema, AnUpgradeKeepsTheMeasurementsWithForeignKeysOn)
{
    TempFolder folder;
    Db db((folder / "v1.db").string());
    db.exec(dump(1));
    const auto columns = number(db, "SELECT count(*) FROM measure_columns");
    db.exec("PRAGMA foreign_keys = ON");
    migrate(db, folderCreated);
    EXPECT_EQ(number(db, "SELECT count(*) FROM measure_columns"), columns);
    EXPECT_EQ(number(db, "SELECT count(*) FROM measure_curves"), 2);
    // The caller's setting must be back on afterwards, whatever migrate does with it in between.
    EXPECT_EQ(number(db, "PRAGMA foreign_keys"), 1);
}

TEST(Schema, RefusedOrFailingFilesAreLeftByteForByte)
{
    struct Case
    {
        const char* what;
        std::string setup;
        std::string error;
    };
    const std::string notAProject = "not a Vantrel project";
    // A version above 16 is named in the message, while a negative version or a missing project
    // table gives the general one. Tables at version 0 are refused too, although an empty file at
    // version 0 is filled. In the last case warm already exists, so a later script fails on it and
    // whatever ran before must be undone as well.
    const std::vector<Case> cases = {
        {"newer", "CREATE TABLE project (id INTEGER); PRAGMA user_version = 17",
         "the project was saved by a newer Vantrel (schema 17, this one reads up to 16)"},
        {"a version-17 project with its said columns", testing::versionSeventeenProject(),
         "the project was saved by a newer Vantrel (schema 17, this one reads up to 16)"},
        {"the same in write-ahead mode", testing::versionSeventeenProject() + "PRAGMA journal_mode = WAL;",
         "the project was saved by a newer Vantrel (schema 17, this one reads up to 16)"},
        {"much newer", "CREATE TABLE project (id INTEGER); PRAGMA user_version = 18",
         "the project was saved by a newer Vantrel (schema 18, this one reads up to 16)"},
        {"negative", "CREATE TABLE project (id INTEGER); PRAGMA user_version = -1", notAProject},
        {"foreign tables at version 0", "CREATE TABLE songs (title TEXT)", notAProject},
        {"a version without its project table", "CREATE TABLE masters (number INTEGER); PRAGMA user_version = 5", notAProject},
        {"current without its project table", "CREATE TABLE masters (number INTEGER); PRAGMA user_version = 16", notAProject},
        {"a failing script", dump(13) + "ALTER TABLE masters ADD COLUMN warm INTEGER NOT NULL DEFAULT 0;",
         "SQL failed: duplicate column name: warm"},
    };
    for (const auto& c : cases)
    {
        TempFolder folder;
        const auto path = folder / "project.db";
        {
            // The block closes the connection before the bytes are read. In write-ahead mode,
            // closing the last connection normally moves the log into the main file, so the
            // comparison starts from a complete file.
            Db db(path.string());
            db.exec(c.setup);
        }
        const auto before = testing::readFile(path);
        {
            // Closed again before the second read, so that a write delayed until closing would be
            // noticed too.
            Db db(path.string());
            EXPECT_EQ(errorOf([&] { migrate(db, folderCreated); }), c.error) << c.what;
        }
        EXPECT_EQ(testing::readFile(path), before) << c.what;
    }

    TempFolder folder;
    const auto damaged = folder / "project.db";
    // SQLite doesn't read the header on opening, so the Db is made without an error and the
    // failure appears at the first statement inside migrate.
    const std::string noise(8192, '\x5a');
    testing::writeFile(damaged, noise);
    {
        Db db(damaged.string());
        EXPECT_EQ(errorOf([&] { migrate(db, folderCreated); }),
                  "statement failed: file is not a database");
    }
    EXPECT_EQ(testing::readFile(damaged), noise);
}

TEST(Schema, ACurrentFileIsNotWritten)
{
    // The first file has no project row and the dump has one, so both the empty and the filled
    // state are covered.
    const std::vector<std::pair<const char*, std::function<void(Db&)>>> cases = {
        {"made by this program", [](Db& db) { migrate(db, folderCreated); }},
        {"a version-16 dump", [](Db& db) { db.exec(dump(16)); }},
    };
    for (const auto& [what, make] : cases)
    {
        TempFolder folder;
        const auto path = folder / "project.db";
        {
            Db db(path.string());
            make(db);
        }
        const auto before = testing::readFile(path);
        {
            Db db(path.string());
            // The time is 1 ms later than the one used to make the first file, so storing it
            // anywhere would change the bytes.
            migrate(db, folderCreated + 1);
            EXPECT_EQ(number(db, "PRAGMA user_version"), 16) << what;
        }
        EXPECT_EQ(testing::readFile(path), before) << what;
    }
}

} // namespace
} // namespace orvello::vantrel::schema
