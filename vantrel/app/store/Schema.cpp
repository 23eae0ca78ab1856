/*
 * Brings a project database from the schema version in its user_version up to the current one, or
 * refuses it with a StoreError. The scripts form a chain in which each takes the database one
 * version further, so an empty file runs them all and an older one just the rest. The refusal
 * tests only read, which lets a caller try a file before changing it. The upgrade repeats them
 * inside its transaction, where the schema changes and the new version number are committed
 * together. Foreign keys are switched off around that transaction, not within it.
 */
#include "vantrel/app/store/Schema.h"

#include <string>

namespace orvello::vantrel::schema
{

namespace
{

// Every column added by a later script carries exactly the type, default and check that the
// current tables list for it; ALTER TABLE appends, so the scripts' order is the columns' order.
constexpr std::string_view createVersion1 = R"sql(
CREATE TABLE project (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    source TEXT NOT NULL,
    active_master INTEGER NOT NULL DEFAULT 0,
    cue_seconds REAL NOT NULL DEFAULT 0,
    view_from REAL NOT NULL DEFAULT 0,
    view_to REAL NOT NULL DEFAULT 1
) STRICT;
CREATE TABLE masters (
    number INTEGER PRIMARY KEY,
    target_key TEXT NOT NULL,
    target_name TEXT NOT NULL,
    file_name TEXT NOT NULL UNIQUE,
    hidden INTEGER NOT NULL DEFAULT 0 CHECK (hidden IN (0, 1)),
    collapsed INTEGER NOT NULL DEFAULT 0 CHECK (collapsed IN (0, 1)),
    wave INTEGER NOT NULL DEFAULT 1 CHECK (wave IN (0, 1)),
    has_facts INTEGER NOT NULL DEFAULT 0 CHECK (has_facts IN (0, 1)),
    target_lufs REAL,
    ceiling_dbtp REAL,
    sample_rate REAL,
    bit_depth INTEGER,
    integrated_lufs REAL,
    true_peak_dbtp REAL,
    lra_lu REAL,
    plr_db REAL,
    gain_applied_db REAL,
    devices_used INTEGER,
    devices_offered INTEGER,
    settled INTEGER NOT NULL DEFAULT 0 CHECK (settled IN (0, 1)),
    damage_grade TEXT
) STRICT;
CREATE TABLE readings (
    master INTEGER NOT NULL REFERENCES masters (number) ON DELETE CASCADE,
    kind TEXT NOT NULL CHECK (kind IN ('panel', 'damage')),
    position INTEGER NOT NULL,
    name TEXT NOT NULL,
    value TEXT NOT NULL,
    help TEXT NOT NULL,
    PRIMARY KEY (master, kind, position)
) STRICT, WITHOUT ROWID;
CREATE TABLE log_lines (
    master INTEGER NOT NULL REFERENCES masters (number) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    seconds REAL NOT NULL,
    text TEXT NOT NULL,
    PRIMARY KEY (master, position)
) STRICT, WITHOUT ROWID;
CREATE TABLE gain_traces (
    master INTEGER NOT NULL REFERENCES masters (number) ON DELETE CASCADE,
    device TEXT NOT NULL CHECK (device IN ('glue', 'saturation', 'limiter', 'cutPeaks')),
    seconds_per_point REAL NOT NULL,
    PRIMARY KEY (master, device)
) STRICT, WITHOUT ROWID;
CREATE TABLE gain_points (
    master INTEGER NOT NULL,
    device TEXT NOT NULL,
    position INTEGER NOT NULL,
    reduction_db REAL NOT NULL,
    PRIMARY KEY (master, device, position),
    FOREIGN KEY (master, device) REFERENCES gain_traces (master, device) ON DELETE CASCADE
) STRICT, WITHOUT ROWID;
CREATE TABLE measures (
    master INTEGER PRIMARY KEY REFERENCES masters (number) ON DELETE CASCADE,
    file_size INTEGER NOT NULL,
    file_modified INTEGER NOT NULL,
    sample_rate REAL NOT NULL,
    channels INTEGER NOT NULL,
    seconds REAL NOT NULL,
    integrated_lufs REAL,
    true_peak_dbtp REAL,
    loudness_range_lu REAL,
    short_term_max_lufs REAL,
    momentary_max_lufs REAL,
    plr_db REAL,
    wave_column_seconds REAL NOT NULL,
    damaged INTEGER NOT NULL CHECK (damaged IN (0, 1)),
    clip_runs INTEGER NOT NULL
) STRICT;
CREATE TABLE measure_columns (
    master INTEGER NOT NULL REFERENCES measures (master) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    peak REAL NOT NULL,
    envelope REAL NOT NULL,
    rms REAL NOT NULL,
    low REAL NOT NULL,
    middle REAL NOT NULL,
    high REAL NOT NULL,
    PRIMARY KEY (master, position)
) STRICT, WITHOUT ROWID;
CREATE TABLE measure_curves (
    master INTEGER NOT NULL REFERENCES measures (master) ON DELETE CASCADE,
    curve TEXT NOT NULL CHECK (curve IN ('shortTerm', 'momentary')),
    position INTEGER NOT NULL,
    lufs REAL NOT NULL,
    PRIMARY KEY (master, curve, position)
) STRICT, WITHOUT ROWID;
)sql";

// The flag tells a kept but empty choice from no choice at all, since the table has no rows in
// either case. UNIQUE refuses the same target twice.
constexpr std::string_view addWishes = R"sql(
ALTER TABLE project ADD COLUMN wishes_kept INTEGER NOT NULL DEFAULT 0 CHECK (wishes_kept IN (0, 1));
CREATE TABLE wishes (
    position INTEGER PRIMARY KEY,
    target_key TEXT NOT NULL UNIQUE
) STRICT;
)sql";

// The source's measurement is kept as master 0, which has no masters row: the reference goes.
constexpr std::string_view measuresWithoutReference = R"sql(
CREATE TABLE measures_new (
    master INTEGER PRIMARY KEY,
    file_size INTEGER NOT NULL,
    file_modified INTEGER NOT NULL,
    sample_rate REAL NOT NULL,
    channels INTEGER NOT NULL,
    seconds REAL NOT NULL,
    integrated_lufs REAL,
    true_peak_dbtp REAL,
    loudness_range_lu REAL,
    short_term_max_lufs REAL,
    momentary_max_lufs REAL,
    plr_db REAL,
    wave_column_seconds REAL NOT NULL,
    damaged INTEGER NOT NULL CHECK (damaged IN (0, 1)),
    clip_runs INTEGER NOT NULL
) STRICT;
INSERT INTO measures_new SELECT * FROM measures;
DROP TABLE measures;
ALTER TABLE measures_new RENAME TO measures;
)sql";

// An existing project row gets 0 in both columns here; migrate fills in the real time once the
// scripts have run.
constexpr std::string_view addProjectTimes = R"sql(
ALTER TABLE project ADD COLUMN created_ms INTEGER NOT NULL DEFAULT 0;
ALTER TABLE project ADD COLUMN opened_ms INTEGER NOT NULL DEFAULT 0;
)sql";

// The words become 1 for the worst grade to 5 for the best, so 'annoying' turns into 2. Any other
// text becomes NULL, which the check lets through. The old column can go only after the update has
// read it.
constexpr std::string_view damageAsNumber = R"sql(
ALTER TABLE masters ADD COLUMN damage INTEGER CHECK (damage BETWEEN 1 AND 5);
UPDATE masters SET damage = CASE damage_grade
    WHEN 'very annoying' THEN 1
    WHEN 'annoying' THEN 2
    WHEN 'slightly annoying' THEN 3
    WHEN 'perceptible but not annoying' THEN 4
    WHEN 'imperceptible' THEN 5
    ELSE NULL END;
ALTER TABLE masters DROP COLUMN damage_grade;
)sql";

// SQLite drops a column only when no key, index or table-level check uses it; this one's check
// belongs to the column and goes with it.
constexpr std::string_view dropCollapsed = R"sql(
ALTER TABLE masters DROP COLUMN collapsed;
)sql";

// A master has at most one row for each device, and its rows go when the master is deleted. The
// device names repeat those allowed in gain_traces, so a new device needs both checks widened.
constexpr std::string_view addDeviceTakes = R"sql(
CREATE TABLE master_device_takes (
    master INTEGER NOT NULL REFERENCES masters (number) ON DELETE CASCADE,
    device TEXT NOT NULL CHECK (device IN ('glue', 'saturation', 'limiter', 'cutPeaks')),
    p95_db REAL NOT NULL CHECK (p95_db >= 0),
    PRIMARY KEY (master, device)
) STRICT, WITHOUT ROWID;
)sql";

// The old takes measured another quantity; they are dropped rather than carried over.
constexpr std::string_view renameTakesAddRegrownPeaks = R"sql(
DELETE FROM master_device_takes;
ALTER TABLE master_device_takes RENAME COLUMN p95_db TO db;
ALTER TABLE masters ADD COLUMN regrown_peaks_db REAL CHECK (regrown_peaks_db >= 0);
)sql";

// The defaults are what a project saved before this script shows. A value outside a check fails
// the whole statement, so the store clamps least height and pre-roll before writing. chosen_master
// is no reference, so deleting a master does not change it.
constexpr std::string_view addView = R"sql(
ALTER TABLE project ADD COLUMN original_hidden INTEGER NOT NULL DEFAULT 0 CHECK (original_hidden IN (0, 1));
ALTER TABLE project ADD COLUMN original_wave INTEGER NOT NULL DEFAULT 1 CHECK (original_wave IN (0, 1));
ALTER TABLE project ADD COLUMN match_loudness INTEGER NOT NULL DEFAULT 1 CHECK (match_loudness IN (0, 1));
ALTER TABLE project ADD COLUMN gr_place TEXT NOT NULL DEFAULT 'off' CHECK (gr_place IN ('off', 'inBlocks', 'lane'));
ALTER TABLE project ADD COLUMN delta_place TEXT NOT NULL DEFAULT 'off' CHECK (delta_place IN ('off', 'inBlocks', 'lane'));
ALTER TABLE project ADD COLUMN lanes_on_original TEXT NOT NULL DEFAULT 'empty' CHECK (lanes_on_original IN ('empty', 'lastMaster'));
ALTER TABLE project ADD COLUMN chosen_master INTEGER NOT NULL DEFAULT 0 CHECK (chosen_master >= 0);
ALTER TABLE project ADD COLUMN gr_scale_db INTEGER NOT NULL DEFAULT 0 CHECK (gr_scale_db >= 0);
ALTER TABLE project ADD COLUMN least_height INTEGER NOT NULL DEFAULT 66 CHECK (least_height BETWEEN 60 AND 600);
ALTER TABLE project ADD COLUMN fixed_height INTEGER NOT NULL DEFAULT 0 CHECK (fixed_height IN (0, 1));
ALTER TABLE project ADD COLUMN drawer_open INTEGER NOT NULL DEFAULT 1 CHECK (drawer_open IN (0, 1));
ALTER TABLE project ADD COLUMN on_switch TEXT NOT NULL DEFAULT 'follow' CHECK (on_switch IN ('follow', 'cue'));
ALTER TABLE project ADD COLUMN pre_roll_seconds INTEGER NOT NULL DEFAULT 0 CHECK (pre_roll_seconds BETWEEN 0 AND 15);
CREATE TABLE hidden_traces (
    trace TEXT PRIMARY KEY CHECK (trace IN ('shortTerm', 'momentary', 'glue', 'saturation', 'limiter', 'cutPeaks'))
) STRICT, WITHOUT ROWID;
)sql";

// The last check ties the two columns together: a note on a master must name its number, and a
// project or original note must leave it null, so ('original', 3) is refused. The index lets the
// cascade from a deleted master find its notes without reading the whole table.
constexpr std::string_view addNotes = R"sql(
CREATE TABLE notes (
    id INTEGER PRIMARY KEY,
    track TEXT NOT NULL CHECK (track IN ('project', 'original', 'master')),
    master INTEGER REFERENCES masters (number) ON DELETE CASCADE,
    body TEXT NOT NULL CHECK (length (body) > 0),
    created_ms INTEGER NOT NULL,
    edited_ms INTEGER,
    CHECK ((track = 'master') = (master IS NOT NULL))
) STRICT;
CREATE INDEX notes_of_master ON notes (master);
)sql";

// A unique index treats nulls as different from each other, so on master alone it would admit any
// number of project drafts. Coalesce turns the null into 0, which leaves one draft for the
// project, one for the original and one for each master. The body check strips spaces, tabs, line
// feeds and carriage returns first, so a draft of blanks fails.
constexpr std::string_view addNoteDrafts = R"sql(
CREATE TABLE note_drafts (
    track TEXT NOT NULL CHECK (track IN ('project', 'original', 'master')),
    master INTEGER REFERENCES masters (number) ON DELETE CASCADE,
    note INTEGER REFERENCES notes (id) ON DELETE CASCADE,
    body TEXT NOT NULL CHECK (length (trim (body, ' ' || char (9, 10, 13))) > 0),
    CHECK ((track = 'master') = (master IS NOT NULL))
) STRICT;
CREATE UNIQUE INDEX note_drafts_of_owner ON note_drafts (track, coalesce (master, 0));
CREATE INDEX note_drafts_of_master ON note_drafts (master);
CREATE INDEX note_drafts_of_note ON note_drafts (note);
)sql";

// Masters stored earlier keep null in both columns; the range check accepts null as well as 0 to
// 1.
constexpr std::string_view addDamageScore = R"sql(
ALTER TABLE masters ADD COLUMN damage_odg REAL;
ALTER TABLE masters ADD COLUMN damage_audible_share REAL CHECK (damage_audible_share BETWEEN 0 AND 1);
)sql";

constexpr std::string_view addClippedConsent = R"sql(
ALTER TABLE project ADD COLUMN clipped_consent INTEGER NOT NULL DEFAULT 0 CHECK (clipped_consent IN (0, 1));
)sql";

// The flag stands on both tables, so changing the project's leaves the value in each master's row
// as it was.
constexpr std::string_view addWarm = R"sql(
ALTER TABLE project ADD COLUMN warm INTEGER NOT NULL DEFAULT 0 CHECK (warm IN (0, 1));
ALTER TABLE masters ADD COLUMN warm INTEGER NOT NULL DEFAULT 0 CHECK (warm IN (0, 1));
)sql";

// All four numbers may be null, and the checks judge each alone, so the schema does not insist on
// pairs; ProjectStore::own answers only when both are kept.
constexpr std::string_view addOwnTarget = R"sql(
ALTER TABLE project ADD COLUMN own_lufs REAL CHECK (own_lufs BETWEEN -40 AND 0);
ALTER TABLE project ADD COLUMN own_dbtp REAL CHECK (own_dbtp BETWEEN -20 AND 0);
ALTER TABLE masters ADD COLUMN own_lufs REAL CHECK (own_lufs BETWEEN -40 AND 0);
ALTER TABLE masters ADD COLUMN own_dbtp REAL CHECK (own_dbtp BETWEEN -20 AND 0);
)sql";

// fit_of is null or a number from 1 up. It is no reference, so deleting a master leaves rows that
// hold its number untouched.
constexpr std::string_view addRule4AndFits = R"sql(
ALTER TABLE masters ADD COLUMN rule4_drive_db REAL;
ALTER TABLE masters ADD COLUMN rule4_start_lufs REAL;
ALTER TABLE masters ADD COLUMN rule4_ceiling_lufs REAL;
ALTER TABLE masters ADD COLUMN rule4_fixed_drive INTEGER NOT NULL DEFAULT 0 CHECK (rule4_fixed_drive IN (0, 1));
ALTER TABLE masters ADD COLUMN fit_of INTEGER CHECK (fit_of >= 1);
)sql";

// The script at index v leads from version v to v + 1, so new ones go at the end and the order
// must stay. Raising version without adding a script would still compile and leave an empty last
// entry.
constexpr std::array<std::string_view, version> all = {
    createVersion1, addWishes, measuresWithoutReference, addProjectTimes, damageAsNumber, dropCollapsed,
    addDeviceTakes, renameTakesAddRegrownPeaks, addView, addNotes, addNoteDrafts, addDamageScore,
    addClippedConsent, addWarm, addOwnTarget, addRule4AndFits,
};

const std::string notAProject = "not a Vantrel project";

// A query that yields no row counts as 0.
std::int64_t readInteger(sqlite::Db& db, std::string_view sql)
{
    sqlite::Statement query(db, sql);
    return query.next() ? query.integer(0) : 0;
}

// SQLite gives a new file version 0, and so does any program that never sets the number, which is
// why refuseForeign also looks at the tables.
std::int64_t userVersion(sqlite::Db& db)
{
    return readInteger(db, "PRAGMA user_version");
}

// Refuses, by reads alone, a database this program must not run its scripts over.
void refuseForeign(sqlite::Db& db, std::int64_t found)
{
    if (found > version)
        throw sqlite::StoreError("the project was saved by a newer Vantrel (schema " + std::to_string(found)
                                 + ", this one reads up to " + std::to_string(version) + ")");
    // The number is signed. A negative one cast to an index in migrate would skip every script and
    // still be stamped as current.
    if (found < 0)
        throw sqlite::StoreError(notAProject);
    // Version 0 with an empty schema is a new file and passes; with anything in it, the file
    // belongs to another program.
    if (found == 0 && readInteger(db, "SELECT count(*) FROM sqlite_schema") > 0)
        throw sqlite::StoreError(notAProject);
    // Another program may use a number in our range, but the project table exists from the first
    // script on, so its absence gives the file away.
    if (found > 0
        && readInteger(db, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'project'") == 0)
        throw sqlite::StoreError(notAProject);
}

// Keeps foreign-key enforcement off while the scripts rebuild tables: a dropped table whose
// children cascade would otherwise take their rows with it.
class ForeignKeysOff
{
public:
    explicit ForeignKeysOff(sqlite::Db& database) : db(database), wasOn(readInteger(database, "PRAGMA foreign_keys") != 0)
    {
        // A connection that had enforcement off already is left that way at the end too.
        if (wasOn)
            db.exec("PRAGMA foreign_keys = OFF");
    }
    ~ForeignKeysOff()
    {
        if (wasOn)
        {
            // An exception leaving a destructor would end the program, so a failed switch is
            // swallowed here.
            try
            {
                db.exec("PRAGMA foreign_keys = ON");
            }
            catch (const sqlite::StoreError&)
            {
            }
        }
    }
    ForeignKeysOff(const ForeignKeysOff&) = delete;
    ForeignKeysOff& operator=(const ForeignKeysOff&) = delete;

private:
    sqlite::Db& db;
    bool wasOn;
};

} // namespace

const std::array<std::string_view, version>& scripts()
{
    return all;
}

void refuseByReads(sqlite::Db& db)
{
    refuseForeign(db, userVersion(db));
}

void migrate(sqlite::Db& db, std::int64_t createdMs)
{
    // This first look takes no write lock, so opening a project that is already current does not
    // wait for another window's write.
    const std::int64_t seen = userVersion(db);
    refuseForeign(db, seen);
    if (seen == version)
        return;

    ForeignKeysOff foreignKeysOff(db);
    sqlite::Transaction transaction(db);
    // Another instance may have upgraded the file between the first read and the lock.
    const std::int64_t found = userVersion(db);
    // The other instance may even be a newer program, so the refusal is repeated on the number
    // read under the lock.
    refuseForeign(db, found);
    if (found == version)
        return;

    // A file found at 14 runs the scripts at index 14 and 15, addOwnTarget and addRule4AndFits; a
    // new file starts at 0.
    for (auto v = static_cast<std::size_t>(found); v < all.size(); ++v)
        db.exec(std::string(all[v]));
    // The time columns came with the fourth script, so a file found below 4 has just received them
    // as 0. From 4 on they hold real times that must stay. A new file has no project row yet, and
    // the update then changes nothing.
    if (found < 4)
    {
        sqlite::Statement times(db, "UPDATE project SET created_ms = ?1, opened_ms = ?1 WHERE id = 1");
        times.bindInt(1, createdMs);
        times.run();
    }
    db.exec("PRAGMA user_version = " + std::to_string(version));
    transaction.commit();
}

} // namespace orvello::vantrel::schema
