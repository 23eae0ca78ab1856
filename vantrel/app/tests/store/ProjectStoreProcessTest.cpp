/*
 * Runs the project store against real processes: forked children write, upgrade, hold a lock or
 * race each other on one SQLite file while the parent kills, releases or reads beside them, and
 * the parent then checks what the database holds. Progress comes back as single bytes over one
 * pipe, and where a test needs a fixed order the child blocks on a second pipe until it is told to
 * go. Every child opens its own connection after the fork, because a SQLite connection must not be
 * used across a fork. Memory is not shared either, so bytes, the exit status and the files are all
 * that a child can tell its parent.
 */
#include "vantrel/app/store/ProjectStore.h"

#include "vantrel/app/store/ProjectFolder.h"
#include "vantrel/app/store/Schema.h"
#include "vantrel/app/tests/fixtures/StoreFixtures.h"
#include "vantrel/app/tests/fixtures/TestFolders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <csignal>
#include <functional>
#include <poll.h>
#include <random>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvello::vantrel
{
namespace
{

using sqlite::Db;
using sqlite::Statement;
using testing::ProjectPlace;

using testing::number;
using testing::text;

// A child process running work, writing one byte per report into a pipe the parent reads.
class Child
{
public:
    // The child runs work inside the constructor and leaves through _exit, so it never returns
    // into the test runner. A failed EXPECT inside work is not counted in the parent, which is why
    // the lambdas return distinct status codes for what went wrong.
    explicit Child(const std::function<int(int reportFd, int goFd)>& work)
    {
        if (::pipe(reports) != 0 || ::pipe(go) != 0)
            throw std::runtime_error("pipe");
        pid = ::fork();
        // Each side closes the pipe ends it does not use. Once the parent's copy of reports[1] is
        // closed, the child's exit gives end of file on reports[0], and that lets report() return
        // 0 at once instead of running into its timeout.
        if (pid == 0)
        {
            ::close(reports[0]);
            ::close(go[1]);
            // Stays 1 when work throws, since the exception is swallowed below.
            int status = 1;
            try
            {
                status = work(reports[1], go[0]);
            }
            catch (...)
            {
            }
            ::_exit(status);
        }
        ::close(reports[1]);
        ::close(go[0]);
    }
    // An ASSERT leaves a test early, perhaps with the child still blocked in waitFor or in an
    // endless loop. Killing before waiting keeps this destructor from hanging on such a child.
    ~Child()
    {
        // After wait() pid is -1, and kill(-1, ...) would signal every process this user may
        // signal, so the check must come first.
        if (pid > 0)
        {
            ::kill(pid, SIGKILL);
            wait();
        }
        ::close(reports[0]);
        ::close(go[1]);
    }

    /** The next report's byte; 0 when the child ended or within timeoutMs nothing came. */
    char report(int timeoutMs = 60000)
    {
        // At end of file poll also returns 1 and the read then gives 0 bytes, so a child that
        // ended and a timeout look alike to the caller. Reports must therefore be non-zero bytes.
        pollfd ready{reports[0], POLLIN, 0};
        if (::poll(&ready, 1, timeoutMs) != 1)
            return 0;
        char byte = 0;
        return ::read(reports[0], &byte, 1) == 1 ? byte : 0;
    }
    // The byte stays in the pipe until it is read, so the child may reach waitFor before or after
    // this call.
    void tell()
    {
        const char byte = 'g';
        (void) ::write(go[1], &byte, 1);
    }
    // Only sends the signal; the child stays unreaped until wait(). Call it before wait(), which
    // resets pid.
    void kill() { ::kill(pid, SIGKILL); }
    /** The exit status; -1 for a killed child. */
    int wait()
    {
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    // The child writes to reports[1] and the parent reads reports[0]; go runs the other way.
    int reports[2]{};
    int go[2]{};
    pid_t pid = -1;
};

// A raw write reaches the pipe at once, with no user-space buffer whose content a SIGKILL could
// discard.
void say(int fd, char byte)
{
    (void) ::write(fd, &byte, 1);
}

// Blocks until one byte arrives; its value is ignored.
void waitFor(int fd)
{
    char byte = 0;
    (void) ::read(fd, &byte, 1);
}

// The EXPECT does not stop the caller, so a failed open returns null and whoever goes on to use
// the store has to check for it.
std::unique_ptr<ProjectStore> openStore(const ProjectPlace& place)
{
    juce::String error;
    auto store = ProjectStore::open(place.folder, place.folder.getChildFile("song.wav"), error);
    EXPECT_NE(store, nullptr) << error;
    return store;
}

// How many child rows master n holds, over every child table; a whole fullMaster has 30.
std::int64_t childRows(Db& db, int n)
{
    // Rows are counted by master number without a join to masters, so rows left behind without
    // their master would still show.
    const std::string m = std::to_string(n);
    return number(db, "SELECT (SELECT count(*) FROM readings WHERE master = " + m + ") + (SELECT count(*) FROM log_lines WHERE master = "
                          + m + ") + (SELECT count(*) FROM gain_traces WHERE master = " + m
                          + ") + (SELECT count(*) FROM gain_points WHERE master = " + m
                          + ") + (SELECT count(*) FROM master_device_takes WHERE master = " + m + ")");
}

// The child reports a master only after put has returned, so the file must hold at least the
// reported masters and at most one more. Say killAfter is 3 and masters 4 and 5 are finished
// during the spin: the drained pipe raises reported to 5, and the table may hold 5 rows, or 6 if
// the kill fell between a commit and its report.
TEST(ProjectStoreProcesses, AKilledWriterLosesAtMostTheWriteInFlight)
{
    // A fixed seed repeats the same kill counts and delays on each execution; where in a write the
    // kill lands still depends on the machine.
    std::mt19937 random(20261219);
    for (int run = 0; run < 20; ++run)
    {
        ProjectPlace place("killed writer " + std::to_string(run));
        const int killAfter = 1 + static_cast<int>(random() % 8);
        // From 0 to 2999 microseconds, spent in a busy loop below because a sleep this short may
        // overshoot by a good part of its length.
        const auto spin = std::chrono::microseconds(random() % 3000);
        int reported = 0;
        {
            Child child([&](int reportFd, int) {
                auto store = openStore(place);
                for (int n = 1;; ++n)
                {
                    store->put(testing::fullMaster(n, place.folder));
                    say(reportFd, 'w');
                }
                return 0;
            });
            while (reported < killAfter && child.report() == 'w')
                ++reported;
            const auto until = std::chrono::steady_clock::now() + spin;
            while (std::chrono::steady_clock::now() < until)
            {
            }
            child.kill();
            // Reaped before the pipe is drained: from here no further byte can arrive, so the
            // count below is final, and the child's file locks are gone before the store is
            // opened.
            child.wait();
            // Writes reported after the last read wait in the pipe.
            while (child.report(0) == 'w')
                ++reported;
        }
        ASSERT_GE(reported, killAfter);

        auto store = openStore(place);
        ASSERT_NE(store, nullptr) << "run " << run;
        Db db(place.database().getFullPathName().toStdString());
        EXPECT_EQ(text(db, "PRAGMA integrity_check"), "ok") << "run " << run;
        const auto masters = store->masters(place.folder);
        ASSERT_GE(masters.size(), static_cast<std::size_t>(reported)) << "run " << run;
        for (int n = 1; n <= reported; ++n)
            testing::expectSameMaster(testing::fullMaster(n, place.folder), masters[static_cast<std::size_t>(n - 1)]);
        const auto total = number(db, "SELECT count(*) FROM masters");
        EXPECT_LE(total, reported + 1) << "run " << run;
        // The master beyond the reported ones, if there is one, must be whole too: a row in
        // masters with fewer than 30 child rows would mean its write was not one transaction.
        for (int n = 1; n <= total; ++n)
            EXPECT_EQ(childRows(db, n), 30) << "run " << run << ", master " << n;
    }
}

// Kills an upgrade from version 1 at a random moment. The file must then show either version with
// the same row counts as before, so no half-done step may be visible.
TEST(ProjectStoreProcesses, AnUpgradeKilledMidwayLeavesTheOldOrTheNewVersionWithEveryRow)
{
    std::mt19937 random(7);
    constexpr int rows = 30000;
    const auto makeOld = [&](const juce::File& database) {
        Db db(database.getFullPathName().toStdString());
        db.exec(testing::readFile(std::filesystem::path(VANTREL_SOURCE_DIR) / "vantrel/app/tests/dumps/v01.sql"));
        // The added masters are numbered 1000 to 30999, which is 999 + rows, so there are exactly
        // 30000 and number >= 1000 picks them out again later.
        db.exec("WITH RECURSIVE n(i) AS (SELECT 1000 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(999 + rows)
                + ") INSERT INTO masters (number, target_key, target_name, file_name, damage_grade) "
                  "SELECT i, 'spotify', 'Spotify', '#' || i || ' Spotify.wav', 'annoying' FROM n");
        ASSERT_EQ(number(db, "PRAGMA user_version"), 1);
    };
    // How long a whole upgrade takes here, so that the kills fall before, within and after it.
    const auto upgradeTakes = [&] {
        ProjectPlace timed("timed upgrade");
        makeOld(timed.database());
        const auto started = std::chrono::steady_clock::now();
        // The returned store is a temporary and closes at once, so the measured time includes the
        // close.
        openStore(timed);
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
    }();
    int seenOld = 0;
    int seenNew = 0;
    for (int run = 0; run < 8; ++run)
    {
        ProjectPlace place("killed upgrade " + std::to_string(run));
        makeOld(place.database());
        Db before(place.database().getFullPathName().toStdString());
        const auto masters = number(before, "SELECT count(*) FROM masters");
        const auto measures = number(before, "SELECT count(*) FROM measures");
        const auto columns = number(before, "SELECT count(*) FROM measure_columns");

        Child child([&](int reportFd, int) {
            // Sent before the open, so that the parent's delay starts with the upgrade and not
            // with the fork.
            say(reportFd, 'o');
            juce::String error;
            auto store = ProjectStore::open(place.folder, place.folder.getChildFile("song.wav"), error);
            return store != nullptr ? 0 : 1;
        });
        // The sleep that follows lasts from 0 to 1.5 times the measured upgrade: with 200 ms
        // measured, the kill comes between 0 and 300 ms. The child may have finished by then; it
        // is still unreaped, so its pid cannot have passed to another process.
        ASSERT_EQ(child.report(), 'o');
        ::usleep(static_cast<useconds_t>(random() % static_cast<std::uint64_t>(upgradeTakes * 3 / 2 + 1)));
        child.kill();
        child.wait();

        Db after(place.database().getFullPathName().toStdString());
        const auto version = number(after, "PRAGMA user_version");
        EXPECT_TRUE(version == 1 || version == schema::version) << "run " << run << ": version " << version;
        EXPECT_EQ(text(after, "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(number(after, "SELECT count(*) FROM masters"), masters);
        EXPECT_EQ(number(after, "SELECT count(*) FROM measures"), measures);
        EXPECT_EQ(number(after, "SELECT count(*) FROM measure_columns"), columns);
        // The grade word 'annoying' from the old rows has to arrive as the number 2 in each added
        // master.
        if (version == schema::version)
            EXPECT_EQ(number(after, "SELECT count(*) FROM masters WHERE damage = 2 AND number >= 1000"), rows);
        (version == 1 ? seenOld : seenNew) += 1;
    }
    // The split between old and new is printed and not asserted, since timing alone decides it.
    std::cout << "upgrade of " << rows << " masters: " << upgradeTakes / 1000 << " ms; killed before its end " << seenOld
              << " times, after it " << seenNew << " times\n";
}

// Runs in a child because the size limit holds for a whole process, and the hard limit lowered
// here cannot be raised again without privileges.
TEST(ProjectStoreProcesses, UnderAFileSizeLimitALargePutFailsWholeAndLaterWritesWork)
{
    ProjectPlace place("size limit");
    Child child([&](int, int) {
        auto store = openStore(place);
        if (store == nullptr)
            return 2;
        store->put(testing::fullMaster(1, place.folder));
        // By default SIGXFSZ ends the process. Ignored, it turns a write past the limit into an
        // ordinary error that reaches the store.
        std::signal(SIGXFSZ, SIG_IGN);
        const auto used = place.database().getSize()
                          + place.folder.getChildFile("project.db-wal").getSize();
        // The limit applies to each file by itself. The two present sizes are added up, so the
        // database and its log each keep at least 200000 bytes of room.
        const rlimit limit{static_cast<rlim_t>(used + 200000), static_cast<rlim_t>(used + 200000)};
        ::setrlimit(RLIMIT_FSIZE, &limit);

        Master large = testing::fullMaster(2, place.folder);
        // This many points make the put outgrow the room left, while master 3 after it is small
        // enough to fit.
        for (auto& trace : large.facts->gainTraces)
            trace.reductionDb.assign(200000, -1.0f);
        store->put(large);
        store->put(testing::fullMaster(3, place.folder));
        return 0;
    });
    ASSERT_EQ(child.wait(), 0);

    auto store = openStore(place);
    ASSERT_NE(store, nullptr);
    Db db(place.database().getFullPathName().toStdString());
    EXPECT_EQ(text(db, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(number(db, "SELECT count(*) FROM masters WHERE number = 2"), 0);
    EXPECT_EQ(childRows(db, 2), 0);
    const auto masters = store->masters(place.folder);
    ASSERT_EQ(masters.size(), 2u);
    testing::expectSameMaster(testing::fullMaster(1, place.folder), masters[0]);
    testing::expectSameMaster(testing::fullMaster(3, place.folder), masters[1]);
}

// The writer changes the source and deletes the columns without committing. Write-ahead mode lets
// the readers see the last commit meanwhile, so they must return 50 columns and the old path,
// without waiting for the lock.
TEST(ProjectStoreProcesses, ReadersOfTheirOwnAnswerTheCommittedStateBehindAnotherWrite)
{
    ProjectPlace place("behind a write");
    const juce::File source = place.file("song.wav");
    {
        auto store = openStore(place);
        ASSERT_NE(store, nullptr);
        store->putMeasured(0, source, testing::measurement(source.getFullPathName().toStdString(), 50, 10));
    }
    Child writer([&](int reportFd, int goFd) {
        Db db(place.database().getFullPathName().toStdString());
        sqlite::Transaction transaction(db);
        db.exec("UPDATE project SET source = '/elsewhere.wav'");
        db.exec("DELETE FROM measure_columns");
        // Reported after the two statements, so the write lock is held by the time the parent
        // starts reading.
        say(reportFd, 'l');
        waitFor(goFd);
        transaction.commit();
        return 0;
    });
    ASSERT_EQ(writer.report(), 'l');

    const auto started = std::chrono::steady_clock::now();
    const auto kept = ProjectStore::keptSource(place.folder, source);
    const auto listing = ProjectStore::listingOf(place.folder);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->report.columns.size(), 50u);
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->source, source.getFullPathName());
    // Neither waited for the writer's lock.
    EXPECT_LT(took, std::chrono::milliseconds(sqlite::Db::lockWaitMs / 2));
    writer.tell();
    EXPECT_EQ(writer.wait(), 0);
}

// One child writes the odd numbers 1 to 59 and the other the even numbers 2 to 60. All 60 must be
// there, though the two contend for the same write lock.
TEST(ProjectStoreProcesses, TwoProcessesWritingDistinctMastersKeepThemAll)
{
    ProjectPlace place("two writers");
    // Creates the file beforehand, so that the children contend over writes and not over setting
    // up the schema.
    openStore(place);
    // Held by pointer: a vector of Child values would copy them as it grows, and the destructors
    // of the old elements would kill the running processes.
    std::vector<std::unique_ptr<Child>> writers;
    for (int first : {1, 2})
        writers.push_back(std::make_unique<Child>([&, first](int reportFd, int goFd) {
            auto store = openStore(place);
            if (store == nullptr)
                return 2;
            say(reportFd, 'r');
            waitFor(goFd);
            for (int n = first; n <= 60; n += 2)
                store->put(testing::fullMaster(n, place.folder));
            return 0;
        }));
    // Both children must have their stores open before either is told to go, or one might finish
    // before the other starts.
    for (auto& writer : writers)
        ASSERT_EQ(writer->report(), 'r');
    for (auto& writer : writers)
        writer->tell();
    for (auto& writer : writers)
        EXPECT_EQ(writer->wait(), 0);

    auto store = openStore(place);
    const auto masters = store->masters(place.folder);
    ASSERT_EQ(masters.size(), 60u);
    for (int n = 1; n <= 60; ++n)
        EXPECT_EQ(masters[static_cast<std::size_t>(n - 1)].number, n);
}

// The put has to give up while the holder still has the lock, leaving neither a master nor child
// rows. The same store must then accept the same master once the lock is free.
TEST(ProjectStoreProcesses, AWriteBehindALockHeldTooLongIsDroppedWhole)
{
    ProjectPlace place("lock too long");
    auto store = openStore(place);
    ASSERT_NE(store, nullptr);
    Child holder([&](int reportFd, int goFd) {
        Db db(place.database().getFullPathName().toStdString());
        sqlite::Transaction transaction(db);
        db.exec("UPDATE project SET cue_seconds = 1");
        say(reportFd, 'l');
        waitFor(goFd);
        transaction.commit();
        return 0;
    });
    ASSERT_EQ(holder.report(), 'l');
    store->put(testing::fullMaster(1, place.folder));
    // Released only after put has returned, so the put cannot have succeeded by outlasting the
    // lock.
    holder.tell();
    EXPECT_EQ(holder.wait(), 0);

    Db db(place.database().getFullPathName().toStdString());
    EXPECT_EQ(number(db, "SELECT count(*) FROM masters"), 0);
    EXPECT_EQ(childRows(db, 1), 0);
    store->put(testing::fullMaster(1, place.folder));
    EXPECT_EQ(store->masters(place.folder).size(), 1u);
}

// Both children are held at the gate before opening, so they meet the version 9 file together.
// Whichever comes second has to find the upgrade done or wait for it, and neither may fail.
TEST(ProjectStoreProcesses, TwoOpeningAnOldFileAtOnceBothGetTheNewVersion)
{
    for (int run = 0; run < 3; ++run)
    {
        ProjectPlace place("two openers " + std::to_string(run));
        {
            Db db(place.database().getFullPathName().toStdString());
            db.exec(testing::readFile(std::filesystem::path(VANTREL_SOURCE_DIR) / "vantrel/app/tests/dumps/v09.sql"));
            ASSERT_EQ(number(db, "PRAGMA user_version"), 9);
        }
        // Two counts packed into one number: 2 masters and 3 columns would give 2003. They stay
        // distinguishable as long as there are fewer than 1000 columns.
        const auto rowsBefore = [&] {
            Db db(place.database().getFullPathName().toStdString());
            return number(db, "SELECT count(*) FROM masters") * 1000 + number(db, "SELECT count(*) FROM measure_columns");
        }();
        std::vector<std::unique_ptr<Child>> openers;
        for (int i = 0; i < 2; ++i)
            openers.push_back(std::make_unique<Child>([&](int reportFd, int goFd) {
                say(reportFd, 'r');
                waitFor(goFd);
                juce::String error;
                auto store = ProjectStore::open(place.folder, place.folder.getChildFile("song.wav"), error);
                if (store == nullptr)
                    std::cerr << error << "\n";
                return store != nullptr ? 0 : 3;
            }));
        for (auto& opener : openers)
            ASSERT_EQ(opener->report(), 'r');
        for (auto& opener : openers)
            opener->tell();
        for (auto& opener : openers)
            EXPECT_EQ(opener->wait(), 0) << "run " << run;

        Db db(place.database().getFullPathName().toStdString());
        EXPECT_EQ(number(db, "PRAGMA user_version"), schema::version);
        EXPECT_EQ(number(db, "SELECT count(*) FROM masters") * 1000 + number(db, "SELECT count(*) FROM measure_columns"),
                  rowsBefore);
    }
}

} // namespace
} // namespace orvello::vantrel

namespace orvello::vantrel
{
namespace
{

// Each window reserves a number, creates the file and stores the master 12 times while the other
// does the same. At the end the rows, the distinct numbers and the files on disk must all come to
// 24.
TEST(ProjectStoreProcesses, TwoWindowsMakingMastersAtOnceEachGetNumbersOfTheirOwnAndEveryMasterIsListed)
{
    ProjectPlace place("two windows");
    openStore(place);
    const ProjectFolder folder(place.folder.getChildFile("song.wav"));
    ASSERT_EQ(folder.folder, place.folder);
    constexpr int each = 12;
    const auto window = [&](const std::string& key, const std::string& name) {
        // key and name are copied because the parameters of window are gone by the time Child
        // calls the returned function.
        return [&, key, name](int reportFd, int goFd) {
            // Waits before opening, so that the two opens compete as well.
            waitFor(goFd);
            auto store = openStore(place);
            if (store == nullptr)
                return 2;
            for (int i = 0; i < each; ++i)
            {
                const int n = store->reserve(folder, key, name, name, 0);
                if (n <= 0)
                    return 3;
                Master made = testing::fullMaster(n, place.folder);
                // fullMaster brings a file of its own. It is removed so that the final search for
                // "#*" finds only files made under reserved names.
                made.file.deleteFile();
                made.targetKey = key;
                made.targetName = name;
                made.fitOf = 0;
                // create() also succeeds on a file that already exists, so it is the size of 0
                // that shows the name was not already in use by a written master.
                made.file = folder.masterFile(n, name);
                // A master never takes a name that lies there already.
                if (!made.file.create() || made.file.getSize() != 0 || !made.file.replaceWithText(name))
                    return 4;
                store->put(made);
                store->putMeasured(n, made.file, testing::measurement(made.file.getFullPathName().toStdString(), 8, 4));
                say(reportFd, 'w');
            }
            return 0;
        };
    };
    Child club(window("club", "Club DJ"));
    Child vinyl(window("vinyl", "Vinyl (LP)"));
    club.tell();
    vinyl.tell();
    int reported = 0;
    // The bytes from vinyl wait in its pipe while club is drained; each loop ends at that child's
    // end of file.
    for (Child* child : {&club, &vinyl})
        while (child->report() == 'w')
            ++reported;
    EXPECT_EQ(club.wait(), 0);
    EXPECT_EQ(vinyl.wait(), 0);
    ASSERT_EQ(reported, 2 * each);

    auto store = openStore(place);
    const auto masters = store->masters(place.folder);
    ASSERT_EQ(masters.size(), static_cast<std::size_t>(2 * each)) << "every master is listed after reopening";
    std::set<int> numbers;
    for (const Master& m : masters)
    {
        numbers.insert(m.number);
        EXPECT_TRUE(m.file.getFileName().startsWith("#" + juce::String(m.number) + " ")) << m.file.getFileName();
        EXPECT_TRUE(m.measured.has_value()) << m.file.getFileName();
    }
    EXPECT_EQ(numbers.size(), masters.size()) << "no number twice";
    const auto files = place.folder.findChildFiles(juce::File::findFiles, false, "#*");
    EXPECT_EQ(files.size(), masters.size()) << "no master file outside the database";
}

} // namespace
} // namespace orvello::vantrel
