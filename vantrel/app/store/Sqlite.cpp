/*
 * Turns SQLite's C calls into objects that release their handles and throw on failure. A Db opens
 * the connection, a Statement prepares on its handle, takes bindings and is stepped by next or
 * run, and a Transaction brackets the work through Db::exec. Statement keeps the raw handle and
 * Transaction a reference to the Db, so the Db must outlive both.
 */
#include "vantrel/app/store/Sqlite.h"

#include <sqlite3.h>

namespace orvello::vantrel::sqlite
{

void fail(sqlite3* connection, const std::string& text)
{
    throw StoreError(text + ": " + (connection != nullptr ? sqlite3_errmsg(connection) : "out of memory"));
}

Db::Db(const std::string& path) : Db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
{
}

Db::Db(const std::string& path, ReadOnly) : Db(path, SQLITE_OPEN_READONLY)
{
}

Db::Db(const std::string& path, int flags)
{
    const int opened = sqlite3_open_v2(path.c_str(), &connection, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (opened != SQLITE_OK)
    {
        // SQLite usually gives a handle even when opening fails. Its message is copied before the
        // close frees it, and the close is needed here because a constructor that throws gets no
        // destructor call.
        const std::string message = connection != nullptr ? sqlite3_errmsg(connection) : "out of memory";
        sqlite3_close_v2(connection);
        connection = nullptr;
        throw StoreError("cannot open " + path + ": " + message);
    }
    sqlite3_extended_result_codes(connection, 1);
    sqlite3_busy_timeout(connection, lockWaitMs);
}

Db::~Db()
{
    sqlite3_close_v2(connection);
}

void Db::exec(const std::string& sql)
{
    if (sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(connection, "SQL failed");
}

Statement::Statement(Db& db, std::string_view sql) : connection(db.handle())
{
    // A text that is empty or only a comment prepares with SQLITE_OK but gives no statement, so
    // the null check refuses it as well.
    if (sqlite3_prepare_v2(connection, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK
        || statement == nullptr)
    {
        sqlite3_finalize(statement);
        statement = nullptr;
        fail(connection, "cannot prepare \"" + std::string(sql) + "\"");
    }
}

Statement::~Statement()
{
    sqlite3_finalize(statement);
}

int Statement::parameter(std::string_view name) const
{
    // SQLite wants a terminated string, which a string_view does not promise, hence the copy.
    // Parameters count from 1, so 0 is free to mean "not found".
    const int n = sqlite3_bind_parameter_index(statement, std::string(name).c_str());
    if (n == 0)
        throw StoreError("no parameter " + std::string(name));
    return n;
}

Statement& Statement::bind(int result, int n)
{
    if (result != SQLITE_OK)
        fail(connection, "cannot bind parameter " + std::to_string(n));
    return *this;
}

Statement& Statement::bindInt(int n, std::int64_t value)
{
    return bind(sqlite3_bind_int64(statement, n, value), n);
}

Statement& Statement::bindReal(int n, double value)
{
    return bind(sqlite3_bind_double(statement, n, value), n);
}

Statement& Statement::bindText(int n, std::string_view value)
{
    return bind(sqlite3_bind_text64(statement, n, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8), n);
}

Statement& Statement::bindNull(int n)
{
    return bind(sqlite3_bind_null(statement, n), n);
}

bool Statement::next()
{
    const int stepped = sqlite3_step(statement);
    if (stepped == SQLITE_ROW)
        return true;
    if (stepped == SQLITE_DONE)
        return false;
    fail(connection, "statement failed");
}

void Statement::run()
{
    const int stepped = sqlite3_step(statement);
    // The reset before each throw ends the execution, so a caught error does not leave the
    // statement open in the middle of a step.
    if (stepped == SQLITE_ROW)
    {
        sqlite3_reset(statement);
        throw StoreError("a statement returned a row where none was expected");
    }
    if (stepped != SQLITE_DONE)
    {
        // Copied before the reset, because the text behind sqlite3_errmsg may be overwritten by
        // later calls on the connection.
        const std::string message = sqlite3_errmsg(connection);
        sqlite3_reset(statement);
        throw StoreError("statement failed: " + message);
    }
    sqlite3_reset(statement);
    // A reset alone keeps the bindings. Clearing them makes a parameter that is not bound in the
    // next round NULL instead of its earlier value.
    sqlite3_clear_bindings(statement);
}

std::int64_t Statement::integer(int column) const
{
    return sqlite3_column_int64(statement, column);
}

double Statement::real(int column) const
{
    return sqlite3_column_double(statement, column);
}

std::string Statement::text(int column) const
{
    const auto* bytes = sqlite3_column_text(statement, column);
    if (bytes == nullptr)
        return {};
    // The length is asked for after sqlite3_column_text, which may convert the value to UTF-8 and
    // so change its size. Passing the length keeps zero bytes inside a text.
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

bool Statement::absent(int column) const
{
    return sqlite3_column_type(statement, column) == SQLITE_NULL;
}

Transaction::Transaction(Db& database) : db(database)
{
    // IMMEDIATE takes the write lock at once, so a wait or failure over that lock comes here and
    // not at a later write halfway through the work.
    db.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction()
{
    // Calls SQLite directly and ignores the result, since Db::exec could throw out of a
    // destructor.
    if (!done)
        sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit()
{
    db.exec("COMMIT");
    done = true;
}

} // namespace orvello::vantrel::sqlite
