#pragma once

#include "Persistence/DatabaseValue.h"
#include "Persistence/Statement.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;

namespace Persistence {

/// One SQLite connection with foreign-key enforcement on and a busy timeout. Not safe to share
/// between threads at once; the pool hands each connection to one caller at a time.
class Connection {
public:
    enum class Mode { readWriteCreate, readOnly };

    /// Opens a file. Every connection gets `foreign_keys` on and a busy timeout.
    static Connection open(const std::filesystem::path& path, Mode mode);
    /// A new private in-memory database.
    static Connection openInMemory();

    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;

    /// Runs one or more statements without arguments.
    void execute(std::string_view sql);
    /// Runs one statement with positional arguments.
    void execute(std::string_view sql, const StatementArguments& arguments);

    Statement prepare(std::string_view sql);

    /// A prepared statement kept for reuse by its text, reset when the handle goes. Not for
    /// two uses of one text at once.
    class CachedStatement {
    public:
        explicit CachedStatement(Statement& statement) : statement_(statement) {}
        ~CachedStatement() { statement_.reset(); }
        CachedStatement(const CachedStatement&) = delete;
        CachedStatement& operator=(const CachedStatement&) = delete;
        Statement& operator*() { return statement_; }
        Statement* operator->() { return &statement_; }

    private:
        Statement& statement_;
    };
    CachedStatement cached(std::string_view sql);

    /// Runs a query and calls `each` with every row.
    void forEachRow(std::string_view sql, const StatementArguments& arguments,
                    const std::function<void(const Row&)>& each);

    /// The first column of the first row, or nothing when there is no row or it is NULL.
    std::optional<std::int64_t> fetchInt64(std::string_view sql,
                                           const StatementArguments& arguments = {});
    std::optional<std::int32_t> fetchInt32(std::string_view sql,
                                           const StatementArguments& arguments = {});
    std::optional<std::string> fetchText(std::string_view sql,
                                         const StatementArguments& arguments = {});

    /// A number derived from the database, remembered until anything at all is written to
    /// the database by this or another connection; nothing once that happened.
    std::optional<std::int64_t> remembered(const std::string& key);
    void remember(const std::string& key, std::int64_t value);
    /// Drops what was remembered under `key`: a rollback to a savepoint takes back writes
    /// without moving the count that tells them.
    void forget(const std::string& key) { remembered_.erase(key); }

    /// Rows changed by the last INSERT, UPDATE or DELETE.
    std::int64_t changes() const;
    bool tableExists(std::string_view table);
    bool isInTransaction() const;
    /// Whether closing the last connection to a write-ahead-logged file folds the log into the
    /// file (SQLite's default).
    void setCheckpointOnClose(bool enabled);
    /// Whether the write-ahead log and its index stay beside the file when the last connection
    /// closes, instead of being removed (SQLite's default). A log kept is emptied at the close,
    /// once all of it is in the file, so the file alone holds the library at rest.
    void setLogKeptOnClose(bool kept);

    sqlite3* handle() const { return db_; }

    /// While one lives, every connection its thread opens gives up once `stop` is requested:
    /// the statement running then and every statement begun later fail with SQLITE_INTERRUPT
    /// (the transaction statements of `execute(sql)` still run, so a write can roll back). For
    /// work on a database from outside, whose statements take as long as the file makes them.
    class StopScope {
    public:
        explicit StopScope(std::stop_token stop);
        ~StopScope();
        StopScope(const StopScope&) = delete;
        StopScope& operator=(const StopScope&) = delete;

    private:
        std::stop_token stop_;
        const std::stop_token* outer_;
    };

private:
    explicit Connection(sqlite3* db);
    void configure();
    void giveUpIfStopped(std::string_view sql) const;

    struct WriteMark {
        std::int64_t ownChanges;
        std::int64_t othersCommits;
        bool operator==(const WriteMark&) const = default;
    };
    WriteMark writeMark();

    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, std::pair<WriteMark, std::int64_t>> remembered_;
    std::unique_ptr<std::unordered_map<std::string, std::unique_ptr<Statement>>> statements_;
    // The stop of the scope the connection was opened in, and what interrupts a running
    // statement when it is requested.
    struct StopWatch;
    std::unique_ptr<StopWatch> stop_;
};

} // namespace Persistence
