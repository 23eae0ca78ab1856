#pragma once

#include "measure/Measured.h"
#include "targets/TargetCatalog.h"
#include "targets/TargetKeys.h"
#include "vantrel/app/desk/Desk.h"
#include "vantrel/app/store/Master.h"
#include "vantrel/app/store/Notes.h"
#include "vantrel/app/store/Sqlite.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvello::vantrel
{

class ProjectFolder;

/**
    One open project's database, "project.db" in its project folder: the masters with all their
    jobs found, the kept measurements of the source (master 0) and the masters, and the desk's
    place, view, notes, drafts, consent, character, own numbers and wishes.

    One mutex serialises every member operation on the one connection, so the message thread and
    the file-work jobs may share a store. No member throws: a failed read gives its empty or
    default answer, a failed write is rolled back whole and dropped. Once a read has failed, the
    store writes nothing more, so that a write built on an unread state cannot replace it.
*/
class ProjectStore
{
public:
    /** What the recent-projects list reads of a project. */
    struct Listing
    {
        juce::String source; ///< the full path of the file it was last opened with
        juce::Time created;
        juce::Time opened;
    };

    /** Where the user was: the active master (0 = the source), the cue in seconds and the visible
        span as shares 0..1 of the track. */
    struct Place
    {
        int active = 0;
        double cue = 0;
        double from = 0;
        double to = 1;
    };

    /** Why open() refused a project database: what the user can do about it differs. */
    enum class Refusal
    {
        damaged,    ///< cut short, overwritten or otherwise no sound database
        foreign,    ///< a database of another program
        newer,      ///< saved by a newer Vantrel
        locked,     ///< held by another program for longer than the wait
        unwritable, ///< the file or its folder cannot be written
    };

    /** The kind of refusal open()'s error text tells. */
    static Refusal refusalOf(const juce::String& error);

    ~ProjectStore();
    ProjectStore(const ProjectStore&) = delete;
    ProjectStore& operator=(const ProjectStore&) = delete;

    /**
        Opens (or creates) folder / "project.db" for the source: refuses an unreadable, foreign,
        damaged or newer file by reads alone, then switches to the write-ahead log, brings the
        schema up to date, switches foreign keys on and renews the project row. Null with the
        failure's text in error.
    */
    static std::unique_ptr<ProjectStore> open(const juce::File& folder, const juce::File& source, juce::String& error);

    /** The folder's project row, read on a connection of its own; empty for any failure. */
    static std::optional<Listing> listingOf(const juce::File& folder);

    /** The stored measurement of the source when it still belongs to the file; empty otherwise. */
    static std::optional<Measured> keptSource(const juce::File& folder, const juce::File& source);

    /** Master's stored measurement when the file still has the size and modification time it had
        when measured. Takes no lock; throws sqlite::StoreError. */
    static std::optional<Measured> measuredIn(sqlite::Db& db, int master, const juce::File& file);

    // Masters and measurements.

    /** The stored masters whose files still lie in folder, by number, each with its measurement.
        The rows of measured masters whose files are gone, and of rows naming no file of the
        folder, are deleted; a row whose file is not written yet (a number reserved, perhaps by
        another window) stays. Empty on failure. */
    std::vector<Master> masters(const juce::File& folder);

    /** How a stored master's damage stop stands, by what its row holds. */
    enum class StopReading
    {
        none,     ///< no stop ran: not graded, within the maximum, or a master no stop searches for
        ended,    ///< its log holds the summary the stop closes it with
        cutShort, ///< graded over the maximum and never closed: its tries were cut short
    };

    /** The reading of master m's stop against its target's damage maximum (none: no stop runs
        for its order). A stop searches once a rule-4 landed first try, or one held at a quiet
        target, is graded over the maximum, and writes nothing to the store until it ends with its summary in the log: a
        row over the maximum without one is a stop that began and never ended. `maximumLost`: the
        maximum went with the target the master was made for (no longer offered, or gone from the
        configuration); a graded row of such a stop without its summary then reads cut short, as a
        grade within the maximum closes the stop in the same write. */
    static StopReading stopOf(const Master& m, std::optional<double> damageMax, bool maximumLost = false);

    /** Writes the master's row and all its child rows, in one transaction. */
    void put(const Master& master);

    /**
        Gives a new master its number: in one write transaction, the next number above above,
        every stored master's and every master file's in the folder (finished or being written),
        with a row that reserves its file name, folder.masterFile(number, fileName). Another window
        on the project never gets the same number. 0 when the database cannot be written.
    */
    int reserve(const ProjectFolder& folder, const std::string& targetKey, const std::string& targetName,
                const std::string& fileName, int above);

    /** Deletes the rows of masters reserved and never written: no file in `folder`, never
        measured, no note or draft on them. Only for a window alone on the project (`ProjectPresence`): another window's
        reservations are its masters at work. The numbers deleted, by number. */
    std::vector<int> dropUnwrittenReservations(const juce::File& folder);

    /** The numbers of every stored master, reserved ones too, by number; empty on failure. */
    std::vector<int> numbers();

    /** Whether another connection (another window) committed a change since the last call. */
    bool changedElsewhere();

    /** Writes the master's hidden and wave flags. */
    void putLook(const Master& master);

    /** Replaces master's stored measurement of file, in one transaction. */
    void putMeasured(int master, const juce::File& file, const Measured& measured);

    /** Deletes the master, its child rows, notes and drafts, and its measurement, in one
        transaction. */
    void forget(int master);

    /** Clears the project of its masters, their measurements, the wishes, the place, the
        character, the own numbers and the view, in one transaction; the source's measurement,
        the project's and the source's notes and drafts and the consent stay, and so do the
        masters numbered in kept, with their measurements. */
    void forgetAll(const std::vector<int>& kept = {});

    /** The full path of the file the project was last opened with, as the database names it now
        (another window may have opened it since); empty on failure. */
    juce::String source();

    // Settings, notes and drafts.

    Place place();
    void putPlace(const Place& place);

    /** The kept view; the default view on failure. */
    Desk::View view();
    /** Writes the view, least height and pre-roll clamped, in one transaction. */
    void putView(const Desk::View& view);

    /** Every note, by id; empty on failure. */
    std::vector<Note> notes();
    void putNote(const Note& note);
    /** Deletes the note and a draft editing it. */
    void forgetNote(long long id);

    /** Every draft in the order stored; empty on failure. */
    std::vector<Draft> drafts();
    /** Replaces the owner's draft, in one transaction; a body of blanks changes nothing. */
    void putDraft(const Draft& draft);
    void forgetDraft(std::optional<int> owner);

    bool clippedConsent();
    void putClippedConsent(bool consent);

    Character character();
    void putCharacter(Character character);

    /** The project's own target numbers when both are kept. */
    std::optional<TargetNumbers> own();
    /** Numbers outside −40..0 LUFS or −20..0 dBTP change nothing. */
    void putOwn(const TargetNumbers& numbers);

    /** The wished targets when the user's choice is kept (possibly empty); empty otherwise. */
    std::optional<std::vector<std::string>> wishes();
    /** Keeps the wished targets in order, in one transaction; a key twice changes nothing. */
    void putWishes(const std::vector<std::string>& keys);

private:
    friend class ProjectStoreProbe;

    ProjectStore(const juce::File& databaseFile, const std::string& path);

    static int committed(void* store);

    void readFacts(Master& master, sqlite::Statement& row);
    void writeView(const Desk::View& view);

    /** Runs a write under the lock unless a read has failed; a StoreError drops it. */
    template <typename Write>
    void write(Write&& work);
    /** Runs a read under the lock; a failure gives fallback and stops later writes. */
    template <typename Answer, typename Read>
    Answer read(Answer fallback, Read&& work);

    std::mutex mutex;
    juce::File file;
    sqlite::Db db;
    bool readFailed = false;
    std::int64_t seenVersion = -1;
};

} // namespace orvello::vantrel
