#pragma once

#include "jobs/MasterPool.h"
#include "jobs/MasterRecords.h"
#include "jobs/MeasuredSource.h"
#include "measure/Measured.h"
#include "measure/files/MasterFiles.h"
#include "measure/picture/SampleSource.h"
#include "meter/i18n/Phrasebook.h"
#include "targets/TargetCatalog.h"
#include "targets/TargetKeys.h"
#include "vantrel/app/OneShot.h"
#include "vantrel/app/desk/Desk.h"
#include "vantrel/app/runner/DeskMemory.h"
#include "vantrel/app/store/IoJobs.h"
#include "vantrel/app/store/Master.h"
#include "vantrel/app/store/Notes.h"
#include "vantrel/app/store/ProjectFolder.h"
#include "vantrel/app/store/ProjectPresence.h"
#include "vantrel/app/store/ProjectStore.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvello::vantrel
{

/**
    The mastering desk's back end. It opens a source file's project folder and database and
    restores the desk from them, reads the source, sends the desk's masters and precise fits to
    the master pool, brings their reports back to the message thread, writes, places, measures
    and records every master file on a small file-work pool, swaps in the gentler tries of damage
    stops, and keeps every later change of the desk and its notes in the project.

    Everything is called on the message thread. Work done elsewhere comes back as posted messages
    that carry the runner's liveness token and the generation they were made under; a message
    runs only while the runner lives and no project was left since.
*/
class MasterRunner : public Desk::Listener,
                     public Notes::Keeper,
                     public i18n::Phrasebook::Listener,
                     private juce::Timer
{
public:
    /** What a piece of work away from the message thread carries back: the runner, its liveness
        token and the generation the work was made under. */
    struct Guard
    {
        MasterRunner* runner = nullptr;
        std::weak_ptr<int> alive;
        std::shared_ptr<const std::atomic<int>> counter;
        int generation = 0;

        /** Whether no project was left since the work was made; any thread may ask. */
        bool current() const noexcept { return counter != nullptr && counter->load() == generation; }
    };

    /**
        The observer a job of the master pool reports to. Each report becomes a message to the
        message thread; progress is coalesced so that at most one progress message is on its
        way, always showing the newest report. It touches the runner only inside those messages.
    */
    class Relay : public MasterObserver
    {
    public:
        /** A relay for master `number`; `consented` is the project's consent to master a
            clipping source when the job started. */
        static std::shared_ptr<Relay> make(Guard guard, int number, bool consented);

        void progress(const MasterProgress& p) override;
        void mastered(MasterResult r) override;
        void settled(SettledResult s) override;
        void damaged(DamageResult d) override;
        void stopped(StopResult s) override;
        void fitted(FitResult f) override;
        /** A job started with consent reports a refusal as an ordinary failure. */
        void failed(std::string text, FailReason reason) override;
        /** Keeps the desk's count of memory for this master (DeskMemory::count) until the
            relay's last holder, the master's job among them, lets it go. */
        void keepCounted(std::shared_ptr<const void> token) { counted = std::move(token); }

    private:
        Relay(Guard guard, int number, bool consented);

        std::weak_ptr<Relay> self;
        Guard guard;
        int number = 0;
        bool consented = false;
        std::mutex mutex;
        MasterProgress pending;
        bool posted = false;
        std::shared_ptr<const void> counted;
    };

    /** Called when a precise master was dropped, with how its fit ended. */
    std::function<void(FitOutcome)> onFitEnded;
    /** Called to ask the user to consent to mastering a clipping source. */
    std::function<void()> onClippedRefused;

    /** Why a master the user asked to delete is still there. */
    enum class Kept
    {
        opened,     ///< its file is the one the project was opened from
        notTrashed, ///< its file could not be moved to the Trash
        notDeleted, ///< its file could not be deleted for good
    };
    /** Called when remove() or removeForGood() kept a master, with the reason, the master's file
        and, for notTrashed and notDeleted, the errno of the failure (EXDEV: no Trash can take
        the file). */
    std::function<void(Kept, const juce::File&, int error)> onKept;
    /** Called when remove() found no Trash that takes master n's file (its file given): the
        master stays until removeForGood() is asked for it. Unset, onKept tells notTrashed. */
    std::function<void(int n, const juce::File&)> onNoTrash;
    /** Called when the project's database cannot be used, with the database file and the
        reason; the project then runs without storing anything, the file left as it is. */
    std::function<void(const juce::File& database, const juce::String& reason)> onStoreRefused;
    /** Called when another window chose other modes for the project and the desk took them. */
    std::function<void()> onWishesElsewhere;
    /** Why the open project's database was refused; empty while it is in use or none is open. */
    const juce::String& storeRefusal() const noexcept { return refusal; }

    /** Listens to the desk, keeps its notes and follows the phrase book's language. The desk
        must outlive the runner. */
    explicit MasterRunner(Desk& desk);

    /** Keeps the place, lets go of the desk, drops everything still to be posted, stops the
        master pool and waits up to 10000 ms for running file work. */
    ~MasterRunner() override;

    MasterRunner(const MasterRunner&) = delete;
    MasterRunner& operator=(const MasterRunner&) = delete;

    // Projects

    /** Opens the project of a source file: openProject(file, false). */
    void open(const juce::File& file);
    /** Leaves the open project, opens or creates the file's project folder and database,
        restores the masters, view, notes and wishes into the desk and, unless the decoded
        source is kept, reads the source with the measurement of it that the project kept, and
        keeps a copy of it in the folder. */
    void openProject(const juce::File& file, bool keepSource);
    /** Leaves the project and releases its folder and database. */
    void close();
    /** Cancels the project's jobs, keeps the place, drops everything still to come of the
        project and clears the desk; folder and database stay. */
    void leave(bool keepSource);
    /** Waits up to ms milliseconds for the file work; true when none is left. */
    bool settle(int ms);
    /** Stores the source's fresh measurement with the project, on the file-work pool. */
    void keepSourceMeasuring(const Measured& measured);
    /** Writes the active master, the cue and the span to the project. */
    void rememberPlace();
    /** The master pool, made on first use. */
    MasterPool& pool();
    /** The file-work pool, made on first use. */
    IoJobs& io();
    /** Queues a function on the file-work pool. */
    void afterIo(std::function<void()> work);

    /** The open project's source file; the empty file without a project. */
    const juce::File& source() const noexcept { return sourceFile; }
    /** The open project's folder; empty without a project. */
    const std::optional<ProjectFolder>& folder() const noexcept { return projectFolder; }
    /** The open project's database; may be empty while a project is open. */
    const std::shared_ptr<ProjectStore>& store() const noexcept { return projectStore; }
    /** The decoded source; empty until it has been read. */
    const std::shared_ptr<const SourceAudio>& sourceAudio() const noexcept { return decoded; }
    /** The decoded source's measurement that its masters share; empty until the source has
        been read. */
    const std::shared_ptr<MeasuredSource>& sourceMeasurement() const noexcept { return measurement; }
    /** The plots' samples of the decoded source; empty until it has been read. */
    const std::shared_ptr<meter::SampleSource>& sourceSamples() const noexcept { return decodedSamples; }
    /** A guard of the current generation, for work that posts back. */
    Guard guard() const;
    /** The memory a run of the desk's masters may take, read as the run begins (a master
        started while none is counted) on the source it begins with. Unset: what the computer
        has free, with the source's own samples, which the estimates count but which the free
        memory no longer holds. */
    std::function<std::optional<double>(const SourceAudio& source)> runBudget;
    /** The count of memory of the desk's current run, which the master pool asks before a
        damage stop makes a try ahead; empty before the first master. */
    const std::shared_ptr<DeskMemory>& memoryCount() const noexcept { return memory; }

    // Orders

    /** Makes a master for each target key that has none on the desk yet and starts it (or lets
        it wait for the source); a single key makes its master active. */
    void master(const std::vector<std::string>& keys);
    /** Makes a precise master of master n when the desk allows it. */
    void fit(int n);
    /** Sends master n to the master pool; nothing while the source is not read. */
    void start(int n);
    /** Stops master n: its job is cancelled, a waiting master fails at once. */
    void cancel(int n);
    /** Cancels every waiting and running master. */
    void stop();
    /** Cancels master n, moves its file to the Trash, deletes its rows and takes it off the
        desk. A master whose file the project was opened from, or whose file the Trash does not
        take, stays as it is and onKept says why. */
    void remove(int n);
    /** Deletes master n's file for good, with its rows, and takes it off the desk: what the user
        asked for once no Trash took the file. Nothing when master n's file is no longer file, or
        is the one the project was opened from; a file that cannot be deleted stays as it is and
        onKept says why. */
    void removeForGood(int n, const juce::File& file);
    /** Deletes every master and master file of the project and opens it again empty, keeping
        the decoded source; the file the project was opened from stays, with its master. */
    void reset();
    /** Whether file is the one the project was opened from, as this window opened it or as the
        database names it now: a file no order of the desk deletes or writes over. */
    bool keeps(const juce::File& file) const;
    /** Records the consent to master a clipping source and starts the masters refused for it. */
    void consentClipped();
    /** Starts refused master n when consent was given, else asks for it once. */
    void refusedClipped(int n);
    /** The user would not master the clipping original: the masters waiting for that answer
        are refused. */
    void declineClipped();
    /** Writes master n's file to `to` in the delivery; the error text, empty on success. An
        existing `to` is replaced only once the new file is whole. */
    juce::String save(int n, const juce::File& to, files::Delivery delivery) const;
    /** The English name of a target key; the key itself when there is none. */
    static std::string nameOf(const std::string& key);
    /** The name of a new master: the own target's name for "own", " Warm" added for a warm
        rule-4 mode. */
    static std::string nameOf(const std::string& key, Character character, const TargetNumbers& own);

    // Results, on the message thread; each does nothing when master n is not on the desk.

    void progress(int n, MasterProgress p);
    void mastered(int n, MasterResult r);
    void written(int n, std::optional<Measured> m, juce::String error);
    void settled(int n, SettledResult s);
    void damaged(int n, DamageResult d);
    void stopped(int n, StopResult s);
    void swapIn(int n, juce::File file, std::optional<Measured> m, MasterResult r, DamageResult d);
    void writtenSwap(int n);
    /** Deletes a replaced master's file that no master uses; one that would not go is tried once
        more 3000 ms on, or when the runner ends if that comes first. */
    void dropReplaced(const juce::File& old);
    /** The second try of the replaced files whose 3000 ms have passed (all of them when `all`). */
    void retryReplaced(bool all);
    void fitted(int n, FitResult f);
    void failed(int n, std::string text, FailReason reason);
    /** The writing line shown while the file of gentler try k is written. */
    static MasterProgress writingSwap(int k);

    /** Posts fn to the message thread; it runs with the runner only while the guard's runner
        lives and its generation is unchanged. Any thread may post. */
    template <typename F>
    static void post(Guard guard, F fn)
    {
        juce::MessageManager::callAsync([guard = std::move(guard), fn = std::move(fn)]() mutable {
            if (guard.alive.lock() != nullptr && guard.current())
                fn(*guard.runner);
        });
    }

    // Desk::Listener
    void mastersChanged() override;
    void masterMoved(int number) override;
    void activeChanged() override;
    void viewChanged() override;
    void spanMoved() override;

    // Notes::Keeper
    void keepNote(const Note& note) override;
    void forgetNote(long long id) override;
    void keepDraft(const Draft& draft) override;
    void forgetDraft(std::optional<int> owner) override;

    // Phrasebook::Listener
    void languageChanged() override;

    /** Brings the desk up to the database after another window changed it: masters it made or
        finished are shown, masters it deleted (row and file gone) leave the desk. The desk's own
        unfinished work is left alone. Called by the runner's timer when the database changed. */
    void refresh();

private:
    void timerCallback() override;
    /** A number for a new master of key named name: reserved in the database with its file name
        when a store is open, so that two windows never make one number; 0 lets the desk count. */
    int reserved(const std::string& key, const std::string& name, int fitOf);
    /** Deletes the rows of the desk's masters that have no file and are not being written: the
        numbers they reserved are free again. */
    void forgetUnwritten();
    /** Shows a stored master; one whose work is not finished is made again once the source is
        read. `alone`: no other window has the project, so a stop its row shows cut short is
        not running elsewhere and is made again too. */
    void restore(Master m, bool alone);
    void restore(const ProjectFolder::Found& found);
    /** Adds the line of its stop's first try to the log of a master whose stop was cut short and
        that is not made again, unless the log has it already: its damage against the maximum
        (none: the maximum is not known, and the line leaves it unsaid). */
    static void markFirstTry(Master& m, std::optional<double> damageMax);
    /** For a window alone on the project, after the stored masters are restored: settles the
        damage stops a killed run cut short. A try a stop kept and wrote (`parts`: the unplaced
        ".part" files just removed, and the placed tries that lie beside their master's first
        try) is removed, and its master made again, which makes its stop again; the first try
        a kept swap replaced is removed. Only files the desk can tell it wrote are touched. */
    void settleCutStops(const std::vector<std::string>& parts);
    void measureLater(int n, juce::File file);
    /** What makes decoded audio the same source to the core's measurement: the key over its
        rate, channels, length and samples that the core's own key is built on, and its word
        length, which the core compares beside it. */
    struct AudioIdentity
    {
        std::uint64_t key = 0;
        std::uint32_t bits = 0;
        bool operator==(const AudioIdentity&) const = default;
    };
    static AudioIdentity identityOf(const SourceAudio& audio);
    /** A finished measurement of audio this runner read, kept after its project is left, so
        that opening the same audio again (another copy of the file, the project again) hands
        it to the masters instead of measuring for half a minute again. */
    struct KnownAnalysis
    {
        AudioIdentity identity;
        MeasuredSource::Analysis analysis;
    };
    /** The bytes the known measurements may hold together (each holds its source's results
        and waveform index: about 50 MB for seven minutes of stereo); the newest is always kept. */
    static constexpr std::uint64_t kKnownBytes = std::uint64_t{128} << 20;
    /** Keeps the open source's measurement among the known ones when it has finished, and the
        left source's that was still running when its project was left, once it has. */
    void keepMeasurement();
    /** Keeps the left source's measurement once it has ended: among the known ones and, when
        its project had a store, with that project. */
    void keepUnfinished();
    /** Puts a finished analysis of the audio among the known ones, dropping the oldest past
        kKnownBytes; nothing for an empty one. */
    void keepKnown(MeasuredSource::Analysis analysis, const AudioIdentity& identity);
    /** Stores the open source's finished measurement with the project, on the file-work pool,
        once per source read; nothing while it runs, without a store or when the project kept it
        already. */
    void keepAnalysis();
    /** Writes the analysis with the project on the file-work pool. The file work drops what it
        has not begun when the runner ends; the runner's end writes such a keep itself. */
    void keepWith(const ProjectFolder& folder, const juce::File& source, MeasuredSource::Analysis analysis);
    /** Forgets the measurement read from the project's file, which was wrong as `why` says (a
        log line names the file), and measures the source afresh for the masters started from
        now on; the new measurement replaces the file once it is done. */
    void dropKept(const juce::String& why);
    /** Takes the decoded audio, or fails the waiting masters with the error; `kept` is the
        measurement of this audio that the project kept, when it had one. */
    void sourceRead(std::shared_ptr<SourceAudio> audio, AudioIdentity identity, std::string error,
                    MeasuredSource::Analysis kept);
    void keepView();
    void raiseGeneration();
    /** Drops precise master n and tells the desk how its fit ended. */
    void drop(int n, FitOutcome outcome);
    /** Cancels master n, deletes its file for good, deletes its rows and takes it off the desk:
        for masters the runner itself gives up. */
    void discard(int n);
    MasterOrder orderOf(const Master& m) const;
    /** Sends master n to the master pool as it stands. */
    void launch(int n);
    /** Counts master n's job in the desk's count of memory until `relay` is let go, beginning
        a new run (its own count, against the memory free now) when none is counted. */
    void countMemory(const Master& m, Relay& relay);
    /** Holds new master n back (Master::held) for `why`: until the core's verdict on clipping is
        known, or until the user answers the question it asks. */
    void hold(int n, MasterHold why);
    /** The core's verdict on master m without consent, once known: whether it takes it. */
    std::optional<bool> verdictOf(const Master& m) const;
    /** Shows the source measurement's progress on the masters held for the verdict and, once it
        has ended, asks the core about them on the file-work pool. */
    void checkHeld();
    /** The verdicts on held masters: each taken one starts, each refused one waits for the
        answer to the question, which is asked once. */
    void verdictsIn(const std::vector<std::pair<int, bool>>& taken);
    /** The name in master n's file name for its kind of master. */
    static std::string fileNameOf(const Master& m);
    bool usedByAMaster(const juce::File& file) const;

    Desk& desk;
    std::unique_ptr<IoJobs> ioJobs;
    std::unique_ptr<MasterPool> masterPool;
    std::shared_ptr<DeskMemory> memory;
    std::shared_ptr<int> alive;
    std::shared_ptr<std::atomic<int>> generation = std::make_shared<std::atomic<int>>(0);
    juce::File sourceFile;
    std::optional<ProjectFolder> projectFolder;
    std::shared_ptr<ProjectStore> projectStore;
    /** This window's presence on the open project (a shared lock), empty when none could be held. */
    std::unique_ptr<ProjectPresence> presence;
    std::vector<std::string> keptWishes;
    Character keptCharacter = Character::neutral;
    TargetNumbers keptOwn;
    Desk::View keptView;
    double keptCue = 0;
    bool closing = false;
    std::shared_ptr<const SourceAudio> decoded;
    std::shared_ptr<meter::SampleSource> decodedSamples;
    AudioIdentity decodedIdentity;
    std::shared_ptr<MeasuredSource> measurement;
    /** Whether the project holds the measurement of the audio read, or it was handed to be kept. */
    bool analysisKept = false;
    /** Whether the open source's measurement is the one read from the project's file: dropped
        when it differs from the desk's own measurement or the engine refuses a master with it. */
    bool keptInUse = false;
    /** The measurement of a left project's source that was still running, with its identity. */
    std::shared_ptr<MeasuredSource> unfinished;
    AudioIdentity unfinishedIdentity;
    /** The left project's folder and source file, where its unfinished measurement is kept once
        it ends; empty when that project had no store or kept the measurement already. */
    std::optional<ProjectFolder> unfinishedFolder;
    juce::File unfinishedSource;
    /** A keep handed to the file work: `taken` once the file work or the runner's end began it. */
    struct QueuedKeep
    {
        std::shared_ptr<std::atomic<bool>> taken;
        std::function<void()> write;
    };
    std::vector<QueuedKeep> queuedKeeps;
    /** Newest last. */
    std::vector<KnownAnalysis> known;
    std::vector<int> waiting;
    std::vector<int> resume;
    bool clippedConsent = false;
    bool askedClipped = false;
    /** What the core said of masters without consent, by what decides it. */
    struct Verdict
    {
        std::string key;
        Character character = Character::neutral;
        std::optional<TargetNumbers> own;
        bool taken = false;
    };
    std::vector<Verdict> verdicts;
    /** The core is being asked about held masters. */
    bool checking = false;
    juce::String refusal;
    /** The masters shown as another window made them; refresh() keeps them current. */
    std::vector<int> elsewhere;
    /** Replaced files that would not go at once, with when they are tried again (ms counter). */
    std::vector<std::pair<juce::File, juce::uint32>> replacedLeft;
    OneShot replacedRetry{[this] { retryReplaced(false); }};
};

} // namespace orvello::vantrel
