/*
 * Keeps one project's state in its SQLite file: masters with their facts, measurements, notes,
 * drafts, and the desk's place and view. open() refuses an unsound file by reading, then switches
 * the log mode, migrates and records the source; only then is a store handed out. Afterwards
 * nearly all work passes through read() or write(), which share one mutex, and a failed read()
 * stops all later write() calls. put() and putMeasured() store a master in separate tables, and
 * masters() joins them again while checking the files on disk. In the measures table, master 0 is
 * the source.
 */
#include "vantrel/app/store/ProjectStore.h"

#include "jobs/DamageRounds.h"
#include "measure/ServiceCatalog.h"
#include "targets/TargetNames.h"
#include "vantrel/app/store/FileTimes.h"
#include "vantrel/app/store/ProjectFiles.h"
#include "vantrel/app/store/ProjectFolder.h"
#include "vantrel/app/store/Schema.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <cmath>
#include <limits>

namespace orvello::vantrel
{
namespace
{

using sqlite::Statement;
using sqlite::StoreError;
using sqlite::Transaction;

// Stands for "no value" in plain doubles: bindFinite() stores it as NULL, and readFacts() turns
// NULL back into it.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// The columns of a masters row: selectMasters() reads them in this order, upsertMaster() binds each
// to a parameter of its own name (":number" …).
constexpr std::array<std::string_view, 31> masterColumns{
    "number",          "target_key",      "target_name",      "file_name",         "hidden",
    "wave",            "has_facts",       "target_lufs",      "ceiling_dbtp",      "sample_rate",
    "bit_depth",       "integrated_lufs", "true_peak_dbtp",   "lra_lu",            "plr_db",
    "gain_applied_db", "devices_used",    "devices_offered",  "settled",           "damage",
    "regrown_peaks_db", "damage_odg",     "damage_audible_share", "warm",          "own_lufs",
    "own_dbtp",        "rule4_drive_db",  "rule4_start_lufs", "rule4_ceiling_lufs", "rule4_fixed_drive",
    "fit_of"};

// Lists the columns from position from onwards, each wrapped in before and after: joined(":", "",
// 0) gives ":number, :target_key, …" with no comma at either end.
std::string joined(std::string_view before, std::string_view after, std::size_t from)
{
    std::string text;
    for (std::size_t i = from; i < masterColumns.size(); ++i)
    {
        if (i > from)
            text += ", ";
        text += before;
        text += masterColumns[i];
        text += after;
    }
    return text;
}

/** The position of a masters column in a row of selectMasters(); a name that is not a column does
    not compile. */
consteval int masterColumn(std::string_view name)
{
    for (std::size_t i = 0; i < masterColumns.size(); ++i)
        if (masterColumns[i] == name)
            return static_cast<int>(i);
    // Reaching a throw ends compile-time evaluation, so a misspelt column name stops the build
    // instead of reading a wrong column.
    throw "not a column of masters";
}

// The text is built once, at the first call. Its column order is that of masterColumns, which is
// what makes masterColumn() valid as an index into the row.
const std::string& selectMasters()
{
    static const std::string sql = "SELECT " + joined("", "", 0) + " FROM masters ORDER BY number";
    return sql;
}

const std::string& upsertMaster()
{
    static const std::string sql = [] {
        const std::string values = joined(":", "", 0);
        std::string updates;
        // Starts at 1 because column 0, "number", is the conflict key and stays as it is. The
        // pieces read "target_key = excluded.target_key, target_name = excluded.target_name, …",
        // where excluded is the row that was offered for insertion.
        for (std::size_t i = 1; i < masterColumns.size(); ++i)
            updates += std::string(i > 1 ? ", " : "") + std::string(masterColumns[i]) + " = excluded."
                       + std::string(masterColumns[i]);
        return "INSERT INTO masters (" + joined("", "", 0) + ") VALUES (" + values + ") ON CONFLICT (number) DO UPDATE SET "
               + updates;
    }();
    return sql;
}

// The trace words in the order of Trace.
constexpr std::array<std::string_view, 6> traceWords{"shortTerm", "momentary", "glue", "saturation", "limiter", "cutPeaks"};

// The words are what the database holds, and placeOf() must know each of them: a word changed in
// one function only would read back as off.
std::string_view placeWord(Desk::Place place)
{
    switch (place)
    {
        case Desk::Place::inBlocks: return "inBlocks";
        case Desk::Place::lane: return "lane";
        default: return "off";
    }
}

Desk::Place placeOf(const std::string& word)
{
    if (word == "inBlocks")
        return Desk::Place::inBlocks;
    if (word == "lane")
        return Desk::Place::lane;
    return Desk::Place::off;
}

// The track word of a note's or draft's owner, and its number (0 for the project and the source).
std::string_view trackOf(const std::optional<int>& owner)
{
    if (!owner)
        return "project";
    return *owner == 0 ? "original" : "master";
}

// The project and the source both give 0, so this number identifies an owner only together with
// the word from trackOf(). The draft statements compare it with coalesce (master, 0).
int numberOf(const std::optional<int>& owner)
{
    return owner.value_or(0);
}

// The way back from trackOf(): the word decides, and the number column counts only for "master". A
// "master" row without a number reads as 0, the source, and a word that is neither of the two
// reads as the project.
std::optional<int> ownerOf(const std::string& track, const Statement& row, int masterColumn)
{
    if (track == "original")
        return 0;
    if (track == "master")
        return row.absent(masterColumn) ? 0 : static_cast<int>(row.integer(masterColumn));
    return std::nullopt;
}

// NaN and both infinities become NULL, so a reader has one kind of "no value" to test for.
void bindFinite(Statement& statement, int n, double value)
{
    if (std::isfinite(value))
        statement.bindReal(n, value);
    else
        statement.bindNull(n);
}

void bindOptional(Statement& statement, int n, const std::optional<double>& value)
{
    // An empty optional travels as NaN and ends as NULL; an optional that holds an infinity ends
    // the same way and reads back empty.
    bindFinite(statement, n, value.value_or(notANumber));
}

void bindFlag(Statement& statement, int n, bool flag)
{
    statement.bindInt(n, flag ? 1 : 0);
}

/** Binds the columns of a masters row in upsertMaster() by name, each to its parameter. */
class MasterRow
{
public:
    explicit MasterRow(Statement& statement) : row(statement) {}

    void integer(std::string_view column, std::int64_t value) { row.bindInt(at(column), value); }
    void text(std::string_view column, std::string_view value) { row.bindText(at(column), value); }
    void finite(std::string_view column, double value) { bindFinite(row, at(column), value); }
    void optional(std::string_view column, const std::optional<double>& value) { bindOptional(row, at(column), value); }
    void flag(std::string_view column, bool value) { bindFlag(row, at(column), value); }
    void null(std::string_view column) { row.bindNull(at(column)); }

private:
    // Spells the parameter as upsertMaster() does, colon first. Binding by name leaves the order
    // of the calls in put() free, but a column added to masterColumns needs its own call there.
    int at(std::string_view column) const { return row.parameter(":" + std::string(column)); }

    // Borrowed, so the statement has to outlive this object.
    Statement& row;
};

std::optional<double> optionalReal(const Statement& row, int column)
{
    // SQLite reads NULL as 0.0 when asked for a number, so absence has to be tested first or an
    // unknown loudness would become a real 0.
    if (row.absent(column))
        return std::nullopt;
    return row.real(column);
}

std::int64_t nowMs()
{
    return juce::Time::currentTimeMillis();
}

// The file's size and modification time as a measurement keeps them; -1 for a file that is not there.
std::pair<std::int64_t, std::int64_t> stampOf(const juce::File& file)
{
    const auto modified = modifiedMs(file);
    // A folder or a vanished file gives -1 for both numbers. putMeasured() may store that pair,
    // but measuredIn() refuses a negative size, so such a measurement is never taken as current.
    if (!modified || !file.existsAsFile())
        return {-1, -1};
    return {file.getSize(), *modified};
}

// A stored master file name that names a file directly inside the folder.
bool plainName(const std::string& name)
{
    // masters() joins the name to the project folder, so a separator or ".." could lead out of it:
    // "a/b.wav", ".." and an empty name are all refused, while "#1 Loud.wav" passes.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
           && name.find('\0') == std::string::npos;
}

// Built at the first judgement and then shared by every store in the process.
const ServiceCatalog& catalogue()
{
    static const ServiceCatalog services = ServiceCatalog::standard();
    return services;
}

// The first line of a quick_check report that says what is wrong (its "*** in database main ***"
// heading says nothing).
std::string firstFinding(const std::string& report)
{
    juce::StringArray lines;
    lines.addLines(juce::String::fromUTF8(report.c_str()));
    for (const auto& line : lines)
        if (line.trim().isNotEmpty() && !line.startsWith("*** in database"))
            return line.toStdString();
    // Reached when no line but the heading has text; the report's first line is then better than
    // an empty message.
    return report.substr(0, report.find('\n'));
}

// Refuses, by reads alone, a file that is not a sound project of a version this program reads.
void refuseUnsound(sqlite::Db& db, const std::string& path)
{
    const std::string cannot = "cannot open " + path + ": ";
    // SQLite does not look into a file until something is read, so this harmless count is what
    // first exposes a file that is no database.
    if (sqlite3_exec(db.handle(), "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw StoreError(cannot + sqlite3_errmsg(db.handle()));
    try
    {
        schema::refuseByReads(db);
    }
    catch (const StoreError& refused)
    {
        // Only this refusal lacks the path and gets it added; any other passes on as it was
        // thrown. The words matter, because refusalOf() later sorts errors by searching their
        // text.
        if (std::string(refused.what()) == "not a Vantrel project")
            throw StoreError(cannot + refused.what());
        throw;
    }
    sqlite3_stmt* check = nullptr;
    // quick_check answers with the single row "ok" for a sound file and with findings otherwise,
    // so one step is enough to tell.
    if (sqlite3_prepare_v2(db.handle(), "PRAGMA quick_check", -1, &check, nullptr) != SQLITE_OK)
    {
        sqlite3_finalize(check);
        throw StoreError(cannot + sqlite3_errmsg(db.handle()));
    }
    const int stepped = sqlite3_step(check);
    std::string first;
    if (stepped == SQLITE_ROW && sqlite3_column_text(check, 0) != nullptr)
        first = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
    // Both texts are copied before the finalize: the column text belongs to the statement, and a
    // later SQLite call may replace the error message.
    const std::string message = sqlite3_errmsg(db.handle());
    sqlite3_finalize(check);
    if (stepped != SQLITE_ROW)
        throw StoreError(cannot + message);
    if (first != "ok")
        throw StoreError(cannot + "damaged: " + firstFinding(first));
}

// Switches the file to the write-ahead log. The switch needs the file to itself and SQLite does not
// wait for that on its own: another instance opening the same file at the same moment would make
// it fail at once, so it is tried again for as long as a statement waits on a lock.
void writeAheadLog(sqlite::Db& db)
{
    // The deadline is fixed once, so failed tries do not extend it. A steady clock keeps it right
    // when the system time is changed.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(sqlite::Db::lockWaitMs);
    for (;;)
    {
        const int result = sqlite3_exec(db.handle(), "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
        if (result == SQLITE_OK)
            return;
        // Extended result codes carry the basic one in their low byte: SQLITE_BUSY_RECOVERY is
        // 261, and 261 & 255 is 5, SQLITE_BUSY. Comparing the whole number would give up on such
        // cases at once.
        if ((result & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= until)
            sqlite::fail(db.handle(), "SQL failed");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

// Leaves the file unchecked; open() does the checking, the migration and the project row before
// anyone else gets the store.
ProjectStore::ProjectStore(const juce::File& databaseFile, const std::string& path) : file(databaseFile), db(path)
{
}

ProjectStore::~ProjectStore() = default;

// SQLite calls this in the course of a commit, on the committing thread and usually with the
// store's mutex held by write(). A listener told from here must therefore not call back into the
// store, as the mutex cannot be taken twice by one thread. Returning 0 lets the commit go on; any
// other value would turn it into a rollback.
int ProjectStore::committed(void* store)
{
    ProjectFiles::written(static_cast<ProjectStore*>(store)->file);
    return 0;
}

// Runs work under the mutex and swallows what it throws, so the caller hears of no failure. One
// that must know sets a variable as the last step of work, after the commit, as reserve() does
// with number. The mutex is not recursive: work must not call a method that locks, which is why
// writeView() exists beside putView().
template <typename Write>
void ProjectStore::write(Write&& work)
{
    std::lock_guard<std::mutex> lock(mutex);
    // After a failed read the program may be holding fallback values; writing those back would
    // replace the stored ones.
    if (readFailed)
        return;
    try
    {
        work();
    }
    catch (const std::exception&)
    {
    }
}

// Answers with fallback when work throws, and sets readFailed, which nothing here clears again:
// from then on write() does nothing for the life of this store. The mutex is held throughout, so
// work uses measuredIn() and bare statements, not the public methods.
template <typename Answer, typename Read>
Answer ProjectStore::read(Answer fallback, Read&& work)
{
    std::lock_guard<std::mutex> lock(mutex);
    try
    {
        return work();
    }
    catch (const std::exception&)
    {
        readFailed = true;
        return fallback;
    }
}

std::unique_ptr<ProjectStore> ProjectStore::open(const juce::File& folder, const juce::File& source, juce::String& error)
{
    const juce::File databaseFile = folder.getChildFile("project.db");
    const std::string path = databaseFile.getFullPathName().toStdString();
    try
    {
        // The folder's creation time is handed to the migration; when the system cannot tell it,
        // the present time stands in.
        const std::int64_t created = createdMs(folder).value_or(nowMs());
        std::unique_ptr<ProjectStore> store(new ProjectStore(databaseFile, path));
        sqlite::Db& db = store->db;
        // Comes before anything that changes the file, so one that is refused stays as it was
        // found.
        refuseUnsound(db, path);
        writeAheadLog(db);
        // Set before the migration, so commits made there are announced too. The hook keeps the
        // raw pointer, which stays valid because handing out the unique_ptr does not move the
        // store itself.
        sqlite3_commit_hook(db.handle(), &ProjectStore::committed, store.get());
        // In write-ahead mode this setting spares a flush at each commit: a power cut may lose the
        // latest commits but does not corrupt the file.
        db.exec("PRAGMA synchronous = NORMAL");
        schema::migrate(db, created);
        // Counts for this connection only and is not stored in the file, so it is needed at every
        // open. It comes after the migration, which runs before this line asks for enforcement.
        db.exec("PRAGMA foreign_keys = ON");
        // The project table has one row, id 1. The first open sets both times to the same moment;
        // later ones change only the source and opened_ms. The other methods rely on this row and
        // simply UPDATE it.
        Statement row(db, "INSERT INTO project (id, source, created_ms, opened_ms) VALUES (1, ?1, ?2, ?2) "
                          "ON CONFLICT (id) DO UPDATE SET source = ?1, opened_ms = ?2");
        row.bindText(1, source.getFullPathName().toStdString()).bindInt(2, nowMs());
        row.run();
        return store;
    }
    catch (const std::exception& failure)
    {
        // Just the text survives the failure; refusalOf() makes a kind of refusal out of it.
        error = juce::String::fromUTF8(failure.what());
        return nullptr;
    }
}

// Sorts an error from open() by the words in it, the first match winning: "… database is locked"
// is locked, "attempt to write a readonly database" is unwritable. Text that matches nothing
// counts as damaged, so rewording a message thrown elsewhere can change the answer here.
ProjectStore::Refusal ProjectStore::refusalOf(const juce::String& error)
{
    if (error.contains("newer Vantrel"))
        return Refusal::newer;
    if (error.contains("not a Vantrel project"))
        return Refusal::foreign;
    if (error.contains("database is locked") || error.contains("busy"))
        return Refusal::locked;
    if (error.contains("readonly") || error.contains("read-only") || error.contains("unable to open")
        || error.contains("permission") || error.contains("disk I/O") || error.contains("database or disk is full"))
        return Refusal::unwritable;
    return Refusal::damaged;
}

// Reads what a list of projects needs without open(), so nothing is migrated and the time of last
// opening stays as it is. Any failure, or a database without its project row, gives none.
std::optional<ProjectStore::Listing> ProjectStore::listingOf(const juce::File& folder)
{
    const juce::File databaseFile = folder.getChildFile("project.db");
    // Opening would create a missing file.
    if (!databaseFile.existsAsFile())
        return std::nullopt;
    try
    {
        sqlite::Db db(databaseFile.getFullPathName().toStdString(), sqlite::Db::ReadOnly{});
        Statement version(db, "PRAGMA user_version");
        const std::int64_t found = version.next() ? version.integer(0) : 0;
        Listing listing;
        // The two time columns are read only from version 4 on. At version 3 or below both times
        // are the folder's creation time, or the epoch when that is unknown.
        if (found > 3)
        {
            Statement row(db, "SELECT source, created_ms, opened_ms FROM project WHERE id = 1");
            if (!row.next())
                return std::nullopt;
            listing.source = juce::String::fromUTF8(row.text(0).c_str());
            listing.created = juce::Time(row.integer(1));
            listing.opened = juce::Time(row.integer(2));
        }
        else
        {
            Statement row(db, "SELECT source FROM project WHERE id = 1");
            if (!row.next())
                return std::nullopt;
            listing.source = juce::String::fromUTF8(row.text(0).c_str());
            listing.created = listing.opened = juce::Time(createdMs(folder).value_or(0));
        }
        return listing;
    }
    catch (const std::exception&)
    {
        return std::nullopt;
    }
}

// Looks up the source's stored measurement without building a store, so none of the set-up in
// open() takes place.
std::optional<Measured> ProjectStore::keptSource(const juce::File& folder, const juce::File& source)
{
    // Also makes sure that "project.db" exists, since opening a database by name can create it.
    if (!ProjectFolder::isProject(folder))
        return std::nullopt;
    try
    {
        sqlite::Db db(folder.getChildFile("project.db").getFullPathName().toStdString());
        return measuredIn(db, 0, source);
    }
    catch (const std::exception&)
    {
        return std::nullopt;
    }
}

// Takes no lock: masters() calls it with the mutex held, and keptSource() has a database object of
// its own. None means that there is no row, or that the file is gone or differs from the one
// measured.
std::optional<Measured> ProjectStore::measuredIn(sqlite::Db& db, int master, const juce::File& file)
{
    Statement row(db, "SELECT file_size, file_modified, sample_rate, channels, seconds, integrated_lufs, true_peak_dbtp, "
                      "loudness_range_lu, short_term_max_lufs, momentary_max_lufs, plr_db, wave_column_seconds, damaged, "
                      "clip_runs FROM measures WHERE master = ?1");
    row.bindInt(1, master);
    if (!row.next())
        return std::nullopt;
    const auto [size, modified] = stampOf(file);
    // Both size and time must equal the stored pair. A file rewritten at the same length still
    // differs by its time, and one that is gone has size -1.
    if (size < 0 || row.integer(0) != size || row.integer(1) != modified)
        return std::nullopt;

    LoudnessReport report;
    report.sampleRate = row.real(2);
    report.channels = static_cast<int>(row.integer(3));
    report.seconds = row.real(4);
    report.integrated = optionalReal(row, 5);
    report.truePeak = optionalReal(row, 6);
    report.lra = optionalReal(row, 7);
    report.shortTermMax = optionalReal(row, 8);
    report.momentaryMax = optionalReal(row, 9);
    report.plr = optionalReal(row, 10);
    report.waveColumnSeconds = row.real(11);
    report.damaged = row.integer(12) != 0;
    report.clipRuns = static_cast<int>(row.integer(13));

    // Position is the index putMeasured() wrote, so sorting by it restores the order of the
    // waveform.
    Statement columns(db, "SELECT peak, envelope, rms, low, middle, high FROM measure_columns WHERE master = ?1 ORDER BY position");
    columns.bindInt(1, master);
    while (columns.next())
    {
        WaveColumn column;
        column.peak = static_cast<float>(columns.real(0));
        column.envelope = static_cast<float>(columns.real(1));
        column.rms = static_cast<float>(columns.real(2));
        column.low = static_cast<float>(columns.real(3));
        column.middle = static_cast<float>(columns.real(4));
        column.high = static_cast<float>(columns.real(5));
        report.columns.push_back(column);
    }

    Statement curves(db, "SELECT curve, lufs FROM measure_curves WHERE master = ?1 ORDER BY curve, position");
    curves.bindInt(1, master);
    // Each point goes to the list its word names, so only the order within a curve matters.
    // Anything other than "shortTerm" lands in momentary.
    while (curves.next())
        (curves.text(0) == "shortTerm" ? report.shortTerm : report.momentary).push_back(static_cast<float>(curves.real(1)));

    Measured measured;
    measured.file = file.getFullPathName().toStdString();
    // Verdicts are not stored but judged anew from the numbers, so they follow the present
    // catalogue. This has to come before the report is moved from.
    measured.verdicts = catalogue().judge(report);
    measured.report = std::move(report);
    return measured;
}

// Gives the masters whose files exist, in order of number, and clears out rows that have lost
// theirs. A row whose file is absent and that was never measured is left alone and not listed,
// because reserve() makes such rows ahead of the file.
std::vector<Master> ProjectStore::masters(const juce::File& folder)
{
    return read(std::vector<Master>{}, [&] {
        std::vector<Master> found;
        // Collected first and deleted after the loop, so that the table does not change under the
        // statement still stepping through it.
        std::vector<int> gone;
        Statement row(db, selectMasters());
        while (row.next())
        {
            Master master;
            master.number = static_cast<int>(row.integer(masterColumn("number")));
            master.targetKey = row.text(masterColumn("target_key"));
            master.targetName = withoutRule4Mark(row.text(masterColumn("target_name")));
            const std::string name = row.text(masterColumn("file_name"));
            if (plainName(name))
                master.file = folder.getChildFile(juce::String::fromUTF8(name.c_str()));
            // Such a name can never lead to a file in this folder, so the row is dropped whether
            // it was measured or not.
            if (!plainName(name))
            {
                gone.push_back(master.number);
                continue;
            }
            if (!master.file.existsAsFile())
            {
                // Measured once, its file was deleted since; never measured, it is still to be
                // written (here or in another window).
                Statement measured(db, "SELECT 1 FROM measures WHERE master = ?1");
                measured.bindInt(1, master.number);
                if (measured.next())
                    gone.push_back(master.number);
                continue;
            }
            master.hidden = row.integer(masterColumn("hidden")) != 0;
            master.wave = row.integer(masterColumn("wave")) != 0;
            if (row.integer(masterColumn("has_facts")) != 0)
                readFacts(master, row);
            master.settled = row.integer(masterColumn("settled")) != 0;
            constexpr int damage = masterColumn("damage");
            const std::int64_t grade = row.absent(damage) ? 0 : row.integer(damage);
            // A stored grade outside 1 to 5, say 7, reads as none instead of becoming an enum
            // value that does not exist.
            master.damage = grade >= 1 && grade <= 5 ? static_cast<DamageGrade>(grade) : DamageGrade::none;
            constexpr int odg = masterColumn("damage_odg");
            // The score means something only beside a grade, just as put() stores it only for a
            // graded master.
            if (!row.absent(odg) && master.damage != DamageGrade::none)
                master.damageScore = DamageScore{row.real(odg), optionalReal(row, masterColumn("damage_audible_share"))};
            master.character = row.integer(masterColumn("warm")) != 0 ? Character::warm : Character::neutral;
            constexpr int ownLufs = masterColumn("own_lufs");
            constexpr int ownDbtp = masterColumn("own_dbtp");
            // A target needs both numbers; half a pair is ignored.
            if (!row.absent(ownLufs) && !row.absent(ownDbtp))
                master.own = TargetNumbers{row.real(ownLufs), row.real(ownDbtp)};
            constexpr int drive = masterColumn("rule4_drive_db");
            constexpr int start = masterColumn("rule4_start_lufs");
            // The take lives inside the facts, so this must follow readFacts(), which replaces
            // them whole. The ceiling may be absent, but drive and start may not.
            if (master.facts && !row.absent(drive) && !row.absent(start))
                master.facts->rule4 = Rule4Take{row.real(drive), row.real(start),
                                                optionalReal(row, masterColumn("rule4_ceiling_lufs")),
                                                row.integer(masterColumn("rule4_fixed_drive")) != 0};
            constexpr int fitOf = masterColumn("fit_of");
            master.fitOf = row.absent(fitOf) ? 0 : static_cast<int>(row.integer(fitOf));
            master.measured = measuredIn(db, master.number, master.file);
            found.push_back(std::move(master));
        }
        // read() itself runs even after an earlier failure, so the rule that nothing is written
        // after a failed read has to be kept here by hand.
        for (const int number : readFailed ? std::vector<int>{} : gone)
        {
            // One transaction per master: its row and its measurement go together, and those
            // already dropped stay dropped if a later one fails.
            Transaction transaction(db);
            Statement rows(db, "DELETE FROM masters WHERE number = ?1");
            rows.bindInt(1, number);
            rows.run();
            Statement measures(db, "DELETE FROM measures WHERE master = ?1");
            measures.bindInt(1, number);
            measures.run();
            transaction.commit();
        }
        return found;
    });
}

// Rebuilds the facts that put() spread over several tables. The rule-4 take is not read here;
// masters() adds it afterwards.
void ProjectStore::readFacts(Master& master, Statement& row)
{
    MasterResult result;
    result.targetKey = master.targetKey;
    result.targetName = master.targetName;
    const auto realOr = [&](int column, double fallback) { return row.absent(column) ? fallback : row.real(column); };
    const auto integerOr = [&](int column) { return row.absent(column) ? 0 : row.integer(column); };
    // An unknown level comes back as NaN, so it cannot pass for a real 0. Sample rate, bit depth
    // and the device fields use 0 instead.
    result.targetLufs = realOr(masterColumn("target_lufs"), notANumber);
    result.ceilingDbtp = realOr(masterColumn("ceiling_dbtp"), notANumber);
    result.sampleRate = realOr(masterColumn("sample_rate"), 0);
    result.bitDepth = static_cast<std::int32_t>(integerOr(masterColumn("bit_depth")));
    result.integratedLufs = realOr(masterColumn("integrated_lufs"), notANumber);
    result.truePeakDbtp = realOr(masterColumn("true_peak_dbtp"), notANumber);
    result.lraLu = realOr(masterColumn("lra_lu"), notANumber);
    result.plrDb = realOr(masterColumn("plr_db"), notANumber);
    result.gainAppliedDb = realOr(masterColumn("gain_applied_db"), notANumber);
    result.devicesUsed = static_cast<std::uint32_t>(integerOr(masterColumn("devices_used")));
    result.devicesOffered = static_cast<std::uint32_t>(integerOr(masterColumn("devices_offered")));
    result.regrownPeaksDb = optionalReal(row, masterColumn("regrown_peaks_db"));

    // The kinds "damage" and "panel" share the table. The sort keeps each in its stored order, and
    // the loop sends the damage row to the master and the rest to the panel readings.
    Statement readings(db, "SELECT kind, name, value, help FROM readings WHERE master = ?1 ORDER BY kind, position");
    readings.bindInt(1, master.number);
    while (readings.next())
    {
        Reading reading;
        reading.label = readings.text(1);
        reading.value = withoutRule4Mark(readings.text(2));
        reading.note = withoutRule4Mark(readings.text(3));
        // The id is not stored; it is found from the label, so a changed label changes the id of
        // old rows too.
        reading.id = readingIdOf(reading.label);
        if (readings.text(0) == "damage")
            master.damageRow = std::move(reading);
        else
            result.readings.push_back(std::move(reading));
    }

    Statement log(db, "SELECT seconds, text FROM log_lines WHERE master = ?1 ORDER BY position");
    log.bindInt(1, master.number);
    while (log.next())
        result.log.push_back(LogLine{log.real(0), withoutRule4Mark(log.text(1))});

    // Traces come back by device name, not in the order they were written; points within a trace
    // keep theirs.
    Statement traces(db, "SELECT device, seconds_per_point FROM gain_traces WHERE master = ?1 ORDER BY device");
    traces.bindInt(1, master.number);
    while (traces.next())
    {
        GainTrace trace;
        trace.device = traces.text(0);
        trace.secondsPerPoint = traces.real(1);
        Statement points(db, "SELECT reduction_db FROM gain_points WHERE master = ?1 AND device = ?2 ORDER BY position");
        points.bindInt(1, master.number).bindText(2, trace.device);
        while (points.next())
            trace.reductionDb.push_back(static_cast<float>(points.real(0)));
        result.gainTraces.push_back(std::move(trace));
    }

    Statement takes(db, "SELECT device, db FROM master_device_takes WHERE master = ?1 ORDER BY device");
    takes.bindInt(1, master.number);
    while (takes.next())
        result.deviceTakes.push_back(DeviceTake{takes.text(0), takes.real(1)});

    master.facts = std::move(result);
}

// Reads from the stored facts whether a master's search for less damage had finished. A closing
// line in the log settles it as ended. Otherwise only a searchable, graded master can be cutShort;
// everything else is none. When the maximum itself was lost, damage above 0 is enough.
ProjectStore::StopReading ProjectStore::stopOf(const Master& m, std::optional<double> damageMax, bool maximumLost)
{
    if (m.facts && std::any_of(m.facts->log.begin(), m.facts->log.end(),
                               [](const LogLine& line) { return DamageRounds::closesAStop(line.text); }))
        return StopReading::ended;
    // Only a first try the rule-4 landing made (its take is stored) or one held at a quiet target
    // (its log says so; it keeps no take) is searched below: any other master's stop ends at
    // once, and one read as cut short would be made again at every open.
    const bool searchable =
        m.facts
        && (m.facts->rule4
            || std::any_of(m.facts->log.begin(), m.facts->log.end(),
                           [](const LogLine& line) { return DamageRounds::heldAtAQuietTarget(line.text); }));
    const bool graded = searchable && m.damage != DamageGrade::none && m.damageScore && std::isfinite(m.damageScore->odg);
    // The score counts downwards from 0, so its sign is turned: -1.3 is a damage of 1.3. The clamp
    // makes a slightly positive score 0 and anything below -4 a 4.
    const double damage = graded ? std::clamp(-m.damageScore->odg, 0.0, 4.0) : 0.0;
    // The maximum itself is still allowed: with 1.0, damage of 1.3 is cutShort and exactly 1.0 is
    // none.
    if (graded && damageMax && std::isfinite(*damageMax))
        return damage > *damageMax ? StopReading::cutShort : StopReading::none;
    // No damage is over any maximum.
    if (graded && maximumLost && !damageMax && damage > 0)
        return StopReading::cutShort;
    return StopReading::none;
}

// Replaces everything stored about a master except its measurement, which putMeasured() keeps
// apart. One transaction covers the row and its lists, so a reader does not meet new facts beside
// old readings.
void ProjectStore::put(const Master& master)
{
    write([&] {
        Transaction transaction(db);
        const MasterResult* facts = master.facts ? &*master.facts : nullptr;
        const int n = master.number;

        Statement statement(db, upsertMaster());
        MasterRow row(statement);
        row.integer("number", n);
        row.text("target_key", master.targetKey);
        row.text("target_name", master.targetName);
        row.text("file_name", master.file.getFileName().toStdString());
        row.flag("hidden", master.hidden);
        row.flag("wave", master.wave);
        row.flag("has_facts", facts != nullptr);
        if (facts != nullptr)
        {
            row.finite("target_lufs", facts->targetLufs);
            row.finite("ceiling_dbtp", facts->ceilingDbtp);
            row.finite("sample_rate", facts->sampleRate);
            row.integer("bit_depth", facts->bitDepth);
            row.finite("integrated_lufs", facts->integratedLufs);
            row.finite("true_peak_dbtp", facts->truePeakDbtp);
            row.finite("lra_lu", facts->lraLu);
            row.finite("plr_db", facts->plrDb);
            row.finite("gain_applied_db", facts->gainAppliedDb);
            row.integer("devices_used", facts->devicesUsed);
            row.integer("devices_offered", facts->devicesOffered);
        }
        else
        {
            // Walks the eleven columns from "target_lufs" to "devices_offered", the same ones the
            // branch above binds. This rests on their standing together in masterColumns: a column
            // moved into or out of that stretch changes what is cleared.
            for (int column = masterColumn("target_lufs"); column <= masterColumn("devices_offered"); ++column)
                row.null(masterColumns[static_cast<std::size_t>(column)]);
        }
        row.flag("settled", master.settled);
        const bool graded = master.damage != DamageGrade::none;
        if (graded)
            row.integer("damage", static_cast<int>(master.damage));
        else
            row.null("damage");
        const auto regrown = facts != nullptr ? facts->regrownPeaksDb : std::nullopt;
        // A negative value is stored as NULL, and so is NaN, since no comparison with it holds.
        row.optional("regrown_peaks_db", regrown && *regrown >= 0 ? regrown : std::nullopt);
        // A score without a grade, or one that is not finite, is not stored, and its audible share
        // goes with it.
        const bool scored = graded && master.damageScore && std::isfinite(master.damageScore->odg);
        row.optional("damage_odg", scored ? std::optional<double>(master.damageScore->odg) : std::nullopt);
        const auto share = scored ? master.damageScore->audibleShare : std::nullopt;
        row.optional("damage_audible_share", share && *share >= 0 && *share <= 1 ? share : std::nullopt);
        row.flag("warm", master.character == Character::warm);
        // Both numbers or neither, since masters() accepts them only as a pair.
        const bool own = master.own && std::isfinite(master.own->lufs) && std::isfinite(master.own->dbtp);
        row.optional("own_lufs", own ? std::optional<double>(master.own->lufs) : std::nullopt);
        row.optional("own_dbtp", own ? std::optional<double>(master.own->dbtp) : std::nullopt);
        // Points into the master only when drive and start are both finite; otherwise all the
        // rule-4 columns are emptied together and the flag becomes 0.
        const Rule4Take* take = facts != nullptr && facts->rule4 && std::isfinite(facts->rule4->driveDb)
                                        && std::isfinite(facts->rule4->startLufs)
                                    ? &*facts->rule4
                                    : nullptr;
        row.optional("rule4_drive_db", take != nullptr ? std::optional<double>(take->driveDb) : std::nullopt);
        row.optional("rule4_start_lufs", take != nullptr ? std::optional<double>(take->startLufs) : std::nullopt);
        row.optional("rule4_ceiling_lufs", take != nullptr ? take->ceilingLufs : std::nullopt);
        row.flag("rule4_fixed_drive", take != nullptr && take->fixedDrive);
        // Numbers below 1 mean no such master and are kept as NULL, which masters() reads as 0.
        if (master.fitOf >= 1)
            row.integer("fit_of", master.fitOf);
        else
            row.null("fit_of");
        statement.run();

        // Cleared even when there are no facts now, so a master that lost them keeps no old lines.
        // It also frees the positions, which are numbered from 0 again below.
        for (const char* table : {"readings", "log_lines", "gain_traces", "master_device_takes"})
        {
            Statement clear(db, std::string("DELETE FROM ") + table + " WHERE master = ?1");
            clear.bindInt(1, n);
            clear.run();
        }

        Statement reading(db, "INSERT INTO readings (master, kind, position, name, value, help) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        if (facts != nullptr)
        {
            for (std::size_t i = 0; i < facts->readings.size(); ++i)
            {
                const Reading& r = facts->readings[i];
                reading.bindInt(1, n).bindText(2, "panel").bindInt(3, static_cast<std::int64_t>(i));
                reading.bindText(4, r.label).bindText(5, r.value).bindText(6, r.note);
                reading.run();
            }
        }
        if (master.damageRow)
        {
            // The kind keeps this row apart from panel row 0, although both have position 0.
            reading.bindInt(1, n).bindText(2, "damage").bindInt(3, 0);
            reading.bindText(4, master.damageRow->label).bindText(5, master.damageRow->value).bindText(6, master.damageRow->note);
            reading.run();
        }

        if (facts != nullptr)
        {
            Statement line(db, "INSERT INTO log_lines (master, position, seconds, text) VALUES (?1, ?2, ?3, ?4)");
            for (std::size_t i = 0; i < facts->log.size(); ++i)
            {
                // A time that is not finite has no place in the column: the line keeps time 0.
                const double seconds = std::isfinite(facts->log[i].seconds) ? facts->log[i].seconds : 0.0;
                line.bindInt(1, n).bindInt(2, static_cast<std::int64_t>(i)).bindReal(3, seconds).bindText(4, facts->log[i].text);
                line.run();
            }
            Statement trace(db, "INSERT INTO gain_traces (master, device, seconds_per_point) VALUES (?1, ?2, ?3)");
            Statement point(db, "INSERT INTO gain_points (master, device, position, reduction_db) VALUES (?1, ?2, ?3, ?4)");
            for (const GainTrace& t : facts->gainTraces)
            {
                trace.bindInt(1, n).bindText(2, t.device).bindReal(3, t.secondsPerPoint);
                trace.run();
                for (std::size_t i = 0; i < t.reductionDb.size(); ++i)
                {
                    const float db = t.reductionDb[i];
                    point.bindInt(1, n).bindText(2, t.device).bindInt(3, static_cast<std::int64_t>(i));
                    // A point that is not finite becomes 0 rather than being left out: dropping it
                    // would shift every later point along the time axis.
                    point.bindReal(4, std::isfinite(db) ? db : 0.0);
                    point.run();
                }
            }
            Statement takeRow(db, "INSERT INTO master_device_takes (master, device, db) VALUES (?1, ?2, ?3)");
            for (const DeviceTake& t : facts->deviceTakes)
            {
                // A device whose take is negative or not finite gets no row, so it is absent when
                // read back, not 0.
                if (!std::isfinite(t.db) || t.db < 0)
                    continue;
                takeRow.bindInt(1, n).bindText(2, t.device).bindReal(3, t.db);
                takeRow.run();
            }
        }
        transaction.commit();
    });
}

// Claims the next master number by storing a row before the audio exists, and returns it. The
// answer 0 means nothing was claimed, because the write failed or the store no longer writes.
int ProjectStore::reserve(const ProjectFolder& folder, const std::string& targetKey, const std::string& targetName,
                          const std::string& fileName, int above)
{
    int number = 0;
    write([&] {
        Transaction transaction(db);
        int top = std::max(above, 0);
        Statement stored(db, "SELECT coalesce (max (number), 0) FROM masters");
        if (stored.next())
            top = std::max(top, static_cast<int>(stored.integer(0)));
        // Files count as well as rows, so a master whose row is gone still blocks its number. With
        // above 2, a highest row of 4 and a file "#6 Loud.wav", the new number is 7. A name
        // without digits after "#" counts as 0.
        for (const auto& entry : juce::RangedDirectoryIterator(folder.folder, false, "#*", juce::File::findFiles))
            top = std::max(top, entry.getFile().getFileName().substring(1).getIntValue());
        const int n = top + 1;
        Statement row(db, "INSERT INTO masters (number, target_key, target_name, file_name) VALUES (?1, ?2, ?3, ?4)");
        row.bindInt(1, n).bindText(2, targetKey).bindText(3, targetName);
        // The file name is built from fileName, while the row shows targetName; the two may
        // differ.
        row.bindText(4, folder.masterFile(n, fileName).getFileName().toStdString());
        row.run();
        transaction.commit();
        // Set only after the commit, so a failure on the way leaves the 0 that tells the caller.
        number = n;
    });
    return number;
}

// Removes reservations that never became a file and returns the numbers removed. It reads and
// writes in two steps, because the mutex cannot be held across read() and write().
std::vector<int> ProjectStore::dropUnwrittenReservations(const juce::File& folder)
{
    // A note or draft written on such a master keeps it: what the user wrote is never lost.
    std::vector<int> unwritten = read(std::vector<int>{}, [&] {
        std::vector<int> found;
        Statement rows(db, "SELECT number, file_name FROM masters AS m WHERE "
                           "NOT EXISTS (SELECT 1 FROM measures WHERE master = m.number) AND "
                           "NOT EXISTS (SELECT 1 FROM notes WHERE master = m.number) AND "
                           "NOT EXISTS (SELECT 1 FROM note_drafts WHERE master = m.number) ORDER BY number");
        while (rows.next()) {
            const std::string name = rows.text(1);
            // Anything at all under the name, even a folder, keeps the row.
            if (!folder.getChildFile(juce::String::fromUTF8(name.c_str())).exists())
                found.push_back(static_cast<int>(rows.integer(0)));
        }
        return found;
    });
    if (unwritten.empty())
        return unwritten;
    // write() reports nothing, so this flag tells a finished commit from a skipped or failed one;
    // without it the caller would be given numbers that are still stored.
    bool dropped = false;
    write([&] {
        Transaction transaction(db);
        for (const int number : unwritten) {
            Statement gone(db, "DELETE FROM masters WHERE number = ?1");
            gone.bindInt(1, number);
            gone.run();
        }
        transaction.commit();
        dropped = true;
    });
    return dropped ? unwritten : std::vector<int>{};
}

// Lists reserved numbers too and does not look at the disk, so it can hold more than masters()
// returns.
std::vector<int> ProjectStore::numbers()
{
    return read(std::vector<int>{}, [&] {
        std::vector<int> found;
        Statement row(db, "SELECT number FROM masters ORDER BY number");
        while (row.next())
            found.push_back(static_cast<int>(row.integer(0)));
        return found;
    });
}

// SQLite's data_version changes when another connection commits, not for this one's own commits.
// While no version has been seen the call only remembers it and answers false. With 5 remembered,
// reading 6 answers true once, and the next 6 answers false.
bool ProjectStore::changedElsewhere()
{
    std::lock_guard<std::mutex> lock(mutex);
    try
    {
        Statement row(db, "PRAGMA data_version");
        const std::int64_t version = row.next() ? row.integer(0) : -1;
        const bool changed = seenVersion >= 0 && version != seenVersion;
        seenVersion = version;
        return changed;
    }
    catch (const std::exception&)
    {
        // A failure here does not set readFailed: no stored value was asked for, so later writes
        // may go on.
        return false;
    }
}

// Updates two flags in place, without rewriting the facts and lists as put() would. A master
// without a row is left without one.
void ProjectStore::putLook(const Master& master)
{
    write([&] {
        Statement look(db, "UPDATE masters SET hidden = ?2, wave = ?3 WHERE number = ?1");
        look.bindInt(1, master.number);
        bindFlag(look, 2, master.hidden);
        bindFlag(look, 3, master.wave);
        look.run();
    });
}

// Replaces the measurement of a master, or of the source when master is 0. Since masters() takes a
// measures row as proof that the file once existed, this must not be called for a master that is
// still only reserved.
void ProjectStore::putMeasured(int master, const juce::File& measuredFile, const Measured& measured)
{
    write([&] {
        const LoudnessReport& report = measured.report;
        // The stamp is taken now, when the result is stored, and measuredIn() later compares the
        // file with it.
        const auto [size, modified] = stampOf(measuredFile);
        Transaction transaction(db);
        Statement clear(db, "DELETE FROM measures WHERE master = ?1");
        clear.bindInt(1, master);
        clear.run();

        Statement row(db, "INSERT INTO measures (master, file_size, file_modified, sample_rate, channels, seconds, "
                          "integrated_lufs, true_peak_dbtp, loudness_range_lu, short_term_max_lufs, momentary_max_lufs, "
                          "plr_db, wave_column_seconds, damaged, clip_runs) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)");
        row.bindInt(1, master).bindInt(2, size).bindInt(3, modified);
        row.bindReal(4, report.sampleRate).bindInt(5, report.channels).bindReal(6, report.seconds);
        bindOptional(row, 7, report.integrated);
        bindOptional(row, 8, report.truePeak);
        bindOptional(row, 9, report.lra);
        bindOptional(row, 10, report.shortTermMax);
        bindOptional(row, 11, report.momentaryMax);
        bindOptional(row, 12, report.plr);
        row.bindReal(13, report.waveColumnSeconds);
        bindFlag(row, 14, report.damaged);
        row.bindInt(15, report.clipRuns);
        row.run();

        Statement column(db, "INSERT INTO measure_columns (master, position, peak, envelope, rms, low, middle, high) "
                             "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        for (std::size_t i = 0; i < report.columns.size(); ++i)
        {
            const WaveColumn& c = report.columns[i];
            column.bindInt(1, master).bindInt(2, static_cast<std::int64_t>(i));
            column.bindReal(3, c.peak).bindReal(4, c.envelope).bindReal(5, c.rms);
            column.bindReal(6, c.low).bindReal(7, c.middle).bindReal(8, c.high);
            column.run();
        }

        Statement curve(db, "INSERT INTO measure_curves (master, curve, position, lufs) VALUES (?1, ?2, ?3, ?4)");
        // The words are those measuredIn() looks for. One prepared statement serves both curves,
        // each with positions from 0.
        const auto writeCurve = [&](std::string_view word, const std::vector<float>& values) {
            for (std::size_t i = 0; i < values.size(); ++i)
            {
                // The column is NOT NULL: a point without a value is kept as minus infinity.
                const double lufs = std::isnan(values[i]) ? -std::numeric_limits<double>::infinity() : values[i];
                curve.bindInt(1, master).bindText(2, word).bindInt(3, static_cast<std::int64_t>(i)).bindReal(4, lufs);
                curve.run();
            }
        };
        writeCurve("shortTerm", report.shortTerm);
        writeCurve("momentary", report.momentary);
        transaction.commit();
    });
}

// Takes the row and the measurement out together; the audio file itself is not touched.
void ProjectStore::forget(int master)
{
    write([&] {
        Transaction transaction(db);
        Statement row(db, "DELETE FROM masters WHERE number = ?1");
        row.bindInt(1, master);
        row.run();
        Statement measures(db, "DELETE FROM measures WHERE master = ?1");
        measures.bindInt(1, master);
        measures.run();
        transaction.commit();
    });
}

// Clears the project back to its starting state except for the masters in kept. Rows alone are
// removed, no files, and the consent to clipped sources stays as it is.
void ProjectStore::forgetAll(const std::vector<int>& kept)
{
    write([&] {
        // Beginning with 0 spares the source's measurement and keeps the list from being empty:
        // {3, 5} gives "0, 3, 5". Only integers enter the text, so it needs no binding.
        std::string spared = "0";
        for (const int n : kept)
            spared += ", " + std::to_string(n);
        Transaction transaction(db);
        db.exec("DELETE FROM masters WHERE number NOT IN (" + spared + ")");
        db.exec("DELETE FROM measures WHERE master NOT IN (" + spared + ")");
        db.exec("DELETE FROM wishes");
        // wishes_kept goes to 0 so that wishes() answers none, not an empty choice.
        db.exec("UPDATE project SET active_master = 0, cue_seconds = 0, view_from = 0, view_to = 1, wishes_kept = 0, "
                "warm = 0, own_lufs = NULL, own_dbtp = NULL WHERE id = 1");
        // Not putView(), which would try to take the mutex this thread already holds.
        writeView(Desk::View{});
        transaction.commit();
    });
}

// Locks and catches by itself instead of using read(), so a failure gives an empty string without
// stopping later writes.
juce::String ProjectStore::source()
{
    std::lock_guard<std::mutex> lock(mutex);
    try
    {
        Statement row(db, "SELECT source FROM project WHERE id = 1");
        return row.next() ? juce::String::fromUTF8(row.text(0).c_str()) : juce::String();
    }
    catch (const std::exception&)
    {
        return {};
    }
}

ProjectStore::Place ProjectStore::place()
{
    return read(Place{}, [&] {
        Place place;
        Statement row(db, "SELECT active_master, cue_seconds, view_from, view_to FROM project WHERE id = 1");
        if (row.next())
            place = Place{static_cast<int>(row.integer(0)), row.real(1), row.real(2), row.real(3)};
        return place;
    });
}

void ProjectStore::putPlace(const Place& place)
{
    write([&] {
        // A plain UPDATE is enough because open() has made the row with id 1.
        Statement row(db, "UPDATE project SET active_master = ?1, cue_seconds = ?2, view_from = ?3, view_to = ?4 WHERE id = 1");
        row.bindInt(1, place.active).bindReal(2, place.cue).bindReal(3, place.from).bindReal(4, place.to);
        row.run();
    });
}

// Without a project row the defaults of Desk::View stand. Stored words that are not known fall to
// one fixed choice each, such as empty for the lanes and follow for the switch.
Desk::View ProjectStore::view()
{
    return read(Desk::View{}, [&] {
        Desk::View view;
        Statement row(db, "SELECT original_hidden, original_wave, match_loudness, gr_place, delta_place, lanes_on_original, "
                          "chosen_master, gr_scale_db, least_height, fixed_height, drawer_open, on_switch, pre_roll_seconds "
                          "FROM project WHERE id = 1");
        if (row.next())
        {
            view.originalHidden = row.integer(0) != 0;
            view.originalWave = row.integer(1) != 0;
            view.listening = row.integer(2) != 0 ? Listening::matched : Listening::asIs;
            view.places = {placeOf(row.text(3)), placeOf(row.text(4))};
            view.onOriginal = row.text(5) == "lastMaster" ? Desk::OnOriginal::lastMaster : Desk::OnOriginal::empty;
            view.chosenMaster = static_cast<int>(row.integer(6));
            view.grScaleDb = static_cast<int>(row.integer(7));
            view.leastHeight = static_cast<int>(row.integer(8));
            view.fixedHeight = row.integer(9) != 0;
            view.drawerOpen = row.integer(10) != 0;
            view.onSwitch = row.text(11) == "cue" ? Desk::OnSwitch::cue : Desk::OnSwitch::follow;
            view.preRollSeconds = static_cast<int>(row.integer(12));
        }
        // Only hidden traces have rows, so a trace without one keeps its default. A word that is
        // not in traceWords is passed over.
        Statement hidden(db, "SELECT trace FROM hidden_traces");
        while (hidden.next())
        {
            const std::string word = hidden.text(0);
            for (std::size_t t = 0; t < traceWords.size(); ++t)
                if (word == traceWords[t])
                    view.shown[t] = false;
        }
        return view;
    });
}

// Expects the caller to hold the mutex and an open transaction, as putView() and forgetAll() do:
// it empties hidden_traces and refills it, and the halves belong together.
void ProjectStore::writeView(const Desk::View& view)
{
    Statement row(db, "UPDATE project SET original_hidden = ?1, original_wave = ?2, match_loudness = ?3, gr_place = ?4, "
                      "delta_place = ?5, lanes_on_original = ?6, chosen_master = ?7, gr_scale_db = ?8, least_height = ?9, "
                      "fixed_height = ?10, drawer_open = ?11, on_switch = ?12, pre_roll_seconds = ?13 WHERE id = 1");
    bindFlag(row, 1, view.originalHidden);
    bindFlag(row, 2, view.originalWave);
    bindFlag(row, 3, view.listening != Listening::asIs);
    row.bindText(4, placeWord(view.places[0])).bindText(5, placeWord(view.places[1]));
    row.bindText(6, view.onOriginal == Desk::OnOriginal::lastMaster ? "lastMaster" : "empty");
    row.bindInt(7, std::max(view.chosenMaster, 0)).bindInt(8, std::max(view.grScaleDb, 0));
    // Kept within 60 to 600: 20 is stored as 60 and 700 as 600. The pre-roll below is held to 0 to
    // 15 in the same way.
    row.bindInt(9, std::clamp(view.leastHeight, 60, 600));
    bindFlag(row, 10, view.fixedHeight);
    bindFlag(row, 11, view.drawerOpen);
    row.bindText(12, view.onSwitch == Desk::OnSwitch::cue ? "cue" : "follow");
    row.bindInt(13, std::clamp(view.preRollSeconds, 0, 15));
    row.run();
    db.exec("DELETE FROM hidden_traces");
    Statement hide(db, "INSERT INTO hidden_traces (trace) VALUES (?1)");
    for (std::size_t t = 0; t < traceWords.size(); ++t)
    {
        if (view.shown[t])
            continue;
        hide.bindText(1, traceWords[t]);
        hide.run();
    }
}

void ProjectStore::putView(const Desk::View& view)
{
    write([&] {
        Transaction transaction(db);
        writeView(view);
        transaction.commit();
    });
}

std::vector<Note> ProjectStore::notes()
{
    return read(std::vector<Note>{}, [&] {
        std::vector<Note> found;
        Statement row(db, "SELECT id, track, master, body, created_ms, edited_ms FROM notes ORDER BY id");
        while (row.next())
            found.push_back(Note{row.integer(0), ownerOf(row.text(1), row, 2), row.text(3), row.integer(4),
                                 row.absent(5) ? 0 : row.integer(5)});
        return found;
    });
}

// The caller brings the id: a new one adds a note, a known one overwrites every field of it.
void ProjectStore::putNote(const Note& note)
{
    write([&] {
        Statement row(db, "INSERT INTO notes (id, track, master, body, created_ms, edited_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
                          "ON CONFLICT (id) DO UPDATE SET track = excluded.track, master = excluded.master, body = excluded.body, "
                          "created_ms = excluded.created_ms, edited_ms = excluded.edited_ms");
        row.bindInt(1, note.id).bindText(2, trackOf(note.owner));
        // Only a real master puts its number in the column; the project and the source leave it
        // NULL, and the track word tells them apart.
        if (note.owner && *note.owner != 0)
            row.bindInt(3, *note.owner);
        else
            row.bindNull(3);
        row.bindText(4, note.body).bindInt(5, note.createdMs);
        // 0 means never edited. It is stored as NULL, and notes() turns it back into 0.
        if (note.editedMs != 0)
            row.bindInt(6, note.editedMs);
        else
            row.bindNull(6);
        row.run();
    });
}

void ProjectStore::forgetNote(long long id)
{
    write([&] {
        Statement row(db, "DELETE FROM notes WHERE id = ?1");
        row.bindInt(1, id);
        row.run();
    });
}

std::vector<Draft> ProjectStore::drafts()
{
    return read(std::vector<Draft>{}, [&] {
        std::vector<Draft> found;
        // Sorted by insertion, and since putDraft() deletes and inserts again, the draft saved
        // last comes last.
        Statement row(db, "SELECT track, master, note, body FROM note_drafts ORDER BY rowid");
        while (row.next())
            found.push_back(Draft{ownerOf(row.text(0), row, 1), row.absent(2) ? 0 : row.integer(2), row.text(3)});
        return found;
    });
}

// Keeps one draft per owner by deleting the old one first, both steps in one transaction so that a
// failure between them does not cost the user the earlier text.
void ProjectStore::putDraft(const Draft& draft)
{
    write([&] {
        Transaction transaction(db);
        // In SQL a NULL equals nothing, so without coalesce the drafts of the project and the
        // source would never be found. For the source the pair compared is "original" and 0.
        Statement clear(db, "DELETE FROM note_drafts WHERE track = ?1 AND coalesce (master, 0) = ?2");
        clear.bindText(1, trackOf(draft.owner)).bindInt(2, numberOf(draft.owner));
        clear.run();
        Statement row(db, "INSERT INTO note_drafts (track, master, note, body) VALUES (?1, ?2, ?3, ?4)");
        row.bindText(1, trackOf(draft.owner));
        if (draft.owner && *draft.owner > 0)
            row.bindInt(2, *draft.owner);
        else
            row.bindNull(2);
        if (draft.note != 0)
            row.bindInt(3, draft.note);
        else
            row.bindNull(3);
        row.bindText(4, draft.body);
        row.run();
        transaction.commit();
    });
}

// Has to use the same pair of track word and number as putDraft(), or the draft would stay.
void ProjectStore::forgetDraft(std::optional<int> owner)
{
    write([&] {
        Statement row(db, "DELETE FROM note_drafts WHERE track = ?1 AND coalesce (master, 0) = ?2");
        row.bindText(1, trackOf(owner)).bindInt(2, numberOf(owner));
        row.run();
    });
}

bool ProjectStore::clippedConsent()
{
    // A failed read answers false, so consent is never assumed.
    return read(false, [&] {
        Statement row(db, "SELECT clipped_consent FROM project WHERE id = 1");
        return row.next() && row.integer(0) != 0;
    });
}

void ProjectStore::putClippedConsent(bool consent)
{
    write([&] {
        Statement row(db, "UPDATE project SET clipped_consent = ?1 WHERE id = 1");
        bindFlag(row, 1, consent);
        row.run();
    });
}

Character ProjectStore::character()
{
    return read(Character::neutral, [&] {
        Statement row(db, "SELECT warm FROM project WHERE id = 1");
        return row.next() && row.integer(0) != 0 ? Character::warm : Character::neutral;
    });
}

void ProjectStore::putCharacter(Character character)
{
    write([&] {
        Statement row(db, "UPDATE project SET warm = ?1 WHERE id = 1");
        bindFlag(row, 1, character == Character::warm);
        row.run();
    });
}

std::optional<TargetNumbers> ProjectStore::own()
{
    // The return type is spelled out because the two returns, nullopt and TargetNumbers, would
    // otherwise not agree on one.
    return read(std::optional<TargetNumbers>{}, [&]() -> std::optional<TargetNumbers> {
        Statement row(db, "SELECT own_lufs, own_dbtp FROM project WHERE id = 1");
        if (!row.next() || row.absent(0) || row.absent(1))
            return std::nullopt;
        return TargetNumbers{row.real(0), row.real(1)};
    });
}

void ProjectStore::putOwn(const TargetNumbers& numbers)
{
    write([&] {
        Statement row(db, "UPDATE project SET own_lufs = ?1, own_dbtp = ?2 WHERE id = 1");
        row.bindReal(1, numbers.lufs).bindReal(2, numbers.dbtp);
        row.run();
    });
}

// None means that no choice was ever kept, or that forgetAll() cleared it; an empty list means the
// user's choice holds no targets. The wishes table alone could not show that difference, so the
// flag is read first.
std::optional<std::vector<std::string>> ProjectStore::wishes()
{
    return read(std::optional<std::vector<std::string>>{}, [&]() -> std::optional<std::vector<std::string>> {
        Statement kept(db, "SELECT wishes_kept FROM project WHERE id = 1");
        if (!kept.next() || kept.integer(0) == 0)
            return std::nullopt;
        std::vector<std::string> keys;
        Statement row(db, "SELECT target_key FROM wishes ORDER BY position");
        while (row.next())
            keys.push_back(row.text(0));
        return keys;
    });
}

// Replaces the whole list, numbering it from 0 in the order given. The flag is set even for an
// empty list, and in the same transaction, so list and flag always agree.
void ProjectStore::putWishes(const std::vector<std::string>& keys)
{
    write([&] {
        Transaction transaction(db);
        db.exec("DELETE FROM wishes");
        Statement row(db, "INSERT INTO wishes (position, target_key) VALUES (?1, ?2)");
        for (std::size_t i = 0; i < keys.size(); ++i)
        {
            row.bindInt(1, static_cast<std::int64_t>(i)).bindText(2, keys[i]);
            row.run();
        }
        db.exec("UPDATE project SET wishes_kept = 1 WHERE id = 1");
        transaction.commit();
    });
}

} // namespace orvello::vantrel
