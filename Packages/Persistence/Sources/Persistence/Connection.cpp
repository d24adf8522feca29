#include "Persistence/Connection.h"

#include "Persistence/DatabaseError.h"

#include <sqlite3.h>

#include <utility>

namespace Persistence {

namespace {
// Long enough to ride out another process's checkpoint or a reader holding the file; short
// enough that a stuck library fails with a clear "database is locked" instead of hanging.
constexpr int busyTimeoutMilliseconds = 5000;

// The stop of the innermost `StopScope` living on this thread.
thread_local const std::stop_token* scopedStop = nullptr;

// Virtual machine steps between two looks at the stop: a few microseconds of work.
constexpr int stepsBetweenLooks = 1000;

// Interrupts what runs on the connection now: a single step that the progress handler never
// sees, such as an integrity check, is given up too.
struct Interrupt {
    sqlite3* db;
    void operator()() const { sqlite3_interrupt(db); }
};

} // namespace

// Removed before the connection closes, so the callback never reaches a closed connection.
struct Connection::StopWatch {
    StopWatch(std::stop_token stop, sqlite3* db)
        : token(std::move(stop)), interrupt(token, Interrupt{db})
    {
    }
    std::stop_token token;
    std::stop_callback<Interrupt> interrupt;
};

Connection::StopScope::StopScope(std::stop_token stop)
    : stop_(std::move(stop)), outer_(std::exchange(scopedStop, &stop_))
{
}

Connection::StopScope::~StopScope()
{
    scopedStop = outer_;
}

Connection Connection::open(const std::filesystem::path& path, Mode mode)
{
    int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    flags |= mode == Mode::readOnly ? SQLITE_OPEN_READONLY
                                    : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        int code = db ? sqlite3_extended_errcode(db) : rc;
        const int systemError = DatabaseError::systemErrorOf(db, code, path);
        sqlite3_close_v2(db);
        throw DatabaseError(code, message + " (" + path.string() + ")", {}, systemError);
    }
    Connection connection(db);
    connection.configure();
    return connection;
}

Connection Connection::openInMemory()
{
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(":memory:", &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX |
                                 SQLITE_OPEN_MEMORY | SQLITE_OPEN_EXRESCODE,
                             nullptr);
    if (rc != SQLITE_OK) {
        std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        throw DatabaseError(rc, message);
    }
    Connection connection(db);
    connection.configure();
    return connection;
}

void Connection::configure()
{
    if (scopedStop) {
        stop_ = std::make_unique<StopWatch>(*scopedStop, db_);
        sqlite3_progress_handler(
            db_, stepsBetweenLooks,
            [](void* watch) {
                return static_cast<StopWatch*>(watch)->token.stop_requested() ? 1 : 0;
            },
            stop_.get());
    }
    sqlite3_busy_timeout(db_, busyTimeoutMilliseconds);
    sqlite3_extended_result_codes(db_, 1);
    execute("PRAGMA foreign_keys = ON");
}

Connection::Connection(sqlite3* db)
    : db_(db),
      statements_(std::make_unique<std::unordered_map<std::string, std::unique_ptr<Statement>>>())
{
}

Connection::~Connection()
{
    // Statements first: the connection closes only when none is left.
    statements_.reset();
    stop_.reset();
    sqlite3_close_v2(db_);
}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), remembered_(std::move(other.remembered_)),
      statements_(std::move(other.statements_)), stop_(std::move(other.stop_))
{
}

Connection& Connection::operator=(Connection&& other) noexcept
{
    if (this != &other) {
        statements_.reset();
        stop_.reset();
        sqlite3_close_v2(db_);
        db_ = std::exchange(other.db_, nullptr);
        remembered_ = std::move(other.remembered_);
        statements_ = std::move(other.statements_);
        stop_ = std::move(other.stop_);
    }
    return *this;
}

void Connection::giveUpIfStopped(std::string_view sql) const
{
    if (stop_ && stop_->token.stop_requested())
        throw DatabaseError(SQLITE_INTERRUPT, sqlite3_errstr(SQLITE_INTERRUPT), std::string(sql));
}

Connection::CachedStatement Connection::cached(std::string_view sql)
{
    giveUpIfStopped(sql);
    auto it = statements_->find(std::string(sql));
    if (it == statements_->end())
        it = statements_->emplace(std::string(sql), std::make_unique<Statement>(db_, sql)).first;
    return CachedStatement(*it->second);
}

void Connection::execute(std::string_view sql)
{
    std::string text(sql);
    char* error = nullptr;
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errstr(rc);
        sqlite3_free(error);
        const int code = sqlite3_extended_errcode(db_);
        throw DatabaseError(code, message, text, DatabaseError::systemErrorOf(db_, code));
    }
}

void Connection::execute(std::string_view sql, const StatementArguments& arguments)
{
    auto statement = cached(sql);
    statement->bind(arguments);
    statement->run();
}

Statement Connection::prepare(std::string_view sql)
{
    giveUpIfStopped(sql);
    return Statement(db_, sql);
}

void Connection::forEachRow(std::string_view sql, const StatementArguments& arguments,
                            const std::function<void(const Row&)>& each)
{
    // Not cached: `each` may run other statements, even this one.
    giveUpIfStopped(sql);
    Statement statement(db_, sql);
    statement.bind(arguments);
    while (statement.step())
        each(statement.row());
}

std::optional<std::int64_t> Connection::fetchInt64(std::string_view sql,
                                                   const StatementArguments& arguments)
{
    auto statement = cached(sql);
    statement->bind(arguments);
    if (!statement->step() || statement->columnCount() == 0 || statement->columnIsNull(0))
        return std::nullopt;
    return statement->columnInt64(0);
}

std::optional<std::int32_t> Connection::fetchInt32(std::string_view sql,
                                                   const StatementArguments& arguments)
{
    auto v = fetchInt64(sql, arguments);
    if (!v)
        return std::nullopt;
    return static_cast<std::int32_t>(*v);
}

std::optional<std::string> Connection::fetchText(std::string_view sql,
                                                 const StatementArguments& arguments)
{
    auto statement = cached(sql);
    statement->bind(arguments);
    if (!statement->step() || statement->columnCount() == 0 || statement->columnIsNull(0))
        return std::nullopt;
    return statement->columnText(0);
}

Connection::WriteMark Connection::writeMark()
{
    // Every row this connection changes counts in total_changes; data_version moves when
    // another connection commits.
    return {sqlite3_total_changes64(db_), fetchInt64("PRAGMA data_version").value_or(0)};
}

std::optional<std::int64_t> Connection::remembered(const std::string& key)
{
    auto it = remembered_.find(key);
    if (it == remembered_.end() || !(it->second.first == writeMark()))
        return std::nullopt;
    return it->second.second;
}

void Connection::remember(const std::string& key, std::int64_t value)
{
    remembered_[key] = {writeMark(), value};
}

std::int64_t Connection::changes() const
{
    return sqlite3_changes64(db_);
}

bool Connection::tableExists(std::string_view table)
{
    return fetchInt64("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?",
                      {std::string(table)})
        .has_value();
}

void Connection::setCheckpointOnClose(bool enabled)
{
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, enabled ? 0 : 1, nullptr);
}

void Connection::setLogKeptOnClose(bool kept)
{
    int persist = kept ? 1 : 0;
    sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    // SQLite empties a kept log at the close only under a size limit; this one is never reached
    // while the connection is open, so the log grows and is reused as it is without one.
    fetchInt64(kept ? "PRAGMA journal_size_limit = 9223372036854775807"
                    : "PRAGMA journal_size_limit = -1");
}

bool Connection::isInTransaction() const
{
    return sqlite3_get_autocommit(db_) == 0;
}

} // namespace Persistence
