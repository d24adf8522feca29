#pragma once

#include "Persistence/Connection.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

namespace Persistence {

/// The database access of one library file: one writer connection, used by one write at a
/// time, and a few read-only connections that read in parallel under write-ahead logging.
/// Over an in-memory database there is only the one connection, serving reads and writes in
/// turn. Safe from any thread; calls run synchronously on the caller's thread.
///
/// A write runs its closure inside `BEGIN IMMEDIATE` … `COMMIT` and rolls back when the
/// closure throws. A read runs inside one deferred transaction, so all its statements see one
/// snapshot. Neither may be nested inside a write on the same thread (it would deadlock, so it
/// throws instead).
class DatabasePool {
public:
    static constexpr int defaultMaximumReaders = 4;

    /// Opens (or creates) the file. The journal mode is not touched here: see
    /// `enableWriteAheadLog`, which the caller runs once it has decided to keep the file.
    static std::shared_ptr<DatabasePool> open(const std::filesystem::path& path,
                                              int maximumReaders = defaultMaximumReaders);
    static std::shared_ptr<DatabasePool> openInMemory();
    /// Opens the file as its only user: the writer serves the reads too and holds the file for
    /// itself, so that the index of a write-ahead log lives in its own memory instead of a file
    /// beside the database. Opening then needs no new room on the disk, even where that file
    /// was never made; another connection to the file is refused while the pool lives.
    static std::shared_ptr<DatabasePool> openAlone(const std::filesystem::path& path);

    /// Switches the file to write-ahead logging (a no-op in memory). The log and its index stay
    /// beside the file when the pool closes, as a process that ended without closing leaves
    /// them: opening the file again then needs no new room on its disk, however its last
    /// session ended.
    void enableWriteAheadLog();

    template <class F> auto read(F&& body) -> std::invoke_result_t<F, Connection&>
    {
        Lease lease(*this);
        return inTransaction(lease.connection(), "BEGIN DEFERRED", std::forward<F>(body));
    }

    template <class F> auto write(F&& body) -> std::invoke_result_t<F, Connection&>
    {
        WriterLock lock(*this);
        return inTransaction(*writer_, "BEGIN IMMEDIATE", std::forward<F>(body));
    }

    /// Runs the closure on a read connection outside any transaction, never holding the writer
    /// where there are readers: a statement that takes its own snapshot (`VACUUM INTO`) reads
    /// while writes go on.
    template <class F> auto readWithoutTransaction(F&& body) -> std::invoke_result_t<F, Connection&>
    {
        Lease lease(*this);
        return body(lease.connection());
    }

    /// Writes a complete copy of the database as last committed into a new file at `to`
    /// (nothing may exist there yet), never holding the writer for the whole copy, however long
    /// it takes: where there are readers, `VACUUM INTO` on one of them copies one snapshot,
    /// compacted, while writes go on. Where the writer serves every read (in memory, or opened
    /// alone), it is held for a few pages at a time, and a write made between them is carried
    /// into the copy as it is made: the copy holds the database as it is when the copy ends,
    /// page for page. The copy keeps a plain rollback journal either way. Throws the database's
    /// error.
    void copyInto(const std::filesystem::path& to);

    /// Runs the closure on the writer outside any transaction (the schema migrator needs this
    /// to switch foreign-key enforcement, which SQLite ignores inside a transaction).
    template <class F>
    auto writeWithoutTransaction(F&& body) -> std::invoke_result_t<F, Connection&>
    {
        WriterLock lock(*this);
        return body(*writer_);
    }

    bool isInMemory() const { return !path_; }
    /// Reads and writes take turns on one connection (in memory, or opened alone).
    bool isAlone() const { return maximumReaders_ == 0; }
    const std::optional<std::filesystem::path>& path() const { return path_; }

    DatabasePool(const DatabasePool&) = delete;
    DatabasePool& operator=(const DatabasePool&) = delete;
    ~DatabasePool();

private:
    DatabasePool(std::optional<std::filesystem::path> path, Connection writer, int maximumReaders);

    // Holds the writer for one access; refuses a nested access on the same thread, which
    // would otherwise wait for itself forever.
    class WriterLock {
    public:
        explicit WriterLock(DatabasePool& pool);
        ~WriterLock();
        WriterLock(const WriterLock&) = delete;
        WriterLock& operator=(const WriterLock&) = delete;

    private:
        DatabasePool& pool_;
        std::unique_lock<std::mutex> lock_;
    };

    // A read connection for one access: an idle reader, a newly opened one while below the
    // limit, or (in memory or alone) the writer itself.
    class Lease {
    public:
        explicit Lease(DatabasePool& pool);
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Connection& connection() { return reader_ ? *reader_ : *pool_.writer_; }

    private:
        DatabasePool& pool_;
        std::unique_ptr<Connection> reader_;
        std::optional<WriterLock> writerLock_;
    };

    template <class F>
    static auto inTransaction(Connection& c, const char* begin, F&& body)
        -> std::invoke_result_t<F, Connection&>
    {
        c.execute(begin);
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<F, Connection&>>) {
                body(c);
                c.execute("COMMIT");
            } else {
                auto result = body(c);
                c.execute("COMMIT");
                return result;
            }
        } catch (...) {
            if (c.isInTransaction()) {
                try {
                    c.execute("ROLLBACK");
                } catch (...) {
                }
            }
            throw;
        }
    }

    std::optional<std::filesystem::path> path_;
    std::unique_ptr<Connection> writer_;
    std::mutex writerMutex_;

    std::mutex readersMutex_;
    std::condition_variable readerAvailable_;
    std::vector<std::unique_ptr<Connection>> idleReaders_;
    int openReaders_ = 0;
    int maximumReaders_;
    std::atomic<bool> logKept_ = false;
};

} // namespace Persistence
