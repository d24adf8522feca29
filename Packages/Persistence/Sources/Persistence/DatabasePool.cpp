#include "Persistence/DatabasePool.h"

#include "Persistence/DatabaseError.h"

#include <sqlite3.h>

namespace Persistence {

namespace {
// The pool whose writer the current thread holds, to refuse a nested access instead of
// deadlocking on it.
thread_local const DatabasePool* heldWriter = nullptr;
} // namespace

DatabasePool::DatabasePool(std::optional<std::filesystem::path> path, Connection writer,
                           int maximumReaders)
    : path_(std::move(path)), writer_(std::make_unique<Connection>(std::move(writer))),
      maximumReaders_(maximumReaders)
{
}

DatabasePool::~DatabasePool()
{
    // Readers first: the writer's close checkpoints the log and removes it when it is last.
    idleReaders_.clear();
    writer_.reset();
}

std::shared_ptr<DatabasePool> DatabasePool::open(const std::filesystem::path& path,
                                                 int maximumReaders)
{
    auto writer = Connection::open(path, Connection::Mode::readWriteCreate);
    return std::shared_ptr<DatabasePool>(
        new DatabasePool(path, std::move(writer), maximumReaders < 1 ? 1 : maximumReaders));
}

std::shared_ptr<DatabasePool> DatabasePool::openAlone(const std::filesystem::path& path)
{
    auto writer = Connection::open(path, Connection::Mode::readWriteCreate);
    // Before anything is read: only then does SQLite keep the log's index in memory.
    writer.execute("PRAGMA locking_mode = EXCLUSIVE");
    return std::shared_ptr<DatabasePool>(new DatabasePool(path, std::move(writer), 0));
}

std::shared_ptr<DatabasePool> DatabasePool::openInMemory()
{
    return std::shared_ptr<DatabasePool>(
        new DatabasePool(std::nullopt, Connection::openInMemory(), 0));
}

void DatabasePool::enableWriteAheadLog()
{
    if (isInMemory())
        return;
    writeWithoutTransaction([](Connection& c) {
        auto mode = c.fetchText("PRAGMA journal_mode = WAL");
        if (!mode || *mode != "wal")
            throw DatabaseError(SQLITE_ERROR,
                                "could not switch the database to write-ahead logging");
        // With a write-ahead log, NORMAL keeps every commit durable against a crash of the
        // program and costs one sync per checkpoint instead of one per commit.
        c.execute("PRAGMA synchronous = NORMAL");
        // The first connection to open the file builds the log's index anew in the file SQLite
        // keeps beside it, which a full disk has room for only where that file still stands.
        c.setLogKeptOnClose(true);
    });
    logKept_ = true;
}

void DatabasePool::copyInto(const std::filesystem::path& to)
{
    if (!isAlone()) {
        readWithoutTransaction([&](Connection& c) { c.execute("VACUUM INTO ?", {to.string()}); });
        return;
    }
    auto copy = Connection::open(to, Connection::Mode::readWriteCreate);
    // A copy cut short is thrown away whole: it needs no journal while it is written, and its
    // writes, made while the writer is held, wait for no disk.
    copy.execute("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF");
    const auto failed = [&](int code) {
        return DatabaseError(code, sqlite3_errmsg(copy.handle()), {},
                             DatabaseError::systemErrorOf(copy.handle(), code));
    };
    sqlite3_backup* backup = nullptr;
    {
        WriterLock lock(*this);
        backup = sqlite3_backup_init(copy.handle(), "main", writer_->handle(), "main");
    }
    if (!backup)
        throw failed(sqlite3_extended_errcode(copy.handle()));
    // Enough pages for the copy to go on briskly, few enough that a write waits for one step
    // only.
    constexpr int pagesPerStep = 64;
    int stepped = SQLITE_OK;
    for (int steps = 1; stepped == SQLITE_OK; ++steps) {
        WriterLock lock(*this);
        // Writes carried into the copy between steps can outrun it for ever: past twice the
        // steps the library's own pages take, the rest goes in one step.
        const int pages = steps > 2 * (sqlite3_backup_pagecount(backup) / pagesPerStep + 1)
                              ? -1
                              : pagesPerStep;
        stepped = sqlite3_backup_step(backup, pages);
    }
    int finished = SQLITE_OK;
    {
        WriterLock lock(*this);
        finished = sqlite3_backup_finish(backup);
    }
    if (stepped != SQLITE_DONE || finished != SQLITE_OK)
        throw failed(stepped != SQLITE_DONE ? stepped : finished);
    // The pages carry the library's own journal mode, the write-ahead log.
    copy.execute("PRAGMA journal_mode = DELETE");
}

DatabasePool::WriterLock::WriterLock(DatabasePool& pool) : pool_(pool)
{
    if (heldWriter == &pool)
        throw DatabaseError(SQLITE_MISUSE,
                            "a database access was started inside a write on the same thread");
    lock_ = std::unique_lock(pool.writerMutex_);
    heldWriter = &pool;
}

DatabasePool::WriterLock::~WriterLock()
{
    heldWriter = nullptr;
}

DatabasePool::Lease::Lease(DatabasePool& pool) : pool_(pool)
{
    if (pool.isAlone()) {
        writerLock_.emplace(pool);
        return;
    }
    std::unique_lock lock(pool.readersMutex_);
    for (;;) {
        if (!pool.idleReaders_.empty()) {
            reader_ = std::move(pool.idleReaders_.back());
            pool.idleReaders_.pop_back();
            return;
        }
        if (pool.openReaders_ < pool.maximumReaders_) {
            ++pool.openReaders_;
            lock.unlock();
            try {
                reader_ = std::make_unique<Connection>(
                    Connection::open(*pool.path_, Connection::Mode::readOnly));
                // Whichever connection closes last leaves the log as the writer would.
                if (pool.logKept_)
                    reader_->setLogKeptOnClose(true);
            } catch (...) {
                std::lock_guard relock(pool.readersMutex_);
                --pool.openReaders_;
                pool.readerAvailable_.notify_one();
                throw;
            }
            return;
        }
        pool.readerAvailable_.wait(lock);
    }
}

DatabasePool::Lease::~Lease()
{
    if (!reader_)
        return;
    std::lock_guard lock(pool_.readersMutex_);
    pool_.idleReaders_.push_back(std::move(reader_));
    pool_.readerAvailable_.notify_one();
}

} // namespace Persistence
