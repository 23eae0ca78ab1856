/*
 * Exercises the SQLite layer against real database files, each test in its own temporary folder:
 * the exact text of errors, how values travel through bound parameters and back through columns,
 * what is left when a transaction ends without a commit, and how a writer waits for another
 * process. Failures are compared as text, by running an action and catching its StoreError. The
 * locking test needs a second process, so it forks a child that holds the write lock and talks to
 * the parent over two pipes.
 */
#include "vantrel/app/store/Sqlite.h"
#include "vantrel/app/tests/fixtures/TestFolders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvello::vantrel::sqlite
{
namespace
{

using testing::TempFolder;

// Catches StoreError alone, so an exception of another type leaves the test body and fails the
// test. An action that succeeds yields "(no error)", which matches none of the expected texts.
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

std::int64_t count(Db& db, const std::string& table)
{
    Statement query(db, "SELECT count(*) FROM " + table);
    EXPECT_TRUE(query.next());
    return query.integer(0);
}

TEST(Sqlite, FailuresSayWhatFailedInTheLayersWords)
{
    TempFolder folder;
    // SQLite can create a missing database file but not a missing folder, so opening fails.
    const std::string missing = (folder / "no such folder" / "project.db").string();
    EXPECT_EQ(errorOf([&] { Db db(missing); }), "cannot open " + missing + ": unable to open database file");

    Db db((folder / "a.db").string());
    // STRICT is what turns text given to column a into an error; an ordinary INTEGER column would
    // store it as text.
    db.exec("CREATE TABLE t (a INTEGER NOT NULL, b TEXT) STRICT");
    struct Case
    {
        const char* what;
        std::function<void()> action;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"misspelled SQL", [&] { Statement(db, "SELEC 1"); },
         "cannot prepare \"SELEC 1\": near \"SELEC\": syntax error"},
        {"a missing table", [&] { Statement(db, "SELECT * FROM nowhere"); },
         "cannot prepare \"SELECT * FROM nowhere\": no such table: nowhere"},
        {"a parameter past the last", [&] { Statement(db, "INSERT INTO t VALUES (?1, ?2)").bindInt(3, 1); },
         "cannot bind parameter 3: column index out of range"},
        {"a broken constraint by next",
         [&] { Statement(db, "INSERT INTO t (b) VALUES ('x')").next(); },
         "statement failed: NOT NULL constraint failed: t.a"},
        {"a broken constraint by run",
         [&] { Statement(db, "INSERT INTO t VALUES ('text', 'x')").run(); },
         "statement failed: cannot store TEXT value in INTEGER column t.a"},
        {"a row where none was expected",
         [&] { Statement(db, "SELECT 1").run(); },
         "a statement returned a row where none was expected"},
        {"a failing text", [&] { db.exec("INSERT INTO nowhere VALUES (1)"); },
         "SQL failed: no such table: nowhere"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf(c.action), c.text) << c.what;
}

TEST(Sqlite, ValuesGoInBoundAndComeBackByColumn)
{
    TempFolder folder;
    Db db((folder / "a.db").string());
    db.exec("CREATE TABLE t (i INTEGER, r REAL, s TEXT) STRICT");
    // The explicit length keeps the zero byte and what follows it: 31 characters, the zero, then
    // four letters make 36. Without it the string would stop at the zero.
    const std::string awkward = std::string("it's \"quoted\"; DROP TABLE t; --\0zero", 36);
    Statement insert(db, "INSERT INTO t VALUES (?1, ?2, ?3)");
    insert.bindInt(1, std::int64_t{1} << 53).bindReal(2, -23.5).bindText(3, awkward).run();
    // run() leaves the statement reset with its bindings cleared, so a second run inserts NULLs.
    insert.run();
    insert.bindNull(1).bindReal(2, std::nan("")).bindText(3, "").run();

    Statement rows(db, "SELECT i, r, s FROM t ORDER BY rowid");
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.integer(0), std::int64_t{1} << 53);
    EXPECT_EQ(rows.real(1), -23.5);
    EXPECT_EQ(rows.text(2), awkward);
    for (int row = 0; row < 2; ++row)
    {
        ASSERT_TRUE(rows.next());
        EXPECT_TRUE(rows.absent(0));
        EXPECT_TRUE(rows.absent(1)) << "a NaN binds as NULL";
        EXPECT_EQ(rows.text(2), "");
        // A NULL and an empty text both read as "", and absent() tells them apart: row 0 came from
        // the cleared bindings, row 1 from bindText with "".
        EXPECT_EQ(rows.absent(2), row == 0);
    }
    EXPECT_FALSE(rows.next());
    EXPECT_EQ(count(db, "t"), 3);
}

TEST(Sqlite, ATransactionLandsWholeOrNotAtAll)
{
    TempFolder folder;
    Db db((folder / "a.db").string());
    db.exec("CREATE TABLE t (a INTEGER PRIMARY KEY) STRICT; INSERT INTO t VALUES (1)");
    {
        Transaction transaction(db);
        db.exec("INSERT INTO t VALUES (2); DELETE FROM t WHERE a = 1");
    }
    EXPECT_EQ(count(db, "t"), 1);
    {
        Transaction transaction(db);
        // Succeeds only if the first block's row 2 was rolled back; a leftover would already break
        // the primary key here.
        db.exec("INSERT INTO t VALUES (2)");
        EXPECT_THROW(db.exec("INSERT INTO t VALUES (2)"), StoreError);
    }
    EXPECT_EQ(count(db, "t"), 1);
    {
        Transaction transaction(db);
        db.exec("INSERT INTO t VALUES (3)");
        transaction.commit();
    }
    EXPECT_EQ(count(db, "t"), 2);
}

// A child process takes the write lock, tells the parent, and commits once the parent writes a
// byte back or holdMs have passed.
class LockHolder
{
public:
    LockHolder(const std::string& path, int holdMs)
    {
        if (::pipe(toParent) != 0 || ::pipe(toChild) != 0)
            throw std::runtime_error("pipe");
        child = ::fork();
        if (child == 0)
        {
            // Stays 1 unless the commit returns, so finish() can tell that the child failed. _exit
            // then ends the child without running destructors and exit handlers copied from the
            // test process.
            int exitCode = 1;
            try
            {
                // The child opens its own Db, since an SQLite connection must not be carried
                // across a fork.
                Db db(path);
                Transaction transaction(db);
                db.exec("INSERT OR REPLACE INTO t VALUES (100)");
                char ready = 'r';
                // Sent after the insert, so the write lock is already held when the parent's read
                // returns.
                if (::write(toParent[1], &ready, 1) == 1)
                {
                    pollfd wait{toChild[0], POLLIN, 0};
                    ::poll(&wait, 1, holdMs);
                    transaction.commit();
                    exitCode = 0;
                }
            }
            catch (...)
            {
            }
            ::_exit(exitCode);
        }
        char ready = 0;
        if (::read(toParent[0], &ready, 1) != 1)
            throw std::runtime_error("the lock holder did not start");
    }
    void release()
    {
        // The parent keeps its own copy of toChild[0] open until finish(), so writing to a child
        // that has already exited raises no SIGPIPE.
        char go = 'g';
        (void) ::write(toChild[1], &go, 1);
    }
    // Call it once per holder: it reaps the child and closes the four descriptors. Returns the
    // child's exit code, 0 after a commit, or -1 if a signal ended it.
    int finish()
    {
        release();
        int status = 0;
        ::waitpid(child, &status, 0);
        for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]})
            ::close(fd);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    int toParent[2]{};
    int toChild[2]{};
    pid_t child = -1;
};

TEST(Sqlite, AWriteWaitsForAnotherProcessesWriteToCommit)
{
    TempFolder folder;
    const std::string path = (folder / "a.db").string();
    Db db(path);
    db.exec("CREATE TABLE t (a INTEGER PRIMARY KEY) STRICT");

    LockHolder shortWrite(path, 300);
    {
        // Nobody calls release() yet: the child commits when its 300 ms run out, so Db::lockWaitMs
        // has to be longer than that.
        Transaction transaction(db);
        db.exec("INSERT INTO t VALUES (1)");
        transaction.commit();
    }
    EXPECT_EQ(shortWrite.finish(), 0);
    EXPECT_EQ(count(db, "t"), 2);

    LockHolder longWrite(path, 60000);
    const auto start = std::chrono::steady_clock::now();
    // The action does nothing but construct a Transaction, so the write lock is asked for there
    // and not at the first write.
    EXPECT_EQ(errorOf([&] { Transaction transaction(db); }), "SQL failed: database is locked");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(Db::lockWaitMs - 100));
    EXPECT_EQ(longWrite.finish(), 0);
    // The second holder replaced row 100 instead of adding a row, so the count stays at 2.
    EXPECT_EQ(count(db, "t"), 2);
}

} // namespace
} // namespace orvello::vantrel::sqlite
