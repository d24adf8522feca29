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
