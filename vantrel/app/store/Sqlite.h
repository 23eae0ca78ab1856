#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

/** A thin layer over SQLite: connections, prepared statements and transactions, every call's
    result checked and every failure thrown as a StoreError with a fixed wording. It knows nothing
    of projects and never logs. */
namespace orvello::vantrel::sqlite
{

/** The layer's one exception; what() gives the text. */
class StoreError : public std::runtime_error
{
public:
    explicit StoreError(const std::string& text) : std::runtime_error(text) {}
};

/** Throws a StoreError with text + ": " + the connection's last message ("out of memory" when
    there is no connection). */
[[noreturn]] void fail(sqlite3* connection, const std::string& text);

/**
    One SQLite connection, opened read-write (created when missing) in serialized mode.

    Every connection waits up to lockWaitMs on a database that another connection or process
    holds locked before a statement fails, so that a write behind another instance's short write
    lands instead of failing. Not copyable; destroying it closes the connection.
*/
class Db
{
public:
    /** How long a statement waits on another connection's lock, in milliseconds. */
    static constexpr int lockWaitMs = 5000;

    /** Opens (or creates) the database at a UTF-8 path; throws "cannot open " + path + ": " +
        SQLite's message. */
    explicit Db(const std::string& path);

    /** Opens an existing database for reading only; throws as the other form does. */
    struct ReadOnly {};
    Db(const std::string& path, ReadOnly);
    ~Db();

    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    /** Runs one or more statements of a text, rows ignored; throws "SQL failed: " + message. */
    void exec(const std::string& sql);

    /** The connection handle, for the layer's own calls. */
    sqlite3* handle() const { return connection; }

private:
    Db(const std::string& path, int flags);

    sqlite3* connection = nullptr;
};

/**
    One prepared statement on a connection. Parameters are numbered from 1 (the "?1", "?2" … of
    the SQL), columns from 0. Statements are prepared for one operation and finalized at its end.
*/
class Statement
{
public:
    /** Prepares the text; throws "cannot prepare \"" + sql + "\": " + message. */
    Statement(Db& db, std::string_view sql);
    ~Statement();

    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    /** Checks the result of one SQLite bind call on parameter n; throws "cannot bind parameter "
        + n + ": " + message unless it succeeded. Gives the statement back so that binds chain. */
    Statement& bind(int result, int n);

    /** The number of the named parameter (":name" in the text) that the binds below take; throws
        "no parameter " + name where the text has none of that name. */
    int parameter(std::string_view name) const;

    /** Binds a 64-bit integer (also used for flags). */
    Statement& bindInt(int n, std::int64_t value);
    /** Binds a double; a NaN binds as NULL. */
    Statement& bindReal(int n, double value);
    /** Binds a UTF-8 text, which SQLite copies. */
    Statement& bindText(int n, std::string_view value);
    /** Binds NULL. */
    Statement& bindNull(int n);

    /** Steps once: true with a row, false when done; anything else throws "statement failed: " +
        message. */
    bool next();

    /** Steps a statement that gives no row, then resets it and clears its bindings so that it can
        be bound and run again. A failure throws "statement failed: " + message; a row throws "a
        statement returned a row where none was expected". */
    void run();

    /** Column values of the current row. A NULL text reads as an empty string. */
    std::int64_t integer(int column) const;
    double real(int column) const;
    std::string text(int column) const;
    /** Whether the column holds NULL. */
    bool absent(int column) const;

private:
    sqlite3* connection;
    sqlite3_stmt* statement = nullptr;
};

/** A "BEGIN IMMEDIATE" transaction that rolls back unless committed. */
class Transaction
{
public:
    /** Begins; throws as Db::exec. */
    explicit Transaction(Db& db);
    /** Rolls back when not committed; never throws. */
    ~Transaction();

    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    /** Commits; throws as Db::exec (the destructor then rolls back). */
    void commit();

private:
    Db& db;
    bool done = false;
};

} // namespace orvello::vantrel::sqlite
